// The voices' levels worked out by arithmetic (voice_edges.h) against the tone routine's own
// loop, visit by visit: the same level at every visit and the same state after, for calls of
// both modes with periods, duty counts, thresholds and counter rates of every kind, each call
// taken in pieces that end between any two visits, as the emulated PC's blocks do.
#include "private/voice_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace emulator {
namespace {

using speakerio::kVoices;
using speakerio::ToneCall;
using speakerio::ToneRun;
using speakerio::VoiceState;

// The routine's own loop against a counter that is the emulated PC's.
struct Recorder {
    const VisitCounter* counter;
    std::vector<bool> levels;
    void Out8(std::uint16_t, std::uint8_t value) { levels.push_back(value == speakerio::kLineHigh); }
    std::int64_t Counter() const { return counter->Reading(static_cast<std::int64_t>(levels.size())); }
};

struct Call {
    double period[kVoices];
    std::uint8_t on[kVoices], off[kVoices];
    std::int32_t loopCount, thresholdScale, timerRate;
    bool counterMode;
    double counterStart, perVisit;
};

std::string Describe(const Call& c) {
    std::ostringstream o;
    o.precision(17);
    o << (c.counterMode ? "counter" : "counting") << " loop " << c.loopCount << " scale " << c.thresholdScale
      << " rate " << c.timerRate << " start " << c.counterStart << " per visit " << c.perVisit;
    for (int v = 0; v < kVoices; ++v)
        o << " | period " << c.period[v] << " on " << int{c.on[v]} << " off " << int{c.off[v]};
    return o.str();
}

// The call's visits by the routine's loop, and the voices' state after it.
std::vector<bool> ByLoop(const Call& c, VoiceState (&voices)[kVoices], const VisitCounter& counter) {
    const ToneCall call{
        c.period, c.on, c.off, c.loopCount, c.thresholdScale, c.timerRate, c.counterMode ? 1u : 0u};
    Recorder recorder{&counter, {}};
    speakerio::RunToneRoutine(recorder, voices, call);
    return recorder.levels;
}

// The same by arithmetic, in pieces of random lengths (in visits).
std::vector<bool> ByEdges(const Call& c, VoiceState (&voices)[kVoices], const VisitCounter& counter,
                          std::mt19937_64& random) {
    const ToneCall call{
        c.period, c.on, c.off, c.loopCount, c.thresholdScale, c.timerRate, c.counterMode ? 1u : 0u};
    ToneRun run;
    run.Start(voices, call);
    VisitCounter clock = counter;
    clock.threshold = run.threshold();
    const std::int64_t iterations = run.left();
    std::vector<bool> levels(static_cast<std::size_t>(3 * iterations));
    ToneRun::Voice state[kVoices];
    bool level[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        state[v] = run.voice(v);
        level[v] = state[v].high;
    }
    std::vector<std::int64_t> flips;
    std::int64_t visit = 0;
    while (visit < 3 * iterations) {
        const std::int64_t end =
            std::min(3 * iterations, visit + 1 + static_cast<std::int64_t>(random() % 5000));
        for (int v = 0; v < kVoices; ++v) {
            const std::int64_t from = (visit - v + 2) / 3, to = (end - v + 2) / 3;
            flips.clear();
            AdvanceVoice(state[v], v, from, to, clock, flips);
            std::size_t f = 0;
            for (std::int64_t i = from; i < to; ++i) {
                if (f < flips.size() && flips[f] == i) {
                    level[v] = !level[v];
                    ++f;
                }
                levels[static_cast<std::size_t>(3 * i + v)] = level[v];
            }
            EXPECT_EQ(f, flips.size()) << "flips out of order or out of range";
        }
        visit = end;
    }
    for (int v = 0; v < kVoices; ++v)
        run.set_voice(v, state[v]);
    run.Passed(voices, static_cast<std::uint32_t>(iterations));
    return levels;
}

TEST(VoiceEdges, EveryVisitsLevelAndTheStateAfterAreTheRoutines) {
    std::mt19937_64 random(29);
    const auto pick = [&](auto... options) {
        const double list[] = {static_cast<double>(options)...};
        return list[random() % sizeof...(options)];
    };
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (int n = 0; n < 1000; ++n) {
        Call c{};
        c.counterMode = random() % 2 == 0;
        c.timerRate = static_cast<std::int32_t>(pick(40000, 3579545, 1193182, 1000, 10000000, 0, -5, 1));
        c.thresholdScale = static_cast<std::int32_t>(pick(1000, 1000, 0, -1000, 30000, 65535, 1 << 20));
        c.loopCount = static_cast<std::int32_t>(pick(-1, 0, 1, 2, 100, 7999, 8000, 20001));
        c.counterStart = pick(0, 0, 12345.678, 1e9 + 0.25, uniform(0, 1e7));
        c.perVisit = pick(29.829541666666667, 3.579545, 0.5, 1.0 / 3.0, 100.0, 9.0, uniform(0.01, 200));
        for (int v = 0; v < kVoices; ++v) {
            c.period[v] = pick(c.timerRate, uniform(1, 400), uniform(1, 5000), 1, 0.5, 0, -3, nan, inf, 2.0,
                               3.0, std::floor(uniform(1, 300)), uniform(100, 100000));
            c.on[v] = static_cast<std::uint8_t>(pick(1, 1, 2, 3, 0, 255, random() % 9));
            c.off[v] = static_cast<std::uint8_t>(pick(1, 1, 2, 5, 0, 255, random() % 9));
        }
        const VisitCounter counter{c.counterMode, c.counterStart, c.perVisit, 0};
        // State carried in from a call before, as the emulated PC hands it on (a stamp never
        // ahead of the counter).
        VoiceState a[kVoices], b[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            a[v].lastPeriod = random() % 2 ? c.period[v] : 1.0;
            a[v].elapsed = static_cast<std::int64_t>(random() % 3 == 0 ? random() % 500 : 0);
            a[v].lastStamp = std::min<std::int64_t>(static_cast<std::int64_t>(c.counterStart),
                                                    static_cast<std::int64_t>(random() % 20000));
            b[v] = a[v];
        }
        SCOPED_TRACE(Describe(c));
        const std::vector<bool> expected = ByLoop(c, a, counter);
        const std::vector<bool> got = ByEdges(c, b, counter, random);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], expected[k]) << "visit " << k << " of voice " << k % 3;
        for (int v = 0; v < kVoices; ++v) {
            ASSERT_EQ(b[v].elapsed, a[v].elapsed) << "voice " << v;
            ASSERT_EQ(b[v].lastStamp, a[v].lastStamp) << "voice " << v;
        }
    }
}

}  // namespace
}  // namespace emulator
