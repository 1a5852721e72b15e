// The tone routine in counting mode: the wave of each voice, the number of writes, and the
// timing state that carries from one call to the next.
#include <limits>
#include <stdexcept>

#include "tone_test_support.h"

namespace speakerio::testing {
namespace {

struct WaveCase {
    const char* name;
    Call call;
    std::array<std::string, 3> levels;  // per voice, one letter per iteration
};

std::ostream& operator<<(std::ostream& os, const WaveCase& c) {
    return os << c.name;
}

// Every voice starts the call from elapsed 0 here (fresh state), in the low phase.
const WaveCase kWaves[] = {
    {"Period4OnOff1",
     {{{{4}, {4, 0, 0}, {kNaN}}}, 14},
     {"LLLHHHHLLLLHHHH", "LLLHHHHLLLLHHHH", Repeat("L", 15)}},
    {"Period3Off2On1",
     {{{{3, 1, 2}, {3, 1, 0}, {3, 0, 2}}}, 16},
     {"LLLLLHHHLLLLLLHHH", "LLHHHLLLHHHLLLHHH", "LLLLLHHHLLLLLLHHH"}},
    {"PeriodZeroOrOneOrLessEndsAStepAtEveryVisit", {{{{0}, {1}, {-3.5}}}, 5}, {"HLHLHL", "HLHLHL", "HLHLHL"}},
    {"FractionalPeriodRoundsUp",
     {{{{2.5}, {0.5}, {1.000001}}}, 10},
     {"LLHHHLLLHHH", "HLHLHLHLHLH", "LHHLLHHLLHH"}},
    {"CountsOfSeveralSteps",
     {{{{1, 2, 3}, {2, 3, 1}, {1, 0, 255}}}, 9},
     {"LLHHLLLHHL", "LHHHHHHLLH", Repeat("L", 10)}},
    {"StepCountsNeverPass255",
     {{{{1, 255, 255}, {kNaN}, {kNaN}}}, 1019},
     {Repeat("L", 254) + Repeat("H", 255) + Repeat("L", 255) + Repeat("H", 255) + Repeat("L", 1),
      Repeat("L", 1020), Repeat("L", 1020)}},
    // Rest marker: a period equal to timerRate; the voice ends no step within its first
    // timerRate iterations and then sounds with the timer rate as its period.
    {"RestingVoiceEndsItsFirstStepAtTimerRateIterations",
     {{{{10}, {10, 1, 0}, {9.5}}}, 20, 10},
     {"LLLLLLLLLHHHHHHHHHHLL", "LLLLLLLLLHHHHHHHHHHLL", "LLLLLLLLLHHHHHHHHHHLL"}},
    {"NaNAndInfiniteNeverEndAStep", {{{{kNaN}, {INFINITY}, {1e300}}}, 3}, {"LLLL", "LLLL", "LLLL"}},
    {"ZeroLoopCountIsOneIteration", {{{{0}, {4}, {0, 0, 0}}}, 0}, {"H", "L", "H"}},
};

class Waves : public ::testing::TestWithParam<WaveCase> {};

TEST_P(Waves, EachVoiceWritesItsLevelAtEveryVisit) {
    const WaveCase& c = GetParam();
    RecordingMachine m;
    VoiceState state[kVoices];
    PlayCall(m, state, c.call);
    EXPECT_EQ(m.writes, 3u * (static_cast<std::uint64_t>(c.call.loopCount) + 1));
    const auto got = Levels(m);
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(got[v], c.levels[v]) << "voice " << v;
    EXPECT_EQ(m.counterReads, 0u) << "counting mode reads no counter";
}

INSTANTIATE_TEST_SUITE_P(CountingMode, Waves, ::testing::ValuesIn(kWaves),
                         [](const auto& info) { return std::string(info.param.name); });

// The per-voice state that lives from call to call, as the library holds it.
class Continuation : public ::testing::Test {
protected:
    std::array<std::string, 3> Play(const Call& c) {
        RecordingMachine m;
        PlayCall(m, state, c);
        return Levels(m);
    }
    VoiceState state[kVoices];
};

TEST_F(Continuation, SamePeriodContinuesTheStepAndAChangedOneStartsItAfresh) {
    Play({{{{4}, {4}, {4}}}, 1});  // 2 iterations: elapsed 2
    EXPECT_EQ(state[0].elapsed, 2);
    EXPECT_EQ(state[0].lastPeriod, 4.0);
    const auto got = Play({{{{4}, {3}, {3.5}}}, 1});
    EXPECT_EQ(got[0], "LH");  // the step began in the first call
    EXPECT_EQ(got[1], "LL");  // changed periods: from 0
    EXPECT_EQ(got[2], "LL");
    EXPECT_EQ(state[1].lastPeriod, 3.0);
}

TEST_F(Continuation, EveryCallRestartsTheWaveLowWithZeroStepCounts) {
    // Period 1 ends a step at every visit: two steps low, one high.
    EXPECT_EQ(Play({{{{1, 1, 2}, {kNaN}, {kNaN}}}, 3})[0], "LHLL");  // ends 1 step into low
    EXPECT_EQ(Play({{{{1, 1, 2}, {kNaN}, {kNaN}}}, 3})[0], "LHLL");  // not "HLLH"
    EXPECT_EQ(Play({{{{1, 1, 1}, {kNaN}, {kNaN}}}, 0})[0], "H");     // ended high
    EXPECT_EQ(Play({{{{1, 1, 1}, {kNaN}, {kNaN}}}, 0})[0], "H");     // starts low again
}

TEST_F(Continuation, NegativeLoopCountRunsTheSetUpAndWritesNothing) {
    Play({{{{6}, {6}, {8}}}, 2, 100});  // elapsed 3 for every voice
    RecordingMachine m;
    // Voice 0 changes its period, voice 1 rests (period == rate 6), voice 2 keeps going.
    PlayCall(m, state, {{{{5}, {6}, {8}}}, -1, 6});
    EXPECT_EQ(m.writes, 0u);
    EXPECT_EQ(state[0].lastPeriod, 5.0);
    EXPECT_EQ(state[0].elapsed, 0);
    EXPECT_EQ(state[1].elapsed, 0);
    EXPECT_EQ(state[2].elapsed, 3);
    PlayCall(m, state, {{{{5}, {6}, {8}}}, std::numeric_limits<std::int32_t>::min(), 6});
    EXPECT_EQ(m.writes, 0u);
    const auto got = Play({{{{5}, {6}, {8}}}, 4, 100});
    EXPECT_EQ(got[0], "LLLLH");  // from 0
    EXPECT_EQ(got[1], "LLLLL");  // from 0, not 3
    EXPECT_EQ(got[2], "LLLLH");  // from 3
}

TEST_F(Continuation, RestingVoiceStartsFromZeroInEveryCall) {
    // Nine iterations at rate 10, twice: never ten units in one call, so never a step, even
    // though the voice has rested for eighteen iterations in all.
    EXPECT_EQ(Play({{{{10}, {10}, {10}}}, 8, 10})[0], Repeat("L", 9));
    EXPECT_EQ(state[0].elapsed, 9);
    EXPECT_EQ(Play({{{{10}, {10}, {10}}}, 8, 10})[0], Repeat("L", 9));
    EXPECT_EQ(Play({{{{10}, {10}, {10}}}, 9, 10})[0], Repeat("L", 9) + "H");
}

TEST_F(Continuation, CountingModeLeavesTheCounterStampsAlone) {
    state[0].lastStamp = 1234;
    state[2].lastStamp = -5;
    Play({{{{2}, {2}, {2}}}, 7});
    EXPECT_EQ(state[0].lastStamp, 1234);
    EXPECT_EQ(state[1].lastStamp, 0);
    EXPECT_EQ(state[2].lastStamp, -5);
}

// A machine that stops the call after a number of writes, to watch the start of a very long
// call without running it to its end.
struct StoppingMachine {
    std::uint64_t writes = 0, stopAfter = 0;
    void Out8(std::uint16_t, std::uint8_t) {
        if (++writes == stopAfter) throw std::runtime_error("stop");
    }
    std::int64_t Counter() { return 0; }
};

TEST(LoopCount, LargestCountRunsWithoutOverflow) {
    // loopCount + 1 = 2^31 overflows a signed 32-bit count (to no iterations or to an endless
    // loop); the routine must be iterating, with the iteration count ahead of it.
    StoppingMachine m{0, 3000};
    VoiceState state[kVoices];
    const double period[3] = {4, 4, 4};
    const std::uint8_t on[3] = {1, 1, 1};
    EXPECT_THROW(
        RunToneRoutine(m, state,
                       ToneCall{period, on, on, std::numeric_limits<std::int32_t>::max(), 1000, 1000000, 0}),
        std::runtime_error);
    EXPECT_EQ(m.writes, 3000u);
}

}  // namespace
}  // namespace speakerio::testing
