#include <charconv>
#include <cstdlib>
#include <string>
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
    // the backend: for a machine busier than the one the default was measured on, and for
    // measuring (scripts/live-gaps.sh). A value that is not such a number is refused, not
    // ignored: a user who set it expects it to count. Set to nothing, it is not set.
    if (const char* ms = std::getenv("ZIRPA_AUDIO_BUFFER_MS"); ms && *ms && options.buffer_ms == 0) {
        const std::string_view text(ms);
        int chosen = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), chosen);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || chosen < 1 ||
            chosen > 2000)
            return {nullptr, Status::Error(Status::Code::kBadSetting,
                                           "ZIRPA_AUDIO_BUFFER_MS=" + std::string(text) +
                                               ": not a whole number of milliseconds from 1 to 2000")};
        options.buffer_ms = chosen;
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
