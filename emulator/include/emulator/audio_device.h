// The audio device, pulling the sound from a source on a thread of its own: the sound system
// that Linux desktops run (PulseAudio's client library, which PipeWire's PulseAudio server also
// serves), or SDL2 where there is none.
//
// The device keeps a deep buffer, so that a busy machine does not make it drop out, and yet a
// playback can end at once: EndAt discards what was queued beyond the end, in the sound server
// too. What is being heard is known from the stream's clock (heard_sample), so that a host can
// show the tick that sounds, not the one being computed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "emulator/sink.h"

namespace emulator {

// What the device plays: the next samples, on the device's thread. Fewer than asked: the sound
// has ended (after what was given).
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual std::size_t Fill(std::span<float> out) = 0;
};

struct AudioDeviceOptions {
    int rate_hz = 48000;
    // The sound server's name of the device (a sink: "nullsink"), or the fallback library's;
    // empty for the default device.
    std::string device;
    // Sound queued ahead of what is heard, in milliseconds. 0: the backend's own choice, sized
    // by measurement (see device_pulse.cpp).
    int buffer_ms = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Starts pulling from `source`, which must outlive the device (or Close).
    virtual Status Start(SampleSource& source) = 0;
    // The sample being heard now, counted from the first the source gave; 0 before the first
    // is heard.
    virtual std::int64_t heard_sample() = 0;
    // Samples the source has given so far.
    virtual std::int64_t given_samples() = 0;
    // The sound ends at sample `end` (or sooner, where the source runs dry): what is queued
    // beyond it is discarded, and the sound fades over a few milliseconds there instead of
    // stopping with a click; the source is not asked for more.
    virtual void EndAt(std::int64_t end) = 0;
    // What was given from sample `from` on is written over by what the source gives next (an
    // edit heard at once): the sound given fades out there over a few milliseconds, silence
    // after it, and the source's next samples follow the fade. Only as far back as the device
    // reaches (not into what it is playing already): the sample where the next samples land. A
    // device that cannot reach what it holds gives them where it would anyway.
    virtual std::int64_t RewriteFrom(std::int64_t from) {
        (void)from;
        return given_samples();
    }
    // After a rewrite: takes up to `samples` from the source now, rather than at the device's
    // next request, so that what was written over is not heard as silence.
    virtual void Refill(std::size_t samples) { (void)samples; }
    // True once the sound has been heard to its end, or the device has failed.
    virtual bool done() = 0;
    // Waits until done() or `timeout` has passed, or something changed on the device's side
    // (a piece of sound was taken): for a host that shows the heard position meanwhile.
    virtual void Wait(std::chrono::milliseconds timeout) = 0;
    // The device's failure since Start (the sound server went away); ok while all is well.
    virtual Status status() = 0;
    // Lets go of the device; what is still queued is dropped.
    virtual void Close() = 0;
    // "PulseAudio" or "SDL"; the driver that SDL used, where it is the one.
    virtual std::string backend() const = 0;
    // Sound queued ahead of what is heard, in milliseconds, as far as the backend knows.
    virtual int buffer_ms() const = 0;
};

struct AudioDeviceOrError {
    std::unique_ptr<AudioDevice> device;  // null when status is not ok
    Status status;
};

// Opens the audio device: through the sound server, or, where no server answers, through SDL.
// Fails with Status::Code::kNoAudioDevice, saying why, when there is no device to play on.
AudioDeviceOrError OpenAudioDevice(const AudioDeviceOptions& options);

// The backend that OpenAudioDevice tries first: "PulseAudio", or "SDL" when ZIRPA_AUDIO=sdl
// asks for the fallback (or names SDL's driver through SDL_AUDIODRIVER, other than pulseaudio).
std::string PreferredAudioBackend();

}  // namespace emulator
