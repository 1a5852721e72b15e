// The speaker line's block path, which takes the tone routine's 02h and FDh as the data bit and
// carries only the gate's last rise forward (from the values, or from the visits' levels as the
// emulated PC gives them), gives the same line as writing every visit; and
// counter 2's tone comes out as steps at its clock edges.
#include "private/speaker_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace emulator {
namespace {

struct Write {
    std::uint16_t port;
    std::uint8_t value;
};

struct Case {
    const char* name;
    std::vector<Write> set_up;          // before the visits
    std::vector<std::uint16_t> visits;  // port 61h values
    std::vector<Write> after;           // host writes after the visits
};

constexpr double kVisitS = 1.0 / 120000.0;

// The line over time as the steps a host of the line sees: (time, level from then on).
struct Step {
    double t;
    float level;
};
using Line = std::vector<Step>;

float LevelAt(const Line& line, double t) {
    float level = 0.0f;
    for (const Step& s : line)
        if (s.t <= t) level = s.level;
    return level;
}

// The visits through VisitsFollowDataBit in blocks where it takes them (or, with `levels`,
// through FollowLevels, told only the last visit's level and the last high one before it, as
// the emulated PC tells it), or one write and the steps within it per visit; then the host's
// writes and 5 ms more.
Line Render(const Case& c, bool blocks, bool* took_blocks = nullptr, bool levels = false) {
    SpeakerLine line;
    for (const Write& w : c.set_up)
        line.Write(w.port, w.value, 0.0);
    Line out{{0.0, line.Level(0.0)}};
    const auto steps_until = [&](double t0, double t1) {
        line.Steps(t0, t1, [&](double t, float level) { out.push_back({t, level}); });
    };
    const std::size_t block = 7;  // blocks that end on every kind of boundary
    bool all_blocks = true;
    for (std::size_t k = 0; k < c.visits.size(); k += blocks ? block : 1) {
        const std::size_t n = blocks ? std::min(block, c.visits.size() - k) : 1;
        const double t = static_cast<double>(k) * kVisitS;
        bool tones = true;  // each visit 02h or FDh
        std::int64_t last_high = -1;
        for (std::size_t j = 0; j < n; ++j) {
            tones &= c.visits[k + j] == 0x02 || c.visits[k + j] == 0xFD;
            if (j + 1 < n && c.visits[k + j] == 0x02) last_high = static_cast<std::int64_t>(j);
        }
        const bool taken = levels ? tones && line.visits_follow_data_bit()
                                  : line.VisitsFollowDataBit(&c.visits[k], n, t, kVisitS);
        if (taken && levels) line.FollowLevels(n, t, kVisitS, c.visits[k + n - 1] == 0x02, last_high);
        if (blocks && taken) {
            for (std::size_t j = 0; j < n; ++j)
                out.push_back({t + static_cast<double>(j) * kVisitS, (c.visits[k + j] & 2) ? 1.0f : 0.0f});
            continue;
        }
        all_blocks &= !blocks;
        for (std::size_t j = 0; j < n; ++j) {
            const double tj = t + static_cast<double>(j) * kVisitS;
            line.Write(0x61, static_cast<std::uint8_t>(c.visits[k + j]), tj);
            out.push_back({tj, line.Level(tj)});
            steps_until(tj, tj + kVisitS);
        }
    }
    const double end = static_cast<double>(c.visits.size()) * kVisitS;
    for (const Write& w : c.after)
        line.Write(w.port, w.value, end);
    out.push_back({end, line.Level(end)});
    steps_until(end, end + 0.005);
    if (took_blocks) *took_blocks = all_blocks;
    return out;
}

const std::vector<Write> kMode3 = {{0x43, 0xB6}, {0x42, 0x20}, {0x42, 0x00}};  // 32 clocks
const std::vector<Write> kMode0 = {{0x43, 0xB0}, {0x42, 0x00}, {0x42, 0x01}};  // 256 clocks

std::vector<std::uint16_t> Visits(std::initializer_list<std::uint16_t> pattern, int repeat) {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < repeat; ++i)
        v.insert(v.end(), pattern);
    return v;
}

TEST(SpeakerLine, BlocksSoundAsEveryVisitWritten) {
    struct Expect {
        Case c;
        bool blocks;  // whether the block path takes every block
    };
    const std::vector<Expect> cases = {
        {{"tone routine, ends with the gate high, then 03h",
          kMode3,
          Visits({0x02, 0xFD, 0xFD, 0x02, 0x02, 0xFD}, 9),
          {{0x61, 0x03}}},
         true},
        {{"tone routine, ends with the gate low, then 03h",
          kMode3,
          Visits({0xFD, 0xFD, 0x02}, 11),
          {{0x61, 0x03}}},
         true},
        {{"gate high all along, then the data bit", kMode3, Visits({0xFD}, 40), {{0x61, 0x03}}}, true},
        {{"a new divisor after the visits",
          kMode3,
          Visits({0x02, 0xFD}, 20),
          {{0x42, 0x10}, {0x42, 0x00}, {0x61, 0x03}}},
         true},
        {{"gate and data set within the visits", kMode3, Visits({0x02, 0x03, 0xFD, 0x03}, 12), {}}, false},
        {{"mode 0: the gate pauses the count", kMode0, Visits({0x03, 0x02, 0x03, 0xFD}, 15), {{0x61, 0x03}}},
         false},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.c.name);
        bool took_blocks = false;
        const Line fast = Render(e.c, true, &took_blocks), exact = Render(e.c, false);
        const Line levels = Render(e.c, true, nullptr, true);
        EXPECT_EQ(took_blocks, e.blocks);
        // Compared at 13 points a visit, off the visits' edges, and through the tail.
        const double end = static_cast<double>(e.c.visits.size()) * kVisitS + 0.005;
        for (double t = kVisitS / 26; t < end; t += kVisitS / 13) {
            ASSERT_EQ(LevelAt(fast, t), LevelAt(exact, t)) << "at " << t * 1e6 << " us";
            ASSERT_EQ(LevelAt(levels, t), LevelAt(exact, t)) << "by levels, at " << t * 1e6 << " us";
        }
    }
}

TEST(SpeakerLine, APitToneStepsAtItsClockEdges) {
    // 32 clocks of 1/1193182 s: high for 16, low for 16; a step at every edge, to the clock.
    SpeakerLine line;
    for (const Write& w : kMode3)
        line.Write(w.port, w.value, 0.0);
    line.Write(0x61, 0x03, 0.0);
    Line steps{{0.0, line.Level(0.0)}};
    line.Steps(0.0, 0.1, [&](double t, float level) { steps.push_back({t, level}); });
    const double edges = 0.1 * kPitClockHz / 16;
    EXPECT_NEAR(static_cast<double>(steps.size() - 1), edges, 1.0);
    double high = 0;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        EXPECT_NE(steps[i].level, steps[i + 1].level);
        const double clocks = (steps[i + 1].t - steps[i].t) * kPitClockHz;
        if (i > 0) {
            EXPECT_NEAR(clocks, 16.0, 1e-6) << "step " << i;
        }
        if (steps[i].level != 0.0f) high += steps[i + 1].t - steps[i].t;
    }
    EXPECT_NEAR(high / steps.back().t, 0.5, 1e-3);
    // The data bit clear: no steps however the counter runs.
    line.Write(0x61, 0x01, 0.1);
    int after = 0;
    line.Steps(0.1, 0.2, [&](double, float) { ++after; });
    EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace emulator
