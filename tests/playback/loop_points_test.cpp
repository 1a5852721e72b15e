// The loop points a render marks, for loops of a second to some twenty hours: given wherever the
// first time round lies whole before the fade, whatever the length (compared in samples), and
// none, with the true reason, where it does not.
#include "playback/loop_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "playback/song.h"
#include "player/text_file.h"

namespace zirpa::playback {
namespace {

constexpr double kRate = 40000;  // counting mode at the designed 400
constexpr int kSampleRate = 48000;

// `notes` whole notes at tempo `tempo` in channel 1, then RE 0 0 (or END): one loop of them all.
std::string Notes(int notes, int tempo, const char* end = "RE 0 0") {
    std::string text = "##\r\nT  " + std::to_string(tempo) + "\r\n";
    for (int i = 0; i < notes; ++i)
        text += i % 2 == 0 ? "C  4 1\r\n" : "E  4 1\r\n";
    return text + end + "\r\nOFF\r\n##\r\nOFF\r\n##\r\nOFF\r\n";
}

struct Planned {
    LoadedSong song;
    PlaybackPlan plan;
};

// A render's plan at the length slider's `length`: counting mode, a call of n loops lasting
// (n + 1) / rate, as the emulated PC times it.
Planned Plan(const std::string& text, std::int16_t length, const PlaybackLimits& limits) {
    auto file = MemoryTextFile(text);
    Planned p{LoadSong(*file, "song.mml", kRate), {}};
    EXPECT_TRUE(p.song.playable());
    const SongSettings settings{kRate, length, [](std::int32_t loopCount, std::int32_t timerRate) {
                                    return loopCount < 0 ? 0.0 : (loopCount + 1.0) / timerRate;
                                }};
    p.plan = PlanPlayback(*p.song.code, settings, limits);
    return p;
}

PlaybackLimits Loops(int loops, double cap_s = 86400) {
    PlaybackLimits l;
    l.loops = loops;
    l.fade_s = 2;
    l.cap_s = cap_s;
    return l;
}

TEST(LoopPoints, EveryLoopThatGoesRoundOnceBeforeTheFadeIsMarked) {
    // Ticks of 2.4 s: 16 to 1 h 40 min of loop. Sums of so many tick lengths differ from one
    // another in their last bits; the samples they give do not.
    for (int notes = 1; notes <= 160; notes += 3) {
        SCOPED_TRACE(std::to_string(notes) + " whole notes at tempo 10");
        const Planned p = Plan(Notes(notes, 10), 400, Loops(1));
        ASSERT_TRUE(p.plan.shape.loop);
        const LoopMark mark = MarkLoop(p.plan, kSampleRate);
        ASSERT_TRUE(mark.points) << static_cast<int>(mark.none);
        EXPECT_EQ(mark.points->first, 0u);
        EXPECT_EQ(mark.points->last + 1, std::llround(p.plan.shape.loop->seconds * kSampleRate));
        // The fade begins where the loop ends.
        EXPECT_LE(mark.points->last, std::floor(p.plan.fadeStart_s * kSampleRate));
    }
}

TEST(LoopPoints, NoneAndWhy) {
    constexpr double kNoCap = std::numeric_limits<double>::infinity();
    // Ticks of 9, 12 and 36 s (--length 1500, 2000, 6000): 130 whole notes loop every 5 h 12 min,
    // 6 h 56 min and 20 h 48 min. A loop is found once the song has been followed round it once
    // (and a quarter of the way to it), within the cap.
    const struct {
        const char* name;
        std::string song;
        std::int16_t length;
        int loops;          // 0: cut by duration_s instead
        double duration_s;  // 0: none; else faded all through
        double cap_s;
        std::int64_t fileStart;
        NoLoopPoints none;
    } cases[] = {
        {"a loop of 5 h 12 min", Notes(130, 10), 1500, 1, 0, 86400, 0, NoLoopPoints::kNone},
        {"a loop of 6 h 56 min, four times round cut by the day's cap", Notes(130, 10), 2000, 4, 0, 86400, 0,
         NoLoopPoints::kNone},
        {"a loop of 20 h 48 min within the day's cap", Notes(130, 10), 6000, 1, 0, 86400, 0,
         NoLoopPoints::kNone},
        {"a loop of 25 h 36 min without a cap, past 32 bits of samples", Notes(160, 10), 6000, 1, 0, kNoCap,
         0, NoLoopPoints::kPast32Bits},
        {"a loop as long as the day's cap", Notes(150, 10), 6000, 1, 0, 86400, 0, NoLoopPoints::kNoLoop},
        // 30 s that fade from their start: the loop (4 notes of 3.2 s) is never at full level.
        {"faded all through", Notes(4, 120), 400, 0, 30, 86400, 0, NoLoopPoints::kCut},
        {"twice round, the second faded", Notes(4, 120), 400, 2, 0, 86400, 0, NoLoopPoints::kNone},
        {"a file that begins after the loop does", Notes(4, 120), 400, 1, 0, 86400, 48000,
         NoLoopPoints::kBeforeStart},
        {"a song that ends", Notes(4, 120, "END"), 400, 1, 0, 86400, 0, NoLoopPoints::kNoLoop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackLimits limits = Loops(c.loops, c.cap_s);
        if (c.loops == 0) limits.loops.reset();
        if (c.duration_s > 0) limits.duration_s = limits.fade_s = c.duration_s;
        const Planned p = Plan(c.song, c.length, limits);
        const LoopMark mark = MarkLoop(p.plan, kSampleRate, c.fileStart);
        EXPECT_EQ(mark.none, c.none);
        EXPECT_EQ(mark.points.has_value(), c.none == NoLoopPoints::kNone);
    }
}

}  // namespace
}  // namespace zirpa::playback
