// The web page's way into the playback object: a few C functions over one song at a time,
// exported from the WebAssembly module. Each page thread has a module of its own: the editor's
// checks the song as it is typed, the audio worklet's plays it by samples, the download
// worker's renders it to the bytes of a WAV file as the command line does.
//
// Numbers cross as int and double only; text comes in as bytes in the module's memory and goes
// out as a NUL-terminated UTF-8 string that stays valid until the next call.
#include <malloc.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "emulator/sinks.h"
#include "playback/durations.h"
#include "playback/playback.h"
#include "player/text_file.h"

#define ZW_EXPORT extern "C" __attribute__((used, visibility("default")))

// Asked now and then while a render's end is worked out, with the seconds of sound followed: the
// page shows it as progress. The page supplies it (the module's one import of its own).
extern "C" __attribute__((import_module("env"), import_name("zw_plan_progress"))) void zw_plan_progress(
    double followed_s);

namespace {

using namespace zirpa;

// Pieces of work that one Fill may do. The shortest tick that sounds lasts one iteration of the
// tone routine, 1/40000 s at the designed speed: a quantum of 128 samples at 32 kHz or more holds
// at most 160 such ticks, two pieces each (the pass, the call). 384 pieces keep pace with any of
// them and cost some 0.5 ms at most when they make no sound (ticks of no length), well within
// the 2.7 ms of a quantum at 48 kHz; faster loops (the timer-frequency slider far above 400)
// fall behind and sound late rather than stall the audio thread.
constexpr std::size_t kPiecesPerFill = 384;

struct State {
    playback::Settings settings;
    std::unique_ptr<playback::Playback> playback;
    std::string text;  // the last string handed out
    std::vector<unsigned char> wav;
    std::vector<double> shown;
};

State& S() {
    static State state;
    return state;
}

const char* Out(std::string text) {
    S().text = std::move(text);
    return S().text.c_str();
}

std::string DiagnosticsJson(const playback::LoadedSong& song) {
    std::string out;
    for (const SongDiagnostic& d : song.diagnostics)
        out += cli::DiagnosticJson(song.name, d) + "\n";
    return out;
}

}  // namespace

// --- Settings, as the command line's options give them, for the next zw_load ---------------

// Back to zirpa-play's defaults: the counter mode, length 400, every voice, no limits of the
// user's own, a live playback.
ZW_EXPORT void zw_settings_reset() {
    S().settings = playback::Settings{};
}
// timerFrequency < 0: the high-resolution counter; else counting mode (--timer-frequency).
ZW_EXPORT void zw_settings_timing(int timerFrequency, int length) {
    playback::Settings& s = S().settings;
    s.timerFrequency = timerFrequency < 0 ? std::nullopt : std::optional<std::int16_t>(timerFrequency);
    s.length = static_cast<std::int16_t>(length);
}
// Bit v for voice v (--mute, --solo); render: a render's limits (it must end) rather than live
// playback's.
ZW_EXPORT void zw_settings_voices(int voices, int render) {
    S().settings.voices = static_cast<std::uint8_t>(voices & emulator::kAllVoices);
    S().settings.render = render != 0;
}
// loops < 0, duration <= 0, maxTicks < 0: not given.
ZW_EXPORT void zw_settings_limits(int loops, double duration_s, double fade_s, double maxTicks,
                                  double maxDuration_s) {
    playback::Limits& l = S().settings.limits;
    l.loops = loops < 0 ? std::nullopt : std::optional<int>(loops);
    l.duration_s = duration_s > 0 ? std::optional<double>(duration_s) : std::nullopt;
    l.fade_s = fade_s;
    l.maxTicks =
        maxTicks < 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(maxTicks));
    l.maxDuration_s = maxDuration_s;
}

// --- The song ----------------------------------------------------------------------------------

// Reads and compiles the song's bytes under the settings, for a playback: 1 when it can play.
ZW_EXPORT int zw_load(const char* bytes, int size, const char* name) {
    State& s = S();
    s.playback.reset();
    auto file = MemoryTextFile(std::string(bytes, static_cast<std::size_t>(std::max(size, 0))));
    s.playback = std::make_unique<playback::Playback>(*file, name, s.settings);
    return s.playback->playable() ? 1 : 0;
}

