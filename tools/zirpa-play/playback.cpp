// Playing a song on the emulated PC: live on the audio device or rendered to a sound file.
#include <cstdio>
#include <memory>

#include "emulator/emulated_backend.h"
#include "emulator/emulated_pc.h"
#include "emulator/sinks.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "player/speaker_links.h"
#include "speakerio/backend.h"
#include "speakerio/speakerio_host.h"
#include "cli_toolkit.h"
#include "diagnostics.h"
#include "options.h"
#include "playback_plan.h"
#include "terminal.h"

namespace zirpa::cli {
namespace {

// A render of a song that never ends and is given no limit stops after an hour of sound.
constexpr double kSafetyLimit_s = 3600.0;

// A build whose speaker library writes the machine's real ports plays on its own speaker: the
// emulated PC, its files and the audio device play no part then.
constexpr bool kRealPorts = ZIRPA_PLAY_REAL_PORTS;

// The speaker library, with the plan's end applied: the fade-out begins before its call, and
// playback stops after the last call (as a Stop pressed during that tick). While `dryRun` is
// set, every call goes there instead: the plan is worked out through the same window.
class PlanningLink : public SpeakerLink {
public:
    PlanningLink(SpeakerLink& inner, const PlaybackPlan& plan) : inner_(inner), plan_(plan) {}
    std::function<void()> afterCall;  // progress, and the stop once the plan's calls are played
    std::int64_t calls = 0;
    SilentLink* dryRun = nullptr;

    std::optional<std::uint8_t> StartIO(const char* path, std::int32_t r) override {
        return Target().StartIO(path, r);
    }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        return Target().SetIO_Byte(port, value);
    }
    bool ZIRPA(const double* p, const std::uint8_t* on, const std::uint8_t* off, const std::uint8_t* res,
               std::int32_t loopCount, std::int16_t scale, std::int32_t rate, std::uint32_t hires) override {
        if (dryRun) return dryRun->ZIRPA(p, on, off, res, loopCount, scale, rate, hires);
        if (calls == plan_.fadeStartCall) emulator::Pc().BeginFadeOut(plan_.fade_s);
        const bool ok = inner_.ZIRPA(p, on, off, res, loopCount, scale, rate, hires);
        ++calls;
        if (afterCall) afterCall();
        return ok;
    }
    std::optional<std::int32_t> StopIO() override { return Target().StopIO(); }

private:
    SpeakerLink& Target() { return dryRun ? static_cast<SpeakerLink&>(*dryRun) : inner_; }
    SpeakerLink& inner_;
    const PlaybackPlan& plan_;
};

int ExitFor(const emulator::Status& status) {
    return status.code == emulator::Status::Code::kOutputFile ? kExitCannotWrite : kExitNoDevice;
}

}  // namespace

