// Where the window's playback sounds on Linux, picked by the build: the emulated PC through the
// audio device (the default), or the machine's own speaker ports (-DZIRPA_REAL_PORTS=ON).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    virtual std::optional<SoundFailure> Failure() = 0;
    // After the playback: what is queued plays out, then the device is released.
    virtual void End() = 0;

    // --- For an output that is heard later than its sound is made (a deep device buffer) ---
    // Where a grid text that the window sets while it plays goes, once its tick is heard.
    virtual void SetPresenter(std::function<void(ControlId, const std::string&)> /*present*/) {}
    // True when the text is to wait for its tick to be heard (then given to the presenter).
    virtual bool Defer(ControlId /*label*/, std::string_view /*text*/) { return false; }
    // The window's Stop, pressed now: the tick being heard and one more are heard, not what was
    // made beyond them.
    virtual void StopHeard() {}
    // The window closes: the sound ends where it is heard.
    virtual void CutNow() {}
    // The window's playback yielded: a moment to show what is heard.
    virtual void Yielded() {}
};

// Plugs itself into the speaker library for as long as it lives.
std::unique_ptr<SpeakerOutput> MakeSpeakerOutput();

}  // namespace zirpa::qt
