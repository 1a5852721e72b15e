// The sequencer's walk, pass by pass: what each kind of tick does, what the tone routine is
// handed, the rows of the grid, and the bounds on walks that would never end.
#include <cmath>
#include <string>
#include <vector>

#include "player/sequencer.h"
#include "support/song_fixture.h"

namespace zirpa::testing {
namespace {

class SequencerTest : public SongTest {
protected:
    std::array<std::int32_t, 3> positions{};
    std::vector<Pass> passes;  // every pass played, the one that met END included

    // Reads and compiles a song, then plays it until END or maxCalls tone-routine calls.
    void Play(const std::vector<std::string>& lines, std::size_t maxCalls = 64, std::int16_t slider = 400,
              double rate = kRate) {
        const ReadReport r = Read(lines);
        ASSERT_TRUE(r.completed) << r.reason;
        ASSERT_EQ(Compile(rate).result, 0);
        passes.clear();
        Sequencer sequencer(*code, positions, rate);
        for (std::size_t calls = 0; calls < maxCalls;) {
            passes.push_back(sequencer.Next(slider));
            if (passes.back().ended) break;
            ++calls;
        }
    }

    // The passes that called the tone routine.
    std::vector<Pass> Calls() const {
        std::vector<Pass> out;
        for (const Pass& p : passes)
            if (!p.ended) out.push_back(p);
        return out;
    }
    Pass Call(std::size_t i) const { return Calls().at(i); }
    std::vector<double> Periods(int voice) const {
        std::vector<double> out;
        for (const Pass& p : Calls())
            out.push_back(p.voicePeriod[voice]);
        return out;
    }
    // What the grid's row of channel ch shows after the passes: key|len|oct|duty|tick of the
    // last row shown for it (tick 0 with duty 0 before any).
    std::string Row(int ch) {
        GridRow last{ch, 0, 0};
        for (const Pass& p : passes)
            for (int i = 0; i < p.rowCount; ++i)
                if (p.rows[static_cast<std::size_t>(i)].channel == ch)
                    last = p.rows[static_cast<std::size_t>(i)];
        const MmlEvent t = IntermediateTable::contains(ch, last.tick) ? Code(ch, last.tick) : MmlEvent{};
        return KeyText(t.key) + "|" + std::to_string(t.len) + "|" + std::to_string(t.oct) + "|" +
               std::to_string(last.offCount) + "|" + std::to_string(last.tick);
    }

