// A song edited while it plays: where each new version takes over (the first changed line, the
// tick, the walk's state), for edits behind and ahead of the place that plays, edits that do not
// play, and places the new version does not have; and the engine going on in the new version, the
// versions counted one after another.
#include "playback/reload.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/text_file.h"
#include "recording_speaker.h"

namespace zirpa::playback {
namespace {

using testing::RecordingSpeaker;

std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// Channel 1: C on ticks 1-4 (line 2), D on 5-8 (line 3), E on 9-12 (line 4), then again from the
// start (line 5).
std::vector<std::string> Song(const char* line2 = "C  4 4", const char* line3 = "D  4 4",
                              const char* line4 = "E  4 4") {
    return {"##", line2, line3, line4, "RE 0 0", "##", "OFF", "##", "OFF"};
}

constexpr double kRate = 40000;

std::unique_ptr<LoadedSong> Load(const std::vector<std::string>& lines) {
    auto file = MemoryTextFile(Text(lines));
    return std::make_unique<LoadedSong>(LoadSong(*file, "song.mml", kRate));
}

SongSettings Followed(const RecordingSpeaker& speaker) {
    return {kRate, 400, [&speaker](std::int32_t loopCount, std::int32_t timerRate) {
                return speaker.CallSeconds(loopCount, timerRate, false);
            }};
}

using Kind = ReloadDecision::Kind;
using From = Takeover::From;

struct Case {
    const char* name;
    std::vector<std::string> next;
    Kind kind;
    int changedLine;
    From from = From::kSameTick;
    int line = 0;
    std::int64_t tick = 0;  // from 0
};

TEST(Reload, EachVersionTakesOverWhereTheEditIsHeardAtOnce) {
    // Six ticks have played: the walk stands on tick 6 of the first version, in D's line.
    std::vector<std::string> longer = Song();
    longer.push_back("T  120");
    const Case cases[] = {
        {"the same lines", Song(), Kind::kUnchanged, 10},
        {"the note that played first, changed", Song("G  4 4"), Kind::kTakesOver, 2, From::kLine, 2, 0},
        {"the note that plays now, changed", Song("C  4 4", "A  4 4"), Kind::kTakesOver, 3, From::kLine, 3,
         4},
        {"a note still to come, changed", Song("C  4 4", "D  4 4", "B  4 4"), Kind::kTakesOver, 4,
         From::kSameTick, 0, 6},
        {"a line added after the end", longer, Kind::kTakesOver, 10, From::kSameTick, 0, 6},
        {"a bad command", Song("C  4 4", "X  4 4"), Kind::kDoesNotPlay, 3},
        {"a line that does not read", Song("C  4 4", "D  x 4"), Kind::kDoesNotPlay, 3},
        // An END where the edit lies: the line makes no sound, and the same tick is past the end.
        {"neither place in the new version", Song("END"), Kind::kTakesOver, 2, From::kStart, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSpeaker speaker;
        const auto first = Load(Song());
        ASSERT_TRUE(first->playable());
        Engine engine(*first->code, speaker, {kRate, 400, false});
        ASSERT_EQ(engine.Advance(6), 6);
        SongReload reload(*first, Followed(speaker));
        const ReloadDecision d = reload.Offer(Text(c.next), "song.mml", engine);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.changedLine, c.changedLine);
        if (c.kind != Kind::kTakesOver) {
            EXPECT_EQ(&reload.playing(), first.get()) << "the version that plays goes on";
            continue;
        }
        EXPECT_EQ(d.takeover.from, c.from);
        EXPECT_EQ(d.takeover.line, c.line);
        EXPECT_EQ(d.takeover.tick, c.tick);
        EXPECT_EQ(reload.origin(), 6 - c.tick);
        // The engine plays the new version from there: its next call is the new version's (none
        // when that version ends there).
        const std::size_t before = speaker.toneCalls.size();
        engine.Advance(1);
        RecordingSpeaker alone;
        auto fresh = Load(c.next);
        Engine fromStart(*fresh->code, alone, {kRate, 400, false});
        fromStart.Advance(c.tick + 1);
        if (alone.toneCalls.size() == static_cast<std::size_t>(c.tick + 1)) {
            ASSERT_EQ(speaker.toneCalls.size(), before + 1);
            EXPECT_EQ(speaker.toneCalls.back(), alone.toneCalls.back())
                << "the new version's tick " << c.tick + 1;
        } else {
            EXPECT_EQ(speaker.toneCalls.size(), before);
            EXPECT_TRUE(engine.ended());
        }
        EXPECT_EQ(reload.playing().lines, fresh->lines);
    }
}

TEST(Reload, VersionsAreCountedFromWhereEachTookOver) {
    RecordingSpeaker speaker;
    const auto first = Load(Song());
    Engine engine(*first->code, speaker, {kRate, 400, false});
    engine.Advance(6);
    SongReload reload(*first, Followed(speaker));
    // D changed while it plays: from its line, tick 5 of the second version.
    ReloadDecision d = reload.Offer(Load(Song("C  4 4", "A  4 4")), engine);
    ASSERT_EQ(d.kind, Kind::kTakesOver);
    EXPECT_EQ(d.takeover.tick, 4);
    engine.Advance(1);  // its tick 5
    // E changed: it comes after the place, which is the second version's tick 6 now.
    d = reload.Offer(Load(Song("C  4 4", "A  4 4", "B  4 4")), engine);
    ASSERT_EQ(d.kind, Kind::kTakesOver);
    EXPECT_EQ(d.takeover.from, From::kSameTick);
    EXPECT_EQ(d.takeover.tick, 5);
    EXPECT_EQ(reload.origin(), 7 - 5);
    // A version that does not play is kept for its messages only.
    d = reload.Offer(Load(Song("C  4 4", "Bb 4 4")), engine);
    EXPECT_EQ(d.kind, Kind::kDoesNotPlay);
    EXPECT_EQ(reload.offered().lines[2], "Bb 4 4");
    EXPECT_EQ(reload.playing().lines[3], "B  4 4");
}

// A host that pulls the sound by samples (an audio worklet) offers a version between two pulls,
// while a tick is still being made: that tick plays to its end in the version it began in, and
// the new version goes on from the tick after it, none played twice or left out.
TEST(Reload, AVersionOfferedWhileATickIsMadeGoesOnFromTheTickAfterIt) {
    struct MidTick {
        const char* name;
        std::vector<std::string> next;
        From from;
        std::int64_t tick;  // of the new version, from 0: the one after the tick being made
    };
    const MidTick cases[] = {
        {"a note still to come, changed", Song("C  4 4", "D  4 4", "B  4 4"), From::kSameTick, 6},
        {"the note that plays now, changed", Song("C  4 4", "A  4 4"), From::kLine, 4},
    };
    for (const MidTick& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSpeaker speaker;
        const auto first = Load(Song());
        Engine engine(*first->code, speaker, {kRate, 400, false});
        ASSERT_EQ(engine.Advance(5), 5);
        // Tick 6 (from 0: 5) begun and not yet made to its end.
        engine.SetPauses(0.001, [] { return true; });
        ASSERT_EQ(engine.Advance(1), 0);
        ASSERT_EQ(speaker.toneCalls.size(), 6u);
        engine.SetPauses(0, {});
        SongReload reload(*first, Followed(speaker));
        const ReloadDecision d = reload.Offer(Text(c.next), "song.mml", engine);
        ASSERT_EQ(d.kind, Kind::kTakesOver);
        EXPECT_EQ(d.takeover.from, c.from);
        EXPECT_EQ(d.takeover.tick, c.tick);
        // The tick being made ends, then the new version's tick c.tick is the engine's next call.
        ASSERT_EQ(engine.Advance(2), 2);
        RecordingSpeaker alone;
        auto fresh = Load(c.next);
        Engine fromStart(*fresh->code, alone, {kRate, 400, false});
        fromStart.Advance(c.tick + 1);
        ASSERT_EQ(speaker.toneCalls.size(), 7u);
        EXPECT_EQ(speaker.toneCalls.back(), alone.toneCalls.back())
            << "the new version's tick " << c.tick + 1;
        EXPECT_EQ(engine.state(), fromStart.state()) << "the walk where the new version's own stands";
        EXPECT_EQ(reload.origin(), 6 - c.tick);
    }
}

}  // namespace
}  // namespace zirpa::playback
