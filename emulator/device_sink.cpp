// The audio device through SDL2's queue: samples are queued, and a write returns once the
// queue is back at its target, so the tone routine runs at the device's pace and a Stop is
// heard after at most the queue plus the sound server's buffer.
//
// The sizes, measured with a held chord played into a PulseAudio null sink and recorded from
// its monitor, on a machine with more busy processes than cores (16 spinning shells on 15
// cores), three recordings of 19.2 s each:
//   SDL buffer 512 samples (10.7 ms), queue 50 ms, the server's default: 7 to 75 gaps of up
//     to 24 ms per recording; the server's buffer follows SDL's and is too short;
//   the same with a server buffer of 40 ms and a queue of 10 ms: up to 4 gaps of up to 22 ms;
//   server buffer 40 ms, queue 20 ms: no gap in any recording.
// Stop is then heard 65 to 79 ms after it was pressed, with ticks of 10 ms (the tick that was
// playing and the one more tick that playback plays after a Stop), so the queue and the buffers
// add 45 to 60 ms. A server buffer of 60 ms and a queue of 50 ms had no gap either, and 115 ms.
//
// At the start the server takes its whole buffer at once: SDL hands it piece after piece until
// it is full. Started with only the queue's worth waiting, and the tone routine waiting for as
// long as the queue was over its target, a recording had a gap of 5 to 15 ms just after the
// sound that was waiting at the start had played, one run in three on a busy machine. Playback
// therefore starts once the queue and the server's buffer (and one SDL buffer) are waiting, and
// while that plays a wait lasts at most a quarter of the queue. The sound then starts that much
// later, and a Stop is heard no later than before, since the queue is back at its target once
// the server's buffer is full.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "emulator/sinks.h"

namespace emulator {

namespace {

// When SDL tries ALSA on a machine without a sound card, ALSA prints its own errors on stderr
// before SDL reports the failure, which says all there is to say. ALSA's error handler is
// silenced for that; ALSA is looked up at run time, so nothing here links against it.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrors() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(IgnoreAlsaError);
    // Left loaded: SDL's ALSA driver uses the same library, handler and all.
}

class DeviceSink final : public Sink {
public:
    DeviceSink(SDL_AudioDeviceID device, int rate_hz, int queue_ms, int server_ms, int buffer_frames)
        : device_(device),
          rate_hz_(rate_hz),
          target_bytes_(BytesOf(rate_hz, queue_ms)),
          start_bytes_(BytesOf(rate_hz, queue_ms + server_ms) +
                       static_cast<Uint32>(buffer_frames) * sizeof(float)),
          buffer_ms_(static_cast<Uint32>(1000LL * buffer_frames / rate_hz) + 1),
          start_ms_(static_cast<Uint32>(queue_ms + server_ms) + buffer_ms_),
          max_wait_ms_(std::max(1, queue_ms / 4)) {}
    ~DeviceSink() override { Close(); }

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        if (device_ == 0) return Lost("the audio device is closed");
        if (Gone()) return Lost("the audio device went away (was the sound server stopped?)");
        if (SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * sizeof(float))) != 0)
            return Lost(SDL_GetError());
        // Playback starts once the queue and the server's buffer are waiting, so that it does
        // not start starved.
        if (!playing_ && SDL_GetQueuedAudioSize(device_) >= start_bytes_) Play();
        for (;;) {
            const Uint32 queued = SDL_GetQueuedAudioSize(device_);
            if (queued <= target_bytes_ || !playing_) break;
            if (Gone()) return Lost("the audio device went away (was the sound server stopped?)");
            // Until the server's buffer has filled, at most a quarter of the queue: the server
            // then takes faster than it plays, and a wait for all that is over the target ran
            // the queue dry. Afterwards the queue goes at the device's pace, and one wait for
            // all that is over the target keeps the wake-ups few.
            const Uint32 over_ms = std::max<Uint32>(1, MillisecondsOf(queued - target_bytes_));
            const bool filling = !SDL_TICKS_PASSED(SDL_GetTicks(), filling_until_);
            SDL_Delay(filling ? std::min(over_ms, max_wait_ms_) : over_ms);
        }
        return Status::Ok();
    }

    Status Finish() override {
        if (device_ == 0) return Status::Ok();
        if (!playing_) Play();
        // The queue empties when its last piece is handed to the device; the device's buffer
        // still has to play out after that.
        while (Uint32 queued = SDL_GetQueuedAudioSize(device_))
            SDL_Delay(std::max<Uint32>(1, MillisecondsOf(queued)));
        SDL_Delay(2 * buffer_ms_ + 20);
        Close();
        return Status::Ok();
    }

