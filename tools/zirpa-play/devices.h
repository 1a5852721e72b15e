// The audio devices: what --list-devices shows and what --device may name.
//
// The audio library knows a device by its description ("Null Output"); the sound server
// (PulseAudio, or PipeWire's PulseAudio server) by a name ("nullsink"), which is what its own
// tools show. Both are taken.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zirpa::cli {

struct AudioDevice {
    std::string name;         // the sound server's name; the description when there is no server
    std::string description;  // as the audio library names it
    bool isDefault = false;
};

// The output devices: the sound server's, or else the audio library's. Empty when there are none.
// `backend`, where given: "PulseAudio" when the sound server answered, else "SDL".
std::vector<AudioDevice> AudioDevices(std::string* backend = nullptr);

// Prints the devices, one a line: name, a tab, the description (and "(default)"). The exit
// status: kExitOk, or kExitNoDevice when there is none.
int ListDevices(std::FILE* out);

// How the device sink is to open what --device names: the audio library's name for it, or
// empty for the default device after the sound server was told which one (a server's name).
// `error` says why nothing fits.
struct DeviceChoice {
    std::string libraryName;
    std::string error;
};
DeviceChoice ChooseDevice(const std::string& given);

}  // namespace zirpa::cli
