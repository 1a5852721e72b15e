// Voice visits per second of the tone routine (three per iteration), in counting mode and in
// counter mode, against the recording machine and against a machine that discards its
// writes (the loop's own cost). A tick at the designed 40000 iterations per second and a
// tempo of 120 is 5000 iterations: 15000 visits.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "speakerio/pc_ports.h"
#include "speakerio/recording_machine.h"
#include "speakerio/tone_routine.h"

namespace {

using speakerio::RecordingMachine;
using speakerio::ToneCall;
using speakerio::VoiceState;

// Keeps the written byte where the compiler must produce it, like a port would.
struct DiscardMachine {
    std::uint8_t last = 0;
    std::int64_t now = 0;
    void Out8(std::uint16_t, std::uint8_t value) { benchmark::DoNotOptimize(last = value); }
    std::int64_t Counter() { return now += 30; }
};

// A chord that keeps every voice stepping: three different periods, duty 1:1, 1:2 and 3:1.
constexpr double kPeriods[3] = {45.4, 60.6, 90.9};
constexpr std::uint8_t kOn[3] = {1, 1, 3}, kOff[3] = {1, 2, 1};
constexpr std::int32_t kIterationsPerTick = 5000;

template <class Machine>
void Reset(Machine&) {}
template <>
void Reset(RecordingMachine& m) {
    m.Clear();
}

template <class Machine>
void Tick(benchmark::State& state, std::uint32_t useHighResTimer) {
    Machine machine;
    VoiceState voices[speakerio::kVoices];
    // Counter mode: 30 counts per reading at 3579545 counts per second (threshold 27), so an
    // iteration is 90 counts; the periods are scaled to the same iterations per step.
    const std::int32_t rate = useHighResTimer ? static_cast<std::int32_t>(speakerio::kAcpiTimerHz) : 40000;
    const double scale = useHighResTimer ? 90.0 : 1.0;
    const double periods[3] = {kPeriods[0] * scale, kPeriods[1] * scale, kPeriods[2] * scale};
    const ToneCall call{periods, kOn, kOff, kIterationsPerTick - 1, 1000, rate, useHighResTimer};
    for (auto _ : state) {
        Reset(machine);
        speakerio::RunToneRoutine(machine, voices, call);
        benchmark::ClobberMemory();
    }
    state.counters["visits/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kIterationsPerTick * 3, benchmark::Counter::kIsRate);
}

void CountingDiscard(benchmark::State& s) {
    Tick<DiscardMachine>(s, 0);
}
void CountingRecording(benchmark::State& s) {
    Tick<RecordingMachine>(s, 0);
}
void CounterDiscard(benchmark::State& s) {
    Tick<DiscardMachine>(s, 1);
}
void CounterRecording(benchmark::State& s) {
    Tick<RecordingMachine>(s, 1);
}

BENCHMARK(CountingDiscard);
BENCHMARK(CountingRecording);
BENCHMARK(CounterDiscard);
BENCHMARK(CounterRecording);

}  // namespace