    static double NotePeriod(int semitone, int oct, int off = 1, int on = 1) {
        const double f = 262.0 * std::pow(2.0, (oct - 4) + semitone / 12.0);
        const double onTerm = on >= 2 ? std::floor((on - 1) * f) : 0.0;
        return kRate / ((off == 0 ? 0.0 : std::floor(off * f)) + f + onTerm);
    }
};

const double kC4 = 40000.0 / 524.0;
const double kD4 = 40000.0 / (std::floor(262.0 * std::pow(2.0, 2 / 12.0)) + 262.0 * std::pow(2.0, 2 / 12.0));
const double kE4 = 40000.0 / (std::floor(262.0 * std::pow(2.0, 4 / 12.0)) + 262.0 * std::pow(2.0, 4 / 12.0));
constexpr double kRate = 40000.0;

TEST_F(SequencerTest, HandsTheToneRoutineEachTick) {
    Play({"##", "C  4 4", "END", "##", "R  0 4", "##", "OFF"});
    ASSERT_EQ(Calls().size(), 4u);
    for (const Pass& c : Calls()) {
        EXPECT_DOUBLE_EQ(c.voicePeriod[0], kC4);
        EXPECT_EQ(c.voicePeriod[1], kRate);  // the rest marker
        EXPECT_EQ(c.voicePeriod[2], kRate);  // a parked channel
        EXPECT_EQ(c.onCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
        EXPECT_EQ(c.offCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
        EXPECT_EQ(c.voiceReserved, (std::array<std::uint8_t, 3>{3, 3, 3}));
        EXPECT_EQ(c.loopCount, 8000);
        EXPECT_EQ(c.timerRate, 40000);
    }
    EXPECT_TRUE(passes.back().ended);
}

TEST(LoopCount, FollowsTempoAndLengthSlider) {
    struct Case {
        int tempo;
        std::int16_t slider;
        std::int32_t loopCount;
    } cases[] = {
        {120, 400, 8000},
        {100, 400, 9600},
        {90, 400, 10800},
        {130, 400, 7200},
        {150, 400, 6400},
        {60, 400, 16000},
        {2400, 400, 400},
        {4000, 400, 400},
        {4001, 400, 0},
        {32767, 6000, 0},
        {-6000, 400, 0},
        {-5999, 400, -400},
        {-1, 400, -960000},
        {120, 0, 0},
        {-9999, 6000, 0},
        {1, 6000, 14400000},
        // A tempo of 0 would make the tick last for ever: it plays as the shortest tick instead.
        {0, 400, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopCount(c.tempo, c.slider), c.loopCount) << "tempo " << c.tempo << " slider " << c.slider;
}

TEST_F(SequencerTest, TempoAndLengthSliderSetTheLoopCount) {
    Play({"##", "T  60", "C  4 16", "T  -5999", "C  4 16", "END"}, 64, 400);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Call(0).loopCount, 16000);
    EXPECT_EQ(Call(1).loopCount, -400);
    Play({"##", "C  4 16", "END"}, 64, 1234);
    EXPECT_EQ(Call(0).loopCount, 20 * 1234);
}

TEST_F(SequencerTest, ReInOneChannelRestartsEveryChannelWithinThePass) {
    Play({"##", "C  4 16", "D  4 16", "E  4 16", "END", "##", "R  0 16", "RE 0 0", "##", "OFF"}, 4);
    // Pass 2: channel 0 reaches D, channel 1 meets RE, and all three start again at tick 1.
    EXPECT_EQ(Periods(0), (std::vector<double>{kC4, kC4, kC4, kC4}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kRate, kRate, kRate, kRate}));
    // RE turns the parked channel's zero counts into 1 before it parks again.
    EXPECT_EQ(Call(1).onCount[2], 0);
    EXPECT_EQ(Row(0), "C|16|4|1|1");
    // Channel 0 was shown on D before the restart, then on C again.
    ASSERT_GE(passes[1].rowCount, 2);
    EXPECT_EQ(passes[1].rows[0].tick, 2);
    EXPECT_EQ(passes[1].rows[passes[1].rowCount - 3].tick, 1);
}

TEST_F(SequencerTest, LpMovesOnlyItsOwnChannel) {
    Play({"##", "E  4 16", "E  4 16", "E  4 16", "END", "##", "C  4 16", "D  4 16", "LP 1", "##", "R  0 16",
          "LP -1"});
    // "LP 1" continues at tick 2; "LP -1" reads tick 0 (empty) and goes on at tick 1.
    EXPECT_EQ(Periods(0), (std::vector<double>{kE4, kE4, kE4}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kC4, kD4, kD4}));
    EXPECT_EQ(Periods(2), (std::vector<double>{kRate, kRate, kRate}));
}

TEST_F(SequencerTest, OffParksTheChannelOnTheTickBeforeIt) {
    Play({"##", "C  4 16", "D  4 16", "OFF", "##", "R  0 16", "R  0 16", "R  0 16", "R  0 16", "END"});
    EXPECT_EQ(Periods(0), (std::vector<double>{kC4, kD4, kRate, kRate}));
    EXPECT_EQ(Call(2).onCount[0], 0);
    EXPECT_EQ(Call(2).offCount[0], 0);
    EXPECT_EQ(Row(0), "D|16|4|0|2");
    EXPECT_EQ(Code(0, 2).period, kRate);
}

TEST_F(SequencerTest, EndStopsThePassAtOnce) {
    Play({"##", "C  4 16", "D  4 16", "##", "R  0 16", "END", "##", "E  4 16", "F  4 16"});
    ASSERT_EQ(Calls().size(), 1u);  // the pass that met END calls no tone routine
    const Pass& last = passes.back();
    ASSERT_TRUE(last.ended);
    ASSERT_EQ(last.rowCount, 1);  // channel 0 was walked before the END, channel 2 not at all
    EXPECT_EQ(last.rows[0].channel, 0);
    EXPECT_EQ(last.rows[0].tick, 2);
}

TEST_F(SequencerTest, ControlTicksActWithinThePass) {
    // T in channels 0 and 2 of one pass: channel 2's tempo sets the tick.
    Play({"##", "T  60", "Q  3 1", "C  4 16", "END", "##", "", "", "R  0 16", "##", "T  200", "Q  0 0",
          "E  4 16"});
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Call(0).loopCount, 12 * 400);
    EXPECT_EQ(Call(0).onCount, (std::array<std::uint8_t, 3>{3, 1, 0}));
    EXPECT_EQ(Call(0).offCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
    EXPECT_DOUBLE_EQ(Call(0).voicePeriod[0], NotePeriod(0, 4, 1, 3));
    EXPECT_EQ(Row(0), "C|16|4|1|3");  // the duty column shows the off-count
    EXPECT_EQ(Row(1), "R|16|0|1|3");
}

TEST_F(SequencerTest, ReTurnsZeroCountsBackIntoOne) {
    Play({"##", "Q  0 0", "C  4 16", "RE 0 1"}, 3);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Call(0).onCount[0], 0);
    EXPECT_EQ(Call(0).offCount[0], 0);
    EXPECT_EQ(Call(1).onCount[0], 1);
    EXPECT_EQ(Call(1).offCount[0], 1);
}

TEST_F(SequencerTest, MissingChannelsPassOverTheirEmptyTicksAndRest) {
    Play({"##", "C  4 16", "D  4 16", "END"});
    ASSERT_EQ(Calls().size(), 2u);
    for (const Pass& c : Calls()) {
        EXPECT_EQ(c.voicePeriod[1], kRate);
        EXPECT_EQ(c.voicePeriod[2], kRate);
        EXPECT_EQ(c.onCount[1], 0);
    }
    EXPECT_EQ(Row(1), "|0|0|0|65536");
}

// Songs whose walks would never end or would leave CodeTable play silent where they go wrong.
TEST_F(SequencerTest, BoundsWalksThatWouldNeverEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> song;
        std::string row0;
    } cases[] = {
        // First, while CodeTable holds nothing beyond this song's channel 0.
        {"a walk past the last tick parks on it",
         {"##", "LP 10", "OFF", "##", "C  4 16", "C  4 16", "END"},
         "|0|0|0|131070"},
        // A cycle of control ticks rests the channel where it stands.
        {"an LP to itself", {"##", "LP 0", "##", "C  4 16", "C  4 16", "END"}, "|0|0|1|0"},
        {"an LP cycle through control ticks",
         {"##", "T  120", "LP 0", "##", "C  4 16", "C  4 16", "END"},
         "|0|0|1|0"},
        {"a jump below -1 parks the channel",
         {"##", "LP -5", "##", "C  4 16", "C  4 16", "END"},
         "|0|0|0|-5"},
    };
    for (const auto& c : cases) {
        Play(c.song);
        EXPECT_EQ(Periods(0), (std::vector<double>{kRate, kRate})) << c.name;
        EXPECT_EQ(Periods(1), (std::vector<double>{kC4, kC4})) << c.name;
        EXPECT_EQ(Row(0), c.row0) << c.name;
    }
    EXPECT_EQ(Code(0, 131070).period, kRate);
}