// What `zirpa-play check --json` says about the loaded song: one JSON object a line.
ZW_EXPORT const char* zw_diagnostics() {
    return Out(S().playback ? DiagnosticsJson(S().playback->song()) : std::string());
}
// The same as a terminal shows it, without colours.
ZW_EXPORT const char* zw_diagnostics_text() {
    std::string out;
    if (const auto& p = S().playback)
        for (const SongDiagnostic& d : p->song().diagnostics)
            out += cli::FormatDiagnostic(p->song().name, d, p->song().lines, false);
    return Out(std::move(out));
}

// --- Live playback: pulled by samples ----------------------------------------------------------

// Starts the loaded song, its mix pulled at rate_hz; 1 when it started.
ZW_EXPORT int zw_start(int rate_hz) {
    State& s = S();
    if (!s.playback || !s.playback->Start(rate_hz).ok()) return 0;
    s.playback->engine()->KeepShown(true);
    return 1;
}
// The next samples of the mix into out, at most n; fewer once the playback has ended, or when
// this call's share of work ran out (the rest comes at the next call).
ZW_EXPORT int zw_fill(float* out, int n) {
    playback::Engine* engine = S().playback ? S().playback->engine() : nullptr;
    if (!engine) return 0;
    return static_cast<int>(
        engine->Fill(std::span<float>(out, static_cast<std::size_t>(n)), kPiecesPerFill).samples);
}
// 0 playing; otherwise why it ended: 1 END, 2 stopped, 3 stopped at once, 4 ticks of no length,
// 5 the sound failed.
ZW_EXPORT int zw_ended() {
    playback::Engine* engine = S().playback ? S().playback->engine() : nullptr;
    return engine ? static_cast<int>(engine->end()) : 1;
}
// The window's Stop at sample `heard` of the mix (what is heard now): the tick heard and one
// more. Where the sound of that one more tick ends, when it has been made already (what was made
// beyond it is not to be heard); -1 when the playback ends there by itself.
ZW_EXPORT double zw_stop_heard(double heard) {
    playback::Engine* engine = S().playback ? S().playback->engine() : nullptr;
    if (!engine) return -1;
    const std::optional<std::int64_t> end =
        engine->StopHeard(static_cast<std::int64_t>(std::max(0.0, heard)));
    return end ? static_cast<double>(*end) : -1.0;
}
ZW_EXPORT void zw_set_length(int length) {
    if (playback::Engine* engine = S().playback ? S().playback->engine() : nullptr)
        engine->SetLength(static_cast<std::int16_t>(length));
}
ZW_EXPORT void zw_set_counter_mode(int counterMode) {
    if (playback::Engine* engine = S().playback ? S().playback->engine() : nullptr)
        engine->SetCounterMode(counterMode != 0);
}
// The voices the mix sounds from now on (mute and solo while it plays).
ZW_EXPORT void zw_set_voices(int voices) {
    if (playback::EmulatedSpeaker* speaker = S().playback ? S().playback->emulated() : nullptr)
        speaker->SetMixVoices(static_cast<std::uint8_t>(voices & emulator::kAllVoices));
}
// The grid's rows heard by the time sample `heard` of the mix is heard (the audio clock less
// the output's latency), for each channel its latest, 7 numbers a row: the channel, the tick,
// the off-count, the length, the octave, and the key (its bytes b0 + 256 b1 + 65536 b2 + 2^24 x
// its size). The count of rows; zw_shown_rows() has them.
ZW_EXPORT int zw_take_heard(double heard) {
    State& s = S();
    s.shown.clear();
    playback::Engine* engine = s.playback ? s.playback->engine() : nullptr;
    if (!engine) return 0;
    const std::int64_t upTo = heard >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(heard);
    for (const playback::ShownTick& t : engine->TakeHeard(upTo)) {
        const std::string_view key = t.event.key.view();
        double packed = static_cast<double>(key.size()) * 16777216.0;
        for (std::size_t i = 0; i < key.size(); ++i)
            packed += static_cast<double>(static_cast<unsigned char>(key[i])) *
                      std::ldexp(1.0, 8 * static_cast<int>(i));
        s.shown.insert(s.shown.end(), {static_cast<double>(t.channel), static_cast<double>(t.tick),
                                       static_cast<double>(t.offCount), static_cast<double>(t.event.len),
                                       static_cast<double>(t.event.oct), packed});
    }
    return static_cast<int>(s.shown.size() / 6);
}
ZW_EXPORT const double* zw_shown_rows() {
    return S().shown.data();
}