private:
    // A device that SDL has found disconnected stops; SDL then goes on taking the queued sound
    // at the device's pace and throws it away.
    bool Gone() const { return playing_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }
    static Uint32 BytesOf(int rate_hz, int ms) {
        return static_cast<Uint32>(static_cast<long long>(rate_hz) * ms / 1000) * sizeof(float);
    }
    Uint32 MillisecondsOf(Uint32 bytes) const {
        return static_cast<Uint32>(1000ULL * (bytes / sizeof(float)) / rate_hz_);
    }
    void Play() {
        filling_until_ = SDL_GetTicks() + start_ms_;
        SDL_PauseAudioDevice(device_, 0);
        playing_ = true;
    }
    Status Lost(const char* why) {
        Status status = Status::Error(Status::Code::kAudioDevice, std::string("audio device: ") + why);
        status.reason = why;
        return status;
    }
    void Close() {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }

    SDL_AudioDeviceID device_;
    int rate_hz_;
    Uint32 target_bytes_;
    Uint32 start_bytes_;
    Uint32 buffer_ms_;
    Uint32 start_ms_;
    Uint32 max_wait_ms_;
    Uint32 filling_until_ = 0;
    bool playing_ = false;
};

// The buffer that the sound server was asked for: the user's PULSE_LATENCY_MSEC where it is
// set (up to a second; beyond that playback would start late for nothing), else ours.
int ServerBufferMs(const DeviceOptions& options) {
    if (const char* set = std::getenv("PULSE_LATENCY_MSEC")) {
        char* end = nullptr;
        const long ms = std::strtol(set, &end, 10);
        if (end != set && ms > 0) return static_cast<int>(std::min(ms, 1000L));
    }
    return std::max(0, options.server_latency_ms);
}

}  // namespace

SinkOrError OpenDeviceSink(const DeviceOptions& options) {
    if (options.rate_hz < 8000 || options.rate_hz > 384000 || options.queue_ms < 1)
        return {nullptr, Status::Error(Status::Code::kBadSetting,
                                       "invalid device settings: rate " + std::to_string(options.rate_hz) +
                                           " Hz, queue " + std::to_string(options.queue_ms) + " ms")};
    SilenceAlsaErrors();
    // PulseAudio (and PipeWire's PulseAudio server) size a client's buffer from what the client
    // library finds in PULSE_LATENCY_MSEC; SDL asks for no more than its own buffer. A user who
    // has set it keeps theirs.
    if (options.server_latency_ms > 0)
        setenv("PULSE_LATENCY_MSEC", std::to_string(options.server_latency_ms).c_str(), /*overwrite=*/0);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Status status =
            Status::Error(Status::Code::kNoAudioDevice, std::string("no audio device: ") + SDL_GetError());
        status.reason = SDL_GetError();
        return {nullptr, std::move(status)};
    }
    SDL_AudioSpec want{}, have{};
    want.freq = options.rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;       // about 11 ms at 48 kHz: SDL hands the server this much at a time
    want.callback = nullptr;  // queue mode
    const char* name = options.device.empty() ? nullptr : options.device.c_str();
    // No changes allowed: SDL converts to whatever the device wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (device == 0) {
        Status status =
            Status::Error(Status::Code::kNoAudioDevice, std::string("no audio device: ") + SDL_GetError());
        status.reason = SDL_GetError();
        if (const char* driver = SDL_GetCurrentAudioDriver()) status.driver = driver;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return {nullptr, std::move(status)};
    }
    return {std::make_unique<DeviceSink>(device, options.rate_hz, options.queue_ms, ServerBufferMs(options),
                                         have.samples),
            Status::Ok()};
}

}  // namespace emulator
