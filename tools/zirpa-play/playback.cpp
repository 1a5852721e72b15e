// Playing a song on the emulated PC: live on the audio device or rendered to a sound file,
// through the playback object, which reads the song once, works out where it ends and plays it
// as the window's Play does. What is here is the command line's: the options, the messages, the
// terminal's display and the exit statuses.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "devices.h"
#include "diagnostics.h"
#include "import.h"
#include "options.h"
#include "playback/loop_points.h"
#include "playback/playback.h"
#include "playback/render_files.h"
#include "playback/start_point.h"
#include "player/os_services.h"
#include "player/platform_os.h"
#include "player/window_controls.h"
#include "song_source.h"
#include "stop_signal.h"
#include "summary.h"
#include "terminal.h"
#include "watch.h"

#if ZIRPA_PLAY_REAL_PORTS
#include "playback/speaker.h"
#endif

namespace zirpa::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A render longer than this is announced before it starts.
constexpr double kLongRender_s = 86400.0;

// A build whose speaker library writes the machine's real ports plays on its own speaker: the
// emulated PC, its files and the audio device play no part then.
constexpr bool kRealPorts = ZIRPA_PLAY_REAL_PORTS;

int ExitFor(const emulator::Status& status) {
    return status.code == emulator::Status::Code::kOutputFile ? kExitCannotWrite : kExitNoDevice;
}

std::unique_ptr<playback::Speaker> MakeSpeaker(const playback::Settings& settings) {
#if ZIRPA_PLAY_REAL_PORTS
    (void)settings;
    return std::make_unique<playback::LibrarySpeaker>();
#else
    return std::make_unique<playback::EmulatedSpeaker>(settings.machine, settings.voices);
#endif
}

// One channel's tick in the grid, in the window's columns.
void ShowRow(GridDisplay& grid, const playback::ShownTick& t) {
    grid.SetLabel({ControlName::k_key, t.channel}, t.cells.key);
    grid.SetLabel({ControlName::l_len, t.channel}, t.cells.length);
    grid.SetLabel({ControlName::o_oct, t.channel}, t.cells.octave);
    grid.SetLabel({ControlName::e_eve, t.channel}, t.cells.tick);
    grid.SetLabel({ControlName::d_dyu, t.channel}, t.cells.duty);
}

// Live playback as it is heard: the device plays from a deep buffer, so the grid shows each
// pass when the device's clock reaches its sound (the engine keeps the rows until then), not when
// it is made, and a stop signal cuts the sound where it is heard, what the buffer holds beyond it
// discarded.
class LiveView {
public:
    // The fade of the cut (the device adds its own few milliseconds): heard as an end, not a
    // click.
    static constexpr int kCutMs = 2;
    // The sound made in one go while the device plays: what the sound server asks for at a
    // time. Each wake-up of the writer costs more than making the sound: playing a held chord
    // took 0.7 % of a core with a wake-up for each piece, 0.4 to 0.6 % with bursts of 40 ms and
    // requests of 40, 0.3 to 0.45 % with both at 80 (scripts/live-gaps.sh, 2 cores, 1 busy).
    static constexpr int kBurstMs = 80;