int RunPlayback(const Options& options) {
    const bool render = !options.output.empty();
    emulator::Settings settings;
    settings.counter_hz = options.counterFrequency;
    settings.visit_ns = options.visitNs;
    settings.cone_lowpass = options.cone;
    emulator::EmulatedPc& pc = emulator::Pc();
    if (const emulator::Status s = pc.Configure(settings); !s.ok())
        std::fprintf(stderr, "zirpa-play: %s\n", s.message.c_str());
    emulator::EmulatedBackend emulated(pc);
    if (!kRealPorts) speakerio::UseBackend(&emulated);
    struct Unplug {
        ~Unplug() { speakerio::UseBackend(nullptr); }
    } unplug;

    const ControlSettings controls{options.timerFrequency, options.length, PriorityIndex(options.priority)};
    CliToolkit toolkit(controls);
    auto direct = MakeDirectSpeakerLink();
    PlaybackPlan plan;
    PlanningLink link(*direct, plan);
    auto os = MakePlatformOsServices([] { return ZirpaCounterFrequency(); });
    Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    form.Check1_Click();

    // The song must read and compile before any sound or file is made.
    const ReadReport read = form.ReadSongFile(options.song);
    if (!read.completed) {
        std::fputs(ReadFailureMessage(options.song, read).c_str(), stderr);
        return kExitBadSong;
    }
    form.song().TimerRate = form.EvaluateTimerRate();
    if (CompileReport compiled; form.Compile(&compiled) != 0) {
        std::fputs(CompileFailureMessage(options.song, read, compiled).c_str(), stderr);
        return kExitBadSong;
    }

    // Where it ends. A render always ends (once through a loop by default); live playback ends
    // only at END or at a limit the user gave.
    Limits limits{options.loops, options.duration, options.fade, options.maxTicks};
    if (render && !limits.loops && !limits.duration_s) limits.loops = 1;
    const bool limited = render || limits.loops || limits.duration_s || limits.maxTicks;
    if (limited) {
        SilentLink silent;
        link.dryRun = &silent;
        plan = PlanPlayback(form, silent, CallTiming{pc.settings().visit_ns * 1e-9}, limits, kSafetyLimit_s);
        link.dryRun = nullptr;
        if (CliToolkit::interrupted.load()) return kExitInterrupted;  // Ctrl-C during the dry run
    }

    if (kRealPorts && render) {
        std::fputs(
            "zirpa-play: this build plays on the machine's own PC speaker and cannot render to a file\n",
            stderr);
        return kExitUsage;
    }
    // Port access: the emulated PC needs none; real ports need ioperm, and the library says on
    // stderr why it was refused.
    if (const auto access = link.StartIO("", 2); !access || *access != 0) return kExitNoPermission;
    struct ReleaseAccess {
        SpeakerLink& link;
        ~ReleaseAccess() { link.StopIO(); }
    } releaseAccess{link};

    emulator::SinkOrError opened;
    if (kRealPorts) {
        // No sink: the sound is the speaker's.
    } else if (render) {
        const auto format = emulator::FileFormatFor(options.output);
        if (!format) {
            std::fprintf(stderr, "zirpa-play: %s: unknown sound file type; use .wav or .flac\n",
                         options.output.c_str());
            return kExitUsage;
        }
        opened = emulator::OpenFileSink(options.output, {*format, options.rate, options.bits});
    } else {
        opened = emulator::OpenDeviceSink({options.rate, 50, options.device});
    }
    if (!kRealPorts && !opened.status.ok()) {
        std::fprintf(stderr, "zirpa-play: %s\n", opened.status.message.c_str());
        return ExitFor(opened.status);
    }
    if (!kRealPorts) pc.Attach(std::move(opened.sink));

    // What the user sees: a progress bar for a render, the grid for live playback.
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<GridDisplay> grid;
    if (render && IsTerminal(stderr)) progress = std::make_unique<ProgressBar>(stderr, plan.seconds);
    if (!render && IsTerminal(stdout)) {
        grid = std::make_unique<GridDisplay>(stdout);
        toolkit.onLabel = [&](ControlId id, std::string_view text) { grid->SetLabel(id, text); };
        toolkit.onYield = [&] { grid->Refresh(); };
    }
    emulator::Status failure;
    link.afterCall = [&] {
        if (limited && link.calls >= plan.calls) form.song().StopFlag = true;
        if (failure.ok() && !pc.status().ok()) {
            failure = pc.status();  // a full disk, a lost device: stop as the Stop button would
            form.Command3_Click();
        }
        if (progress) progress->Update(pc.now_s());
    };
    form.Command1_Click();

    const double played_s = pc.now_s();
    const emulator::Status finished = pc.Finish();
    if (progress) progress->Finish(played_s);
    if (grid) grid->Finish();
    const emulator::Status& error = failure.ok() ? finished : failure;
    if (!error.ok()) {
        std::fprintf(stderr, "zirpa-play: %s\n", error.message.c_str());
        return ExitFor(error);
    }
    if (CliToolkit::interrupted.load()) return kExitInterrupted;
    if (render && plan.endReason != "END" && IsTerminal(stderr))
        std::fprintf(stderr, "zirpa-play: the song loops; rendered until %s, with a %.1f s fade-out\n",
                     plan.endReason.c_str(), plan.fade_s);
    return 0;
}

}  // namespace zirpa::cli
