// The playback sequencer, driven through the scripted toolkit and the recording link: what each
// kind of tick does, what the tone routine is handed, the grid, and how playback ends.
#include <cmath>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace zirpa::testing {
namespace {

constexpr double kRate = 40000.0;

class SequencerTest : public FormTest {
protected:
    SequencerTest() {
        UseTimerFrequency(400);  // TimerRate 40000, counting mode
        toolkit.SetSliderValue(1, 400);
        toolkit.SetComboSelectedIndex(1);
        form.song().UseHighResTimer = false;
    }

    // Reads and plays a song; playback is stopped after maxCalls tone-routine calls at the
    // latest (as a Stop pressed during the last of them).
    void Play(const std::vector<std::string>& lines, std::size_t maxCalls = 64) {
        const ReadReport r = Read(lines);
        ASSERT_TRUE(r.completed) << r.reason;
        toolkit.log.clear();
        link.onToneCall = [this, maxCalls](std::size_t calls) {
            if (calls >= maxCalls) form.Command3_Click();
        };
        form.Command1_Click();
    }

    static double NotePeriod(int semitone, int oct, int off = 1, int on = 1) {
        const double f = 262.0 * std::pow(2.0, (oct - 4) + semitone / 12.0);
        const double onTerm = on >= 2 ? std::floor((on - 1) * f) : 0.0;
        return kRate / ((off == 0 ? 0.0 : std::floor(off * f)) + f + onTerm);
    }
    const ToneCallRecord& Call(std::size_t i) const { return link.toneCalls.at(i); }
    std::vector<double> Periods(int voice) const {
        std::vector<double> out;
        for (const auto& c : link.toneCalls)
            out.push_back(c.period[voice]);
        return out;
    }
    std::string Row(int ch) const {
        return toolkit.Label(ControlName::k_key, ch) + "|" + toolkit.Label(ControlName::l_len, ch) + "|" +
               toolkit.Label(ControlName::o_oct, ch) + "|" + toolkit.Label(ControlName::d_dyu, ch) + "|" +
               toolkit.Label(ControlName::e_eve, ch);
    }
};

double NotePeriodOf(int semitone, int oct) {
    return kRate / (std::floor(262.0 * std::pow(2.0, (oct - 4) + semitone / 12.0)) +
                    262.0 * std::pow(2.0, (oct - 4) + semitone / 12.0));
}
const double kC4 = 40000.0 / 524.0;

TEST_F(SequencerTest, SetsUpTheTimerPlaysEachTickAndSilencesTheSpeaker) {
    toolkit.SetComboSelectedIndex(2);
    Play({"##", "C  4 4", "END", "##", "R  0 4", "##", "OFF"});
    ASSERT_EQ(link.toneCalls.size(), 4u);
    for (const auto& c : link.toneCalls) {
        EXPECT_DOUBLE_EQ(c.period[0], kC4);
        EXPECT_EQ(c.period[1], kRate);  // the rest marker
        EXPECT_EQ(c.period[2], kRate);  // a parked channel
        EXPECT_EQ(c.onCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
        EXPECT_EQ(c.offCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
        EXPECT_EQ(c.reserved, (std::array<std::uint8_t, 3>{3, 3, 3}));
        EXPECT_EQ(c.loopCount, 8000);
        EXPECT_EQ(c.thresholdScale, 1000);
        EXPECT_EQ(c.timerRate, 40000);
        EXPECT_EQ(c.useHighResTimer, 0u);
    }
    const std::vector<PortWriteRecord> want = {
        {0x43, 0xB6, 0}, {0x42, 0x90, 0}, {0x42, 0x0A, 0}, {0x61, 0xFC, 4}};
    EXPECT_EQ(link.portWrites, want);
    EXPECT_EQ(os.priorityClasses, (std::vector<std::uint32_t>{0x80}));
    EXPECT_TRUE(form.song().StopFlag);
    EXPECT_TRUE(toolkit.Enabled({ControlName::Command1}));
    EXPECT_TRUE(toolkit.Enabled({ControlName::Command2}));
    EXPECT_FALSE(toolkit.Enabled({ControlName::Command3}));
    EXPECT_EQ(toolkit.caption, "Zirpa");
}

TEST_F(SequencerTest, ShowsTickZeroThenEachPlayedTick) {
    Play({"##", "D  5 8", "END"});
    // The first grid texts of every channel are those of tick 0, then channel 0 plays tick 1.
    std::vector<std::string> labels;
    for (const auto& entry : toolkit.log)
        if (entry.rfind("label ", 0) == 0) labels.push_back(entry.substr(6));
    ASSERT_GE(labels.size(), 20u);
    const std::vector<std::string> first = {
        "k_key(0) ",  "l_len(0) 0", "o_oct(0) 0", "e_eve(0) 0", "d_dyu(0) 0", "k_key(1) ",  "l_len(1) 0",
        "o_oct(1) 0", "e_eve(1) 0", "d_dyu(1) 0", "k_key(2) ",  "l_len(2) 0", "o_oct(2) 0", "e_eve(2) 0",
        "d_dyu(2) 0", "k_key(0) D", "l_len(0) 8", "o_oct(0) 5", "e_eve(0) 1", "d_dyu(0) 1"};
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 20), first);
    EXPECT_EQ(Row(0), "D|8|5|1|2");
}

TEST_F(SequencerTest, LoopCountFollowsTempoAndLengthSlider) {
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
    for (const auto& c : cases) {
        link.toneCalls.clear();
        toolkit.SetSliderValue(1, c.slider);
        Play({"##", "T  " + std::to_string(c.tempo), "C  4 16", "END"});
        ASSERT_EQ(link.toneCalls.size(), 1u) << "tempo " << c.tempo;
        EXPECT_EQ(Call(0).loopCount, c.loopCount) << "tempo " << c.tempo << " slider " << c.slider;
    }
}

const double kD4 = NotePeriodOf(2, 4);
const double kE4 = NotePeriodOf(4, 4);

TEST_F(SequencerTest, ReInOneChannelRestartsEveryChannelWithinThePass) {
    Play({"##", "C  4 16", "D  4 16", "E  4 16", "END", "##", "R  0 16", "RE 0 0", "##", "OFF"}, 4);
    // Pass 2: channel 0 reaches D, channel 1 meets RE, and all three start again at tick 1.
    EXPECT_EQ(Periods(0), (std::vector<double>{kC4, kC4, kC4, kC4}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kRate, kRate, kRate, kRate}));
    // RE turns the parked channel's zero counts into 1 before it parks again.
    EXPECT_EQ(Call(1).onCount[2], 0);
    EXPECT_EQ(Row(0), "C|16|4|1|1");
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
    ASSERT_EQ(link.toneCalls.size(), 1u);  // the pass that met END called no tone routine
    EXPECT_EQ(Row(0), "D|16|4|1|2");       // channel 0 was walked before the END
    EXPECT_EQ(Row(1), "R|16|0|1|1");       // rows of channels 1 and 2 keep their texts
    EXPECT_EQ(Row(2), "E|16|4|1|1");
    EXPECT_EQ(link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 1}));
    EXPECT_EQ(toolkit.caption, "Zirpa");
}