    // The device's first sample is sample `first` of the playback (a playback that begins at a
    // place makes the sound before it, unheard).
    void Attach(emulator::DeviceSink* device, int rate_hz, std::int64_t first) {
        device_ = device;
        rate_hz_ = rate_hz;
        first_ = first;
    }
    void Show(playback::Engine* engine, GridDisplay* grid) {
        engine_ = engine;
        grid_ = grid;
    }
    // Looks at the stop signal and the device's clock: on the writer's thread, between pieces of
    // work and while the device is waited for. Returns when there is next something to show.
    Clock::time_point Update() {
        if (!engine_) return Clock::time_point::max();
        // Without a device (the machine's own speaker) what is made is heard at once.
        const std::int64_t heard =
            device_ ? first_ + device_->heard_sample() : std::numeric_limits<std::int64_t>::max();
        if (device_ && cut_ < 0 && StopSignal() != 0) {
            cut_ = heard + rate_hz_ * kCutMs / 1000;
            device_->EndAt(cut_ - first_);
            engine_->StopNow();
        }
        ShowUntil(cut_ >= 0 ? std::min(heard, cut_) : heard);
        if (!grid_ || !device_) return Clock::time_point::max();
        Clock::time_point due = grid_->RedrawDue();
        if (const std::optional<std::int64_t> next = engine_->NextShown(); next && cut_ < 0)
            due = std::min(due, emulator::WhenHeard(*next, heard, rate_hz_));
        return due;
    }
    // From any thread: the writer, where it waits for the device, looks at once (a stop signal).
    void Wake() {
        if (device_) device_->Wake();
    }
    // The end: what was shown up to where the sound ended.
    void Finish(std::int64_t end) { ShowUntil(cut_ >= 0 ? std::min(end, cut_) : end); }
    // Where a stop signal cut the sound, in samples; -1 when none did.
    std::int64_t cut() const { return cut_; }

private:
    void ShowUntil(std::int64_t heard) {
        if (!grid_) return;
        for (const playback::ShownTick& t : engine_->TakeHeard(heard))
            ShowRow(*grid_, t);
        grid_->Refresh();  // also a pass that came too soon after the last drawing
    }

    emulator::DeviceSink* device_ = nullptr;
    playback::Engine* engine_ = nullptr;
    GridDisplay* grid_ = nullptr;
    int rate_hz_ = 48000;
    std::int64_t first_ = 0, cut_ = -1;
};

// One run of the playback command: what it was asked, what it made, and how it tells it.
class Run {
public:
    Run(const Options& options, const PlaybackHooks& hooks)
        : o_(options),
          hooks_(hooks),
          messages_(hooks.messages ? hooks.messages : stderr),
          toStdout_(options.output == "-"),
          render_(!options.output.empty() || !options.voicesTo.empty()) {}

    int Go();

private:
    void Say(const std::string& text) { std::fprintf(messages_, "zirpa-play: %s\n", text.c_str()); }
    int Prepare();
    int Load(std::unique_ptr<playback::Speaker> speaker);
    int PlanEnd();
    int FindStart();
    SongSettings Followed();
    void SayVerbose();
    int OpenSinks();
    emulator::Status Play();
    double Played_s() const;
    int Report(const emulator::Status& error);
    int ReportStopped(int signal, const std::string& what, const std::string& formatText);
    std::string Written() const;
    // Seconds of sound heard: from the start point on.
    double PlayedFromStart() const { return std::max(0.0, Played_s() - (start_ ? start_->start_s : 0.0)); }

    const Options& o_;
    const PlaybackHooks& hooks_;
    std::FILE* messages_;
    const bool toStdout_, render_;
    emulator::FileFormat format_ = emulator::FileFormat::kWav;
    std::string name_;
    std::unique_ptr<playback::Playback> playback_;
    std::unique_ptr<playback::RenderFiles> files_;
    bool stream_ = false;
    std::string device_ = "the default audio device";
    LiveView live_;
    std::unique_ptr<SongWatch> watch_;           // --watch
    std::optional<playback::StartPoint> start_;  // --start-at, --start-tick
    std::int64_t skip_ = 0;                      // the samples before it
};

std::string Run::Written() const {
    std::string list;
    if (toStdout_) list = "standard output";
    for (const std::string& file : files_ ? files_->targets() : std::vector<std::string>{})
        list += (list.empty() ? "" : ", ") + file;
    return list;
}

// The options that no song is needed for: the output's type, the priority.
int Run::Prepare() {
    if (kRealPorts && render_) {
        Say("this build plays on the machine's own PC speaker and cannot render to a file");
        return kExitUsage;
    }
    // A MIDI file: the song's notes, no sound.
    if (IsMidiOutput(o_.output)) return RunMidiExport(o_, messages_);
    // The sound files' format: -o's, also for the voices; a stream is always WAV.
    if (!o_.output.empty() && !toStdout_) {
        const auto named = emulator::FileFormatFor(o_.output);
        if (!named) {
            Say(o_.output + ": unknown sound file type; use .wav or .flac");
            return kExitUsage;
        }
        format_ = *named;
    }
    return -1;
}