// --- A render: the bytes of `zirpa-play SONG -o OUT.wav` -------------------------------------

// Works out where the render ends (zw_plan_progress is called while it does) and opens the WAV
// in memory at rate_hz and bits. 1 when it can render; 0 when the song cannot play; -1 when its
// file would not fit in the module's memory (zw_message says so); -2 when the sink failed.
ZW_EXPORT int zw_render_open(int rate_hz, int bits) {
    State& s = S();
    if (!s.playback || !s.playback->playable()) return 0;
    const auto& plan = s.playback->Plan([](double followed_s) {
        zw_plan_progress(followed_s);
        return false;
    });
    const std::int64_t expected = plan ? static_cast<std::int64_t>(std::ceil(plan->end_s * rate_hz)) : 0;
    // The whole file is kept in memory until it is handed on: held to what a 32-bit module can
    // address beside the song's tables.
    const double bytes = 80.0 + static_cast<double>(expected) * (bits / 8);
    if (bytes > 3.5e9) return -1;
    s.wav.clear();
    s.wav.shrink_to_fit();
    s.wav.reserve(static_cast<std::size_t>(bytes));
    const emulator::FileOptions options{emulator::FileFormat::kWav, rate_hz, bits, expected};
    emulator::SinkOrError sink = emulator::OpenMemorySink(&s.wav, options);
    if (!sink.sink || !s.playback->emulated()->AttachMix(std::move(sink.sink)).ok()) return -2;
    return s.playback->Start().ok() ? 1 : -2;
}
// The seconds of sound the render lasts (its plan's end).
ZW_EXPORT double zw_render_length_s() {
    const auto& p = S().playback;
    return p && p->plan() ? p->plan()->end_s : 0;
}
// Renders up to `calls` more ticks: the seconds of sound rendered so far.
ZW_EXPORT double zw_render_step(int calls) {
    const auto& p = S().playback;
    if (!p || !p->engine()) return 0;
    p->engine()->Advance(calls);
    return p->played_s();
}
// Completes the file once the engine has ended: 1 when its bytes are ready (zw_wav_bytes).
ZW_EXPORT int zw_render_finish() {
    const auto& p = S().playback;
    if (!p || !p->engine() || !p->engine()->ended()) return 0;
    const emulator::Status failure = p->speaker().status();
    const emulator::Status finished = p->Finish();
    return failure.ok() && finished.ok() ? 1 : 0;
}
ZW_EXPORT const unsigned char* zw_wav_bytes() {
    return S().wav.data();
}
ZW_EXPORT double zw_wav_size() {
    return static_cast<double>(S().wav.size());
}
ZW_EXPORT void zw_wav_release() {
    S().wav = {};
}
// Why the playback ended, in the command line's words ("the song reached its END").
ZW_EXPORT const char* zw_ending_text() {
    return Out(S().playback ? S().playback->EndingText() : std::string());
}

// A length of sound as the command line words it: "0:04.8", "10:55", "2:03:04".
ZW_EXPORT const char* zw_duration_text(double seconds) {
    return Out(playback::PreciseDuration(seconds));
}

// --- Memory for the page's bytes ---------------------------------------------------------------

ZW_EXPORT void* zw_alloc(int size) {
    return std::malloc(static_cast<std::size_t>(std::max(size, 1)));
}
ZW_EXPORT void zw_free(void* p) {
    std::free(p);
}
// Bytes of the module's heap in use: what a long playback must keep flat.
ZW_EXPORT double zw_heap_in_use() {
    return static_cast<double>(mallinfo().uordblks);
}