TEST_F(SequencerTest, ControlTicksActWithinThePass) {
    // T in channels 0 and 2 of one pass: channel 2's tempo sets the tick.
    Play({"##", "T  60", "Q  3 1", "C  4 16", "END", "##", "", "", "R  0 16", "##", "T  200", "Q  0 0",
          "E  4 16"});
    ASSERT_EQ(link.toneCalls.size(), 1u);
    EXPECT_EQ(Call(0).loopCount, 12 * 400);
    EXPECT_EQ(Call(0).onCount, (std::array<std::uint8_t, 3>{3, 1, 0}));
    EXPECT_EQ(Call(0).offCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
    EXPECT_DOUBLE_EQ(Call(0).period[0], NotePeriod(0, 4, 1, 3));
    EXPECT_EQ(Row(0), "C|16|4|1|3");  // the duty column shows the off-count
    EXPECT_EQ(Row(1), "R|16|0|1|3");
}

TEST_F(SequencerTest, ReTurnsZeroCountsBackIntoOne) {
    Play({"##", "Q  0 0", "C  4 16", "RE 0 1"}, 3);
    ASSERT_EQ(link.toneCalls.size(), 3u);
    EXPECT_EQ(Call(0).onCount[0], 0);
    EXPECT_EQ(Call(0).offCount[0], 0);
    EXPECT_EQ(Call(1).onCount[0], 1);
    EXPECT_EQ(Call(1).offCount[0], 1);
}

TEST_F(SequencerTest, StopTakesEffectOneTickLater) {
    toolkit.ScriptYield([] {});
    toolkit.ScriptYield([this] { form.Command3_Click(); });
    Play({"##", "C  4 1", "END"});
    EXPECT_EQ(link.toneCalls.size(), 2u);  // the tick of the pass that yielded still sounds
    EXPECT_EQ(toolkit.yieldCount, 2);
    EXPECT_EQ(link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 2}));
    EXPECT_FALSE(toolkit.Enabled({ControlName::Command3}));
}

