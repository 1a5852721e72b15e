// The tone routine in counter mode: the advance threshold, how a visit takes in counter time,
// and which flag values select the counter.
#include "tone_test_support.h"

namespace speakerio::testing {
namespace {

struct ThresholdCase {
    std::int32_t scale, rate;
    std::int64_t threshold;
};

TEST(AdvanceThreshold, IsTheTruncatedProductReadAsSigned32Bits) {
    const ThresholdCase cases[] = {
        // 10^8 / rate with the player's scale of 1000
        {1000, 1000000, 100},
        {1000, 3000000, 33},
        {1000, 8000000, 12},
        {1000, 10000000, 10},
        {1000, 3579545, 27},
        {1000, 100000001, 0},
        {1000, 2147483647, 0},
        // products that extended precision would round one below the whole number
        {1000, 1000, 100000},
        {1000, 8000, 12500},
        {1000, 125, 800000},
        {1000, -1000000, -100},
        // infinite (rate 0) and not a number (0 x infinity)
        {1000, 0, 0},
        {-1000, 0, 0},
        {0, 0, 0},
        // only the low 16 bits of the scale, as a signed number
        {0x7FFF03E8, 1000000, 100},
        {0x000103E8, 1000000, 100},
        {0xFFFF, 1000000, 0},  // -1: -0.1 truncates to 0
        // products beyond 32 bits keep their low 32 bits, read as signed
        {32767, 1, -1018267296},
        {30000, 1, -1294967296},
        {0x8000, 1, 1018167296},
    };
    for (const ThresholdCase& c : cases)
        EXPECT_EQ(AdvanceThreshold(c.scale, c.rate), c.threshold)
            << "scale=" << c.scale << " rate=" << c.rate;
}

struct CounterCase {
    const char* name;
    Call call;                // useHighResTimer is set to 1
    std::int64_t startStamp;  // every voice's lastStamp before the call
    std::int64_t base, step;  // reading k (from 1) is base + step * k
    std::array<std::string, 3> levels;
};

std::ostream& operator<<(std::ostream& os, const CounterCase& c) {
    return os << c.name;
}

const CounterCase kCounterCases[] = {
    // The first call after loading finds lastStamp 0: the first visit takes in the whole
    // reading (5000001, 5000002, 5000003); later visits add 3 < threshold 100.
    {"FirstCallTakesInTheWholeReading",
     {{{{1000000}, {5000002}, {5000004}}}, 4, 1000000},
     0,
     5000000,
     1,
     {"HHHHH", "HHHHH", "LLLLL"}},
    {"RestingVoiceWithOffCountZeroTurnsHighAtOnce",
     {{{{1000000, 1, 0}, {1000000, 0, 0}, {1000000, 1, 2}}}, 3, 1000000},
     0,
     5000000,
     1,
     {"HHHH", "HHHH", "LLLL"}},
    // Threshold 12: a voice's own visits are 12 counts apart (4 per reading), each taken in;
    // the first visits see 4, 8 and 12. A step's excess is dropped (voice 0: 28 -> 0, not 8).
    {"Threshold12TakesInEveryVisit",
     {{{{20}, {12}, {25}}}, 7, 8000000},
     1000,
     1000,
     4,
     {"LLHHLLHH", "LHLHLHLH", "LLHHHLLL"}},
    // The upper half of the scale's slot is ignored: the same as 1000.
    {"ScaleUpperHalfIgnored",
     {{{{20}, {12}, {25}}}, 7, 8000000, 1, 0x000103E8},
     1000,
     1000,
     4,
     {"LLHHLLHH", "LHLHLHLH", "LLHHHLLL"}},
    // Threshold 14: a 12-count difference waits and is taken in whole at the next visit (24).
    {"Threshold14TakesInEveryOtherVisit",
     {{{{20}, {12}, {25}}}, 7, 7000000},
     1000,
     1000,
     4,
     {"LLLHHLLH", "LHHLLHHL", "LLLHHHHL"}},
    // Threshold 0 above 10^8 counts per second: every reading is taken in.
    {"ThresholdZeroTakesInEveryReading",
     {{{{3}, {3}, {3}}}, 5, 200000000},
     1000,
     1000,
     1,
     {"LHLHLH", "LHLHLH", "HLHLHL"}},
};

class CounterMode : public ::testing::TestWithParam<CounterCase> {};

TEST_P(CounterMode, VisitsTakeInCounterTime) {
    const CounterCase& c = GetParam();
    RecordingMachine m;
    m.counterScript = [&](std::uint64_t k) { return c.base + c.step * static_cast<std::int64_t>(k); };
    VoiceState state[kVoices];
    for (VoiceState& v : state)
        v.lastStamp = c.startStamp;
    Call call = c.call;
    call.useHighResTimer = 1;
    PlayCall(m, state, call);
    const auto got = Levels(m);
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(got[v], c.levels[v]) << "voice " << v;
    EXPECT_EQ(m.counterReads, 3u * (static_cast<std::uint64_t>(call.loopCount) + 1))
        << "one reading per visit";
}

INSTANTIATE_TEST_SUITE_P(Scripted, CounterMode, ::testing::ValuesIn(kCounterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CounterModeState, StampsCarryFromCallToCall) {
    RecordingMachine m;
    m.counterStep = 40;  // readings 40, 80, 120, then 160, 200, 240
    VoiceState state[kVoices];
    const Call call{{{{1e9}, {1e9}, {1e9}}}, 0, 1000000, 1};  // threshold 100
    PlayCall(m, state, call);
    EXPECT_EQ(state[0].lastStamp, 0);  // 40 and 80 are below the threshold
    EXPECT_EQ(state[1].lastStamp, 0);
    EXPECT_EQ(state[2].lastStamp, 120);
    PlayCall(m, state, call);
    const std::int64_t want[3][2] = {{160, 160}, {200, 200}, {240, 240}};  // elapsed, stamp
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(state[v].elapsed, want[v][0]) << "voice " << v;
        EXPECT_EQ(state[v].lastStamp, want[v][1]) << "voice " << v;
    }
}

TEST(CounterModeState, ACounterBehindTheStampIsNotTakenIn) {
    // The difference is negative, below the threshold of 100 as a signed number.
    RecordingMachine m;
    m.counterScript = [](std::uint64_t k) { return 1000 + static_cast<std::int64_t>(k); };
    VoiceState state[kVoices];
    for (VoiceState& v : state)
        v.lastStamp = 1000000;
    PlayCall(m, state, {{{{1}, {1}, {1}}}, 3, 1000000, 1});
    EXPECT_EQ(Levels(m)[0], "LLLL");
    for (const VoiceState& v : state) {
        EXPECT_EQ(v.lastStamp, 1000000);
        EXPECT_EQ(v.elapsed, 0);
    }
}

TEST(TimerModeFlag, EveryNonZeroValueSelectsTheCounter) {
    const Call base{{{{20}, {12}, {25}}}, 7, 8000000};
    auto play = [&](std::uint32_t flag) {
        RecordingMachine m;
        m.counterScript = [](std::uint64_t k) { return 1000 + 4 * static_cast<std::int64_t>(k); };
        VoiceState state[kVoices];
        for (VoiceState& v : state)
            v.lastStamp = 1000;
        Call c = base;
        c.useHighResTimer = flag;
        PlayCall(m, state, c);
        return std::make_pair(Levels(m), m.counterReads);
    };
    const auto counter = play(1);
    ASSERT_EQ(counter.second, 24u);
    for (std::uint32_t flag : {65535u, 0x10000u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(play(flag), counter) << "flag " << flag;
    }
    const auto counting = play(0);
    EXPECT_EQ(counting.second, 0u);
    EXPECT_NE(counting.first, counter.first);
}

// A call run in pieces of any size makes the visits of the call run at once, and leaves the same
// timing state for the next call: every piece ends between two iterations with nothing lost.
TEST(ToneRun, PiecesMakeTheVisitsOfOneCall) {
    struct Case {
        const char* name;
        Call call;
    };
    const Case cases[] = {
        {"counting, counts of several steps", {{{{1, 2, 3}, {2, 3, 1}, {1, 0, 255}}}, 99}},
        {"counter, steps taken in late", {{{{20, 2, 1}, {12}, {25, 1, 3}}}, 200, 8000000, 1}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t piece : {1u, 2u, 7u, 64u}) {
            const auto script = [](std::uint64_t k) { return 1000 + 5 * static_cast<std::int64_t>(k); };
            RecordingMachine whole, pieces;
            whole.counterScript = pieces.counterScript = script;
            VoiceState a[kVoices], b[kVoices];
            for (int v = 0; v < kVoices; ++v) {
                a[v].lastStamp = b[v].lastStamp = 1000;
                a[v].elapsed = b[v].elapsed = v;
            }
            PlayCall(whole, a, c.call);
            double period[3];
            std::uint8_t on[3], off[3];
            for (int v = 0; v < 3; ++v) {
                period[v] = c.call.voices[v].period;
                on[v] = c.call.voices[v].on;
                off[v] = c.call.voices[v].off;
            }
            ToneRun run;
            run.Start(b, ToneCall{period, on, off, c.call.loopCount, c.call.thresholdScale, c.call.timerRate,
                                  c.call.useHighResTimer});
            int runs = 0;
            while (!run.done()) {
                run.Run(pieces, b, piece);
                ++runs;
            }
            EXPECT_EQ(runs, static_cast<int>((c.call.loopCount + piece) / piece)) << c.name;
            EXPECT_EQ(Levels(pieces), Levels(whole)) << c.name << ", pieces of " << piece;
            EXPECT_EQ(pieces.counterReads, whole.counterReads) << c.name;
            for (int v = 0; v < kVoices; ++v) {
                EXPECT_EQ(b[v].elapsed, a[v].elapsed) << c.name << ", voice " << v;
                EXPECT_EQ(b[v].lastStamp, a[v].lastStamp) << c.name << ", voice " << v;
            }
        }
    }
}

}  // namespace
}  // namespace speakerio::testing
