#include <cstdlib>
#include <string_view>

#include "device_backends.h"
#include "emulator/audio_device.h"

namespace emulator {

std::string PreferredAudioBackend() {
    if (const char* chosen = std::getenv("ZIRPA_AUDIO")) {
        if (std::string_view(chosen) == "sdl") return "SDL";
        if (std::string_view(chosen) == "pulse") return "PulseAudio";
    }
    // A user who names one of SDL's other drivers (ALSA, a dummy) asks for SDL.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER")) {
        const std::string_view d(driver);
        if (!d.empty() && d != "pulseaudio" && d != "pulse" && d != "pipewire") return "SDL";
    }
    return "PulseAudio";
}

AudioDeviceOrError OpenAudioDevice(const AudioDeviceOptions& asked) {
    AudioDeviceOptions options = asked;
    // ZIRPA_AUDIO_BUFFER_MS (1 to 2000) sizes the device's buffer where the host leaves it to
    // the backend: for measuring the buffer a busy machine needs (scripts/live-gaps.sh).
    if (const char* ms = std::getenv("ZIRPA_AUDIO_BUFFER_MS"); ms && options.buffer_ms == 0) {
        const int chosen = std::atoi(ms);
        if (chosen >= 1 && chosen <= 2000) options.buffer_ms = chosen;
    }
    if (options.rate_hz < 8000 || options.rate_hz > 384000 || options.buffer_ms < 0)
        return {nullptr, Status::Error(Status::Code::kBadSetting,
                                       "invalid device settings: rate " + std::to_string(options.rate_hz) +
                                           " Hz, buffer " + std::to_string(options.buffer_ms) + " ms")};
    if (PreferredAudioBackend() == "PulseAudio") {
        // Without a server (or one that refuses the stream), SDL tries what else there is:
        // ALSA on a machine without a desktop, and says why not when nothing plays.
        if (AudioDeviceOrError pulse = OpenPulseDevice(options); pulse.device) return pulse;
    }
    return OpenSdlDevice(options);
}

}  // namespace emulator