// Reads and compiles the song; its diagnostics allow it to play, or the exit status.
int Run::Load(std::unique_ptr<playback::Speaker> speaker) {
    if (auto* emulated = dynamic_cast<playback::EmulatedSpeaker*>(speaker.get()))
        if (!emulated->settings_status().ok()) Say(Plain(emulated->settings_status().message));
    // A higher priority serves live playback, which must keep pace with the device; a render
    // runs as fast as it can anyway, and at a real-time priority a song that goes wrong would
    // only hold the machine longer.
    int priority = PriorityIndex(o_.priority);
    if (render_ && priority > PriorityIndex("normal")) {
        if (!o_.quiet)
            Say("--priority " + o_.priority + " is for live playback; rendering at normal priority");
        priority = PriorityIndex("normal");
    }
    MakePlatformOsServices([] {
        return std::int64_t{0};
    })->SetPriorityClass(kPriorityEntries[priority].itemData);

    name_ = SongName(o_.song);
    int openError = 0;
    const SongOpener open = hooks_.openSong ? SongOpener(hooks_.openSong) : SongOpener(OpenSongFile);
    auto file = open(o_.song, openError);
    if (!file) return ReportOpenFailure(messages_, name_, openError == 0 ? ENOENT : openError);
    playback_ = std::make_unique<playback::Playback>(
        *file, name_, PlaybackSettingsFor(o_, render_ && !o_.watch), std::move(speaker));
    file.reset();
    if (const int status = ReportSong(messages_, playback_->song(), o_.quiet, o_.strict); status >= 0)
        return status;
    if (o_.length == 0 && !o_.quiet)
        Say("warning: --length 0 makes every tick a single loop of the tone routine: the song is over almost "
            "at "
            "once");
    return -1;
}

// Where it ends. A render always ends (once round its loop by default); live playback ends only
// at END or at a limit the user gave.
int Run::PlanEnd() {
    PlanProgress shown(messages_, !o_.quiet, o_.plain);
    const std::optional<PlaybackPlan>& plan = playback_->Plan([&](double followed_s) {
        shown.Update(followed_s);
        return StopSignal() != 0;
    });
    shown.Finish();
    if (!plan) return -1;
    if (plan->end == PlaybackPlan::End::kStopped) {
        const int signal = StopSignal();
        if (!o_.quiet) Say("stopped by " + SignalText(signal) + " before anything was played or written");
        return SignalExit(signal);
    }
    if (render_ && plan->end_s > kLongRender_s && !o_.quiet)
        Say("warning: this render lasts " + Duration(plan->end_s) + "; Ctrl-C stops it");
    return -1;
}

SongSettings Run::Followed() {
    playback::Speaker& speaker = playback_->speaker();
    const bool counterMode = playback_->counterMode();
    return {playback_->rate(), o_.length,
            [&speaker, counterMode](std::int32_t loopCount, std::int32_t timerRate) {
                return speaker.CallSeconds(loopCount, timerRate, counterMode);
            }};
}

// Where --start-at or --start-tick begins, found by following the song from its start.
int Run::FindStart() {
    if (!o_.startLine && !o_.startTick) return -1;
    const SongSettings followed = Followed();
    const double cap_s = playback_->limits().cap_s;
    const std::int64_t within = playback::StartCallsWithin(playback_->song(), followed, playback_->plan(),
                                                           std::isfinite(cap_s) ? cap_s : kLongestDuration_s);
    const playback::StartOrError found =
        o_.startLine ? playback::StartAtLine(playback_->song(), *o_.startLine, followed, within)
                     : playback::StartAtTick(playback_->song(), *o_.startTick, followed, within);
    if (!found.start) {
        Say(found.error + (render_ ? "; nothing was written" : ""));
        return kExitUsage;
    }
    start_ = found.start;
    skip_ = kRealPorts ? 0 : start_->SampleAt(o_.rate);
    return -1;
}

