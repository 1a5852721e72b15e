// The window's procedures over the scripted toolkit, the recording speaker link and fake
// operating-system services: the buttons after a read, the Open dialog, the compiler's message
// box, and playback as sound() drives it (the timer set-up, the grid, Stop, END, the exits).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/form_fixture.h"

namespace zirpa::testing {
namespace {

constexpr double kRate = 40000.0;
const double kC4 = 40000.0 / 524.0;
const double kD4 = 40000.0 / (std::floor(262.0 * std::pow(2.0, 2 / 12.0)) + 262.0 * std::pow(2.0, 2 / 12.0));

// --- Reading ---------------------------------------------------------------------------------

using Form1Read = FormTest;

TEST_F(Form1Read, ACompletedReadDisablesStopAndEnablesPlayAndOpen) {
    ASSERT_TRUE(Read({"##", "C  4 4"}).completed);
    EXPECT_EQ(toolkit.log,
              (std::vector<std::string>{"disable Command3(0)", "enable Command1(0)", "enable Command2(0)"}));
    toolkit.log.clear();
    EXPECT_FALSE(Read({"##", "TEMPO"}).completed);
    EXPECT_TRUE(toolkit.log.empty());  // a failed read touches no button
    ASSERT_TRUE(Read("").completed);   // an empty file is a completed read
    EXPECT_EQ(toolkit.log.size(), 3u);
}

TEST_F(Form1Read, OpenButtonReadsTheFileTheDialogHolds) {
    toolkit.SetFile("/songs/a.mml", SongText({"##", "C  4 4"}));
    toolkit.ScriptDialog("/songs/a.mml");
    form.Command2_Click();
    EXPECT_EQ(toolkit.lastDialogFilter, "Original MML(*.MML)|*.MML|その他の拡張子(*.*)|*.*");
    EXPECT_EQ(toolkit.lastDialogTitle, "How many files(0-15)?");
    EXPECT_EQ(Src(0, 0).key, "C");
    EXPECT_TRUE(toolkit.Enabled({ControlName::Command1}));
}

TEST_F(Form1Read, ACancelledOrFailedDialogLeavesEverythingAsItWas) {
    toolkit.ScriptDialog("");  // cancelled: the dialog holds no name
    form.Command2_Click();
    toolkit.ScriptDialogFailure();
    form.Command2_Click();
    toolkit.ScriptDialog("/songs/missing.mml");
    form.Command2_Click();
    EXPECT_TRUE(toolkit.log.empty());
    EXPECT_EQ(Src(0, 0).key, "");
    EXPECT_EQ(form.ReadSongFile("/songs/missing.mml").reason, "the file cannot be opened");
}

// --- Compiling -------------------------------------------------------------------------------

class Form1Compile : public FormTest {
protected:
    // The slider at 400 and the rate that Play would have stored for it.
    Form1Compile() {
        UseTimerFrequency(400);
        form.song().TimerRate = FixedRate::FromUnits(40000);
    }
};

TEST_F(Form1Compile, ABadCommandIsShownInTheMessageBox) {
    ASSERT_TRUE(Read({"##", "C  4 4", "END", "##", "H  3 -0"}).completed);
    EXPECT_EQ(form.Compile(), 1);
    ASSERT_EQ(toolkit.messageBoxes.size(), 1u);
    const RecordedMessageBox& box = toolkit.messageBoxes[0];
    EXPECT_EQ(box.title, "タイプミスに気をつけるべし");
    EXPECT_EQ(box.style, 16u);
    EXPECT_EQ(box.text, BadCommandMessage(form.LastCompileReport().event));
    EXPECT_EQ(form.LastCompileReport().channel, 1);
    ASSERT_TRUE(Read({"##", "C  4 4", "END", "##", "END", "##", "END"}).completed);
    EXPECT_EQ(form.Compile(), 0);
    EXPECT_EQ(toolkit.messageBoxes.size(), 1u);
}

TEST_F(Form1Compile, RestsTakeTheStoredRateAndNotesTheRateEvaluatedAfresh) {
    ASSERT_TRUE(Read({"##", "C  4 16", "R  0 16", "END"}).completed);
    form.song().TimerRate = FixedRate::FromUnits(1000);
    ASSERT_EQ(form.Compile(), 0);
    EXPECT_DOUBLE_EQ(Code(0, 1).period, kC4);
    EXPECT_EQ(Code(0, 2).period, 1000.0);
}

TEST_F(Form1Compile, OutFreqEvaluatesTheTimerRateAfresh) {
    MmlEvent& e = form.song().SrcTable.at(0, 0);
    e.key = MmlKey("C");
    e.oct = 4;
    EXPECT_DOUBLE_EQ(form.OutFreq(0, 1, 1, 0), kC4);
    toolkit.SetEnabled({ControlName::HScroll1, 0}, false);
    os.performanceFrequency = 1048000;
    EXPECT_DOUBLE_EQ(form.OutFreq(0, 1, 1, 0), 2000.0);
}

// --- Playing ---------------------------------------------------------------------------------

class Form1Play : public FormTest {
protected:
    Form1Play() {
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

TEST_F(Form1Play, SetsUpTheTimerPlaysEachTickAndSilencesTheSpeaker) {
    toolkit.SetComboSelectedIndex(2);
    Play({"##", "C  4 4", "END", "##", "R  0 4", "##", "OFF"});
    ASSERT_EQ(link.toneCalls.size(), 4u);
    for (const auto& c : link.toneCalls) {
        EXPECT_DOUBLE_EQ(c.period[0], kC4);
        EXPECT_EQ(c.period[1], kRate);
        EXPECT_EQ(c.onCount, (std::array<std::uint8_t, 3>{1, 1, 0}));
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

TEST_F(Form1Play, TheCheckBoxChoosesTheTimerAtEveryCall) {
    toolkit.ScriptYield([] {});
    toolkit.ScriptYield([this] { form.song().UseHighResTimer = true; });
    Play({"##", "C  4 16", "C  4 16", "END"});
    ASSERT_EQ(link.toneCalls.size(), 2u);
    EXPECT_EQ(link.toneCalls[0].useHighResTimer, 0u);
    EXPECT_EQ(link.toneCalls[1].useHighResTimer, 1u);
    EXPECT_EQ(link.toneCalls[1].timerRate, 40000);  // the rate evaluated at the start stays
}

TEST_F(Form1Play, ShowsTickZeroThenEachPlayedTick) {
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

// Channels 1 and 2, which the song lacks, park on their tick 65536, an empty tick: their rows
// are blank once they have been walked, after tick 0 was shown as it is.
TEST_F(Form1Play, AChannelWithNoEventShowsABlankRow) {
    Play({"##", "C  4 16", "C  4 16", "END"});
    EXPECT_EQ(Row(0), "C|16|4|1|2");
    EXPECT_EQ(Row(1), "||||");
    EXPECT_EQ(Row(2), "||||");
    const auto shown = std::find(toolkit.log.begin(), toolkit.log.end(), "label e_eve(1) 0");
    EXPECT_NE(shown, toolkit.log.end());
}

TEST_F(Form1Play, EndStopsThePassAtOnce) {
    Play({"##", "C  4 16", "D  4 16", "##", "R  0 16", "END", "##", "E  4 16", "F  4 16"});
    ASSERT_EQ(link.toneCalls.size(), 1u);  // the pass that met END called no tone routine
    EXPECT_EQ(Row(0), "D|16|4|1|2");       // channel 0 was walked before the END
    EXPECT_EQ(Row(1), "R|16|0|1|1");       // rows of channels 1 and 2 keep their texts
    EXPECT_EQ(Row(2), "E|16|4|1|1");
    EXPECT_EQ(link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 1}));
    EXPECT_EQ(toolkit.caption, "Zirpa");
}

TEST_F(Form1Play, StopTakesEffectOneTickLater) {
    toolkit.ScriptYield([] {});
    toolkit.ScriptYield([this] { form.Command3_Click(); });
    Play({"##", "C  4 1", "END"});
    EXPECT_EQ(link.toneCalls.size(), 2u);  // the tick of the pass that yielded still sounds
    EXPECT_EQ(toolkit.yieldCount, 2);
    EXPECT_EQ(link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 2}));
    EXPECT_FALSE(toolkit.Enabled({ControlName::Command3}));
}

TEST_F(Form1Play, ShowsPositionsAbove32767InFull) {
    std::vector<std::string> song = {"##", "LP 32767"};
    for (int i = 0; i < 32766; ++i)
        song.push_back("R  0 16");
    song.insert(song.end(), {"G  3 16", "END"});
    Play(song);
    ASSERT_EQ(link.toneCalls.size(), 1u);
    EXPECT_EQ(Row(0), "G|16|3|1|32768");
}

TEST_F(Form1Play, AfterTheWindowClosesOnlyTheSpeakerIsTouched) {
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

TEST_F(Form1Play, PlayPressedDuringPlaybackStartsOnceItHasEnded) {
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

TEST_F(Form1Play, AFailedCallSilencesTheSpeakerAndEndsTheProgram) {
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
