// Playing a song on the emulated PC: live on the audio device or rendered to a sound file,
// through the window's own Play, with the end worked out beforehand by the song-length service.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "cli_toolkit.h"
#include "diagnostics.h"
#include "emulator/session.h"
#include "options.h"
#include "output_file.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "player/song_length.h"
#include "player/speaker_links.h"
#include "speakerio/backend.h"
#include "speakerio/speakerio_host.h"
#include "terminal.h"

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

    std::optional<std::uint8_t> StartIO(const char* path, std::int32_t r) override { return inner_.StartIO(path, r); }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override { return inner_.SetIO_Byte(port, value); }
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

std::string EndReason(const PlaybackPlan& plan, const Options& options, const PlaybackLimits& limits) {
    using End = PlaybackPlan::End;
    switch (plan.end) {
        case End::kLoops: {
            const int n = limits.loops.value_or(1);
            return std::to_string(n) + (n == 1 ? " loop" : " loops");
        }
        case End::kDuration: return "--duration " + std::to_string(*options.duration);
        case End::kCap: return "the safety limit of " + std::to_string(static_cast<long>(limits.cap_s)) + " s";
        case End::kMaxCalls: return "--max-ticks " + std::to_string(*options.maxTicks);
        case End::kTimeless: return "ticks of no length";
        default: return "END";
    }
}

}  // namespace

