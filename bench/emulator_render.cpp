// The emulated PC's speed on a three-minute, three-voice song (900 ticks of 0.2 s: tempo 120 at
// length 400 and timer rate 40000): the whole render as the command runs it, into a real file,
// beside each part of it. The parts play the song by driving the tone routine directly, as the
// sequencer would. Counters: x_realtime is seconds of song rendered per second of work.
//
// What the command adds to BM_Command is its start-up (loading the program and its libraries,
// the song tables), measured from outside by scripts/bench-command.sh.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulated_pc.h"
#include "emulator/sinks.h"
#include "playback/playback.h"
#include "playback/render_files.h"
#include "player/text_file.h"
#include "private/output_stage.h"
#include "private/speaker_model.h"
#include "speakerio/pc_ports.h"
#include "speakerio/tone_routine.h"

namespace {

constexpr int kTicks = 900;
constexpr double kTickSeconds = 8001.0 / 40000.0;
constexpr double kSongSeconds = kTicks * kTickSeconds;  // 180.045 s

struct Song {
    std::vector<double> periods;  // three per tick
    std::vector<std::uint8_t> on, off;
    std::int32_t loop_count;
    std::int32_t timer_rate;
    std::uint32_t high_res;
};

// A melody that moves every tick, a middle voice every two ticks (resting one tick in eight),
// a bass every four; periods as the player computes them for counts 1 and 1.
Song MakeSong(std::int32_t timer_rate, std::uint32_t high_res, double visit_s) {
    static const int kMelody[] = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2};
    Song s;
    s.timer_rate = timer_rate;
    s.high_res = high_res;
    // A tick of 0.2 s whatever a visit costs.
    s.loop_count = static_cast<std::int32_t>(std::lround(kTickSeconds / (3 * visit_s))) - 1;
    const auto period = [&](int semitones_from_a4) {
        const double hz = 440.0 * std::pow(2.0, semitones_from_a4 / 12.0);
        return timer_rate / (2.0 * hz);
    };
    for (int t = 0; t < kTicks; ++t) {
        s.periods.push_back(period(kMelody[t % 14] - 9));
        s.periods.push_back(t % 8 == 7 ? static_cast<double>(timer_rate)
                                       : period(kMelody[(t / 2) % 14] - 21));
        s.periods.push_back(period(kMelody[(t / 4) % 7] - 33));
        for (int v = 0; v < 3; ++v) {
            s.on.push_back(1);
            s.off.push_back(v == 1 ? 2 : 1);
        }
    }
    return s;
}

template <class Machine>
void PlaySong(Machine& machine, const Song& s) {
    speakerio::VoiceState voices[3]{};
    for (int t = 0; t < kTicks; ++t) {
        const speakerio::ToneCall call{&s.periods[3 * t], &s.on[3 * t], &s.off[3 * t], s.loop_count, 1000,
                                       s.timer_rate,      s.high_res};
        speakerio::RunToneRoutine(machine, voices, call);
    }
}

struct EmulatedMachine {  // the emulated PC through its public entry point
    emulator::EmulatedPc& pc;
};
template <>
void PlaySong(EmulatedMachine& m, const Song& s) {
    speakerio::VoiceState voices[3]{};
    for (int t = 0; t < kTicks; ++t) {
        const speakerio::ToneCall call{&s.periods[3 * t], &s.on[3 * t], &s.off[3 * t], s.loop_count, 1000,
                                       s.timer_rate,      s.high_res};
        m.pc.RunToneRoutine(voices, call);
    }
}

// Takes samples and drops them.
class NullSink final : public emulator::Sink {
public:
    int rate_hz() const override { return 48000; }
    emulator::Status Write(std::span<const float> samples) override {
        benchmark::DoNotOptimize(samples.data());
        return {};
    }
    emulator::Status Finish() override { return {}; }
};

