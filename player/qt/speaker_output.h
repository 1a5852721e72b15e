// Where the window's playback sounds on Linux, picked by the build: the emulated PC through the
// audio device (the default), or the machine's own speaker ports (-DZIRPA_REAL_PORTS=ON).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "player/speaker_link.h"

namespace zirpa::qt {

// Why there is no sound, in the system's words.
struct SoundFailure {
    std::string device;  // the device asked for; empty for the default device
    std::string driver;  // the sound driver that was tried; empty when none could be started
    std::string reason;  // the system's reason
};

class SpeakerOutput {
public:
    virtual ~SpeakerOutput() = default;
    // The speaker library as the window logic calls it, plugged into this output.
    virtual SpeakerLink& link() = 0;
    // Readies the sound for one playback (opens the audio device); why not, when it cannot.
    virtual std::optional<SoundFailure> Begin() = 0;
    // A failure of the sound since Begin (the device went away); nullopt while all is well.
    virtual std::optional<SoundFailure> Failure() = 0;
    // After the playback: what is queued plays out, then the device is released.
    virtual void End() = 0;
};

// Plugs itself into the speaker library for as long as it lives.
std::unique_ptr<SpeakerOutput> MakeSpeakerOutput();

}  // namespace zirpa::qt