void Run::SayVerbose() {
    if (o_.verbose && start_) {
        std::string where = "tick " + std::to_string(start_->call + 1);
        if (start_->line > 0)
            where = "line " + std::to_string(start_->line) + " (channel " +
                    std::to_string(start_->channel + 1) + "), " + where;
        Say("starting at " + where + ", " + PreciseDuration(start_->start_s) + " into the song: sample " +
            std::to_string(skip_) + " of a playback from its start");
    }
    if (!o_.verbose) return;
    if (const auto& plan = playback_->plan()) {
        const SongShape& shape = plan->shape;
        std::string found;
        if (shape.end == SongShape::End::kEnd)
            found = "it reaches its END at " + PreciseDuration(shape.end_s);
        else if (shape.loop)
            found = "it loops from " + PreciseDuration(shape.loop->start_s) + ", every " +
                    PreciseDuration(shape.loop->seconds);
        else if (shape.end == SongShape::End::kTimeless)
            found = "from " + PreciseDuration(shape.end_s) + " on its ticks take no time";
        else
            found = "no END or loop within " + PreciseDuration(shape.end_s);
        Say("the song: " + found + "; this playback lasts " + PreciseDuration(plan->end_s) + " (" +
            std::to_string(plan->calls) + " ticks)");
    }
    if (playback_->counterMode())
        Say("timing: the high-resolution counter at " + std::to_string(o_.counterFrequency) + " Hz, length " +
            std::to_string(o_.length));
    else
        Say("timing: counting loops, " + std::to_string(static_cast<long long>(playback_->rate())) +
            " a second (--timer-frequency " + std::to_string(*o_.timerFrequency) + "), length " +
            std::to_string(o_.length));
}

// The sinks: the mix to its file, standard output or the device; each voice to its file.
int Run::OpenSinks() {
    playback::EmulatedSpeaker* speaker = playback_->emulated();
    if (!speaker) return -1;
    const auto& plan = playback_->plan();
    // A file's length is known beforehand: the plan's. A render given a number of loops marks the
    // loop's first time round in it.
    emulator::FileOptions fileOptions{format_, o_.rate, o_.bits,
                                      plan ? static_cast<std::int64_t>(std::ceil(plan->end_s * o_.rate)) : 0};
    if (plan) fileOptions.expected_samples = std::max<std::int64_t>(0, fileOptions.expected_samples - skip_);
    if (render_ && plan && o_.loops) fileOptions.loop = playback::LoopPointsOf(*plan, o_.rate, skip_);
    fileOptions.first_sample = skip_;
    const std::string extension = format_ == emulator::FileFormat::kFlac ? ".flac" : ".wav";
    files_ = std::make_unique<playback::RenderFiles>(toStdout_ ? std::string() : o_.output, o_.voicesTo,
                                                     o_.song, playback_->settings().voices, extension);
    std::string error;
    emulator::Status opened;
    if (hooks_.openSink) {
        opened = hooks_.openSink(*speaker);
    } else if (toStdout_) {
        emulator::SinkOrError sink = emulator::OpenStreamSink(STDOUT_FILENO, fileOptions);
        stream_ = sink.sink != nullptr;
        opened =
            sink.sink ? speaker->AttachMix(playback::SkippingSink(std::move(sink.sink), skip_)) : sink.status;
    } else if (!render_) {
        const DeviceChoice chosen = ChooseDevice(o_.device);
        if (!chosen.error.empty()) {
            Say(chosen.error);
            return kExitNoDevice;
        }
        if (!o_.device.empty()) device_ = o_.device;
        // The writer wakes for the grid's ticks (Update says when) and at a stop signal
        // (StopWaker), so it may make its sound in bursts of a sound server's request.
        const emulator::DeviceOptions options{.rate_hz = o_.rate,
                                              .device = chosen.libraryName,
                                              .burst_ms = LiveView::kBurstMs,
                                              .whileWaiting = [this] { return live_.Update(); }};
        emulator::SinkOrError sink = emulator::OpenDeviceSink(options);
        if (!sink.sink && sink.status.code == emulator::Status::Code::kNoAudioDevice)
            sink.status.message += "; to render to a file instead, use -o FILE.wav";
        if (auto* device = dynamic_cast<emulator::DeviceSink*>(sink.sink.get())) {
            live_.Attach(device, o_.rate, skip_);
            device_ += " (" + device->backend() + ")";
        }
        opened =
            sink.sink ? speaker->AttachMix(playback::SkippingSink(std::move(sink.sink), skip_)) : sink.status;
    }
    if (!opened.ok()) {
        Say(Plain(opened.message));
        return ExitFor(opened);
    }
    if (!files_->Open(*speaker, fileOptions, error, skip_)) {
        Say(Plain(error));
        return kExitCannotWrite;
    }
    return -1;
}

