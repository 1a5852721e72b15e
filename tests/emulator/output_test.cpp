// What the host sees of a render: the fade-out for a render cut by a limit, flushing, and
// attaching one sink after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "support.h"

namespace emulator {
namespace {

constexpr int kRate = 48000;

// A steady 441 Hz tone from counter 2.
void StartTone(EmulatedPc& pc) {
    pc.Out8(0x43, 0xB6);
    pc.Out8(0x42, 0x90);
    pc.Out8(0x42, 0x0A);
    pc.Out8(0x61, 0x03);
}

// Peak level in the 10 ms around t seconds.
double LevelAt(const std::vector<float>& x, double t) {
    const auto mid = static_cast<std::ptrdiff_t>(t * kRate);
    return support::Peak({x.data() + mid - 240, 480});
}

TEST(Output, FadeOutFollowsARaisedCosineToSilence) {
    EmulatedPc pc;
    support::Recording rec;
    pc.Attach(std::make_unique<support::MemorySink>(kRate, &rec));
    StartTone(pc);
    pc.Wait(1.0);
    pc.BeginFadeOut(2.0);
    int waits = 0;
    while (!pc.fade_complete()) {
        pc.Wait(0.25);
        ++waits;
    }
    EXPECT_EQ(waits, 8);  // complete exactly at 1 s + 2 s
    pc.Wait(0.5);
    pc.Finish();
    const double full = LevelAt(rec.samples, 0.9);
    ASSERT_GT(full, 0.3);
    EXPECT_NEAR(LevelAt(rec.samples, 1.5) / full, 0.5 * (1 + std::cos(M_PI * 0.25)), 0.02);
    EXPECT_NEAR(LevelAt(rec.samples, 2.0) / full, 0.5, 0.02);
    EXPECT_NEAR(LevelAt(rec.samples, 2.5) / full, 0.5 * (1 + std::cos(M_PI * 0.75)), 0.02);
    EXPECT_EQ(support::Peak({rec.samples.data() + 3 * kRate, rec.samples.size() - 3 * kRate}), 0.0);
}

TEST(Output, FlushDeliversEverythingAndTheRenderGoesOn) {
    EmulatedPc pc;
    support::Recording rec;
    pc.Attach(std::make_unique<support::MemorySink>(kRate, &rec));
    StartTone(pc);
    pc.Wait(0.5);
    pc.Flush();
    EXPECT_EQ(rec.samples.size(), 24000u);
    EXPECT_FALSE(rec.finished);
    pc.Wait(0.5);
    EXPECT_TRUE(pc.Finish().ok());
    EXPECT_EQ(rec.samples.size(), 48000u);
    EXPECT_TRUE(rec.finished);
}

TEST(Output, EachRenderCountsFromItsAttach) {
    EmulatedPc pc;
    support::Recording first, second;
    pc.Attach(std::make_unique<support::MemorySink>(kRate, &first));
    pc.Wait(0.3);
    // Attaching the next sink finishes the first one.
    EXPECT_TRUE(pc.Attach(std::make_unique<support::MemorySink>(44100, &second)).ok());
    EXPECT_TRUE(first.finished);
    EXPECT_EQ(first.samples.size(), 14400u);
    pc.Wait(0.2);
    pc.Finish();
    EXPECT_EQ(second.samples.size(), 8820u);
    EXPECT_DOUBLE_EQ(pc.now_s(), 0.5);
}

// A sink that fails from its second write on, as a file on a full disk does.
class FailingSink final : public Sink {
public:
    explicit FailingSink(bool* finished) : finished_(finished) {}
    int rate_hz() const override { return kRate; }
    Status Write(std::span<const float>) override {
        if (++writes_ < 2) return Status::Ok();
        return Status::Error(Status::Code::kOutputFile, "disk full");
    }
    Status Finish() override {
        *finished_ = true;
        return Status::Ok();
    }

private:
    int writes_ = 0;
    bool* finished_;
};

TEST(Output, ASinkFailureIsKeptForTheHost) {
    EmulatedPc pc;
    bool finished = false;
    pc.Attach(std::make_unique<FailingSink>(&finished));
    EXPECT_TRUE(pc.status().ok());
    speakerio::VoiceState voices[3]{};
    support::Play(pc, voices, support::Held(45.422, 1, 1, 39999, 40000));
    EXPECT_EQ(pc.status().code, Status::Code::kOutputFile);
    support::Play(pc, voices, support::Held(45.422, 1, 1, 39999, 40000));
    const Status done = pc.Finish();
    EXPECT_EQ(done.code, Status::Code::kOutputFile);
    EXPECT_EQ(done.message, "disk full");
    EXPECT_TRUE(finished);
    EXPECT_TRUE(pc.status().ok());  // the next render starts clean
}

// The fundamental of a counter-2 tone, in dB, with the cone low-pass on or off.
double ToneDb(std::uint16_t divisor, bool cone) {
    Settings settings;
    settings.cone_lowpass = cone;
    EmulatedPc pc(settings);
    support::Recording rec;
    pc.Attach(std::make_unique<support::MemorySink>(kRate, &rec));
    pc.Out8(0x43, 0xB6);
    pc.Out8(0x42, static_cast<std::uint8_t>(divisor));
    pc.Out8(0x42, static_cast<std::uint8_t>(divisor >> 8));
    pc.Out8(0x61, 0x03);
    pc.Wait(1.6);
    pc.Finish();
    const support::Spectrum s = support::Analyse({rec.samples.data() + 9600, 1 << 16}, kRate);
    return s.Db(s.Bin(1193182.0 / divisor));
}

TEST(Output, TheConeLowPassIsASecondOrderButterworthAt6kHz) {
    // |H(f)| = 1 / sqrt(1 + (f / 6000)^4) for the analog prototype; the bilinear transform at
    // 120 kS/s moves it by a few tenths of a dB at 12 kHz.
    for (const std::uint16_t divisor : {2704, 200, 100}) {
        const double hz = 1193182.0 / divisor;
        SCOPED_TRACE(hz);
        const double expect_db = -10.0 * std::log10(1.0 + std::pow(hz / 6000.0, 4));
        EXPECT_NEAR(ToneDb(divisor, true) - ToneDb(divisor, false), expect_db, 0.6);
    }
}

// A call far longer than the render (a tick of 2^31 iterations at 100 a second, 68 years) is
// rendered only up to the render's end, exactly as far as it is heard, and the clock passes over
// the rest: the render takes the work of its half second, not of 68 years (without that, this
// test does not finish).
TEST(Output, NothingPastTheEndIsRendered) {
    const auto render = [](std::int32_t loopCount, double end_s, double wait_s) {
        EmulatedPc pc;
        support::Recording rec;
        pc.Attach(std::make_unique<support::MemorySink>(kRate, &rec));
        if (end_s > 0) pc.EndAt(end_s);
        speakerio::VoiceState voices[3]{};
        support::Play(pc, voices, support::Held(7.0, 1, 1, loopCount, 100));
        pc.Wait(wait_s);
        const double clock_s = pc.render_s();
        EXPECT_TRUE(pc.Finish().ok());
        return std::make_pair(rec.samples, clock_s);
    };
    const auto [whole, whole_s] = render(99, 0, 0);  // a second, heard to its end
    const auto [cut, cut_s] = render(2147483646, 0.5, 0);
    EXPECT_DOUBLE_EQ(cut_s, 2147483647.0 / 100);
    ASSERT_EQ(cut.size(), 24000u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    // A wait past the end likewise.
    const auto [longer, longer_s] = render(49, 0, 0.5);
    const auto [waited, waited_s] = render(49, 0.75, 1e9);
    EXPECT_DOUBLE_EQ(waited_s, 0.5 + 1e9);
    ASSERT_EQ(waited.size(), 36000u);
    EXPECT_TRUE(std::equal(waited.begin(), waited.end(), longer.begin()));
}

// Counts what it is given and keeps nothing: a render of hours costs no memory.
class CountingSink final : public Sink {
public:
    explicit CountingSink(std::int64_t* samples) : samples_(samples) {}
    int rate_hz() const override { return kRate; }
    Status Write(std::span<const float> samples) override {
        *samples_ += static_cast<std::int64_t>(samples.size());
        return Status::Ok();
    }
    Status Finish() override { return Status::Ok(); }

private:
    std::int64_t* samples_;
};

// A stop asked for during the longest tick the player plays (T 1 at the length slider's 6000:
// 14.4 million iterations, at 100 a second 40 hours) ends the sound within a few thousand visits
// of it, and the rest of the call passes without a sound: a stop is heard at once, not when the
// tick ends (on the audio device, which takes the sound at its pace, 40 hours later).
TEST(Output, AStopRequestEndsTheSoundWithinTheCall) {
    EmulatedPc pc;
    std::int64_t samples = 0;
    pc.Attach(std::make_unique<CountingSink>(&samples));
    int asked = 0;
    pc.SetStopRequest([&] { return ++asked > 3; });
    speakerio::VoiceState voices[3]{};
    support::Play(pc, voices, support::Held(7.0, 1, 1, 14400000, 100));
    EXPECT_DOUBLE_EQ(pc.render_s(), 14400001.0 / 100);
    EXPECT_TRUE(pc.Finish().ok());
    // Asked at every block of 4096 visits of 1/300 s: the fourth ask ends the sound where the
    // fourth block begins (and the output stage's look-ahead past it).
    const std::int64_t block = 4096 * kRate / 300;
    EXPECT_GE(samples, 3 * block);
    EXPECT_LT(samples, 3 * block + kRate / 100);
}

// A call run in pieces, the way a host that must not do a whole tick at once runs it, sounds
// exactly as the call run at once: in both modes, with a fade, with the render's end falling
// inside a call, and with each piece's last visits handed on to the sink at once.
TEST(Output, ACallInPiecesSoundsAsACallAtOnce) {
    const auto render = [](std::uint32_t piece, std::uint32_t highRes, double end_s, bool deliver) {
        EmulatedPc pc;
        support::Recording rec;
        pc.Attach(std::make_unique<support::MemorySink>(kRate, &rec));
        if (end_s > 0) pc.EndAt(end_s);
        pc.FadeOut(0.05, 0.1);
        speakerio::VoiceState voices[3]{};
        const support::Tick ticks[] = {
            {{45.4, 76.3, 90.9}, {1, 2, 1}, {1, 1, 3}, 7999, highRes ? 3579545 : 40000, highRes},
            {{40.0, 40000, 30.3}, {1, 1, 1}, {2, 1, 1}, 4000, highRes ? 3579545 : 40000, highRes},
        };
        for (const support::Tick& t : ticks) {
            const speakerio::ToneCall call{t.period, t.on,         t.off,     t.loop_count,
                                           1000,     t.timer_rate, t.high_res};
            pc.BeginToneRoutine(voices, call);
            while (!pc.ContinueToneRoutine(piece, deliver)) {
            }
        }
        pc.Out8(0x61, 0xFC);
        EXPECT_TRUE(pc.Finish().ok());
        return rec.samples;
    };
    for (const std::uint32_t highRes : {0u, 1u}) {
        for (const double end_s : {0.0, 0.21}) {
            const std::vector<float> whole = render(UINT32_MAX, highRes, end_s, false);
            for (const std::uint32_t piece : {1u, 1000u, 1365u}) {
                for (const bool deliver : {false, true}) {
                    EXPECT_EQ(render(piece, highRes, end_s, deliver), whole)
                        << "pieces of " << piece << ", counter mode " << highRes << ", end " << end_s
                        << ", delivered " << deliver;
                }
            }
        }
    }
}

TEST(Output, WithoutASinkTimeStillPasses) {
    EmulatedPc pc;
    speakerio::VoiceState voices[3]{};
    support::Play(pc, voices, support::Held(45.422, 1, 1, 39999, 40000));
    EXPECT_DOUBLE_EQ(pc.now_s(), 1.0);
    EXPECT_TRUE(pc.Finish().ok());
    EXPECT_EQ(pc.samples_written(), 0);
}

}  // namespace
}  // namespace emulator
