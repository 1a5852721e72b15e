// The song-length service: a song's END, its loop (where it begins, how long one time round
// lasts), songs that take ages to repeat or play ticks of no length, and where a playback ends
// under each limit.
#include <string>
#include <vector>

#include "player/song_length.h"
#include "support/song_fixture.h"

namespace zirpa::testing {
namespace {

class SongLengthTest : public SongTest {
protected:
    // Counting mode at 40000 iterations per second: a tick at tempo 120 lasts 8001 / 40000 s.
    SongSettings settings{kRate, 400, [](std::int32_t loopCount, std::int32_t timerRate) {
                              return loopCount < 0 ? 0.0 : (loopCount + 1.0) / timerRate;
                          }};
    static constexpr double kTick = 8001.0 / 40000.0;

    void Load(const std::vector<std::string>& lines) {
        const ReadReport r = Read(lines);
        ASSERT_TRUE(r.completed) << r.reason;
        ASSERT_EQ(Compile().result, 0);
    }
};

TEST_F(SongLengthTest, FindsTheEndOrTheLoop) {
    struct Case {
        const char* name;
        std::vector<std::string> song;
        SongShape::End end;
        std::int64_t endCall, loopStart, loopCalls;
    } cases[] = {
        {"an END after three ticks", {"##", "C  4 16", "D  4 8", "END"}, SongShape::End::kEnd, 3, 0, 0},
        {"two ticks, then RE back to the second",
         {"##", "C  4 16", "D  4 16", "E  4 16", "RE 0 1"},
         SongShape::End::kLoop,
         0,
         1,
         2},
        {"LP in one channel, the others parked",
         {"##", "C  4 16", "LP 0", "##", "D  4 8", "OFF"},
         SongShape::End::kLoop,
         0,
         2,
         1},
        // Channels going round 3, 5 and 7 ticks repeat together after 105.
        {"three loops of different lengths",
         {"##", "C  4 16", "C  4 16", "C  4 16", "LP 0", "##", "D  4 16", "D  4 16", "D  4 16", "D  4 16",
          "D  4 16", "LP 0", "##", "E  4 4", "R  0 8", "R  0 16", "LP 0"},
         SongShape::End::kLoop,
         0,
         0,
         105},
    };
    for (const Case& c : cases) {
        Load(c.song);
        const SongShape shape = FollowSong(*code, settings, 3600);
        ASSERT_EQ(shape.end, c.end) << c.name;
        if (c.end == SongShape::End::kEnd) {
            EXPECT_EQ(shape.endCall, c.endCall) << c.name;
            EXPECT_NEAR(shape.end_s, c.endCall * kTick, 1e-9) << c.name;
            continue;
        }
        ASSERT_TRUE(shape.loop) << c.name;
        EXPECT_EQ(shape.loop->startCall, c.loopStart) << c.name;
        EXPECT_EQ(shape.loop->calls, c.loopCalls) << c.name;
        EXPECT_NEAR(shape.loop->start_s, c.loopStart * kTick, 1e-9) << c.name;
        EXPECT_NEAR(shape.loop->seconds, c.loopCalls * kTick, 1e-9) << c.name;
    }
}

// A loop is found by the end of its first time round from a quarter beyond its start: with the
// song followed no further than that (and two ticks), for intros and loops of many lengths.
TEST_F(SongLengthTest, ALoopIsFoundWithinItsFirstTimeRound) {
    for (int intro : {0, 1, 5, 40, 301}) {
        for (int round : {1, 2, 7, 64, 100, 1000}) {
            SCOPED_TRACE("an intro of " + std::to_string(intro) + " ticks, a loop of " +
                         std::to_string(round));
            std::vector<std::string> song = {"##"};
            song.insert(song.end(), static_cast<std::size_t>(intro), "C  4 16");
            song.insert(song.end(), static_cast<std::size_t>(round), "D  4 16");
            song.push_back("LP " + std::to_string(intro));
            song.insert(song.end(), {"##", "OFF", "##", "OFF"});
            Load(song);
            const double horizon = (intro + intro / 4 + round + 2) * kTick;
            const SongShape shape = FollowSong(*code, settings, horizon);
            ASSERT_EQ(shape.end, SongShape::End::kLoop);
            EXPECT_EQ(shape.loop->startCall, intro);
            EXPECT_EQ(shape.loop->calls, round);
        }
    }
}

// Channels that go round 40009, 40013 and 40031 ticks repeat together only after some 6 x 10^13
// ticks: the song is followed as far as asked, no further, and nothing is kept of what it played.
TEST_F(SongLengthTest, ASongThatTakesAgesToRepeatIsFollowedOnlyAsFarAsAsked) {
    std::vector<std::string> song;
    for (int length : {40009, 40013, 40031}) {
        song.push_back("##");
        song.insert(song.end(), static_cast<std::size_t>(length), "C  4 16");
        song.push_back("LP 0");
    }
    Load(song);
    const SongShape shape = FollowSong(*code, settings, 60);
    EXPECT_EQ(shape.end, SongShape::End::kUnknown);
    EXPECT_EQ(shape.endCall, 300);  // the first call that starts at or after 60 s
    EXPECT_FALSE(shape.loop);
}

TEST_F(SongLengthTest, TicksOfNoLengthEndTheSong) {
    // A negative tempo makes every tick last 0 s. Looping: the loop takes no time.
    Load({"##", "C  4 16", "T  -5", "D  4 16", "RE 0 0"});
    PlaybackLimits limits;
    limits.loops = 2;
    limits.fade_s = 2;
    PlaybackPlan plan = PlanPlayback(*code, settings, limits);
    EXPECT_EQ(plan.end, PlaybackPlan::End::kTimeless);
    EXPECT_NEAR(plan.end_s, kTick, 1e-9);  // the first tick is all that is heard
    limits = {};
    limits.duration_s = 30;
    plan = PlanPlayback(*code, settings, limits);
    EXPECT_EQ(plan.end, PlaybackPlan::End::kTimeless);

    // Without a loop to be found in time: a run of more than kMaxTimelessCalls such ticks.
    std::vector<std::string> song = {"##", "C  4 16", "T  -5"};
    for (int length : {40009, 40013, 40031}) {
        song.insert(song.end(), static_cast<std::size_t>(length), "C  4 16");
        song.push_back("LP 2");
        song.push_back("##");
    }
    song.pop_back();
    Load(song);
    const SongShape shape = FollowSong(*code, settings, 60);
    EXPECT_EQ(shape.end, SongShape::End::kTimeless);
    EXPECT_EQ(shape.endCall, 1);
}

TEST_F(SongLengthTest, PlansEachLimit) {
    // Two ticks of intro, then a loop of three: 0.2 s ticks.
    Load({"##", "C  4 16", "D  4 16", "E  4 16", "F  4 16", "G  4 16", "LP 2"});
    struct Case {
        const char* name;
        PlaybackLimits limits;
        PlaybackPlan::End end;
        std::int64_t calls;
        double end_s, fade_s;
    } cases[] = {
        {"once round, with a fade of 1 s",
         {1, {}, 1.0, {}, 3600},
         PlaybackPlan::End::kLoops,
         10,
         5 * kTick + 1,
         1},
        {"twice round, no fade", {2, {}, 0.0, {}, 3600}, PlaybackPlan::End::kLoops, 8, 8 * kTick, 0},
        {"a duration cuts inside a tick and fades within it",
         {{}, 1.0, 0.5, {}, 3600},
         PlaybackPlan::End::kDuration,
         5,
         1.0,
         0.5},
        {"a fade longer than the duration fades all of it",
         {{}, 1.0, 10.0, {}, 3600},
         PlaybackPlan::End::kDuration,
         5,
         1.0,
         1.0},
        {"the sooner limit wins", {5, 0.5, 0.0, {}, 3600}, PlaybackPlan::End::kDuration, 3, 0.5, 0},
        {"a tick limit, without a fade",
         {1, {}, 2.0, 4, 3600},
         PlaybackPlan::End::kMaxCalls,
         4,
         4 * kTick,
         0},
        {"the cap", {1000, {}, 2.0, {}, 10.0}, PlaybackPlan::End::kCap, 50, 10.0, 2.0},
    };
    for (const Case& c : cases) {
        const PlaybackPlan plan = PlanPlayback(*code, settings, c.limits);
        EXPECT_EQ(plan.end, c.end) << c.name;
        EXPECT_EQ(plan.calls, c.calls) << c.name;
        EXPECT_NEAR(plan.end_s, c.end_s, 1e-9) << c.name;
        EXPECT_NEAR(plan.fade_s, c.fade_s, 1e-9) << c.name;
        EXPECT_NEAR(plan.fadeStart_s, plan.end_s - plan.fade_s, 1e-9) << c.name;
    }
}

TEST_F(SongLengthTest, ASongThatEndsIsNotCut) {
    Load({"##", "C  4 16", "D  4 16", "END"});
    PlaybackLimits limits;
    limits.loops = 1;
    limits.fade_s = 2;
    const PlaybackPlan plan = PlanPlayback(*code, settings, limits);
    EXPECT_EQ(plan.end, PlaybackPlan::End::kEnd);
    EXPECT_EQ(plan.calls, 2);
    EXPECT_NEAR(plan.end_s, 2 * kTick, 1e-9);
    EXPECT_EQ(plan.fade_s, 0);
}

TEST_F(SongLengthTest, FollowingLeavesTheTableAsItWas) {
    Load({"##", "C  4 16", "D  4 16", "OFF", "##", "R  0 16", "R  0 16", "R  0 16", "END"});
    const double before = Code(0, 2).period;
    FollowSong(*code, settings, 3600);
    EXPECT_EQ(Code(0, 2).period, before);  // playback would make it a rest
}

TEST_F(SongLengthTest, StopsWhenAsked) {
    Load({"##", "C  4 16", "LP 0"});
    PlaybackLimits limits;
    limits.loops = 1;
    EXPECT_EQ(PlanPlayback(*code, settings, limits, [](double) { return true; }).end,
              PlaybackPlan::End::kStopped);
}

// The bundled songs: two end at their END, one loops for ever (and is cut by a render's limit).
TEST_F(SongLengthTest, TheBundledSongsEndOrLoopAsWritten) {
    struct Case {
        const char* song;
        SongShape::End end;
    } cases[] = {
        {"frere_jacques.mml", SongShape::End::kEnd},
        {"twinkle.mml", SongShape::End::kEnd},
        {"ode_to_joy.mml", SongShape::End::kLoop},
    };
    for (const Case& c : cases) {
        auto file = OpenDiskTextFile(std::string(EXAMPLES) + "/" + c.song);
        ASSERT_TRUE(file) << c.song;
        src = std::make_unique<SourceTable>();
        const ReadReport r = ReadSong(*file, *src);
        ASSERT_TRUE(r.completed) << c.song << ": " << r.reason;
        ASSERT_EQ(Compile().result, 0) << c.song;
        const SongShape shape = FollowSong(*code, settings, 3600);
        EXPECT_EQ(shape.end, c.end) << c.song;
        EXPECT_GT(c.end == SongShape::End::kEnd ? shape.end_s : shape.loop->seconds, 10.0) << c.song;
    }
}

}  // namespace
}  // namespace zirpa::testing
