// The audio device's backends, each opened by OpenAudioDevice in turn.
#pragma once

#include "emulator/audio_device.h"
#include "emulator/sinks.h"

namespace emulator {

// The sound server's client library (PulseAudio, or PipeWire's PulseAudio server). Fails with
// kNoAudioDevice when no server answers, or the device named is not one of its sinks.
AudioDeviceOrError OpenPulseDevice(const AudioDeviceOptions& options);
// SDL2, which picks a driver by itself or from SDL_AUDIODRIVER (ALSA without a server).
AudioDeviceOrError OpenSdlDevice(const AudioDeviceOptions& options);

// The writer's side of an open device (device_sink.cpp), `buffer_ms` being what the device
// holds: OpenDeviceSink's sink, also over a device of a test's own.
std::unique_ptr<DeviceSink> QueueOnDevice(std::unique_ptr<AudioDevice> device, const DeviceOptions& options,
                                          int buffer_ms);

}  // namespace emulator