int RunPlayback(const Options& options, const PlaybackHooks& hooks) {
    const bool render = !options.output.empty();
    if (kRealPorts && render) {
        std::fputs("zirpa-play: this build plays on the machine's own PC speaker and cannot render to a file\n",
                   stderr);
        return kExitUsage;
    }
    std::optional<emulator::FileFormat> format;
    if (render && !(format = emulator::FileFormatFor(options.output))) {
        std::fprintf(stderr, "zirpa-play: %s: unknown sound file type; use .wav or .flac\n", options.output.c_str());
        return kExitUsage;
    }

    emulator::Settings settings;
    settings.counter_hz = options.counterFrequency;
    settings.visit_ns = options.visitNs;
    settings.cone_lowpass = options.cone;
    emulator::Session session(settings);
    if (!session.settings_status().ok())
        std::fprintf(stderr, "zirpa-play: %s\n", session.settings_status().message.c_str());
    if (!kRealPorts) speakerio::UseBackend(&session.backend());
    struct Unplug {
        ~Unplug() { speakerio::UseBackend(nullptr); }
    } unplug;

    // A higher priority serves live playback, which must keep pace with the device; a render
    // runs as fast as it can anyway, and at a real-time priority a song that goes wrong would
    // only hold the machine longer.
    int priority = PriorityIndex(options.priority);
    if (render && priority > PriorityIndex("normal")) {
        std::fprintf(stderr, "zirpa-play: --priority %s is for live playback; rendering at normal priority\n",
                     options.priority.c_str());
        priority = PriorityIndex("normal");
    }
    const ControlSettings controls{options.timerFrequency, options.length, priority};
    CliToolkit toolkit(controls);
    if (hooks.openSong) toolkit.openSong = hooks.openSong;
    auto direct = MakeDirectSpeakerLink();
    CountingLink link(*direct, session);
    auto os = MakePlatformOsServices([] { return ZirpaCounterFrequency(); });
    Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    form.Check1_Click();

    // The song must read and compile before any sound or file is made.
    const ReadReport read = form.ReadSongFile(options.song);
    if (!read.completed) {
        if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
        std::fputs((read.failedLine == 0 ? OpenFailureMessage(options.song, toolkit.lastOpenErrno)
                                         : ReadFailureMessage(options.song, read))
                       .c_str(),
                   stderr);
        return kExitBadSong;
    }
    const bool counterMode = !options.timerFrequency;
    const double rate = TimerRateFor(!counterMode, options.timerFrequency.value_or(0), ZirpaCounterFrequency()).as_double();
    SongState& song = form.song();
    if (const CompileReport compiled = CompileSong(song.SrcTable, song.CodeTable, rate, rate); compiled.result != 0) {
        std::fputs(CompileFailureMessage(options.song, read, compiled).c_str(), stderr);
        return kExitBadSong;
    }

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
        const SongSettings followed{rate, options.length, [&](std::int32_t loopCount, std::int32_t timerRate) {
                                        return session.CallSeconds(loopCount, timerRate, counterMode);
                                    }};
        PlanProgress shown(stderr);
        plan = PlanPlayback(song.CodeTable, followed, limits, [&](double followed_s) {
            shown.Update(followed_s);
            return CliToolkit::interrupted.load() != 0;
        });
        shown.Finish();
        if (plan->end == PlaybackPlan::End::kStopped) return SignalExit(CliToolkit::interrupted.load());
        if (render && plan->end_s > kLongRender_s)
            std::fprintf(stderr, "zirpa-play: warning: this render lasts %s (%.1f GB); Ctrl-C stops it\n",
                         Duration(plan->end_s).c_str(),
                         plan->end_s * options.rate * (options.bits / 8) / 1e9);
    }

    // Port access: the emulated PC needs none; real ports need ioperm, and the library says on
    // stderr why it was refused.
    if (const auto access = link.StartIO("", 2); !access || *access != 0) return kExitNoPermission;
    struct ReleaseAccess {
        SpeakerLink& link;
        ~ReleaseAccess() { link.StopIO(); }
    } releaseAccess{link};

    std::optional<OutputFile> file;
    if (render && !hooks.openSink) {
        file.emplace(options.output);
        if (std::string error; !file->Claim(error)) {
            std::fprintf(stderr, "zirpa-play: %s\n", error.c_str());
            return kExitCannotWrite;
        }
    }
    if (!kRealPorts) {
        const emulator::Status opened =
            hooks.openSink ? hooks.openSink(session)
            : render       ? session.OpenFile(file->partial(),
                                              {*format, options.rate, options.bits,
                                               static_cast<std::int64_t>(std::ceil(plan->end_s * options.rate))})
                           : session.OpenDevice({.rate_hz = options.rate, .device = options.device});
        if (!opened.ok()) {
            std::fprintf(stderr, "zirpa-play: %s\n", opened.message.c_str());
            return ExitFor(opened);
        }
        if (plan) {
            session.EndAt(plan->end_s);
            if (plan->fade_s > 0) session.FadeOut(plan->fadeStart_s, plan->fade_s);
        }
    }

    // What the user sees: a progress bar for a render, the grid for live playback.
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<GridDisplay> grid;
    if (render && IsTerminal(stderr)) progress = std::make_unique<ProgressBar>(stderr, plan->end_s);
    if (!render && IsTerminal(stdout)) {
        grid = std::make_unique<GridDisplay>(stdout);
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
        if (failure.ok() && !session.status().ok()) {
            failure = session.status();  // a full disk, a lost device: stop as the Stop button would
            toolkit.PressStop();
        }
        if (progress) progress->Update(std::min(session.elapsed_s(), plan->end_s));
        if (grid) grid->Refresh();
    };
    form.Command1_Click();

    const double played_s = plan ? std::min(session.elapsed_s(), plan->end_s) : session.elapsed_s();
    const emulator::Status finished = session.Close();
    if (progress) progress->Finish(played_s);
    if (grid) grid->Finish();
    const emulator::Status& error = failure.ok() ? finished : failure;
    if (!error.ok()) {
        std::fprintf(stderr, "zirpa-play: %s\n", error.message.c_str());
        if (file) {
            file->Discard();
            std::fprintf(stderr, "zirpa-play: nothing was written%s\n",
                         std::filesystem::exists(file->target()) ? "; the earlier file is as it was" : "");
        }
        return ExitFor(error);
    }
    if (const int signal = CliToolkit::interrupted.load()) {
        if (file) {
            file->Keep();
            std::fprintf(stderr, "zirpa-play: stopped; the %s rendered so far are in %s\n",
                         Duration(played_s).c_str(), file->partial().c_str());
        }
        return SignalExit(signal);
    }
    if (file) {
        if (std::string why; !file->Commit(why)) {
            std::fprintf(stderr, "zirpa-play: %s\n", why.c_str());
            return kExitCannotWrite;
        }
    }
    if (timeless)
        std::fprintf(stderr,
                     "zirpa-play: stopped: from tick %lld on the song played only ticks of no length (a "
                     "negative tempo), which make no sound\n",
                     static_cast<long long>(link.timelessFrom + 1));
    if (plan && plan->end == PlaybackPlan::End::kTimeless)
        std::fprintf(stderr,
                     "zirpa-play: from tick %lld on the song plays only ticks of no length (a negative tempo), "
                     "which make no sound: it ends there\n",
                     static_cast<long long>(plan->calls + 1));
    else if (render && plan->end != PlaybackPlan::End::kEnd && IsTerminal(stderr))
        std::fprintf(stderr, "zirpa-play: the song loops; rendered until %s, with a %.1f s fade-out\n",
                     EndReason(*plan, options, limits).c_str(), plan->fade_s);
    return kExitOk;
}

}  // namespace zirpa::cli
