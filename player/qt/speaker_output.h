// Where the window's playback sounds on Linux, picked by the build: the emulated PC through the
// audio device (the default), or the machine's own speaker ports (-DZIRPA_REAL_PORTS=ON).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "player/detached_sound.h"
#include "player/speaker_link.h"
#include "player/toolkit.h"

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
    // Asked from the window's thread while the sound plays.
    virtual std::optional<SoundFailure> Failure() = 0;
    // After the playback: the device is released, what was to be heard having been heard.
    virtual void End() = 0;

    // The sound that plays the window's passes away from the window's thread (the emulated PC
    // on the audio device); null where the window's thread plays them (the machine's own ports).
    virtual DetachedSound* detached() { return nullptr; }
};

// Plugs itself into the speaker library for as long as it lives.
std::unique_ptr<SpeakerOutput> MakeSpeakerOutput();

}  // namespace zirpa::qt
