// zirpa.dll's tone routine on the real `out` instruction: the waves of counting mode, the
// state kept between calls, and counter mode on the real and on a scripted performance counter.
#include <cmath>

#include "dll_support.h"
#include "port_trap.h"
#include "speakerio/recording_machine.h"
#include "speakerio/tone_routine.h"

namespace zirpa_win32 {
namespace {

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

struct Voices {
    double period[3];
    std::uint8_t on[3], off[3];
};

struct WaveCase {
    const char* name;
    Voices v;
    std::int32_t loopCount, timerRate;
    std::array<std::string, 3> levels;
};

std::ostream& operator<<(std::ostream& os, const WaveCase& c) {
    return os << c.name;
}

const WaveCase kWaves[] = {
    {"Period4",
     {{4, 4, NAN}, {1, 0, 1}, {1, 0, 1}},
     14,
     1000000,
     {"LLLHHHHLLLLHHHH", "LLLHHHHLLLLHHHH", Repeat('L', 15)}},
    {"Period3Off2On1",
     {{3, 3, 3}, {1, 1, 0}, {2, 0, 2}},
     16,
     1000000,
     {"LLLLLHHHLLLLLLHHH", "LLHHHLLLHHHLLLHHH", "LLLLLHHHLLLLLLHHH"}},
    {"Period0AlternatesFromHigh",
     {{0, 0, 1}, {1, 0, 1}, {1, 0, 1}},
     5,
     1000000,
     {"HLHLHL", "HLHLHL", "HLHLHL"}},
    {"RestBelowAndAtTheTimerRate",
     {{12, 12, 13}, {1, 1, 1}, {1, 0, 1}},
     11,
     12,
     {Repeat('L', 11) + "H", Repeat('L', 11) + "H", Repeat('L', 12)}},
    {"ZeroLoopCountWritesThree", {{0, 4, 0}, {1, 1, 1}, {1, 1, 1}}, 0, 1000000, {"H", "L", "H"}},
};

class ZirpaWaves : public ZirpaDll, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(ZirpaWaves, CountingModeWritesEachVoiceAtEveryVisit) {
    const WaveCase& c = GetParam();
    // voiceReserved is never read: a null pointer would fault if it were.
    CallZirpa(Export("ZIRPA"), {c.v.period, c.v.on, c.v.off, nullptr, c.loopCount, 1000, c.timerRate, 0});
    const auto got = TrappedLevels();
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(got[v], c.levels[v]) << "voice " << v;
}

INSTANTIATE_TEST_SUITE_P(Dll, ZirpaWaves, ::testing::ValuesIn(kWaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZirpaDll, VoiceStateLastsFromCallToCall) {
    const Voices v{{4, 4, 6}, {1, 1, 1}, {1, 1, 1}};
    const Voices changed{{4, 3, 6}, {1, 1, 1}, {1, 1, 1}};
    const std::uint8_t reserved[3] = {3, 3, 3};
    CallZirpa(Export("ZIRPA"), {v.period, v.on, v.off, reserved, 1, 1000, 1000000, 0});
    TrappedLevels();
    // Voices 0 and 2 continue their steps (elapsed 2); voice 1's period changed: from 0.
    CallZirpa(Export("ZIRPA"), {changed.period, changed.on, changed.off, reserved, 1, 1000, 1000000, 0});
    EXPECT_EQ(TrappedLevels(), (std::array<std::string, 3>{"LH", "LL", "LL"}));
    // A negative count writes nothing but runs the set-up: at a timer rate of 6, voice 2 rests
    // and its elapsed 4 goes back to 0.
    CallZirpa(Export("ZIRPA"), {changed.period, changed.on, changed.off, reserved, -1, 1000, 6, 0});
    EXPECT_EQ(port_trap::take().size(), 0u);
    CallZirpa(Export("ZIRPA"), {changed.period, changed.on, changed.off, reserved, 1, 1000, 1000000, 0});
    EXPECT_EQ(TrappedLevels(), (std::array<std::string, 3>{"LL", "HH", "LL"}));
}

// The threshold, seen through scripted readings: with every voice's stamp at 0 (just loaded)
// and periods of 1, a constant reading of threshold - 1 is never taken in (all low), and one
// of threshold is, ending a step at once (all high). The caller's x87 unit is left at 64-bit
// precision, where rates such as 1000, 8000 or 125 would give a threshold one too low.
struct ThresholdCase {
    std::int32_t rate;
    std::uint32_t scale;
    LONGLONG threshold;
};

TEST_F(ZirpaDll, CounterModeThresholdOnAScriptedCounter) {
    HookCounter();
    const ThresholdCase cases[] = {
        {1000000, 1000, 100}, {3000000, 1000, 33},        {8000000, 1000, 12},
        {10000000, 1000, 10}, {1000, 1000, 100000},       {8000, 1000, 12500},
        {125, 1000, 800000},  {1000000, 0x7FFF03E8, 100}, {1000000, 0x000103E8, 100},
    };
    const Voices v{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    for (const ThresholdCase& c : cases) {
        FreeLibrary(module);  // reloaded: every stamp back at 0
        module = LoadLibraryA("zirpa.dll");
        ASSERT_NE(module, nullptr);
        HookCounter();
        SetFpuControlWord(kExtendedPrecision);
        for (LONGLONG reading : {c.threshold - 1, c.threshold}) {
            CounterHook::script = [reading](std::uint64_t) { return CounterReading{true, reading}; };
            CallZirpa(Export("ZIRPA"), {v.period, v.on, v.off, nullptr, 2, c.scale, c.rate, 1});
            const char level = reading < c.threshold ? 'L' : 'H';
            EXPECT_EQ(TrappedLevels(),
                      (std::array<std::string, 3>{Repeat(level, 3), Repeat(level, 3), Repeat(level, 3)}))
                << "rate " << c.rate << " scale " << c.scale << " reading " << reading;
            EXPECT_EQ(FpuControlWord(), kExtendedPrecision) << "the caller's control word is restored";
        }
        EXPECT_EQ(CounterHook::readings.size(), 18u);
        CounterHook::Reset();
    }
}

TEST_F(ZirpaDll, EveryNonZeroFlagReadsTheCounterOncePerVisit) {
    HookCounter();
    const Voices v{{1e9, 1e9, 1e9}, {1, 1, 1}, {1, 1, 1}};
    for (std::uint32_t flag : {1u, 65535u, 0x10000u, 0x80000000u, 0u}) {
        CounterHook::Reset();
        CallZirpa(Export("ZIRPA"), {v.period, v.on, v.off, nullptr, 4, 1000, 1000000, flag});
        EXPECT_EQ(CounterHook::readings.size(), flag ? 15u : 0u) << "flag " << flag;
        EXPECT_EQ(port_trap::take().size(), 15u);
    }
}

// A reading that fails counts as no time passing: the clock holds at the last reading that
// succeeded (in this call), or, before one, at the latest stamp among the voices.
TEST_F(ZirpaDll, AFailedCounterReadingHoldsTheClock) {
    HookCounter();
    constexpr LONGLONG kGarbage = 1000000000000;  // what a failing read leaves behind
    // Voice 0's first visit reads 1000; every later reading fails.
    CounterHook::script = [](std::uint64_t k) {
        return k == 1 ? CounterReading{true, 1000} : CounterReading{false, kGarbage};
    };
    const Voices v{{1000, 1000, 1001}, {1, 1, 1}, {1, 1, 1}};
    CallZirpa(Export("ZIRPA"), {v.period, v.on, v.off, nullptr, 3, 1000, 1000000, 1});
    // Voices 0 and 1 take in 1000 (a period's worth); voice 2 takes 1000 of its 1001.
    EXPECT_EQ(TrappedLevels(), (std::array<std::string, 3>{"HHHH", "HHHH", "LLLL"}));
    // A call whose readings all fail holds at the latest stamp, 1000: nothing moves.
    CounterHook::script = [](std::uint64_t) { return CounterReading{false, kGarbage}; };
    CallZirpa(Export("ZIRPA"), {v.period, v.on, v.off, nullptr, 3, 1000, 1000000, 1});
    EXPECT_EQ(TrappedLevels(), (std::array<std::string, 3>{"LLLL", "LLLL", "LLLL"}));
}

TEST_F(ZirpaDll, CounterModeRunsOnThePerformanceCounter) {
    HookCounter();  // forwards every reading to the real counter and keeps it
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    const std::int32_t rate = static_cast<std::int32_t>(frequency.QuadPart);
    // Periods of about 0.05, 0.1 and 0.2 ms; a rest on voice 2 would need a second to sound.
    const double period[3] = {rate / 20000.0, rate / 10000.0, static_cast<double>(rate)};
    const std::uint8_t on[3] = {1, 2, 1}, off[3] = {1, 1, 1};
    constexpr std::int32_t kLoopCount = 299;
    QueryPerformanceCounter(&before);
    CallZirpa(Export("ZIRPA"), {period, on, off, nullptr, kLoopCount, 1000, rate, 1});
    QueryPerformanceCounter(&after);
    const auto got = TrappedLevels();

    const std::vector<LONGLONG> readings = CounterHook::readings;
    ASSERT_EQ(readings.size(), 3u * (kLoopCount + 1));
    EXPECT_GE(readings.front(), before.QuadPart);
    EXPECT_LE(readings.back(), after.QuadPart);
    EXPECT_TRUE(std::is_sorted(readings.begin(), readings.end()));

    // The same call on the portable routine with those readings gives the same writes.
    speakerio::RecordingMachine model;
    model.counterScript = [&](std::uint64_t k) { return readings[k - 1]; };
    speakerio::VoiceState state[speakerio::kVoices];
    SetFpuControlWord(0x027F);  // double precision, as the library computes its threshold
    speakerio::RunToneRoutine(model, state, speakerio::ToneCall{period, on, off, kLoopCount, 1000, rate, 1});
    SetFpuControlWord(kExtendedPrecision);
    std::array<std::string, 3> want;
    const auto values = model.ValuesTo(0x61);
    for (std::size_t i = 0; i < values.size(); ++i)
        want[i % 3] += values[i] == 0x02 ? 'H' : 'L';
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace zirpa_win32