TEST_F(SequencerTest, AnReCycleRestsItsChannelAndGoesOn) {
    Play({"##", "RE 0 0", "##", "C  4 16"}, 3);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Periods(0), (std::vector<double>{kRate, kRate, kRate}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kC4, kC4, kC4}));
}

// An RE met again in the same pass after a sounding tick in another channel: each restart shows
// that channel again, so the restarts are bounded too, or the grid would be flooded.
TEST_F(SequencerTest, AnReMetOverAndOverInOnePassIsBounded) {
    Play({"##", "C  4 1", "END", "##", "RE 0 0"}, 3);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Periods(0), (std::vector<double>{kC4, kC4, kC4}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kRate, kRate, kRate}));
    for (const Pass& p : passes)
        EXPECT_LE(p.rowCount, 3 * 17);
}

// A walk over thousands of control ticks costs one step once it has been walked: the song
// plays as if they were not there (and a pass takes no longer).
TEST_F(SequencerTest, LongRunsOfControlTicksPlayAsOneStep) {
    std::vector<std::string> song = {"##", "C  4 16"};
    for (int i = 0; i < 50000; ++i)
        song.push_back(i % 2 ? "" : "T  150");
    song.insert(song.end(), {"Q  2 3", "D  4 16", "LP 0"});
    Play(song, 5);
    EXPECT_EQ(Periods(0),
              (std::vector<double>{kC4, NotePeriod(2, 4, 3, 2), kC4, NotePeriod(2, 4, 3, 2), kC4}));
    EXPECT_EQ(Call(1).loopCount, 16 * 400);  // the last "T" on the way
    EXPECT_EQ(Call(1).offCount[0], 3);
    EXPECT_EQ(Call(1).onCount[0], 2);
    EXPECT_EQ(Call(2).loopCount, 16 * 400);  // the tempo holds over the jump back
}

TEST_F(SequencerTest, ACounterFasterThanInt32KeepsRestsSilentAndNotesInTune) {
    Play({"##", "C  4 16", "R  0 16", "END"}, 64, 400, 3e9);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Call(0).timerRate, 2147483647);
    EXPECT_DOUBLE_EQ(Call(0).voicePeriod[0], 3e9 / 524.0);
    EXPECT_EQ(Call(1).voicePeriod[0], 2147483647.0);  // the rest marker the tone routine will see
    EXPECT_EQ(Call(0).voicePeriod[1], 2147483647.0);
}

TEST_F(SequencerTest, StateCanBeTakenAndGivenBack) {
    ASSERT_TRUE(Read({"##", "T  90", "Q  2 1", "C  4 16", "D  4 16", "E  4 16", "END"}).completed);
    ASSERT_EQ(Compile().result, 0);
    Sequencer sequencer(*code, positions, kRate, /*writesPeriods=*/false);
    sequencer.Next(400);
    const SequencerState after1 = sequencer.state();
    EXPECT_EQ(after1.position[0], 3);
    EXPECT_EQ(after1.tempo, 90);
    EXPECT_EQ(after1.onCount[0], 2);
    const Pass second = sequencer.Next(400);
    sequencer.SetState(after1);
    const Pass again = sequencer.Next(400);
    EXPECT_EQ(again.voicePeriod, second.voicePeriod);
    EXPECT_EQ(again.loopCount, second.loopCount);
}

}  // namespace
}  // namespace zirpa::testing