TEST_F(SequencerTest, ShowsPositionsAbove32767InFull) {
    std::vector<std::string> song = {"##", "LP 32767"};
    for (int i = 0; i < 32766; ++i)
        song.push_back("R  0 16");
    song.insert(song.end(), {"G  3 16", "END"});
    Play(song);
    ASSERT_EQ(link.toneCalls.size(), 1u);
    EXPECT_EQ(Row(0), "G|16|3|1|32768");
}

TEST_F(SequencerTest, MissingChannelsPassOverTheirEmptyTicksAndRest) {
    Play({"##", "C  4 16", "D  4 16", "END"});
    ASSERT_EQ(link.toneCalls.size(), 2u);
    for (const auto& c : link.toneCalls) {
        EXPECT_EQ(c.period[1], kRate);
        EXPECT_EQ(c.period[2], kRate);
        EXPECT_EQ(c.onCount[1], 0);
    }
    EXPECT_EQ(Row(1), "|0|0|0|65536");
}

// Songs whose walks would never end or would leave CodeTable play silent where they go wrong.
TEST_F(SequencerTest, BoundsWalksThatWouldNeverEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> song;
        std::vector<double> voice0;
        std::string row0;
    } cases[] = {
        // First, while CodeTable holds nothing beyond this song's channel 0.
        {"a walk past the last tick parks on it",
         {"##", "LP 10", "OFF", "##", "C  4 16", "C  4 16", "END"},
         {kRate, kRate},
         "|0|0|0|131070"},
        {"an LP to itself", {"##", "LP 0", "##", "C  4 16", "C  4 16", "END"}, {kRate, kRate}, ""},
        {"an LP cycle through control ticks",
         {"##", "T  120", "LP 0", "##", "C  4 16", "C  4 16", "END"},
         {kRate, kRate},
         ""},
        {"a jump below -1 parks the channel",
         {"##", "LP -5", "##", "C  4 16", "C  4 16", "END"},
         {kRate, kRate},
         "|0|0|0|-5"},
    };
    for (const auto& c : cases) {
        link.toneCalls.clear();
        Play(c.song);
        EXPECT_EQ(Periods(0), c.voice0) << c.name;
        EXPECT_EQ(Periods(1), (std::vector<double>{kC4, kC4})) << c.name;
        if (!c.row0.empty()) {
            EXPECT_EQ(Row(0), c.row0) << c.name;
        }
    }
    EXPECT_EQ(Code(0, 131070).period, kRate);
}

TEST_F(SequencerTest, AnReCycleRestsItsChannelAndStillStops) {
    Play({"##", "RE 0 0", "##", "C  4 16"}, 3);
    ASSERT_EQ(link.toneCalls.size(), 3u);
    EXPECT_EQ(Periods(0), (std::vector<double>{kRate, kRate, kRate}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kC4, kC4, kC4}));
}

