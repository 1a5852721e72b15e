// The speaker line's block path, which caches the level of the tone routine's 02h and FDh and
// carries only the gate's last rise forward, gives the same line as writing every visit.
#include "private/speaker_line.h"

#include <gtest/gtest.h>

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
    int hold;
    std::vector<Write> after;           // host writes after the visits
};

constexpr double kVisitS = 1.0 / 120000.0;

// The line as a list of samples: the visits through RenderVisits in blocks, or one write and
// one rendered interval per visit; then the host's writes and 5 ms more.
std::vector<float> Line(const Case& c, bool blocks) {
    SpeakerLine line;
    for (const Write& w : c.set_up) line.Write(w.port, w.value, 0.0);
    const double dt = kVisitS / c.hold;
    std::vector<float> out(c.visits.size() * c.hold);
    const std::size_t block = 7;  // blocks that end on every kind of boundary
    for (std::size_t k = 0; k < c.visits.size(); k += blocks ? block : 1) {
        const std::size_t n = blocks ? std::min(block, c.visits.size() - k) : 1;
        const double t = static_cast<double>(k) * kVisitS;
        if (blocks) {
            line.RenderVisits(&c.visits[k], n, c.hold, t, dt, &out[k * c.hold]);
        } else {
            line.Write(0x61, static_cast<std::uint8_t>(c.visits[k]), t);
            line.Render(t, dt, &out[k * c.hold], c.hold);
        }
    }
    const double end = static_cast<double>(c.visits.size()) * kVisitS;
    for (const Write& w : c.after) line.Write(w.port, w.value, end);
    std::vector<float> tail(600);
    line.Render(end, 1.0 / 120000.0, tail.data(), tail.size());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

const std::vector<Write> kMode3 = {{0x43, 0xB6}, {0x42, 0x20}, {0x42, 0x00}};  // 32 clocks
const std::vector<Write> kMode0 = {{0x43, 0xB0}, {0x42, 0x00}, {0x42, 0x01}};  // 256 clocks

std::vector<std::uint16_t> Visits(std::initializer_list<std::uint16_t> pattern, int repeat) {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < repeat; ++i) v.insert(v.end(), pattern);
    return v;
}

TEST(SpeakerLine, BlocksSoundAsEveryVisitWritten) {
    const std::vector<Case> cases = {
        {"tone routine, ends with the gate high, then 03h", kMode3,
         Visits({0x02, 0xFD, 0xFD, 0x02, 0x02, 0xFD}, 9), 1, {{0x61, 0x03}}},
        {"tone routine, ends with the gate low, then 03h", kMode3,
         Visits({0xFD, 0xFD, 0x02}, 11), 1, {{0x61, 0x03}}},
        {"gate high all along, then the data bit", kMode3, Visits({0xFD}, 40), 1,
         {{0x61, 0x03}}},
        {"levels held for several samples", kMode3, Visits({0x02, 0xFD, 0xFD}, 13), 3,
         {{0x61, 0x03}}},
        {"a new divisor after the visits", kMode3, Visits({0x02, 0xFD}, 20), 1,
         {{0x42, 0x10}, {0x42, 0x00}, {0x61, 0x03}}},
        {"gate and data set within the visits", kMode3, Visits({0x02, 0x03, 0xFD, 0x03}, 12), 1,
         {}},
        {"mode 0: the gate pauses the count", kMode0, Visits({0x03, 0x02, 0x03, 0xFD}, 15), 1,
         {{0x61, 0x03}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> fast = Line(c, true), exact = Line(c, false);
        ASSERT_EQ(fast.size(), exact.size());
        for (std::size_t i = 0; i < fast.size(); ++i)
            ASSERT_NEAR(fast[i], exact[i], 1e-6) << "sample " << i;
    }
}

TEST(SpeakerLine, APitToneIsIntegratedOverEachSample) {
    // 32 clocks of 1/1193182 s against samples of 1/120000 s: each sample holds the exact
    // fraction of its interval that OUT was high, and a whole period averages to one half.
    SpeakerLine line;
    for (const Write& w : kMode3) line.Write(w.port, w.value, 0.0);
    line.Write(0x61, 0x03, 0.0);
    std::vector<float> out(120000);
    line.Render(0.0, 1.0 / 120000.0, out.data(), out.size());
    double sum = 0;
    bool fractional = false;
    for (float v : out) {
        sum += v;
        fractional |= v > 0.01f && v < 0.99f;
    }
    EXPECT_NEAR(sum / out.size(), 0.5, 1e-4);
    EXPECT_TRUE(fractional);
}

}  // namespace
}  // namespace emulator
