// Playing a song on the emulated PC: live on the audio device or rendered to a sound file,
// through the window's own Play, with the end worked out beforehand by the song-length service.
#include <cstdio>
#include <limits>
#include <memory>

#include "cli_toolkit.h"
#include "diagnostics.h"
#include "emulator/session.h"
#include "options.h"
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
// No playback with limits lasts longer than a day of sound.
constexpr double kMaxDuration_s = 86400.0;

// A build whose speaker library writes the machine's real ports plays on its own speaker: the
// emulated PC, its files and the audio device play no part then.
constexpr bool kRealPorts = ZIRPA_PLAY_REAL_PORTS;

// The speaker library, counting the tone-routine calls.
class CountingLink final : public SpeakerLink {
public:
    explicit CountingLink(SpeakerLink& inner) : inner_(inner) {}
    std::int64_t calls = 0;

    std::optional<std::uint8_t> StartIO(const char* path, std::int32_t r) override { return inner_.StartIO(path, r); }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override { return inner_.SetIO_Byte(port, value); }
    bool ZIRPA(const double* p, const std::uint8_t* on, const std::uint8_t* off, const std::uint8_t* res,
               std::int32_t loopCount, std::int16_t scale, std::int32_t rate, std::uint32_t hires) override {
        ++calls;
        return inner_.ZIRPA(p, on, off, res, loopCount, scale, rate, hires);
    }
    std::optional<std::int32_t> StopIO() override { return inner_.StopIO(); }

private:
    SpeakerLink& inner_;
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

int RunPlayback(const Options& options) {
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

    const ControlSettings controls{options.timerFrequency, options.length, PriorityIndex(options.priority)};
    CliToolkit toolkit(controls);
    auto direct = MakeDirectSpeakerLink();
    CountingLink link(*direct);
    auto os = MakePlatformOsServices([] { return ZirpaCounterFrequency(); });
    Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    form.Check1_Click();

    // The song must read and compile before any sound or file is made.
    const ReadReport read = form.ReadSongFile(options.song);
    if (!read.completed) {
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
    limits.cap_s = kMaxDuration_s;
    if (render && !limits.loops && !limits.duration_s) {
        limits.loops = 1;
        limits.cap_s = kSafetyLimit_s;
    }
    const bool limited = render || limits.loops || limits.duration_s || limits.maxCalls;
    std::optional<PlaybackPlan> plan;
    if (limited) {
        const SongSettings followed{rate, options.length, [&](std::int32_t loopCount, std::int32_t timerRate) {
                                        return session.CallSeconds(loopCount, timerRate, counterMode);
                                    }};
        plan = PlanPlayback(song.CodeTable, followed, limits, [] { return CliToolkit::interrupted.load(); });
        if (plan->end == PlaybackPlan::End::kStopped) return kExitInterrupted;  // Ctrl-C while planning
    }

    // Port access: the emulated PC needs none; real ports need ioperm, and the library says on
    // stderr why it was refused.
    if (const auto access = link.StartIO("", 2); !access || *access != 0) return kExitNoPermission;
    struct ReleaseAccess {
        SpeakerLink& link;
        ~ReleaseAccess() { link.StopIO(); }
    } releaseAccess{link};

    if (!kRealPorts) {
        const emulator::Status opened = render ? session.OpenFile(options.output, {*format, options.rate, options.bits})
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
    toolkit.onYield = [&] {
        if (stopAtPlan && link.calls + 1 >= plan->calls) toolkit.PressStop();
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
        return ExitFor(error);
    }
    if (CliToolkit::interrupted.load()) return kExitInterrupted;
    if (render && plan->end != PlaybackPlan::End::kEnd && IsTerminal(stderr))
        std::fprintf(stderr, "zirpa-play: the song loops; rendered until %s, with a %.1f s fade-out\n",
                     EndReason(*plan, options, limits).c_str(), plan->fade_s);
    return kExitOk;
}

}  // namespace zirpa::cli
