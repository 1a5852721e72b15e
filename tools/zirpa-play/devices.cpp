/*
 * Collects output devices from two sources, the PulseAudio protocol and SDL, and turns a device
 * the user names into something SDL can open. AudioDevices asks the server only when PulseAudio is
 * the preferred backend and falls back to SDL when that list is empty. ChooseDevice asks the
 * server whatever the backend and turns to SDL only when nothing there matches. Its result can lie
 * in the process environment (PULSE_SINK) rather than in the returned value, so it has to run
 * before the audio device is opened.
 */
#include "devices.h"

#include <cstdlib>

#include "emulator/audio_device.h"
#include "emulator/audio_libraries.h"
#include "options.h"

namespace zirpa::cli {
namespace {

// The libraries are loaded only where a list is asked for (AudioDevices).
const emulator::PulseLibrary& Pa() {
    // Dereferences the loader's result, so a caller tests LoadPulse() for null first, as
    // ServerDevices does.
    return *emulator::LoadPulse();
}
const emulator::SdlLibrary& Sdl() {
    return *emulator::LoadSdl();
}

// The sound server's sinks, asked through its own protocol; empty when no server answers
// within a second.
std::vector<AudioDevice> ServerDevices() {
    std::vector<AudioDevice> devices;
    if (!emulator::LoadPulse()) return devices;
    pa_mainloop* loop = Pa().pa_mainloop_new();
    if (!loop) return devices;
    pa_context* context = Pa().pa_context_new(Pa().pa_mainloop_get_api(loop), "zirpa-play");
    // What the two callbacks write to, passed as their user pointer. It may live on the stack
    // because they run only while this function turns the main loop.
    struct State {
        std::vector<AudioDevice>* devices;
        std::string defaultSink;
        int pending = 0;
    } state{&devices, {}, 0};
    // NOAUTOSPAWN keeps a mere listing from starting a sound server.
    if (context && Pa().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const pa_usec_t deadline = Pa().pa_rtclock_now() + 1000000;
        bool asked = false;
        while (Pa().pa_rtclock_now() < deadline) {
            const pa_context_state_t s = Pa().pa_context_get_state(context);
            // Good covers the connecting states as well as READY; a refused or lost connection
            // ends the wait before the deadline.
            if (!PA_CONTEXT_IS_GOOD(s)) break;
            // Queries are valid only once the context is READY, and `asked` sends them once
            // although the loop sees that state again.
            if (s == PA_CONTEXT_READY && !asked) {
                asked = true;
                state.pending = 2;
                // Unref gives up only this reference to the operation; the reply still arrives.
                Pa().pa_operation_unref(Pa().pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* user) {
                        auto* st = static_cast<State*>(user);
                        if (info && info->default_sink_name) st->defaultSink = info->default_sink_name;
                        --st->pending;
                    },
                    &state));
                Pa().pa_operation_unref(Pa().pa_context_get_sink_info_list(
                    context,
                    [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                        auto* st = static_cast<State*>(user);
                        // The callback runs once a sink, then once more with a nonzero eol and no
                        // sink, which settles this query.
                        if (eol) {
                            --st->pending;
                            return;
                        }
                        if (info)
                            st->devices->push_back({info->name, info->description ? info->description : ""});
                    },
                    &state));
            }
            if (asked && state.pending == 0) break;
            // The timeout is 10000 microseconds, so a silent server cannot hold the loop past the
            // deadline by more than about 10 ms.
            if (Pa().pa_mainloop_prepare(loop, 10000) < 0 || Pa().pa_mainloop_poll(loop) < 0 ||
                Pa().pa_mainloop_dispatch(loop) < 0)
                break;
        }
        // All or nothing: if the sinks came but the server info did not, pending is still 1 and
        // the list is dropped.
        if (!(asked && state.pending == 0)) devices.clear();
        Pa().pa_context_disconnect(context);
    }
    if (context) Pa().pa_context_unref(context);
    Pa().pa_mainloop_free(loop);
    // Marked only now, since the default's name and the sinks come in separate replies.
    for (AudioDevice& d : devices)
        d.isDefault = d.name == state.defaultSink;
    return devices;
}

// The audio library's output devices, by description.
std::vector<AudioDevice> LibraryDevices() {
    std::vector<AudioDevice> devices;
    if (!emulator::LoadSdl()) return devices;
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return devices;
    // 0 asks for outputs, not captures. SDL may answer -1 for an unknown count, and the loop then
    // does not run.
    const int n = Sdl().SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = Sdl().SDL_GetAudioDeviceName(i, 0)) devices.push_back({name, name});
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return devices;
}

}  // namespace

std::vector<AudioDevice> AudioDevices(std::string* backend) {
    std::vector<AudioDevice> devices;
    if (emulator::PreferredAudioBackend() == "PulseAudio") devices = ServerDevices();
    if (backend) *backend = devices.empty() ? "SDL" : "PulseAudio";
    return devices.empty() ? LibraryDevices() : devices;
}

int ListDevices(std::FILE* out) {
    std::string backend;
    const std::vector<AudioDevice> devices = AudioDevices(&backend);
    if (devices.empty()) {
        std::fputs("zirpa-play: no audio device found; -o FILE.wav renders to a file instead\n", stderr);
        return kExitNoDevice;
    }
    for (const AudioDevice& d : devices)
        std::fprintf(out, "%s\t%s%s\n", d.name.c_str(), d.description.c_str(),
                     d.isDefault ? " (default)" : "");
    // On standard error, so that the list stays one device a line for scripts.
    std::fprintf(stderr, "zirpa-play: %s plays on these devices%s\n", backend.c_str(),
                 backend == "PulseAudio" ? " (the sound server, or PipeWire's PulseAudio server)"
                                         : " (no sound server answered)");
    return kExitOk;
}

DeviceChoice ChooseDevice(const std::string& given) {
    if (given.empty()) return {};
    const std::vector<AudioDevice> server = ServerDevices();
    for (const AudioDevice& d : server) {
        // Names of all sinks are tried before descriptions, so a text that is one sink's name and
        // another's description picks the first.
        if (d.name == given) {
            // The server plays the library's default device there: a user's PULSE_SINK gives way
            // to what was asked for.
            setenv("PULSE_SINK", given.c_str(), 1);
            return {};
        }
    }
    for (const AudioDevice& d : server)
        if (d.description == given) return {given, {}};
    const std::vector<AudioDevice> library = LibraryDevices();
    for (const AudioDevice& d : library)
        if (d.description == given) return {given, {}};
    if (server.empty() && library.empty())
        return {given, {}};  // nothing to compare with: let the library try
    return {{}, "no audio device is called \"" + given + "\"; zirpa-play --list-devices shows their names"};
}

}  // namespace zirpa::cli
