// A three-minute, three-voice song (900 ticks of 0.2 s: tempo 120 at length 400 and timer
// rate 40000) played by driving the tone routine directly, as the sequencer would.
// Counters: x_realtime is seconds of song rendered per second of work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/emulated_pc.h"
#include "private/output_stage.h"
#include "private/resampler.h"
#include "private/speaker_model.h"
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
        const speakerio::ToneCall call{&s.periods[3 * t], &s.on[3 * t], &s.off[3 * t],
                                       s.loop_count,      1000,         s.timer_rate,
                                       s.high_res};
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
        const speakerio::ToneCall call{&s.periods[3 * t], &s.on[3 * t], &s.off[3 * t],
                                       s.loop_count,      1000,         s.timer_rate,
                                       s.high_res};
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

// A block of line levels like the song's (three voices, each a third of every iteration).
std::vector<float> LineBlock() {
    std::vector<float> line(8192);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::size_t iteration = i / 3, voice = i % 3;
        line[i] = ((iteration / (46 + 15 * voice)) % 2) ? 1.0f : 0.0f;
    }
    return line;
}

// The speaker model's two halves: the line side at 120 kS/s (a bias only, or the cone
// low-pass) and the DC blocker on the resampled output at 48 kHz.
void BM_SpeakerModel(benchmark::State& state) {
    const std::vector<float> line = LineBlock();
    std::vector<float> work(line.size());
    const auto line_blocks = static_cast<std::size_t>(kSongSeconds * 120000 / line.size());
    const auto out_blocks = static_cast<std::size_t>(kSongSeconds * 48000 / line.size());
    for (auto _ : state) {
        emulator::SpeakerModel model(120000, 48000, state.range(0) != 0);
        model.Prime(0.25f);  // a bias to take off, as after a change of line rate
        for (std::size_t b = 0; b < line_blocks; ++b) {
            work = line;
            model.ProcessLine(work.data(), work.size());
        }
        for (std::size_t b = 0; b < out_blocks; ++b) {
            work = line;
            model.ProcessOutput(work.data(), work.size());
        }
        benchmark::DoNotOptimize(work.data());
    }
    SetRealtime(state, static_cast<double>(line_blocks * line.size()) / 120000);
}
BENCHMARK(BM_SpeakerModel)->Arg(0)->Arg(1)->ArgName("cone")->Unit(benchmark::kMillisecond);

void BM_Resampler(benchmark::State& state) {
    const double in_rate = static_cast<double>(state.range(0));
    const std::vector<float> line = LineBlock();
    const auto blocks = static_cast<std::size_t>(kSongSeconds * in_rate / line.size());
    for (auto _ : state) {
        emulator::Resampler r(in_rate, 48000, emulator::OutputStage::kQuality);
        std::size_t out = 0;
        for (std::size_t b = 0; b < blocks; ++b)
            r.Process(line.data(), line.size(), [&](std::span<const float> o) { out += o.size(); });
        r.Drain([&](std::span<const float> o) { out += o.size(); });
        benchmark::DoNotOptimize(out);
    }
    SetRealtime(state, static_cast<double>(blocks * line.size()) / in_rate);
}
BENCHMARK(BM_Resampler)->Arg(120000)->Arg(1000000)->ArgName("in_hz")->Unit(benchmark::kMillisecond);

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
    const Song song = MakeSong(static_cast<std::int32_t>(settings.counter_hz), 1,
                               settings.visit_ns * 1e-9);
    Render(state, song, settings, kTicks * (song.loop_count + 1.0) * 3 * settings.visit_ns * 1e-9);
}
// 0: the default visit cost of 1/120000 s; 1000: a visit of 1 us.
BENCHMARK(BM_RenderCounter)->Arg(0)->Arg(1000)->ArgName("visit_ns")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