// An RE met again in the same pass after a sounding tick in another channel: each restart shows
// that channel again, so the restarts are bounded too, or the grid would be flooded.
TEST_F(SequencerTest, AnReMetOverAndOverInOnePassIsBounded) {
    Play({"##", "C  4 1", "END", "##", "RE 0 0"}, 3);
    ASSERT_EQ(link.toneCalls.size(), 3u);
    EXPECT_EQ(Periods(0), (std::vector<double>{kC4, kC4, kC4}));
    EXPECT_EQ(Periods(1), (std::vector<double>{kRate, kRate, kRate}));
    std::size_t labels = 0;
    for (const auto& entry : toolkit.log) labels += entry.rfind("label ", 0) == 0;
    EXPECT_LT(labels, 3u * 20 * 15);
}

TEST_F(SequencerTest, ACounterFasterThanInt32KeepsRestsSilentAndNotesInTune) {
    toolkit.SetEnabled({ControlName::HScroll1, 0}, false);
    os.performanceFrequency = 3000000000;
    form.song().UseHighResTimer = true;
    Play({"##", "C  4 16", "R  0 16", "END"});
    ASSERT_EQ(link.toneCalls.size(), 2u);
    EXPECT_EQ(Call(0).timerRate, 2147483647);
    EXPECT_DOUBLE_EQ(Call(0).period[0], 3e9 / 524.0);
    EXPECT_EQ(Call(1).period[0], 2147483647.0);  // the rest marker the tone routine will see
    EXPECT_EQ(Call(0).period[1], 2147483647.0);
    EXPECT_EQ(Call(0).useHighResTimer, 1u);
}

TEST_F(SequencerTest, AfterTheWindowClosesOnlyTheSpeakerIsTouched) {
    toolkit.ScriptYield([] {});
    std::size_t logAtClose = 0;
    toolkit.ScriptYield([&] {
        form.song().StopFlag = true;  // what the close handling does, then it marks the window closed
        form.MarkWindowClosed();
        logAtClose = toolkit.log.size();
    });
    Play({"##", "C  4 1", "END"});
    EXPECT_EQ(link.toneCalls.size(), 1u);  // nothing sounds after the close
    EXPECT_EQ(toolkit.log.size(), logAtClose);
    EXPECT_EQ(link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 1}));
}

TEST_F(SequencerTest, PlayPressedDuringPlaybackStartsOnceItHasEnded) {
    toolkit.ScriptYield([] {});
    toolkit.ScriptYield([this] {
        form.Command3_Click();
        form.Command1_Click();  // Stop enabled Play: a press inside the same yield
    });
    Play({"##", "C  4 16", "D  4 16", "END"});
    // The first playback ends after its second tick; the second plays the song to its END.
    EXPECT_EQ(Periods(0), (std::vector<double>{kC4, kD4, kC4, kD4}));
    const std::vector<PortWriteRecord> want = {{0x43, 0xB6, 0}, {0x42, 0x90, 0}, {0x42, 0x0A, 0},
                                               {0x61, 0xFC, 2}, {0x43, 0xB6, 2}, {0x42, 0x90, 2},
                                               {0x42, 0x0A, 2}, {0x61, 0xFC, 4}};
    EXPECT_EQ(link.portWrites, want);
    EXPECT_FALSE(form.playing());
}

TEST_F(SequencerTest, AFailedCallSilencesTheSpeakerAndEndsTheProgram) {
    ASSERT_TRUE(Read({"##", "C  4 16", "END"}).completed);
    link.failZirpa = true;
    EXPECT_THROW(form.Command1_Click(), ProgramEnded);
    EXPECT_EQ(link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 0}));
    EXPECT_EQ(toolkit.yieldCount, 2);                       // the pass's yield and the failure exit's
    EXPECT_TRUE(toolkit.Enabled({ControlName::Command3}));  // nothing restored
    EXPECT_EQ(toolkit.caption, "再生中 - Zirpa");
}

}  // namespace
}  // namespace zirpa::testing
