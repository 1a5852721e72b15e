// The audio device's backends, each opened by OpenAudioDevice in turn.
#pragma once

#include "emulator/audio_device.h"

namespace emulator {

// The sound server's client library (PulseAudio, or PipeWire's PulseAudio server). Fails with
// kNoAudioDevice when no server answers, or the device named is not one of its sinks.
AudioDeviceOrError OpenPulseDevice(const AudioDeviceOptions& options);
// SDL2, which picks a driver by itself or from SDL_AUDIODRIVER (ALSA without a server).
AudioDeviceOrError OpenSdlDevice(const AudioDeviceOptions& options);

}  // namespace emulator
