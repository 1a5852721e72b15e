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
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/midi_file.h"
#include "convert/midi_song_converter.h"
#include "emulator/sinks.h"
#include "playback/durations.h"
#include "playback/loop_points.h"
#include "playback/playback.h"
#include "playback/reload.h"
#include "playback/start_point.h"
#include "player/diagnostic_text.h"
#include "player/reader.h"
#include "player/text_file.h"
#include "player/window_controls.h"
#include "player/window_layout.h"

#define ZW_EXPORT extern "C" __attribute__((used, visibility("default")))

// Asked now and then while a render's end is worked out, with the seconds of sound followed: the
// page shows it as progress. The page supplies it (the module's one import of its own).
extern "C" __attribute__((import_module("env"), import_name("zw_plan_progress"))) void zw_plan_progress(
    double followed_s);

namespace {

using namespace zirpa;

// A render's file is kept in memory until it is handed on: held to what a 32-bit module can
// address beside the song's tables.
constexpr std::int64_t kMaxFileBytes = 3500000000;

// Pieces of work that one Fill may do. The shortest tick that sounds lasts one iteration of the
// tone routine, 1/40000 s at the designed speed: a quantum of 128 samples at 32 kHz or more holds
// at most 160 such ticks, two pieces each (the pass, the call). 384 pieces keep pace with any of
// them and cost some 0.5 ms at most when they make no sound (ticks of no length), well within
// the 2.7 ms of a quantum at 48 kHz; faster loops (the timer-frequency slider far above 400)
// fall behind and sound late rather than stall the audio thread.
constexpr std::size_t kPiecesPerFill = 384;

// The samples of sound that one zw_fill drops, at most, while a playback that begins at a line
// passes over the sound before it: some 0.34 s of sound at 48 kHz, a few tenths of a millisecond
// of work, well within a quantum's 2.7 ms. A start 40 s into a song is heard some 0.3 s after
// Play.
constexpr std::size_t kSkipPerFill = 16384;

struct State {
    playback::Settings settings;
    int startLine = 0;  // 0: from the song's start
    std::unique_ptr<playback::Playback> playback;
    // The versions of the song that play live, edited while it plays (zw_offer); made at
    // zw_start. It holds the playback's speaker: declared after it, so that it goes first.
    std::unique_ptr<playback::SongReload> reload;
    std::optional<playback::StartPoint> start;
    std::int64_t skip = 0;      // samples of a playback from the song's start before the start point
    std::int64_t skipLeft = 0;  // of those, still to drop from the live mix
    std::string text;           // the last string handed out
    std::string message;        // why the last call failed, for zw_message
    std::vector<unsigned char> file;
    std::vector<double> shown;
    std::string shownKeys;
    std::vector<float> scratch;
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
        out += DiagnosticJson(song.name, d) + "\n";
    return out;
}

playback::Engine* Engine() {
    return S().playback ? S().playback->engine() : nullptr;
}

// Where the loaded song begins when it was given a line (zw_setting "startLine"), found as
// zirpa-play's --start-at finds it: true when it begins at its start or at that line; false with
// the reason in zw_message ("song.mml:40: ...") when the line is no place to begin.
bool FindStart() {
    State& s = S();
    s.start.reset();
    if (s.startLine <= 0) return true;
    playback::StartOrError found = playback::FindStart(*s.playback, s.startLine, std::nullopt);
    if (!found.start) {
        s.message = found.error;
        return false;
    }
    s.start = found.start;
    return true;
}

// The samples of a playback at rate_hz from the song's start that come before the start point.
std::int64_t SkipAt(int rate_hz) {
    return S().start ? S().start->SampleAt(rate_hz) : 0;
}

}  // namespace

// --- Settings, as the command line's options give them, for the next zw_load ---------------

