// Playing a song on the emulated PC: live on the audio device or rendered to a sound file,
// through the window's own Play, with the end worked out beforehand by the song-length service.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "cli_toolkit.h"
#include "devices.h"
#include "diagnostics.h"
#include "emulator/session.h"
#include "options.h"
#include "output_file.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "player/song_length.h"
#include "player/speaker_links.h"
#include "song_source.h"
#include "speakerio/backend.h"
#include "speakerio/speakerio_host.h"
#include "summary.h"
#include "terminal.h"
#include "voice_outputs.h"
#include "wav_stream.h"

namespace zirpa::cli {
namespace {

// A render of a song that never ends and is given no limit of its own (only the default of one
// time round its loop) stops after an hour of sound if it has not found its loop by then.
constexpr double kSafetyLimit_s = 3600.0;
// A render longer than this is announced before it starts.
constexpr double kLongRender_s = 86400.0;

// A build whose speaker library writes the machine's real ports plays on its own speaker: the
// emulated PC, its files and the audio device play no part then.
constexpr bool kRealPorts = ZIRPA_PLAY_REAL_PORTS;

// The speaker library, counting the tone-routine calls and the run of calls that take no time
// (a negative tempo), which would spin without a sound for as long as the song goes on.
class CountingLink final : public SpeakerLink {
public:
    CountingLink(SpeakerLink& inner, const emulator::Session& session) : inner_(inner), session_(session) {}
    std::int64_t calls = 0;
    std::int64_t timelessRun = 0;    // calls in a row that took no time
    std::int64_t timelessFrom = -1;  // the call that began that run

    std::optional<std::uint8_t> StartIO(const char* path, std::int32_t r) override {
        return inner_.StartIO(path, r);
    }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        return inner_.SetIO_Byte(port, value);
    }
    bool ZIRPA(const double* p, const std::uint8_t* on, const std::uint8_t* off, const std::uint8_t* res,
               std::int32_t loopCount, std::int16_t scale, std::int32_t rate, std::uint32_t hires) override {
        if (session_.CallSeconds(loopCount, rate, hires != 0) > 0) {
            timelessRun = 0;
        } else if (timelessRun++ == 0) {
            timelessFrom = calls;
        }
        ++calls;
        return inner_.ZIRPA(p, on, off, res, loopCount, scale, rate, hires);
    }
    std::optional<std::int32_t> StopIO() override { return inner_.StopIO(); }

private:
    SpeakerLink& inner_;
    const emulator::Session& session_;
};

int ExitFor(const emulator::Status& status) {
    return status.code == emulator::Status::Code::kOutputFile ? kExitCannotWrite : kExitNoDevice;
}

// Where the sound of a render goes, as the summary names it.
std::string Written(const Options& options, const VoiceOutputs& voices) {
    std::string list;
    if (options.output == "-")
        list = "standard output";
    else if (!options.output.empty())
        list = options.output;
    for (const std::string& file : voices.targets())
        list += (list.empty() ? "" : ", ") + file;
    return list;
}

}  // namespace

