// An emulated-PC session: what a front end needs to play through the emulated PC speaker.
//
// One object owns the emulated PC, its settings and the backend that the speaker library drives
// it through, and sends the sound to a file or the audio device. The front end plugs backend()
// into the speaker library (speakerio::UseBackend) while it plays, and opens a sink before it
// presses Play: with a file the render runs as fast as the machine allows; with the audio device
// every tone-routine call returns once its sound is queued and the queue is back at its target,
// so playback keeps the device's pace (and Stop is heard within the queue's length of the tick
// that was playing). Without a sink the sound is discarded and nothing paces the calls.
//
// One thread drives it, the player's one thread; nothing is locked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "emulator/emulated_backend.h"
#include "emulator/emulated_pc.h"
#include "emulator/sinks.h"

namespace emulator {

class Session {
public:
    // Powers the PC on with these settings (an out-of-range one falls back to its default:
    // settings_status() says which).
    explicit Session(const Settings& settings = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Status Configure(const Settings& settings);
    const Settings& settings() const { return pc_.settings(); }
    const Status& settings_status() const { return settingsStatus_; }

    // What the speaker library drives while this session plays.
    speakerio::Backend& backend() { return backend_; }
    EmulatedPc& pc() { return pc_; }

    // Sends the sound from now on to a new sound file at path (created or replaced)...
    Status OpenFile(const std::string& path, const FileOptions& options);
    // ... or to the audio device. Fails with Status::Code::kNoAudioDevice when there is none.
    Status OpenDevice(const DeviceOptions& options);
    // ... or to a sink of the caller's (tests, a sound kept in memory).
    Status OpenSink(std::unique_ptr<Sink> sink);
    // True while a file or the device takes the sound.
    bool open() const { return open_; }
    // The audio device while it takes the sound; null otherwise.
    DeviceSink* device() { return device_; }

    // The voices that reach the speaker line (EmulatedPc::SetVoiceMask): bit v for voice v.
    void SetVoiceMask(std::uint8_t heard) { pc_.SetVoiceMask(heard); }

    // Fades the sound out over length_s seconds from start_s seconds after the sink was opened.
    void FadeOut(double start_s, double length_s) { pc_.FadeOut(start_s, length_s); }
    // The sound ends end_s seconds after the sink was opened at the latest: what is played
    // after that is neither written nor heard.
    void EndAt(double end_s) { pc_.EndAt(end_s); }
    // Asked while a tone-routine call runs: true ends the sound there (see EmulatedPc).
    void SetStopRequest(std::function<bool()> stop) { pc_.SetStopRequest(std::move(stop)); }
    // Seconds of sound since the sink was opened (up to its end, once one is set).
    double elapsed_s() const { return std::min(pc_.render_s(), pc_.end_s()); }
    // The sink's first failure since it was opened (a full disk, a lost device).
    const Status& status() const { return pc_.status(); }

    // Ends the sound: the file is completed, the device plays out what it holds and is closed.
    // The result is the sink's first failure, if any.
    Status Close();

    // How long a tone-routine call lasts on this PC, in seconds.
    double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
        return pc_.CallSeconds(loopCount, timerRate, counterMode);
    }

private:
    Status Open(SinkOrError opened);

    EmulatedPc pc_;
    EmulatedBackend backend_{pc_};
    Status settingsStatus_;
    bool open_ = false;
    DeviceSink* device_ = nullptr;
};

}  // namespace emulator