// Back to zirpa-play's defaults: the counter mode, length 400, every voice, no limits of the
// user's own, a live playback from the song's start.
ZW_EXPORT void zw_settings_reset() {
    S().settings = playback::Settings{};
    S().startLine = 0;
}
// One setting, by the name the page's settings give it: "timerFrequency" (< 0: the
// high-resolution counter; else counting mode, --timer-frequency), "length", "voices" (bit v for
// voice v: --mute, --solo), "render" (1: a render's limits, which must end, rather than live
// playback's), "loops", "duration", "fade", "maxTicks", "maxDuration" (the options of those names;
// a negative value leaves the option out), "startLine" (--start-at; 0 for the song's start). 0
// for a name it does not know.
ZW_EXPORT int zw_setting(const char* name, double value) {
    playback::Settings& s = S().settings;
    playback::Limits& l = s.limits;
    const std::string_view n = name;
    const bool given = value >= 0;
    if (n == "timerFrequency")
        s.timerFrequency =
            given ? std::optional<std::int16_t>(static_cast<std::int16_t>(value)) : std::nullopt;
    else if (n == "length")
        s.length = static_cast<std::int16_t>(value);
    else if (n == "voices")
        s.voices = static_cast<std::uint8_t>(static_cast<int>(value) & emulator::kAllVoices);
    else if (n == "render")
        s.render = value != 0;
    else if (n == "loops")
        l.loops = given ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
    else if (n == "duration")
        l.duration_s = value > 0 ? std::optional<double>(value) : std::nullopt;
    else if (n == "fade")
        l.fade_s = value;
    else if (n == "maxTicks")
        l.maxTicks = given ? std::optional<std::int64_t>(static_cast<std::int64_t>(value)) : std::nullopt;
    else if (n == "maxDuration")
        l.maxDuration_s = value;
    else if (n == "startLine")
        S().startLine = std::max(0, static_cast<int>(value));
    else
        return 0;
    return 1;
}

// The facts the page shows and keeps to, as the core has them, in one JSON object: the largest
// song and the largest MIDI file, the sliders (their ranges, steps and designed value), the settings and
// sound file that a render has unless told otherwise, and the largest file a render keeps in memory.
ZW_EXPORT const char* zw_facts() {
    const playback::Settings settings;
    const emulator::FileOptions file;
    const auto slider = [](int index) {
        return "{\"min\":0,\"max\":" + std::to_string(kSliderMax[index]) +
               ",\"designed\":" + std::to_string(kSliderDesigned) +
               ",\"smallStep\":" + std::to_string(layout::kSliderSmallStep) +
               ",\"largeStep\":" + std::to_string(layout::kSliderLargeStep) + "}";
    };
    char limits[160];
    std::snprintf(limits, sizeof limits, "{\"fade\":%.17g,\"maxDuration\":%.17g,\"safety\":%.17g}",
                  settings.limits.fade_s, settings.limits.maxDuration_s, playback::kSafetyLimit_s);
    return Out("{\"maxSongBytes\":" + std::to_string(kMaxSongBytes) + ",\"maxMidiBytes\":" +
               std::to_string(convert::kMaxMidiBytes) + ",\"sliders\":{\"timerFrequency\":" + slider(0) +
               ",\"length\":" + slider(1) + "},\"length\":" + std::to_string(settings.length) +
               ",\"counting\":" + (settings.timerFrequency ? "true" : "false") + ",\"limits\":" + limits +
               ",\"render\":{\"rate\":" + std::to_string(file.rate_hz) + ",\"bits\":" +
               std::to_string(file.bits) + "},\"maxFileBytes\":" + std::to_string(kMaxFileBytes) + "}");
}

// Why the last call that failed did: "song.mml:40: line 40 makes no sound of its own ...".
ZW_EXPORT const char* zw_message() {
    return Out(S().message);
}

// --- The song ----------------------------------------------------------------------------------

// Reads and compiles the song's bytes under the settings, for a playback: 1 when it can play.
ZW_EXPORT int zw_load(const char* bytes, int size, const char* name) {
    State& s = S();
    s.reload.reset();
    s.playback.reset();
    s.start.reset();
    s.skip = s.skipLeft = 0;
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
            out += FormatDiagnostic(p->song().name, d, p->song().lines, false);
    return Out(std::move(out));
}

// --- A MIDI file made into a song, as the window's Open makes it ------------------------------

