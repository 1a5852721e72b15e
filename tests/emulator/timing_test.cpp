// Virtual time: a render lasts the sum of its tone-routine calls to the sample, the counter
// follows the visit cost, and the sound streams through in bounded pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace emulator {
namespace {

using support::Held;
using support::MemorySink;
using support::Recording;
using support::Tick;

// Seconds a call lasts: counting mode 1/timerRate per iteration (the counter mode's visit
// cost when the rate is not positive), counter mode three visit costs per iteration.
double Seconds(const Tick& t, const Settings& s) {
    const double iterations = t.loop_count < 0 ? 0.0 : t.loop_count + 1.0;
    if (t.high_res == 0 && t.timer_rate > 0) return iterations / t.timer_rate;
    return iterations * 3.0 * s.visit_ns * 1e-9;
}

struct LengthCase {
    const char* name;
    Settings settings;
    int rate_hz;
    std::vector<Tick> ticks;
};

Settings VisitNs(double ns) {
    Settings s;
    s.visit_ns = ns;
    return s;
}

TEST(Timing, ARenderLastsTheSumOfItsTicksToTheSample) {
    const Tick tick = Held(45.4220, 1, 1, 8000, 40000);  // tempo 120, length 400
    const auto with = [](Tick t, std::int32_t loop, std::int32_t rate, std::uint32_t high_res) {
        t.loop_count = loop;
        t.timer_rate = rate;
        t.high_res = high_res;
        return t;
    };
    const std::vector<LengthCase> cases = {
        {"three ticks at 40000", {}, 48000, {tick, tick, tick}},
        {"three ticks at 40000, 44.1 kHz", {}, 44100, {tick, tick, tick}},
        {"loop counts 0 and negative",
         {},
         48000,
         {tick, with(tick, 0, 40000, 0), with(tick, -1, 40000, 0), with(tick, 4799, 40000, 0),
          with(tick, 123, 40000, 0)}},
        {"an odd timer rate", {}, 44100, {with(tick, 1000, 33333, 0), with(tick, 2000, 33333, 0)}},
        {"slow iterations, each level held for several samples",
         {},
         48000,
         {with(tick, 99, 100, 0), with(tick, 48, 100, 0)}},
        {"fast iterations", {}, 48000, {with(tick, 99999, 1000000, 0)}},
        {"counter mode at the default visit cost",
         {},
         48000,
         {with(tick, 8000, 3579545, 1), with(tick, 7, 3579545, 1)}},
        {"counter mode at 1 us a visit", VisitNs(1000), 48000, {with(tick, 8000, 3579545, 1)}},
        {"timer rate 0 runs at the visit cost", {}, 48000, {with(tick, 999, 0, 0)}},
        {"modes and rates changing mid-song",
         VisitNs(1000),
         48000,
         {tick, with(tick, 8000, 3579545, 1), with(tick, 3000, 30000, 0), tick, with(tick, 1, 3579545, 1),
          tick}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        double seconds = 0;
        for (const Tick& t : c.ticks)
            seconds += Seconds(t, c.settings);
        const std::vector<float> out = support::Render(c.settings, c.rate_hz, c.ticks);
        EXPECT_EQ(static_cast<std::int64_t>(out.size()),
                  static_cast<std::int64_t>(std::floor(seconds * c.rate_hz + 0.5)));
    }
}

TEST(Timing, TheCounterRunsAtItsRateThroughBothModes) {
    Settings settings;
    settings.counter_hz = 3600000;
    EmulatedPc pc(settings);
    speakerio::VoiceState voices[3]{};
    EXPECT_EQ(pc.counter(), 0);                               // power-on
    support::Play(pc, voices, Held(50, 1, 1, 39999, 40000));  // 1 s counting
    EXPECT_DOUBLE_EQ(pc.now_s(), 1.0);
    EXPECT_EQ(pc.counter(), 3600000);
    support::Play(pc, voices, Held(50, 1, 1, 19999, 3600000, 1));  // 60000 visits of 1/120000 s
    EXPECT_NEAR(pc.now_s(), 1.5, 1e-12);
    EXPECT_EQ(pc.counter(), 5400000);
    pc.Wait(0.25);
    EXPECT_EQ(pc.counter(), 6300000);
}

TEST(Timing, VoicesFromAnotherPcPlayAtOnce) {
    // The speaker library keeps the voices' state from call to call, whichever PC plays them:
    // a second render on a fresh PC (its counter back at 0) sounds from its first call instead
    // of waiting for its counter to reach the first PC's readings.
    speakerio::VoiceState voices[3]{};
    const Tick note = Held(1343.1, 1, 1, 8000, 3579545, 1);  // counter mode, 0.2 s
    {
        EmulatedPc first;
        for (int i = 0; i < 10; ++i)
            support::Play(first, voices, note);
    }
    EmulatedPc second;
    Recording rec;
    second.Attach(std::make_unique<MemorySink>(48000, &rec));
    support::Play(second, voices, note);
    second.Finish();
    ASSERT_EQ(rec.samples.size(), 9601u);
    EXPECT_GT(support::Peak({rec.samples.data(), 4800}), 0.3);  // within its first 0.1 s
}

TEST(Timing, HostWritesTakeNoTime) {
    EmulatedPc pc;
    speakerio::VoiceState voices[3]{};
    support::Play(pc, voices, Held(50, 1, 1, 399, 40000));
    const double before = pc.now_s();
    for (int i = 0; i < 1000; ++i)
        pc.Out8(0x61, i % 2 ? 0x03 : 0xFC);
    EXPECT_EQ(pc.now_s(), before);
}

TEST(Timing, SoundStreamsThroughInBoundedPieces) {
    // 60 s of song: the sink has all but the low-pass's lead (about 1 ms) by the end of each
    // call, in pieces of a few thousand samples, so a live device hears a tick as it is played
    // and nothing holds the whole song.
    EmulatedPc pc;
    Recording rec;
    pc.Attach(std::make_unique<MemorySink>(48000, &rec));
    speakerio::VoiceState voices[3]{};
    for (int i = 0; i < 300; ++i) {
        support::Play(pc, voices, Held(40.0 + i % 7, 1, 1, 8000, 40000));
        ASSERT_GE(static_cast<double>(rec.samples.size()), pc.now_s() * 48000 - 1000) << i;
    }
    pc.Finish();
    EXPECT_TRUE(rec.finished);
    EXPECT_LE(rec.largest_write, 8192u);
}

TEST(Timing, SameSongSameSamples) {
    const std::vector<Tick> song = {
        {{45.422, 60.675, 40000}, {1, 2, 1}, {1, 3, 1}, 8000, 40000},
        {{45.422, 51.02, 38.2}, {1, 2, 1}, {1, 3, 1}, 8000, 40000},
        {{1343.1, 1011.2, 3579545}, {1, 1, 1}, {1, 1, 1}, 8000, 3579545, 1},
        {{1343.1, 900.5, 800.1}, {1, 1, 1}, {1, 1, 1}, 8000, 3579545, 1},
    };
    Settings settings;
    settings.cone_lowpass = true;
    for (const Settings& s : {Settings{}, settings}) {
        const std::vector<float> a = support::Render(s, 48000, song);
        const std::vector<float> b = support::Render(s, 48000, song);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b);
        EXPECT_GT(support::Peak(a), 0.05);
    }
}

TEST(Timing, BadSettingsFallBackAndSaySo) {
    struct Case {
        Settings settings;
        const char* says;
    };
    Settings zero_counter, slow_visit, nan_visit;
    zero_counter.counter_hz = 0;
    slow_visit.visit_ns = 2e9;
    nan_visit.visit_ns = std::nan("");
    for (const Case& c : {Case{zero_counter, "counter frequency 0"},
                          Case{slow_visit, "visit cost 2000000000"}, Case{nan_visit, "visit cost nan"}}) {
        EmulatedPc pc;
        const Status status = pc.Configure(c.settings);
        EXPECT_EQ(status.code, Status::Code::kBadSetting);
        EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
        EXPECT_EQ(pc.settings().counter_hz, Settings{}.counter_hz);
        EXPECT_EQ(pc.settings().visit_ns, Settings{}.visit_ns);
    }
}

}  // namespace
}  // namespace emulator
