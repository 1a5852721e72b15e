// A held note sounds at the frequency the tone routine's steps give it: in counting mode a
// step lasts max(1, ceil(period)) iterations of 1/timerRate s; in counter mode it lasts as many
// iterations as the counter, read once a visit and taken in by the advance threshold, needs to
// reach the period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support.h"

namespace emulator {
namespace {

using support::Held;
using support::Tick;

constexpr int kRate = 48000;
constexpr std::size_t kWindow = 1 << 16;  // 1.37 s, 0.73 Hz bins

struct Case {
    const char* name;
    Settings settings;
    Tick tick;         // one call long enough for the window after 0.3 s
    double expect_hz;  // from the step arithmetic, not from the emulator
};

// Counting mode: the wave repeats every (on + off) steps of max(1, ceil(period)) iterations.
double CountingHz(double period, int on, int off, double rate) {
    const double steps = std::max(1, on) + std::max(1, off);
    return rate / (steps * std::max(1.0, std::ceil(period)));
}

Settings Counter(std::int64_t hz, double visit_ns) {
    Settings s;
    s.counter_hz = hz;
    s.visit_ns = visit_ns;
    return s;
}

TEST(Pitch, AHeldNoteSoundsAtItsStepFrequency) {
    const std::int32_t two_s_at_40k = 80000;
    const std::vector<Case> cases = {
        {"A4 as the player computes it",
         {},
         Held(45.4220, 1, 1, two_s_at_40k, 40000),
         CountingHz(45.4220, 1, 1, 40000)},
        {"C4 as the player computes it",
         {},
         Held(76.3359, 1, 1, two_s_at_40k, 40000),
         CountingHz(76.3359, 1, 1, 40000)},
        {"a whole period is not rounded up", {}, Held(50.0, 1, 1, two_s_at_40k, 40000), 400.0},
        {"periods of 1 or less step at every iteration", {}, Held(0.5, 3, 5, two_s_at_40k, 40000), 5000.0},
        {"counts of 0 act as 1", {}, Held(20.0, 0, 0, two_s_at_40k, 40000), 1000.0},
        {"uneven duty", {}, Held(10.2, 2, 3, two_s_at_40k, 40000), CountingHz(10.2, 2, 3, 40000)},
        {"a slow timer rate", {}, Held(10.0, 1, 1, 20000, 10000), 500.0},
        {"a fast timer rate", {}, Held(100.0, 1, 1, 200000, 100000), 500.0},
        // 3600000 counts/s and 120000 visits/s: a voice reads the counter every 3 visits, 90
        // counts apart, above the threshold of 27, so a step takes ceil(period / 90) iterations
        // of 1/40000 s.
        {"counter mode: 900 counts are 10 iterations", Counter(3600000, 1e9 / 120000),
         Held(900.0, 1, 1, two_s_at_40k, 3600000, 1), 40000.0 / 20},
        {"counter mode: 901 counts are 11 iterations", Counter(3600000, 1e9 / 120000),
         Held(901.0, 1, 1, two_s_at_40k, 3600000, 1), 40000.0 / 22},
        // 1000000 counts/s and a visit of 1 us: 3 counts between a voice's readings, under the
        // threshold of 100 (10^8 / rate), so time is taken in every 34 iterations, 102 counts
        // at a time: a step of 204 counts lasts 68 iterations of 3 us.
        {"counter mode: the advance threshold sets the grain", Counter(1000000, 1000),
         Held(204.0, 1, 1, 666666, 1000000, 1), 1e6 / 3 / (2 * 68)},
        {"counter mode: one grain for a short period", Counter(1000000, 1000),
         Held(100.0, 1, 1, 666666, 1000000, 1), 1e6 / 3 / (2 * 34)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = support::Render(c.settings, kRate, {&c.tick, 1});
        ASSERT_GE(out.size(), kWindow + kRate * 3 / 10);
        const std::span<const float> held(out.data() + kRate * 3 / 10, kWindow);
        EXPECT_NEAR(support::StrongestHz(support::Analyse(held, kRate), 20, 21000), c.expect_hz, 0.5);
    }
}

}  // namespace
}  // namespace emulator