int RunPlayback(const Options& options, const PlaybackHooks& hooks) {
    std::FILE* const messages = hooks.messages ? hooks.messages : stderr;
    const auto say = [&](const std::string& text) {
        std::fprintf(messages, "zirpa-play: %s\n", text.c_str());
    };
    const bool toStdout = options.output == "-";
    const bool render = !options.output.empty() || !options.voicesTo.empty();
    if (kRealPorts && render) {
        say("this build plays on the machine's own PC speaker and cannot render to a file");
        return kExitUsage;
    }
    // The sound files' format: -o's, also for the voices; a stream is always WAV.
    emulator::FileFormat format = emulator::FileFormat::kWav;
    if (!options.output.empty() && !toStdout) {
        const auto named = emulator::FileFormatFor(options.output);
        if (!named) {
            say(options.output + ": unknown sound file type; use .wav or .flac");
            return kExitUsage;
        }
        format = *named;
    }
    const bool flac = format == emulator::FileFormat::kFlac;

    emulator::Settings settings;
    settings.counter_hz = options.counterFrequency;
    settings.visit_ns = options.visitNs;
    settings.cone_lowpass = options.cone;
    emulator::Session session(settings);
    // A stop signal ends the sound within the tick that plays, however long that tick lasts.
    session.SetStopRequest([] { return CliToolkit::interrupted.load() != 0; });
    if (!session.settings_status().ok()) say(Plain(session.settings_status().message));
    VoiceOutputs voices(options, session, flac ? ".flac" : ".wav");
    if (!kRealPorts) speakerio::UseBackend(&voices.backend());
    struct Unplug {
        ~Unplug() { speakerio::UseBackend(nullptr); }
    } unplug;

    // A higher priority serves live playback, which must keep pace with the device; a render
    // runs as fast as it can anyway, and at a real-time priority a song that goes wrong would
    // only hold the machine longer.
    int priority = PriorityIndex(options.priority);
    if (render && priority > PriorityIndex("normal")) {
        if (!options.quiet)
            say("--priority " + options.priority + " is for live playback; rendering at normal priority");
        priority = PriorityIndex("normal");
    }
    const ControlSettings controls{options.timerFrequency, options.length, priority};
    CliToolkit toolkit(controls);
    std::vector<std::string> lines;
    const SongOpener open = hooks.openSong ? SongOpener(hooks.openSong) : SongOpener(OpenSongFile);
    toolkit.openSong = [&](std::string_view path, int& error) {
        auto file = open(path, error);
        return file ? RecordLines(std::move(file), lines) : nullptr;
    };
    auto direct = MakeDirectSpeakerLink();
    CountingLink link(*direct, session);
    auto os = MakePlatformOsServices([] { return ZirpaCounterFrequency(); });
    Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    form.Check1_Click();

    // The song must read and compile, and its diagnostics allow it, before any sound or file is
    // made.
    CheckedSong checked;
    checked.name = SongName(options.song);
    checked.read = form.ReadSongFile(options.song);
    if (!checked.read.completed && checked.read.failedLine == 0) checked.openError = toolkit.lastOpenErrno;
    const bool counterMode = !options.timerFrequency;
    const double rate =
        TimerRateFor(!counterMode, options.timerFrequency.value_or(0), ZirpaCounterFrequency()).as_double();
    SongState& song = form.song();
    if (checked.read.completed) checked.compiled = CompileSong(song.SrcTable, song.CodeTable, rate, rate);
    checked.lines = std::move(lines);
    checked.diagnostics =
        CheckSong(checked.lines, checked.read, checked.compiled ? &*checked.compiled : nullptr);
    if (const int status = ReportSong(messages, checked, options.quiet, options.strict); status >= 0)
        return status;
    if (options.length == 0 && !options.quiet)
        say("warning: --length 0 makes every tick a single loop of the tone routine: the song is over almost "
            "at once");

    // Where it ends. A render always ends (once round its loop by default); live playback ends
    // only at END or at a limit the user gave.
    PlaybackLimits limits;
    limits.loops = options.loops;
    limits.duration_s = options.duration;
    limits.fade_s = options.fade;
    limits.maxCalls = options.maxTicks;
    limits.cap_s = options.maxDuration > 0 ? options.maxDuration : std::numeric_limits<double>::infinity();
    if (render && !limits.loops && !limits.duration_s) {
        limits.loops = 1;
        limits.cap_s = std::min(limits.cap_s, kSafetyLimit_s);
    }
    const bool limited = render || limits.loops || limits.duration_s || limits.maxCalls;
    std::optional<PlaybackPlan> plan;
    if (limited) {
        const SongSettings followed{rate, options.length,
                                    [&](std::int32_t loopCount, std::int32_t timerRate) {
                                        return session.CallSeconds(loopCount, timerRate, counterMode);
                                    }};
        PlanProgress shown(messages, !options.quiet, options.plain);
        plan = PlanPlayback(song.CodeTable, followed, limits, [&](double followed_s) {
            shown.Update(followed_s);
            return CliToolkit::interrupted.load() != 0;
        });
        shown.Finish();
        if (plan->end == PlaybackPlan::End::kStopped) {
            const int signal = CliToolkit::interrupted.load();
            if (!options.quiet)
                say("stopped by " + SignalText(signal) + " before anything was played or written");
            return SignalExit(signal);
        }
        if (render && plan->end_s > kLongRender_s && !options.quiet)
            say("warning: this render lasts " + Duration(plan->end_s) + "; Ctrl-C stops it");
        if (options.verbose) {
            const SongShape& shape = plan->shape;
            std::string found = shape.end == SongShape::End::kEnd
                                    ? "it reaches its END at " + PreciseDuration(shape.end_s)
                                : shape.loop ? "it loops from " + PreciseDuration(shape.loop->start_s) +
                                                   ", every " + PreciseDuration(shape.loop->seconds)
                                : shape.end == SongShape::End::kTimeless
                                    ? "from " + PreciseDuration(shape.end_s) + " on its ticks take no time"
                                    : "no END or loop within " + PreciseDuration(shape.end_s);
            say("the song: " + found + "; this playback lasts " + PreciseDuration(plan->end_s) + " (" +
                std::to_string(plan->calls) + " ticks)");
        }
    }
    if (options.verbose)
        say(counterMode
                ? "timing: the high-resolution counter at " + std::to_string(options.counterFrequency) +
                      " Hz, length " + std::to_string(options.length)
                : "timing: counting loops, " + std::to_string(static_cast<long long>(rate)) +
                      " a second (--timer-frequency " + std::to_string(*options.timerFrequency) +
                      "), length " + std::to_string(options.length));

    // Port access: the emulated PC needs none; real ports need ioperm, and the library says on
    // stderr why it was refused.
    if (const auto access = link.StartIO("", 2); !access || *access != 0) return kExitNoPermission;
    struct ReleaseAccess {
        SpeakerLink& link;
        ~ReleaseAccess() { link.StopIO(); }
    } releaseAccess{link};

    // The sinks: the mix to its file, standard output or the device; each voice to its file.
    std::optional<OutputFile> file;
    WavStreamSink* stream = nullptr;
    std::string device = "the default audio device";
    if (!kRealPorts) {
        // A file's length is known beforehand: the plan's.
        const emulator::FileOptions fileOptions{
            format, options.rate, options.bits,
            plan ? static_cast<std::int64_t>(std::ceil(plan->end_s * options.rate)) : 0};
        emulator::Status opened;
        if (hooks.openSink) {
            opened = hooks.openSink(session);
        } else if (toStdout) {
            auto sink = std::make_unique<WavStreamSink>(STDOUT_FILENO, options.rate, options.bits);
            stream = sink.get();
            opened = session.OpenSink(std::move(sink));
        } else if (!options.output.empty()) {
            file.emplace(options.output);
            if (std::string error; !file->Claim(error)) {
                say(Plain(error));
                return kExitCannotWrite;
            }
            opened = session.OpenFile(file->partial(), fileOptions);
        } else if (!render) {
            const DeviceChoice chosen = ChooseDevice(options.device);
            if (!chosen.error.empty()) {
                say(chosen.error);
                return kExitNoDevice;
            }
            if (!options.device.empty()) device = options.device;
            opened = session.OpenDevice({.rate_hz = options.rate, .device = chosen.libraryName});
        }
        if (!opened.ok()) {
            say(Plain(opened.message));
            return ExitFor(opened);
        }
        if (std::string error; !voices.Open(fileOptions, error)) {
            say(Plain(error));
            return kExitCannotWrite;
        }
        if (plan) voices.EndAt(plan->end_s, plan->fadeStart_s, plan->fade_s);
    }
    if (options.verbose && !render) say("playing on " + device);

    // What the user sees: a progress bar for a render, the grid for live playback.
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<GridDisplay> grid;
    if (render && IsTerminal(messages) && !options.quiet)
        progress = std::make_unique<ProgressBar>(messages, plan->end_s, ShapeOf(messages, options.plain));
    if (!render && IsTerminal(stdout) && !options.quiet) {
        grid = std::make_unique<GridDisplay>(stdout, ShapeOf(stdout, options.plain));
        toolkit.onLabel = [&](ControlId id, std::string_view text) { grid->SetLabel(id, text); };
    }
    // The plan's end: Stop pressed, as a user would, in the yield before its last tick. A song
    // that reaches its END stops by itself.
    const bool stopAtPlan = plan && plan->end != PlaybackPlan::End::kEnd;
    emulator::Status failure;
    bool timeless = false;
    toolkit.onYield = [&] {
        if (stopAtPlan && link.calls + 1 >= plan->calls) toolkit.PressStop();
        if (!timeless && link.timelessRun > kMaxTimelessCalls) {
            timeless = true;  // ticks of no length: nothing more can be heard
            toolkit.PressStop();
        }
        if (failure.ok() && !voices.status().ok()) {
            failure = voices.status();  // a full disk, a lost device: stop as the Stop button would
            toolkit.PressStop();
        }
        if (progress) progress->Update(std::min(session.elapsed_s(), plan->end_s));
        if (grid) grid->Refresh();
    };
    form.Command1_Click();

    const double played_s = plan ? std::min(session.elapsed_s(), plan->end_s) : session.elapsed_s();
    const emulator::Status finished = voices.Close();
    const int signal = CliToolkit::interrupted.load();
    const emulator::Status& error = failure.ok() ? finished : failure;
    if (progress) progress->Finish(played_s, error.ok() && signal == 0);
    if (grid) grid->Finish();
    const std::string formatText = FormatText(flac, options.rate, options.bits);
    std::string what = PreciseDuration(played_s) + " of sound";
    if (const std::string v = VoicesText(options.voices); !v.empty()) what += " (" + v + ")";
    if (!error.ok()) {
        say(Plain(error.message));
        if (file || !voices.targets().empty()) {
            if (file) file->Discard();
            voices.Discard();
            const bool earlier = file && std::filesystem::exists(file->target());
            say(std::string("nothing was written") + (earlier ? "; the earlier file is as it was" : ""));
        } else if (stream) {
            say("the WAV stream on standard output was cut after " + what);
        }
        return ExitFor(error);
    }
    if (signal != 0) {
        if (file) file->Keep();
        voices.Keep();
        if (!options.quiet) {
            if (file || !voices.targets().empty()) {
                std::string partials = file ? file->partial() : "";
                for (const std::string& p : voices.partials())
                    partials += (partials.empty() ? "" : ", ") + p;
                say("stopped by " + SignalText(signal) + "; the " + what + " rendered so far are in " +
                    partials + ", a valid " + formatText + " file each; the earlier files are as they were");
            } else if (stream) {
                say("stopped by " + SignalText(signal) + "; standard output has the first " + what +
                    " as a " + formatText + " stream");
            } else {
                say("played " + checked.name + " on " + device + ": " + what + "; stopped by " +
                    SignalText(signal));
            }
        }
        return SignalExit(signal);
    }
    if (file) {
        if (std::string why; !file->Commit(why)) {
            say(Plain(why));
            voices.Discard();
            return kExitCannotWrite;
        }
    }
    if (std::string why; !voices.Commit(why)) {
        say(Plain(why));
        return kExitCannotWrite;
    }
    if (options.quiet) return kExitOk;
    std::string ending = plan ? EndingText(*plan, options, limits) : "the song reached its END";
    if (timeless)
        ending = "from tick " + std::to_string(link.timelessFrom + 1) +
                 " on the song played only ticks of no length (a negative tempo), which make no sound: "
                 "stopped there";
    if (render)
        say("wrote " + Written(options, voices) + ": " + what +
            (voices.targets().empty() || !options.output.empty() ? "" : " each") + ", " + formatText + "; " +
            ending);
    else
        say("played " + checked.name + " on " + device + ": " + what + "; " + ending);
    return kExitOk;
}

}  // namespace zirpa::cli