void SetRealtime(benchmark::State& state, double song_seconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(song_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: the tone routine against a machine that only sums what it is given.
struct DiscardingMachine {
    std::uint32_t sum = 0;
    std::int64_t now = 0;
    void Out8(std::uint16_t, std::uint8_t value) { sum += value; }
    std::int64_t Counter() { return now += 30; }
};

void BM_ToneRoutineDiscarding(benchmark::State& state) {
    const Song song = MakeSong(40000, 0, 1.0 / 120000);
    for (auto _ : state) {
        DiscardingMachine m;
        PlaySong(m, song);
        benchmark::DoNotOptimize(m.sum);
    }
    SetRealtime(state, kSongSeconds);
}
BENCHMARK(BM_ToneRoutineDiscarding)->Unit(benchmark::kMillisecond);

// The tone routine against the emulated PC with no sink: visits, port 61h, counter 2, clock.
void BM_ToneRoutineEmulatedPc(benchmark::State& state) {
    const Song song = MakeSong(40000, 0, 1.0 / 120000);
    for (auto _ : state) {
        emulator::EmulatedPc pc;
        EmulatedMachine m{pc};
        PlaySong(m, song);
    }
    SetRealtime(state, kSongSeconds);
}
BENCHMARK(BM_ToneRoutineEmulatedPc)->Unit(benchmark::kMillisecond);

// A folder of its own for the files the benchmarks write, removed at the end.
class TempFolder {
public:
    TempFolder()
        : path_(std::filesystem::temp_directory_path() / ("emulator_bench_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// 180 s of output samples: the song's levels as the line gives them, band-limited.
std::vector<float> OutputSamples() {
    std::vector<float> out;
    emulator::EmulatedPc pc;
    struct Keep final : emulator::Sink {
        std::vector<float>* out;
        int rate_hz() const override { return 48000; }
        emulator::Status Write(std::span<const float> s) override {
            out->insert(out->end(), s.begin(), s.end());
            return {};
        }
        emulator::Status Finish() override { return {}; }
    };
    auto sink = std::make_unique<Keep>();
    sink->out = &out;
    pc.Attach(std::move(sink));
    EmulatedMachine m{pc};
    PlaySong(m, MakeSong(40000, 0, 1.0 / 120000));
    pc.Finish();
    return out;
}

// The speaker model's DC blocker on 180 s of output samples at 48 kHz.
void BM_SpeakerModel(benchmark::State& state) {
    const std::vector<float> samples = OutputSamples();
    std::vector<float> work(samples.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = samples;
        state.ResumeTiming();
        emulator::SpeakerModel model(48000);
        for (std::size_t i = 0; i < work.size(); i += 4096)
            model.ProcessOutput(work.data() + i, std::min<std::size_t>(4096, work.size() - i));
        benchmark::DoNotOptimize(work.data());
    }
    SetRealtime(state, static_cast<double>(samples.size()) / 48000);
}
BENCHMARK(BM_SpeakerModel)->Unit(benchmark::kMillisecond);

// The output stage alone: the song's visits (as the tone routine wrote them, gathered before
// the clock starts) to band-limited output samples, DC blocker included, into a sink that drops
// them; visits at 120000 and 1000000 a second, with the cone low-pass off and on.
struct VisitRecorder {
    static constexpr std::size_t kMost = 21600000;  // 180 s at 120000 a second
    std::vector<std::uint16_t> values;
    std::int64_t visits = 0;
    double counts_per_visit;
    void Out8(std::uint16_t, std::uint8_t value) {
        if (values.size() < kMost) values.push_back(value);
        ++visits;
    }
    std::int64_t Counter() const {
        return static_cast<std::int64_t>(static_cast<double>(visits) * counts_per_visit);
    }
};

void BM_OutputStage(benchmark::State& state) {
    const double visit_hz = static_cast<double>(state.range(0));
    const bool counter_mode = visit_hz != 120000;
    const Song song = counter_mode
                          ? MakeSong(static_cast<std::int32_t>(speakerio::kAcpiTimerHz), 1, 1.0 / visit_hz)
                          : MakeSong(40000, 0, 1.0 / visit_hz);
    VisitRecorder visits{{}, 0, static_cast<double>(speakerio::kAcpiTimerHz) / visit_hz};
    visits.values.reserve(VisitRecorder::kMost);
    PlaySong(visits, song);
    for (auto _ : state) {
        emulator::OutputStage stage;
        stage.Attach(std::make_unique<NullSink>(), visit_hz, state.range(1) != 0, 0.0f, 0.0);
        for (std::size_t i = 0; i < visits.values.size(); i += 4096)
            stage.Visits(visits.values.data() + i, std::min<std::size_t>(4096, visits.values.size() - i), 1);
        stage.Finish();
    }
    SetRealtime(state, static_cast<double>(visits.values.size()) / visit_hz);
}
BENCHMARK(BM_OutputStage)
    ->ArgsProduct({{120000, 1000000}, {0, 1}})
    ->ArgNames({"visit_hz", "cone"})
    ->Unit(benchmark::kMillisecond);

// The file sink: 180 s of output samples converted and written to a file (WAV, FLAC with its
// MD5 signature; 24-bit, or 16-bit with its dither).
void BM_FileSink(benchmark::State& state) {
    const std::vector<float> samples = OutputSamples();
    const TempFolder folder;
    const bool flac = state.range(0) != 0;
    const int bits = static_cast<int>(state.range(1));
    const std::string path = folder.File(flac ? "sink.flac" : "sink.wav");
    for (auto _ : state) {
        emulator::SinkOrError opened = emulator::OpenFileSink(
            path, {flac ? emulator::FileFormat::kFlac : emulator::FileFormat::kWav, 48000, bits});
        for (std::size_t i = 0; i < samples.size(); i += 4096)
            opened.sink->Write({samples.data() + i, std::min<std::size_t>(4096, samples.size() - i)});
        opened.sink->Finish();
    }
    SetRealtime(state, static_cast<double>(samples.size()) / 48000);
}
BENCHMARK(BM_FileSink)
    ->ArgsProduct({{0, 1}, {24, 16}})
    ->ArgNames({"flac", "bits"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The whole render into a sink that drops the samples.
void Render(benchmark::State& state, const Song& song, const emulator::Settings& settings,
            double song_seconds) {
    for (auto _ : state) {
        emulator::EmulatedPc pc(settings);
        pc.Attach(std::make_unique<NullSink>());
        EmulatedMachine m{pc};
        PlaySong(m, song);
        pc.Out8(0x61, 0xFC);
        pc.Finish();
    }
    SetRealtime(state, song_seconds);
}

void BM_RenderCounting(benchmark::State& state) {
    emulator::Settings settings;
    settings.cone_lowpass = state.range(0) != 0;
    Render(state, MakeSong(40000, 0, 1.0 / 120000), settings, kSongSeconds);
}
BENCHMARK(BM_RenderCounting)->Arg(0)->Arg(1)->ArgName("cone")->Unit(benchmark::kMillisecond);

void BM_RenderCounter(benchmark::State& state) {
    emulator::Settings settings;
    settings.visit_ns = state.range(0) == 0 ? settings.visit_ns : static_cast<double>(state.range(0));
    const Song song = MakeSong(static_cast<std::int32_t>(settings.counter_hz), 1, settings.visit_ns * 1e-9);
    Render(state, song, settings, kTicks * (song.loop_count + 1.0) * 3 * settings.visit_ns * 1e-9);
}
// 0: the default visit cost of 1/120000 s; 1000: a visit of 1 us.
BENCHMARK(BM_RenderCounter)->Arg(0)->Arg(1000)->ArgName("visit_ns")->Unit(benchmark::kMillisecond);

// The whole render as the command makes it, but for its start-up: the playback object's render
// of the three-minute song file (reading, compiling, the dry run that finds the end, playback
// onto the emulated PC, the sink), into a file in a temporary folder written as a render writes
// it (under a partial name, then put in place). The rows of the command table: counting mode
// (--timer-frequency 400) or counter mode at the defaults, WAV or FLAC, and counter mode at 1 us
// a visit (--visit-ns 1000). In real time, as the command is timed: the kernel's share of
// writing the file counts.
void BM_Command(benchmark::State& state, bool counting, bool flac, double visit_ns) {
    const TempFolder folder;
    zirpa::playback::Settings settings;
    settings.render = true;
    if (counting) settings.timerFrequency = 400;
    if (visit_ns > 0) settings.machine.visit_ns = visit_ns;
    const emulator::FileFormat format = flac ? emulator::FileFormat::kFlac : emulator::FileFormat::kWav;
    for (auto _ : state) {
        auto file = zirpa::OpenDiskTextFile(ZIRPA_BENCH_SONG);
        zirpa::playback::Playback p(*file, ZIRPA_BENCH_SONG, settings);
        const auto& plan = p.Plan();
        zirpa::playback::RenderFiles files(folder.File(flac ? "song.flac" : "song.wav"), "", ZIRPA_BENCH_SONG,
                                           settings.voices, flac ? ".flac" : ".wav");
        std::string why;
        const emulator::FileOptions options{format, 48000, 24,
                                            static_cast<std::int64_t>(std::ceil(plan->end_s * 48000))};
        if (!files.Open(*p.emulated(), options, why)) state.SkipWithError(why.c_str());
        if (!p.Start().ok()) state.SkipWithError("the song does not start");
        p.engine()->Run();
        if (!p.Finish().ok() || !files.Commit(why)) state.SkipWithError("the render failed");
    }
    // 900 ticks of 8001 iterations: 1/40000 s each in counting mode, three visits in counter
    // mode.
    const double iteration_s = counting ? 1.0 / 40000 : 3e-9 * settings.machine.visit_ns;
    SetRealtime(state, 900 * 8001 * iteration_s);
}
BENCHMARK_CAPTURE(BM_Command, counting_wav, true, false, 0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Command, counting_flac, true, true, 0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Command, counter_wav, false, false, 0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Command, visit_1us_wav, false, false, 1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
