// The window's procedures over the scripted toolkit, the recording speaker link and fake
// operating-system services: the buttons after a read, the Open dialog, a MIDI file opened and
// its report, the compiler's message box, and playback as sound() drives it (the timer set-up,
// the grid, Stop, END, the exits).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "convert/midi_song_converter.h"
#include "convert/song_import.h"
#include "support/form_fixture.h"
#include "support/midi_fixture.h"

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

// --- Opening a MIDI file ----------------------------------------------------------------------

// A window with the MIDI converter, as the programs have it.
class Form1Midi : public FormTest {
protected:
    Form1Midi() { form.UseConverter(&converter); }
    // The file at path, chosen in the Open dialog.
    void Open(const std::string& path, std::string bytes) {
        toolkit.SetFile(path, std::move(bytes));
        toolkit.ScriptDialog(path);
        form.Command2_Click();
    }
    convert::MidiSongConverter converter;
};

// A melody that ends on a note below octave 0, over a bass that begins with a chord.
std::string Tune() {
    return MidiFileBytes({
        {"Melody", 0, {{72, 0, 1}, {76, 1, 1}, {79, 2, 1}, {5, 3, 1}}},
        {"Bass", 1, {{48, 0, 2}, {55, 0, 2}, {43, 2, 2}}},
    });
}

TEST_F(Form1Midi, AMidiFileIsReadAsTheSongMadeOfItAndTheReportIsShown) {
    Open("C:\\tunes\\tune.mid", Tune());
    EXPECT_EQ(toolkit.lastDialogFilter,
              "Original "
              "MML(*.MML)|*.MML|その他の拡張子(*.*)|*.*|MIDIファイル(*.MID)|*.MID;*.MIDI;*.RMI;*.KAR;*.SMF");
    // The song's text as `zirpa-play import` writes it, read as a song file is.
    const std::string tune = Tune();
    convert::MidiImportOptions options;
    options.partsHint = false;
    const convert::ImportResult made = convert::ImportMidi(
        std::span(reinterpret_cast<const std::uint8_t*>(tune.data()), tune.size()), options);
    ASSERT_TRUE(made.ok);
    auto expected = std::make_unique<SourceTable>();
    auto text = MemoryTextFile(made.song);
    const ReadReport read = ReadSong(*text, *expected);
    ASSERT_TRUE(read.completed);
    const auto shown = [](const MmlEvent& e) {
        return KeyText(e.key) + " " + std::to_string(e.oct) + " " + std::to_string(e.len);
    };
    for (int c = 0; c < kChannels; ++c)
        for (std::int32_t i = 0; i < read.written[static_cast<std::size_t>(c)]; ++i)
            ASSERT_EQ(shown(Src(c, i)), shown(expected->at(c, i))) << "channel " << c << " event " << i;
    EXPECT_GT(read.written[1], 2);  // the bass is there
    // Ready to play, then the report.
    EXPECT_EQ(toolkit.log, (std::vector<std::string>{"disable Command3(0)", "enable Command1(0)",
                                                     "enable Command2(0)", "messagebox Zirpa"}));
    ASSERT_EQ(toolkit.messageBoxes.size(), 1u);
    EXPECT_EQ(toolkit.messageBoxes[0].style, kMessageBoxInformation);
    EXPECT_EQ(toolkit.messageBoxes[0].title, "Zirpa");
    EXPECT_EQ(
        toolkit.messageBoxes[0].text,
        "MIDIファイルを曲に変換しました。\r\n"
        "ファイル：C:\\tunes\\tune.mid\r\n"
        "チャンネル1：track 2 \"Melody\", MIDI channel 1（音符 4 個）\r\n"
        "チャンネル2：track 3 \"Bass\", MIDI channel 2（音符 3 個、和音は最も低い音）\r\n"
        "チャンネル3：なし\r\n"
        "曲の長さ：0:02.1（ファイルでは 0:02.0）、音符 6 個\r\n"
        "変更 3 件：\r\n"
        "bar 1 beat 1: channel 2: a note dropped: a lower note (or the same one struck later) sounded "
        "instead\r\n"
        "bar 1 beat 1: tempo 120.0 BPM played at 115.4 BPM (T 185: a sixteenth of 130 ms for 125 ms)\r\n"
        "bar 1 beat 4: channel 1: a note moved up 1 octave, below octave 0");
}

TEST_F(Form1Midi, AMidiFileIsKnownByItsFirstBytesOrByItsName) {
    const std::string tune = Tune();
    const std::string song = SongText({"##", "C  4 4", "END"});
    // The tune wrapped in a RIFF file of form RMID, as its "data" chunk.
    const auto le = [](std::size_t n) {
        return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 24)};
    };
    const std::string rmid = "RIFF" + le(tune.size() + 12) + "RMIDdata" + le(tune.size()) + tune;
    const struct {
        const char* path;
        std::string bytes;
        bool converted, read;
    } cases[] = {
        {"C:\\tune.mid", tune, true, true},
        {"C:\\TUNE.MIDI", tune, true, true},
        {"C:\\tune.mml", tune, true, true},  // by its bytes, whatever its name
        {"C:\\tune", rmid, true, true},
        {"C:\\song.mml", song, false, true},
        {"C:\\song.mid.mml", song, false, true},
        {"C:\\folder.mid\\song", song, false, true},
        // Not song files: their reads fail silently, as ever.
        {"C:\\sound.wav", "RIFF" + le(4) + "WAVE", false, false},
        {"C:\\bad.mml", SongText({"##", "TEMPO"}), false, false},
    };
    for (const auto& c : cases) {
        TestWindow w;
        w.form.UseConverter(&converter);
        w.toolkit.SetFile(c.path, c.bytes);
        const Form1::OpenReport opened = w.form.OpenSong(c.path);
        EXPECT_EQ(opened.converted, c.converted) << c.path;
        EXPECT_EQ(w.toolkit.messageBoxes.size(), c.converted ? 1u : 0u) << c.path;
        EXPECT_EQ(opened.read.completed, c.read) << c.path;
    }
}