// Plays to the end: the progress bar for a render, the grid for live playback; a stop signal
// ends the sound at once. The first failure of the sound, or of finishing it.
emulator::Status Run::Play() {
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<GridDisplay> grid;
    const auto& plan = playback_->plan();
    if (render_ && plan && IsTerminal(messages_) && !o_.quiet)
        progress = std::make_unique<ProgressBar>(messages_, plan->end_s, ShapeOf(messages_, o_.plain));
    if (!render_ && IsTerminal(stdout) && !o_.quiet)
        grid = std::make_unique<GridDisplay>(stdout, ShapeOf(stdout, o_.plain));
    if (const emulator::Status started = playback_->Start(); !started.ok()) return started;
    playback::Engine& engine = *playback_->engine();
    live_.Show(&engine, grid.get());
    engine.KeepShown(grid != nullptr);
    const StopWaker waker([this] { live_.Wake(); });
    // A render stops at once; live playback where the sound is heard (LiveView).
    engine.SetStopCheck([this] {
        live_.Update();
        return StopSignal() != 0;
    });
    for (;;) {
        if (engine.ended()) {
            // A watched song that reached its END waits for a version that goes on.
            if (!watch_ || engine.end() != playback::EngineEnd::kEnd || StopSignal() != 0) break;
            watch_->Poll(engine, 1000);
            continue;
        }
        engine.Advance(1);
        if (watch_) watch_->Poll(engine, 0);
        if (progress) progress->Update(playback_->played_s());
        live_.Update();
    }
    const emulator::Status failure = playback_->speaker().status();
    const emulator::Status finished = playback_->Finish();  // the device plays out meanwhile
    live_.Finish(std::numeric_limits<std::int64_t>::max());
    const emulator::Status& error = failure.ok() ? finished : failure;
    if (progress) progress->Finish(playback_->played_s(), error.ok() && StopSignal() == 0);
    if (grid) grid->Finish();
    return error;
}

// Seconds of sound heard: what was made, up to where a stop signal cut it.
double Run::Played_s() const {
    const double made = playback_->played_s();
    return live_.cut() < 0 ? made : std::min(made, static_cast<double>(live_.cut()) / o_.rate);
}

int Run::ReportStopped(int signal, const std::string& what, const std::string& formatText) {
    files_->Keep();
    if (o_.quiet) return SignalExit(signal);
    if (!files_->targets().empty()) {
        std::string partials;
        for (const std::string& p : files_->partials())
            partials += (partials.empty() ? "" : ", ") + p;
        Say("stopped by " + SignalText(signal) + "; the " + what + " rendered so far are in " + partials +
            ", a valid " + formatText + " file each; the earlier files are as they were");
    } else if (stream_) {
        Say("stopped by " + SignalText(signal) + "; standard output has the first " + what + " as a " +
            formatText + " stream");
    } else {
        Say("played " + name_ + " on " + device_ + ": " + what + "; stopped by " + SignalText(signal));
    }
    return SignalExit(signal);
}

