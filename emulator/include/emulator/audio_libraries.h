// The audio device's libraries, the sound server's client library (libpulse) and SDL2, loaded
// when a device is first opened or listed rather than when a program starts: together with what
// they pull in they are some fifty shared libraries, whose loading cost every command about 4 ms
// (a render, --version) and a few megabytes of memory. Nothing links against them; each
// function is looked up once, by name, in the library that the system's packages install.
#pragma once

#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <string>

namespace emulator {

// clang-format off
// The functions of libpulse that the device and the device list call.
#define ZIRPA_PULSE_FUNCTIONS(X) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_errno) \
    X(pa_context_get_server_info) \
    X(pa_context_get_sink_info_list) \
    X(pa_context_get_state) \
    X(pa_context_new) \
    X(pa_context_set_state_callback) \
    X(pa_context_unref) \
    X(pa_gettimeofday) \
    X(pa_mainloop_dispatch) \
    X(pa_mainloop_free) \
    X(pa_mainloop_get_api) \
    X(pa_mainloop_new) \
    X(pa_mainloop_poll) \
    X(pa_mainloop_prepare) \
    X(pa_operation_unref) \
    X(pa_rtclock_now) \
    X(pa_stream_connect_playback) \
    X(pa_stream_cork) \
    X(pa_stream_disconnect) \
    X(pa_stream_drain) \
    X(pa_stream_flush) \
    X(pa_stream_get_state) \
    X(pa_stream_get_time) \
    X(pa_stream_new) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_unref) \
    X(pa_stream_writable_size) \
    X(pa_stream_write) \
    X(pa_strerror) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_signal) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_unlock) \
    X(pa_threaded_mainloop_wait) \
    X(pa_timeval_add)
// clang-format on

// clang-format off
// The functions of SDL2 that the device and the device list call.
#define ZIRPA_SDL_FUNCTIONS(X) \
    X(SDL_CloseAudioDevice) \
    X(SDL_GetAudioDeviceName) \
    X(SDL_GetAudioDeviceStatus) \
    X(SDL_GetCurrentAudioDriver) \
    X(SDL_GetError) \
    X(SDL_GetNumAudioDevices) \
    X(SDL_InitSubSystem) \
    X(SDL_OpenAudioDevice) \
    X(SDL_PauseAudioDevice) \
    X(SDL_QuitSubSystem)
// clang-format on

#define ZIRPA_AUDIO_FUNCTION(name) decltype(&::name) name = nullptr;
struct PulseLibrary {
    ZIRPA_PULSE_FUNCTIONS(ZIRPA_AUDIO_FUNCTION)
};
struct SdlLibrary {
    ZIRPA_SDL_FUNCTIONS(ZIRPA_AUDIO_FUNCTION)
};
#undef ZIRPA_AUDIO_FUNCTION

// The library, loaded at the first call (from any thread; later calls return the same). Null
// when it cannot be loaded or lacks a function, and then *why says so ("cannot load
// libpulse.so.0: ..."), at every call.
const PulseLibrary* LoadPulse(std::string* why = nullptr);
const SdlLibrary* LoadSdl(std::string* why = nullptr);

}  // namespace emulator