TEST_F(Form1Midi, AFileThatGivesNoSongIsToldWithWhereAndWhyAndNothingElseChanges) {
    const std::string song = SongText({"##", "C  4 4"});
    std::string large = "MThd";
    large.resize(convert::kMaxMidiBytes + 1);
    const struct {
        const char* what;
        const char* path;
        std::optional<std::string> bytes;  // none: the file is not there
        const char* failure;               // as the command line tells it
        std::string text;
    } cases[] = {
        {"cut short", "C:\\cut.mid", std::string("MThd\0\0\0\6\0\1", 10),
         "byte 10: the file ends inside its header (MThd)",
         "MIDIファイルから曲を作れませんでした。\r\nファイル：C:\\cut.mid\r\n位置：先頭から 10 "
         "バイトの位置\r\n"
         "理由：the file ends inside its header (MThd)"},
        {"a song by a MIDI file's name", "C:\\song.mid", song,
         "byte 0: not a MIDI file: it begins with 23 23 0D 0A, where a MIDI file begins with \"MThd\"",
         "MIDIファイルから曲を作れませんでした。\r\nファイル：C:\\song.mid\r\n位置：先頭から 0 "
         "バイトの位置\r\n"
         "理由：not a MIDI file: it begins with 23 23 0D 0A, where a MIDI file begins with \"MThd\""},
        {"no notes", "C:\\empty.mid", MidiFileBytes({{"Silence", 0, {}}}), "the file has no notes",
         "MIDIファイルから曲を作れませんでした。\r\nファイル：C:\\empty.mid\r\n理由：the file has no notes"},
        {"not there", "C:\\gone.mid", std::nullopt, "cannot be read: no such file",
         "ファイルを読み込めませんでした。\r\nファイル：C:\\gone.mid\r\n理由：no such file"},
        {"too large", "C:\\large.mid", large, "larger than 64 MiB, the largest MIDI file taken",
         "MIDIファイルから曲を作れませんでした。\r\nファイル：C:\\large.mid\r\n"
         "理由：ファイルが 64 MiB より大きいため、読み込みません。"},
    };
    for (const auto& c : cases) {
        TestWindow w;
        w.form.UseConverter(&converter);
        if (c.bytes) w.toolkit.SetFile(c.path, *c.bytes);
        const Form1::OpenReport opened = w.form.OpenSong(c.path);
        EXPECT_TRUE(opened.converted) << c.what;
        EXPECT_EQ(opened.failure, c.failure) << c.what;
        EXPECT_FALSE(opened.read.completed) << c.what;
        EXPECT_EQ(w.toolkit.log, (std::vector<std::string>{"messagebox Zirpa"})) << c.what;  // no button
        ASSERT_EQ(w.toolkit.messageBoxes.size(), 1u) << c.what;
        EXPECT_EQ(w.toolkit.messageBoxes[0].text, c.text) << c.what;
        EXPECT_EQ(w.toolkit.messageBoxes[0].style, kMessageBoxCritical) << c.what;
        EXPECT_EQ(KeyText(w.form.song().SrcTable.at(0, 0).key), "") << c.what;  // nothing read
    }
}

TEST_F(Form1Midi, AReportOfManyChangesListsTheFirstTwentyAndCountsTheRest) {
    // 25 parts of one note each: three become the channels, 22 are left out.
    std::vector<MidiPart> parts;
    for (int p = 0; p < 25; ++p)
        parts.push_back({"Part " + std::to_string(p + 1), p % 16 == 9 ? 0 : p % 16, {{60 + p, 0, 1.0 + p}}});
    Open("C:\\many.mid", MidiFileBytes(parts));
    ASSERT_EQ(toolkit.messageBoxes.size(), 1u);
    std::string expected =
        "MIDIファイルを曲に変換しました。\r\n"
        "ファイル：C:\\many.mid\r\n"
        "チャンネル1：track 24 \"Part 23\", MIDI channel 7（音符 1 個、和音は最も低い音）\r\n"
        "チャンネル2：track 25 \"Part 24\", MIDI channel 8（音符 1 個）\r\n"
        "チャンネル3：track 26 \"Part 25\", MIDI channel 9（音符 1 個）\r\n"
        "曲の長さ：0:13.0（ファイルでは 0:12.5）、音符 3 個\r\n"
        "変更 23 件：\r\n";
    for (int p = 0; p < 20; ++p)
        expected += "track " + std::to_string(p + 2) + " \"Part " + std::to_string(p + 1) +
                    "\", MIDI channel " + std::to_string(p % 16 == 9 ? 1 : p % 16 + 1) +
                    ": left out, 1 note\r\n";
    EXPECT_EQ(toolkit.messageBoxes[0].text, expected + "ほか 3 件の変更は省略しました。");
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