// Whether a file is taken for a MIDI file: by its first bytes (up to 12 of them; fewer for a
// shorter file), or by its name ("tune.mid"). 1 or 0.
ZW_EXPORT int zw_is_midi(const unsigned char* head, int size, const char* name) {
    return convert::IsMidiFile(name, {head, static_cast<std::size_t>(std::max(size, 0))}) ? 1 : 0;
}

// The song made of a MIDI file's bytes, in one JSON object: {"ok":true, "song": its text,
// "channels": [{"part", "notes", "lowest"}] (what each of the song's channels plays; fewer than
// three: the others are empty), "changes": [every change, a line each, with its place], "notes",
// "songSeconds", "sourceSeconds"}; or {"ok":false, "offset": the byte offset of the fault (null
// when it has none), "message"}.
ZW_EXPORT const char* zw_import_midi(const unsigned char* bytes, int size) {
    const convert::MidiSongConverter converter;
    const SongConverter::Result r = converter.Convert({bytes, static_cast<std::size_t>(std::max(size, 0))});
    if (!r.ok)
        return Out(
            "{\"ok\":false,\"offset\":" + (r.offset ? std::to_string(*r.offset) : std::string("null")) +
            ",\"message\":" + JsonString(r.reason) + "}");
    std::string channels, changes;
    for (const SongConverter::Result::Channel& c : r.channels)
        channels += std::string(channels.empty() ? "" : ",") + "{\"part\":" + JsonString(c.part) +
                    ",\"notes\":" + std::to_string(c.notes) + ",\"lowest\":" + (c.lowest ? "true" : "false") +
                    "}";
    for (const std::string& change : r.changes)
        changes += (changes.empty() ? "" : ",") + JsonString(change);
    char seconds[96];
    std::snprintf(seconds, sizeof seconds, ",\"songSeconds\":%.17g,\"sourceSeconds\":%.17g", r.song_s,
                  r.source_s);
    return Out("{\"ok\":true,\"song\":" + JsonString(r.song) + ",\"channels\":[" + channels +
               "],\"changes\":[" + changes + "],\"notes\":" + std::to_string(r.notes) + seconds + "}");
}

// --- Live playback: pulled by samples ----------------------------------------------------------