int Run::Report(const emulator::Status& error) {
    const int signal = StopSignal();
    const std::string formatText = FormatText(format_ == emulator::FileFormat::kFlac, o_.rate, o_.bits);
    std::string what = PreciseDuration(PlayedFromStart()) + " of sound";
    if (const std::string v = VoicesText(o_.voices); !v.empty()) what += " (" + v + ")";
    if (!error.ok()) {
        Say(Plain(error.message));
        if (!files_->targets().empty()) {
            files_->Discard();
            const bool earlier = files_->mix() && std::filesystem::exists(files_->mix()->target());
            Say(std::string("nothing was written") + (earlier ? "; the earlier file is as it was" : ""));
        } else if (stream_) {
            Say("the WAV stream on standard output was cut after " + what);
        }
        return ExitFor(error);
    }
    if (signal != 0) return ReportStopped(signal, what, formatText);
    if (std::string why; !files_->Commit(why)) {
        Say(Plain(why));
        return kExitCannotWrite;
    }
    if (o_.quiet) return kExitOk;
    const std::string ending = playback_->EndingText();
    if (render_)
        Say("wrote " + Written() + ": " + what +
            (files_->voiceTargets().empty() || !o_.output.empty() ? "" : " each") + ", " + formatText + "; " +
            ending);
    else
        Say("played " + name_ + " on " + device_ + ": " + what + "; " + ending);
    return kExitOk;
}

int Run::Go() {
    if (const int status = Prepare(); status >= 0) return status;
    // A watched song plays until stopped, also into a stream.
    const playback::Settings settings = PlaybackSettingsFor(o_, render_ && !o_.watch);
    if (const int status = Load(MakeSpeaker(settings)); status >= 0) return status;
    if (const int status = PlanEnd(); status >= 0) return status;
    if (const int status = FindStart(); status >= 0) return status;
    SayVerbose();
#if ZIRPA_PLAY_REAL_PORTS
    // Real ports need ioperm, and the library says on stderr why it was refused.
    if (!static_cast<playback::LibrarySpeaker&>(playback_->speaker()).Acquire()) return kExitNoPermission;
#endif
    if (const int status = OpenSinks(); status >= 0) return status;
    if (o_.watch) {
        const int rate = o_.rate;
        playback::Speaker& speaker = playback_->speaker();
        watch_ = std::make_unique<SongWatch>(
            o_.song, name_, Followed(), playback_->song(), messages_, o_.quiet,
            [&speaker, rate, this] { return std::llround(speaker.elapsed_s() * rate) - skip_; });
        if (std::string error; !watch_->Start(error)) {
            Say(error);
            return kExitUsage;
        }
    }
    if (o_.verbose && !render_) Say("playing on " + device_);
    return Report(Play());
}

// Several songs: each rendered on its own as if it were the only one, as many at once as the
// process has cores, their messages in the order of the songs: the first song's as they come
// (with its progress bar), each other's once every song before it has said all it had to. The
// exit status is the first song's that did not succeed (a stop signal's, when one came).
int RunSeveral(const Options& options, const PlaybackHooks& hooks) {
    const std::size_t count = options.songs.size();
    std::FILE* const messages = hooks.messages ? hooks.messages : stderr;
    struct Job {
        std::FILE* said = nullptr;  // what the song's render says, held back (not the first's)
        char* text = nullptr;
        std::size_t size = 0;
        int status = 0;
        bool done = false;
    };
    std::vector<Job> jobs(count);
    for (std::size_t i = 1; i < count; ++i)
        jobs[i].said = open_memstream(&jobs[i].text, &jobs[i].size);
    cpu_set_t allowed;
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < count;) {
            PlaybackHooks own = hooks;
            own.messages = i == 0 || !jobs[i].said ? messages : jobs[i].said;
            const int status = Run(ForSong(options, i), own).Go();
            std::lock_guard lock(mutex);
            jobs[i].status = status;
            jobs[i].done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t t = 0;
             t < std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, cores))); ++t)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        if (threads.empty()) work();  // no thread to be had: one song after another
    }
    int status = kExitOk;
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return jobs[i].done; });
        }
        if (jobs[i].said) {
            std::fclose(jobs[i].said);
            std::fwrite(jobs[i].text, 1, jobs[i].size, messages);
            std::fflush(messages);
            std::free(jobs[i].text);
        }
        if (status == kExitOk) status = jobs[i].status;
    }
    for (std::thread& t : threads)
        t.join();
    return StopSignal() != 0 ? SignalExit(StopSignal()) : status;
}

}  // namespace

int RunPlayback(const Options& options, const PlaybackHooks& hooks) {
    if (options.songs.size() > 1) return RunSeveral(options, hooks);
    return Run(options.songs.empty() ? options : ForSong(options, 0), hooks).Go();
}

}  // namespace zirpa::cli
