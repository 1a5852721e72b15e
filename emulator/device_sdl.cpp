// The audio device through SDL2, for a machine without a sound server: SDL's own thread asks
// for the sound piece by piece (its callback), and takes it from the source.
//
// SDL's buffer is the only queue here, and SDL cannot reach a server's buffer beyond it: an end
// is heard after what SDL and its driver still hold (a buffer or two, some 10 to 25 ms).
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "device_backends.h"
#include "emulator/audio_libraries.h"
#include "fade.h"

namespace emulator {
namespace {

// SDL, loaded by OpenSdlDevice before anything here runs.
const SdlLibrary& Sdl() {
    return *LoadSdl();
}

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

Status NoDevice(const std::string& why) {
    Status status = Status::Error(Status::Code::kNoAudioDevice, "no audio device: " + why);
    status.reason = why;
    if (const char* driver = Sdl().SDL_GetCurrentAudioDriver()) status.driver = driver;
    return status;
}

class SdlDevice final : public AudioDevice {
public:
    explicit SdlDevice(int rate_hz) : rate_hz_(rate_hz) {}
    // The device SDL opened for this object, whose buffer holds `buffer_frames` samples. SDL
    // calls back only once the device is unpaused (Start).
    void Bind(SDL_AudioDeviceID device, int buffer_frames) {
        device_ = device;
        buffer_frames_ = buffer_frames;
        if (const char* driver = Sdl().SDL_GetCurrentAudioDriver()) driver_ = driver;
    }
    ~SdlDevice() override { Close(); }

    // SDL calls this on its own thread.
    static void Callback(void* self, Uint8* stream, int bytes) {
        static_cast<SdlDevice*>(self)->Pull(reinterpret_cast<float*>(stream),
                                            static_cast<std::size_t>(bytes) / sizeof(float));
    }

    Status Start(SampleSource& source) override {
        {
            std::lock_guard lock(mutex_);
            source_ = &source;
        }
        Sdl().SDL_PauseAudioDevice(device_, 0);
        return Status::Ok();
    }

    // What SDL has taken, less the buffer or so that it and its driver still hold.
    std::int64_t heard_sample() override {
        std::lock_guard lock(mutex_);
        return std::max<std::int64_t>(0, taken_ - buffer_frames_);
    }
    std::int64_t given_samples() override {
        std::lock_guard lock(mutex_);
        return given_;
    }

    void EndAt(std::int64_t end) override {
        std::lock_guard lock(mutex_);
        end_ = std::min(end_, std::max(end, given_));
    }

    bool done() override {
        if (!status().ok()) return true;
        std::lock_guard lock(mutex_);
        return (dry_ || given_ >= end_) && taken_ >= given_ + 2 * buffer_frames_;
    }

    void Wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return changes_ != seen_; });
        seen_ = changes_;
    }

    Status status() override {
        if (device_ != 0 && Sdl().SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED && started())
            return Lost();
        return Status::Ok();
    }

    void Close() override {
        if (device_ == 0) return;
        Sdl().SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }

    int buffer_ms() const override { return static_cast<int>(1000 * buffer_frames_ / rate_hz_) + 1; }
    std::string backend() const override { return driver_.empty() ? "SDL" : "SDL (" + driver_ + ")"; }

private:
    bool started() {
        std::lock_guard lock(mutex_);
        return source_ != nullptr;
    }

    void Pull(float* out, std::size_t n) {
        std::unique_lock lock(mutex_);
        std::size_t got = 0;
        if (source_ && !dry_ && given_ < end_) {
            const auto want =
                static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), end_ - given_));
            // The source is asked without the lock: a host's look at the position never waits
            // for the sound to be made.
            lock.unlock();
            got = source_->Fill(std::span<float>(out, want));
            lock.lock();
            if (got < want) dry_ = true;
            if (given_ + static_cast<std::int64_t>(got) >= end_)
                FadeOutTail(std::span<float>(out, got), rate_hz_);
            given_ += static_cast<std::int64_t>(got);
        }
        std::fill(out + got, out + n, 0.0f);
        taken_ += static_cast<std::int64_t>(n);
        ++changes_;
        changed_.notify_all();
    }

    Status Lost() const {
        Status status =
            Status::Error(Status::Code::kAudioDevice,
                          "audio device: the audio device went away (was the sound server stopped?)");
        status.reason = "the audio device went away (was the sound server stopped?)";
        status.driver = driver_;
        return status;
    }

    SDL_AudioDeviceID device_ = 0;
    const int rate_hz_;
    std::int64_t buffer_frames_ = 0;
    std::string driver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    SampleSource* source_ = nullptr;
    bool dry_ = false;
    std::int64_t given_ = 0, taken_ = 0, end_ = INT64_MAX;
    std::uint64_t changes_ = 0, seen_ = 0;
};

}  // namespace

AudioDeviceOrError OpenSdlDevice(const AudioDeviceOptions& options) {
    if (std::string why; !LoadSdl(&why)) {
        Status status = Status::Error(Status::Code::kNoAudioDevice, "no audio device: " + why);
        status.reason = why;
        return {nullptr, std::move(status)};
    }
    SilenceAlsaErrors();
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {nullptr, NoDevice(Sdl().SDL_GetError())};
    SDL_AudioSpec want{}, have{};
    want.freq = options.rate_hz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;  // about 11 ms at 48 kHz: SDL asks for this much at a time
    want.callback = &SdlDevice::Callback;
    auto device = std::make_unique<SdlDevice>(options.rate_hz);
    want.userdata = device.get();
    const char* name = options.device.empty() ? nullptr : options.device.c_str();
    // No changes allowed: SDL converts to whatever the device wants.
    const SDL_AudioDeviceID id = Sdl().SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        Status status = NoDevice(Sdl().SDL_GetError());
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return {nullptr, std::move(status)};
    }
    device->Bind(id, have.samples);
    return {std::move(device), Status::Ok()};
}

}  // namespace emulator