// Starts the loaded song, its mix pulled at rate_hz, at its start or at the line it was given:
// 1 when it started; 0 when it cannot play; -3 when the line is no place to begin (zw_message).
ZW_EXPORT int zw_start(int rate_hz) {
    State& s = S();
    if (!s.playback || !s.playback->playable()) return 0;
    if (!FindStart()) return -3;
    if (!s.playback->Start(rate_hz).ok()) return 0;
    s.playback->engine()->KeepShown(true);
    s.skip = s.skipLeft = SkipAt(rate_hz);
    s.reload =
        std::make_unique<playback::SongReload>(s.playback->song(), playback::FollowedSettings(*s.playback));
    // An edit needs a song's tables (9.4 MB) beside those of the version that plays, and of the
    // playback's own first version, which stays: the module's memory is grown and its pages
    // touched for two of them now, before the sound begins, rather than in the audio quantum of
    // the first edits (measured in Node: 4-12 ms each, against about 1 ms once the pages are
    // there). Three, as the engine's own buffers, made at its first pass, take the room of one.
    { const playback::LoadedSong room[3]; }
    return 1;
}
// The next samples of the mix into out, at most n; fewer once the playback has ended, or when
// this call's share of work ran out (the rest comes at the next call). A playback that begins at
// a line first drops the sound before it, a bounded share a call, giving nothing meanwhile.
ZW_EXPORT int zw_fill(float* out, int n) {
    State& s = S();
    playback::Engine* engine = Engine();
    if (!engine) return 0;
    if (s.skipLeft > 0) {
        s.scratch.resize(static_cast<std::size_t>(std::min<std::int64_t>(s.skipLeft, kSkipPerFill)));
        const std::size_t dropped = engine->Fill(s.scratch, kPiecesPerFill).samples;
        s.skipLeft -= static_cast<std::int64_t>(dropped);
        if (s.skipLeft > 0 && !engine->ended()) return 0;
        s.skipLeft = 0;
    }
    return static_cast<int>(
        engine->Fill(std::span<float>(out, static_cast<std::size_t>(n)), kPiecesPerFill).samples);
}
// 1 while a playback that begins at a line still passes over the sound before it (zw_fill gives
// nothing meanwhile); an edit offered then would be placed by a sound that is never heard.
ZW_EXPORT int zw_skipping() {
    return S().skipLeft > 0 && Engine() && !Engine()->ended() ? 1 : 0;
}
// An edit while it plays, between two zw_fill calls: the song's bytes as they are now, named
// `name` in their diagnostics, offered to the live playback as zirpa-play --watch offers a saved
// version (playback::SongReload). One JSON object: {"kind", "changedLine", "from", "line",
// "tick", "sample", "text"}. kind "takesOver": the engine goes on in the new version from the
// end of the tick it is making, "from" ("sameTick", "line" or "start"), "line" and "tick" (from 1)
// say where in it; "doesNotPlay": it does not read or compile, the version that plays goes on
// (zw_offered_diagnostics has its mistakes); "unchanged": the same lines; "notPlaying": no live
// playback goes on (none began, or it has ended), nothing was offered. "changedLine": the first
// line that differs (from 1); "sample": the sample of the sound made (from where it began) when
// it was taken; "text": what zirpa-play --watch says of it, empty when nothing changed.
ZW_EXPORT const char* zw_offer(const char* bytes, int size, const char* name) {
    State& s = S();
    playback::Engine* engine = Engine();
    if (!engine || !s.reload || engine->ended() || s.skipLeft > 0) return Out("{\"kind\":\"notPlaying\"}");
    const playback::ReloadDecision d =
        s.reload->Offer(std::string(bytes, static_cast<std::size_t>(std::max(size, 0))), name, *engine);
    const playback::Speaker& speaker = s.playback->speaker();
    const std::int64_t sample =
        std::llround(speaker.elapsed_s() * speaker.rate_hz()) - engine->rewound() - s.skip;
    using Kind = playback::ReloadDecision::Kind;
    using From = playback::Takeover::From;
    const char* kind = d.kind == Kind::kTakesOver     ? "takesOver"
                       : d.kind == Kind::kDoesNotPlay ? "doesNotPlay"
                                                      : "unchanged";
    const From f = d.takeover.from;
    const char* from = d.kind != Kind::kTakesOver ? ""
                       : f == From::kLine         ? "line"
                       : f == From::kSameTick     ? "sameTick"
                                                  : "start";
    return Out(std::string("{\"kind\":\"") + kind + "\",\"changedLine\":" + std::to_string(d.changedLine) +
               ",\"from\":\"" + from + "\",\"line\":" + std::to_string(d.takeover.line) +
               ",\"tick\":" + std::to_string(d.takeover.tick + 1) + ",\"sample\":" + std::to_string(sample) +
               ",\"text\":" + JsonString(playback::ReloadText(name, d, sample)) + "}");
}
// What `zirpa-play check --json` says about the version last offered (zw_offer), one JSON object
// a line: the mistakes of one that does not play.
ZW_EXPORT const char* zw_offered_diagnostics() {
    return Out(S().reload ? DiagnosticsJson(S().reload->offered()) : std::string());
}
// 0 playing; otherwise it has ended (zw_ending_text says why).
ZW_EXPORT int zw_ended() {
    playback::Engine* engine = Engine();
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
    s.shownKeys.clear();
    playback::Engine* engine = s.playback ? s.playback->engine() : nullptr;
    if (!engine) return 0;
    const std::int64_t upTo = heard >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(heard);
    for (const playback::ShownTick& t : engine->TakeHeard(upTo)) {
        s.shownKeys += t.cells.key + "\n";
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
// The samples of a playback from the song's start that come before where this one began (a
// start at a line): the mix's sample numbers (zw_take_heard, zw_stop_heard) count them.
ZW_EXPORT double zw_start_skip() {
    return static_cast<double>(S().skip);
}
ZW_EXPORT const double* zw_shown_rows() {
    return S().shown.data();
}
// The key cells of the rows of the last zw_take_heard as the grid shows them ("C#", "\\x82"),
// one a line.
ZW_EXPORT const char* zw_shown_keys() {
    return Out(S().shownKeys);
}

// --- A render: the bytes of `zirpa-play SONG -o OUT.wav` (or OUT.flac) -----------------------

// Works out where the render ends (zw_plan_progress is called while it does) and opens the file
// in memory at rate_hz and bits, FLAC when flac is 1, else WAV; a render given loops marks the
// loop's first time round in it, as zirpa-play does. 1 when it can render; 0 when the song
// cannot play; -1 when its file would not fit in the module's memory; -2 when the sink failed;
// -3 when its start line is no place to begin (zw_message says why).
ZW_EXPORT int zw_render_open(int rate_hz, int bits, int flac) {
    State& s = S();
    if (!s.playback || !s.playback->playable()) return 0;
    const auto& plan = s.playback->Plan([](double followed_s) {
        zw_plan_progress(followed_s);
        return false;
    });
    if (!FindStart()) return -3;
    s.skip = SkipAt(rate_hz);
    const std::int64_t expected =
        plan ? std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(plan->end_s * rate_hz)) - s.skip)
             : 0;
    // FLAC is never much larger than the samples themselves: both are held to the same bound.
    const double bytes = 80.0 + static_cast<double>(expected) * (bits / 8);
    if (bytes > static_cast<double>(kMaxFileBytes)) return -1;
    s.file.clear();
    s.file.shrink_to_fit();
    s.file.reserve(static_cast<std::size_t>(flac ? bytes / 2 : bytes));
    emulator::FileOptions options{flac ? emulator::FileFormat::kFlac : emulator::FileFormat::kWav, rate_hz,
                                  bits, expected};
    if (plan && s.settings.limits.loops) options.loop = playback::LoopPointsOf(*plan, rate_hz, s.skip);
    options.first_sample = s.skip;
    emulator::SinkOrError sink = emulator::OpenMemorySink(&s.file, options);
    if (!sink.sink ||
        !s.playback->emulated()->AttachMix(playback::SkippingSink(std::move(sink.sink), s.skip)).ok())
        return -2;
    return s.playback->Start().ok() ? 1 : -2;
}
// The seconds of sound the render lasts (its plan's end, less what lies before its start).
ZW_EXPORT double zw_render_length_s() {
    const auto& p = S().playback;
    return p && p->plan() ? std::max(0.0, p->plan()->end_s - (S().start ? S().start->start_s : 0.0)) : 0;
}
// Renders up to `calls` more ticks: the seconds of sound rendered so far (from the start point).
ZW_EXPORT double zw_render_step(int calls) {
    const auto& p = S().playback;
    if (!p || !p->engine()) return 0;
    p->engine()->Advance(calls);
    return std::max(0.0, p->played_s() - (S().start ? S().start->start_s : 0.0));
}
// Completes the file once the engine has ended: 1 when its bytes are ready (zw_file_bytes).
ZW_EXPORT int zw_render_finish() {
    const auto& p = S().playback;
    if (!p || !p->engine() || !p->engine()->ended()) return 0;
    const emulator::Status failure = p->speaker().status();
    const emulator::Status finished = p->Finish();
    return failure.ok() && finished.ok() ? 1 : 0;
}
ZW_EXPORT const unsigned char* zw_file_bytes() {
    return S().file.data();
}
ZW_EXPORT double zw_file_size() {
    return static_cast<double>(S().file.size());
}
ZW_EXPORT void zw_file_release() {
    S().file = {};
}
// Why the playback ended, in the command line's words ("the song reached its END"); a live
// playback that the user stopped: "stopped".
ZW_EXPORT const char* zw_ending_text() {
    const auto& p = S().playback;
    if (!p) return Out(std::string());
    if (const playback::Engine* e = p->engine(); e && !p->plan()) {
        if (e->end() == playback::EngineEnd::kStopped || e->end() == playback::EngineEnd::kStoppedNow)
            return Out("stopped");
        if (e->end() == playback::EngineEnd::kFailed)
            return Out("the sound failed: " + p->speaker().status().message);
    }
    return Out(p->EndingText());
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
