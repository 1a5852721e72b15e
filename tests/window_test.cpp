// The window's opening, closing and button states through the scripted toolkit: the settings
// file, the port-access driver on the NT family, the probe for port access, and the captions
// and buttons of every situation.
#include <functional>
#include <string>
#include <vector>

#include "player/settings_file.h"
#include "support/form_fixture.h"

namespace zirpa::testing {
namespace {

// The tests treat 1 and 0 alike as not being the NT family: the table of StartIO calls below
// expects no driver call for either.
constexpr std::int32_t kNt = kPlatformNt, kWindows98 = 1;
const std::string kFolder = "C:\\Program Files\\Zirpa";
const std::string kSettings = kFolder + "\\zirpa.cfg";
// The refusal is shown in the window's caption and not in a message box, so the tests compare it
// with State::caption.
const std::string kRefusal = "NT系OSでCPUをフルに使うと、非常に危険なので、再生を中断します。";

// The buttons Play, Stop and Open, and the caption.
struct State {
    bool play, stop, open;
    std::string caption;
    // Comparing all four members at once makes a case fail on a single wrong button; the stream
    // operator is what the test library prints for such a mismatch.
    friend bool operator==(const State&, const State&) = default;
    friend std::ostream& operator<<(std::ostream& o, const State& s) {
        return o << "Play " << s.play << ", Stop " << s.stop << ", Open " << s.open << ", caption \""
                 << s.caption << "\"";
    }
};

// One window over the scripted toolkit, a recording link and fake system services, with the
// designed settings file in the program's folder.
struct Window : TestWindow {
    // Nothing is loaded here. Each test calls Form_Load itself, so that it can first change the
    // platform, the settings file or the link, all of which the load looks at.
    explicit Window(std::int32_t platform = kWindows98) {
        toolkit.caption = "Zirpa";  // the caption the window is created with
        toolkit.programFolder = kFolder;
        toolkit.SetFile(kSettings, " 400 \r\n 400 \r\n");
        SetPlatform(platform);
    }
    // Both version queries get the same answer, so it makes no difference which of them the form
    // asks; the test of GetPlatformId sets them apart.
    void SetPlatform(std::int32_t id) { os.platformIdA = os.platformIdW = id; }

    void Close() { toolkit.CloseWindow(); }

    // The control numbers do not follow the order of State: Play is Command1, Stop is Command3 and
    // Open is Command2.
    State Now() const {
        return {toolkit.Enabled({ControlName::Command1}), toolkit.Enabled({ControlName::Command3}),
                toolkit.Enabled({ControlName::Command2}), toolkit.caption};
    }
    // The file and the dialog's answer must be in place before the click, because the click asks
    // for both before it returns. A second call replaces the song under the same path.
    void Open(std::initializer_list<std::string_view> lines) {
        toolkit.SetFile("C:\\song.mml", SongText(lines));
        toolkit.ScriptDialog("C:\\song.mml");
        form.Command2_Click();
    }
};

// --- The window's situations, one table ---

TEST(WindowTest, OpensWithTheSettingsAndTheDesignedControls) {
    Window w;
    w.form.Form_Load();
    // A missing settings line gives 400 as well; it is the round trip with 1234 that shows a value
    // of the file arriving in a slider.
    EXPECT_EQ(w.toolkit.SliderValue(0), 400);
    EXPECT_EQ(w.toolkit.SliderValue(1), 400);
    EXPECT_EQ(w.toolkit.Label(ControlName::Label5, 0), "400");
    EXPECT_EQ(w.toolkit.Label(ControlName::Label5, 1), "400");
    EXPECT_EQ(w.toolkit.CheckBoxState(), kUnchecked);
    // These three controls with index 0 belong to the timer frequency, which has no effect while
    // the box is unchecked and the high-resolution timer is in use.
    for (ControlName name : {ControlName::HScroll1, ControlName::Label5, ControlName::Label6})
        EXPECT_FALSE(w.toolkit.Enabled({name, 0}));
    EXPECT_EQ(w.toolkit.ComboSelectedIndex(), 1);
    EXPECT_EQ(w.toolkit.ComboItemData(1), 0x20);
    EXPECT_TRUE(w.form.song().UseHighResTimer);
    EXPECT_TRUE(w.toolkit.messageBoxes.empty());
    // No song has been read yet, so Open is the one button that can be pressed.
    EXPECT_EQ(w.Now(), (State{false, false, true, "Zirpa"}));
}

TEST(WindowTest, CaptionAndButtonsFollowEverySituation) {
    using Act = std::function<State(Window&)>;
    // Each act gets a window that is already loaded and returns the state to compare, taken either
    // at its end or by a callback in the middle of a click. The situation's text also chooses the
    // set-up in the loop below, so rewording it can change what is tested.
    struct Case {
        const char* situation;
        Act act;
        State want;
    };
    // RE jumps back, so this song does not end by itself. A case that plays it must script a press
    // of Stop, or Command1_Click would not return.
    const auto loopingSong = [](Window& t) { t.Open({"##", "C  4 16", "RE 0 0"}); };
    const Case cases[] = {
        {"window just opened", [](Window& t) { return t.Now(); }, {false, false, true, "Zirpa"}},
        {"after a completed read",
         [](Window& t) {
             t.Open({"##", "C  4 4", "END"});
             return t.Now();
         },
         {true, false, true, "Zirpa"}},
        {"compiling (seen as the bad-command message shows)",
         [](Window& t) {
             t.Open({"##", "H  4 4"});
             // The state has to be caught while the message shows: once the click has returned,
             // the caption is "Zirpa" again, as the case "after a bad command" expects. The
             // callback refers to this local, so it must fire before the act returns.
             State seen{};
             t.toolkit.onMessageBox = [&] { seen = t.Now(); };
             t.form.Command1_Click();
             return seen;
         },
         {false, true, false, "中間コードに翻訳しています - Zirpa"}},
        {"playing",
         [&](Window& t) {
             loopingSong(t);
             State seen{};
             // Scripted yields run in order, one for each yield of the playback: the first looks
             // at the window while it plays, the second presses Stop so that the click returns.
             t.toolkit.ScriptYield([&] { seen = t.Now(); });
             t.toolkit.ScriptYield([&] { t.form.Command3_Click(); });
             t.form.Command1_Click();
             return seen;
         },
         {false, true, false, "再生中 - Zirpa"}},
        {"playback ended at END",
         [](Window& t) {
             t.Open({"##", "C  4 16", "END"});
             t.form.Command1_Click();
             return t.Now();
         },
         {true, false, true, "Zirpa"}},
        {"Stop pressed during playback",
         [&](Window& t) {
             loopingSong(t);
             t.toolkit.ScriptYield([&] { t.form.Command3_Click(); });
             t.form.Command1_Click();
             return t.Now();
         },
         {true, false, true, "Zirpa"}},
        {"after a bad command",
         [](Window& t) {
             t.Open({"##", "H  4 4"});
             // The failed compilation restores the caption but leaves the buttons as they were
             // while compiling, with Play off and Stop on. The next case shows that a press of
             // Stop brings Play and Open back.
             t.form.Command1_Click();
             return t.Now();
         },
         {false, true, false, "Zirpa"}},
        {"Stop pressed after a bad command",
         [](Window& t) {
             t.Open({"##", "H  4 4"});
             t.form.Command1_Click();
             t.form.Command3_Click();
             return t.Now();
         },
         {true, false, true, "Zirpa"}},
        {"real-time entry refused on the NT family",
         [](Window& t) {
             t.Open({"##", "C  4 16", "END"});
             // Entry 3 is the real-time one. The form looks at it when Play is pressed, so
             // selecting it after the song is read is early enough.
             t.toolkit.SetComboSelectedIndex(3);
             t.form.Command1_Click();
             return t.Now();
         },
         {true, false, true, kRefusal}},
        {"Play without port access",
         [](Window& t) {
             t.Open({"##", "C  4 16", "END"});
             t.form.Command1_Click();
             return t.Now();
         },
         {true, false, true, "Zirpa"}},
    };
    for (const Case& c : cases) {
        // A fresh window for each case keeps captions, scripts and recorded calls of one case out
        // of the next.
        Window t;
        // One situation contains "NT" in capitals, the refused real-time entry; the others run as
        // on the 9x family.
        t.SetPlatform(std::string_view(c.situation).find("NT") != std::string_view::npos ? kNt : kWindows98);
        // This must be set before Form_Load, which probes the port. The text has to match the
        // case's name exactly.
        t.link.portAccess = std::string_view(c.situation) != "Play without port access";
        t.form.Form_Load();
        EXPECT_EQ(c.act(t), c.want) << c.situation;
    }
}

// --- The settings file ---

TEST(WindowTest, SettingsRoundTripThroughTheFile) {
    Window w;
    w.form.Form_Load();
    // 1234 differs from the fallback of 400, so finding it in the second window proves that it
    // came through the file.
    w.toolkit.SetSliderValue(1, 1234);
    w.Close();
    const std::string written = w.toolkit.writtenFiles().at(kSettings);
    // Each number has one blank before and one after it and ends with CR LF. The close writes both
    // lines, though just one slider was moved.
    EXPECT_EQ(written, " 400 \r\n 1234 \r\n");
    EXPECT_EQ(written, SettingsText(400, 1234));
    EXPECT_TRUE(w.toolkit.messageBoxes.empty());

    // The second window has a toolkit of its own with the designed file in it, so the written
    // bytes are carried over by hand.
    Window next;
    next.toolkit.SetFile(kSettings, written);
    next.form.Form_Load();
    EXPECT_EQ(next.toolkit.SliderValue(1), 1234);
    EXPECT_EQ(next.toolkit.Label(ControlName::Label5, 1), "1234");
    EXPECT_EQ(next.toolkit.SliderValue(0), 400);
}

TEST(WindowTest, TheDesignedValuesMakeFourteenBytes) {
    Window w;
    w.form.Form_Load();
    w.Close();
    EXPECT_EQ(w.toolkit.writtenFiles().at(kSettings), " 400 \r\n 400 \r\n");
    // " 400 " is 5 bytes and CR LF adds 2, which makes 7 for a line and 14 for both.
    EXPECT_EQ(w.toolkit.writtenFiles().at(kSettings).size(), 14u);
}

TEST(WindowTest, BadSettingsFilesFallBackPerLineAndTheWindowOpens) {
    using P = SettingProblem;
    // The reader's values and the sliders' are listed apart because the reader knows nothing of
    // the sliders' ranges: it gives 20000 and -5 without a problem, and the sliders then hold
    // 10000 and 0.
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // nullopt: no file
        std::int16_t read0, read1;         // what the reader gives
        P problem0, problem1;
        std::int16_t slider0, slider1;  // what the sliders then hold
    };
    // Halves go to the even neighbour: 250.5 gives 250 and 251.5 gives 252. 32767.5 would round to
    // 32768, one more than 16 bits hold, so that line falls back to 400. A bad line does not
    // affect the other one.
    const Case cases[] = {
        {"no file", std::nullopt, 400, 400, P::kMissing, P::kMissing, 400, 400},
        {"empty file", "", 400, 400, P::kMissing, P::kMissing, 400, 400},
        {"one line only", " 1000 \r\n", 1000, 400, P::kNone, P::kMissing, 1000, 400},
        {"first line not a number", "fast\r\n 500 \r\n", 400, 500, P::kNotANumber, P::kNone, 400, 500},
        {"an empty line", "\r\n 300 \r\n", 400, 300, P::kEmpty, P::kNone, 400, 300},
        {"blanks and fractions, half to even", "  250.5  \r\n251.5\r\n", 250, 252, P::kNone, P::kNone, 250,
         252},
        {"signs", "+7\r\n-0\r\n", 7, 0, P::kNone, P::kNone, 7, 0},
        {"outside the sliders' ranges: clamped", " 20000 \r\n -5 \r\n", 20000, -5, P::kNone, P::kNone, 10000,
         0},
        {"outside 16 bits", " 32767.5 \r\n-32769\r\n", 400, 400, P::kOutOfRange, P::kOutOfRange, 400, 400},
        {"zero, the sliders' start", "0\r\n0\r\n", 0, 0, P::kNone, P::kNone, 0, 0},
        {"last line without a line end", " 123 \r\n 456", 123, 456, P::kNone, P::kNone, 123, 456},
        {"lines after the second are ignored", "1\r\n2\r\nthree\r\n", 1, 2, P::kNone, P::kNone, 1, 2},
        // A line feed alone is no line end (as in song files): the whole file is one line.
        {"line feeds only", "123\n456\n", 400, 400, P::kNotANumber, P::kMissing, 400, 400},
    };
    for (const Case& c : cases) {
        // To the reader, a file that does not exist is the same as an empty one: both lines count
        // as missing.
        const Settings read = ReadSettings(c.bytes.value_or(""));
        EXPECT_EQ(read[0].value, c.read0) << c.what;
        EXPECT_EQ(read[1].value, c.read1) << c.what;
        EXPECT_EQ(read[0].problem, c.problem0) << c.what;
        EXPECT_EQ(read[1].problem, c.problem1) << c.what;

        Window t;
        // The constructor has already put the designed file there, so the case without a file must
        // remove it.
        if (c.bytes)
            t.toolkit.SetFile(kSettings, *c.bytes);
        else
            t.toolkit.RemoveFile(kSettings);
        t.form.Form_Load();
        EXPECT_EQ(t.toolkit.SliderValue(0), c.slider0) << c.what;
        EXPECT_EQ(t.toolkit.SliderValue(1), c.slider1) << c.what;
        // The label follows the clamped slider, not the number read. In the case of zero the
        // slider gets the value it starts with, and the label must read 0 all the same.
        EXPECT_EQ(t.toolkit.Label(ControlName::Label5, 0), std::to_string(c.slider0)) << c.what;
        EXPECT_EQ(t.toolkit.Label(ControlName::Label5, 1), std::to_string(c.slider1)) << c.what;
        EXPECT_EQ(t.toolkit.ComboSelectedIndex(), 1) << c.what;  // the load went on to its end
        EXPECT_TRUE(t.toolkit.messageBoxes.empty()) << c.what;
    }
}

TEST(WindowTest, ASettingsFileThatCannotBeWrittenIsReportedOnceAndTheWindowCloses) {
    for (FileFailure stage : {FileFailure::kCreate, FileFailure::kWrite, FileFailure::kClose}) {
        Window t;
        // On the NT family the close ends with StopIO, which lets the last check see that a failed
        // save did not cut it short.
        t.SetPlatform(kNt);
        t.toolkit.FailFile(kSettings, stage, "Access is denied.");
        t.form.Form_Load();
        t.Close();
        // The assertion stops the test here, since reading the first element of an empty list
        // would be undefined.
        ASSERT_EQ(t.toolkit.messageBoxes.size(), 1u) << static_cast<int>(stage);
        const RecordedMessageBox& box = t.toolkit.messageBoxes[0];
        EXPECT_EQ(box.text,
                  "設定を保存できませんでした。\r\nファイル：" + kSettings + "\r\n理由：Access is denied.");
        EXPECT_EQ(box.title, "Zirpa");
        EXPECT_EQ(box.style, kMessageBoxWarning);
        // No file counts as written at any of the three stages, even when the failure comes as
        // late as the closing of the file.
        EXPECT_TRUE(t.toolkit.writtenFiles().empty());
        EXPECT_EQ(t.link.driverCalls.back(), "StopIO");  // the close went on to its end
    }
}

// --- The platform, the driver service and port access ---

TEST(WindowTest, GetPlatformIdAsksTheSystemOnce) {
    struct Case {
        std::optional<std::int32_t> a, w;
        std::int32_t id;
        int queries;
    };
    // In the first case the first query answers 2 and the other system value, 1, is not asked for.
    // In the second the first query fails and the next gives 1. In the third both fail and the id
    // is 0.
    for (const Case& c :
         {Case{2, 1, 2, 1}, Case{std::nullopt, 1, 1, 2}, Case{std::nullopt, std::nullopt, 0, 2}}) {
        Window t;
        t.os.platformIdA = c.a;
        t.os.platformIdW = c.w;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.form.GetPlatformId(), c.id);
        t.form.Form_Load();
        t.Close();
        // Five calls, a load and a close add no further query, even after both have failed: the 0
        // is kept like a real answer.
        EXPECT_EQ(t.os.versionQueries, c.queries) << "id " << c.id;
    }
}

TEST(WindowTest, StartIOAndStopIOOnlyOnTheNtFamilyAndStartIORepeatedAtMostThreeTimes) {
    const std::string start = "StartIO " + kFolder + "\\giveio.sys 2";
    struct Case {
        std::int32_t platform;
        std::vector<std::uint8_t> results;
        std::vector<std::string> calls;  // at load, then at close
    };
    // A result of 0 ends the attempts, so {10, 0} makes two calls. {21} is refused three times,
    // the fake repeating its last result, and in the last case the fourth result is not reached.
    // One StopIO follows at the close even when each start was refused.
    const Case cases[] = {
        {kWindows98, {0}, {}},
        {0, {0}, {}},  // both version queries failed: as on the 9x family
        {kNt, {0}, {start, "StopIO"}},
        {kNt, {10, 0}, {start, start, "StopIO"}},      // a leftover service removed first
        {kNt, {21}, {start, start, start, "StopIO"}},  // refused every time: the bound
        {kNt, {10, 30, 10, 0}, {start, start, start, "StopIO"}},
    };
    for (const Case& c : cases) {
        Window t;
        t.SetPlatform(c.platform);
        t.link.startResults = c.results;
        t.form.Form_Load();
        EXPECT_EQ(t.toolkit.ComboSelectedIndex(), 1);  // the window opens whatever StartIO said
        t.Close();
        // The results are 8-bit numbers, which a stream would print as characters, hence the
        // conversion to int.
        EXPECT_EQ(t.link.driverCalls, c.calls)
            << "platform " << c.platform << ", first result " << int(c.results[0]);
    }
}

TEST(WindowTest, TheRealTimeEntryIsRefusedOnlyOnTheNtFamily) {
    for (std::int32_t platform : {kNt, kWindows98}) {
        Window t;
        t.SetPlatform(platform);
        t.form.Form_Load();
        t.Open({"##", "C  4 16", "END"});
        t.toolkit.SetComboSelectedIndex(3);
        // The probe at load has written to the port already; clearing the record leaves the writes
        // that Play makes.
        t.link.portWrites.clear();
        t.form.Command1_Click();
        if (platform == kNt) {
            EXPECT_EQ(t.toolkit.caption, kRefusal);
            EXPECT_TRUE(t.form.song().StopFlag);
            // Positions still at 0 show that the refusal comes before the first tick.
            EXPECT_EQ(t.form.song().ChannelPos, (std::array<std::int32_t, 3>{0, 0, 0}));
            EXPECT_TRUE(t.link.toneCalls.empty());
            EXPECT_TRUE(t.link.portWrites.empty());
            EXPECT_TRUE(t.toolkit.messageBoxes.empty());
        } else {
            EXPECT_EQ(t.os.priorityClasses, (std::vector<std::uint32_t>{0x100}));
            // The song has one sounding line of one tick, so one tone call is made before END.
            EXPECT_EQ(t.link.toneCalls.size(), 1u);
        }
    }
}

TEST(WindowTest, WithoutPortAccessPlayTellsWhatIsMissingAndNothingIsWritten) {
    Window w;
    w.SetPlatform(kNt);
    w.link.startResult = 0;  // "started": a failed start of the driver reports 0 as well
    w.link.portAccess = false;
    w.form.Form_Load();
    EXPECT_EQ(w.link.portProbes, 1);
    EXPECT_FALSE(w.form.portAccess());
    w.Open({"##", "C  4 16", "END"});
    // A copy is needed, as the toolkit goes on adding to its log during the click.
    const std::vector<std::string> logBefore = w.toolkit.log;
    w.form.Command1_Click();
    ASSERT_EQ(w.toolkit.messageBoxes.size(), 1u);
    const RecordedMessageBox& box = w.toolkit.messageBoxes[0];
    EXPECT_EQ(box.text,
              "スピーカーのI/Oポートに書き込む権限がないため、再生できません。\r\n"
              "giveio.sys を zirpa.exe と同じフォルダーに置き、zirpa.exe を管理者として実行してください。\r\n"
              "フォルダー：" +
                  kFolder);
    EXPECT_EQ(box.style, kMessageBoxCritical);
    // Only the message box: no button, caption or grid changed.
    EXPECT_EQ(w.toolkit.log.size(), logBefore.size() + 1);
    // Play stays enabled, so the user can press it again.
    EXPECT_EQ(w.Now(), (State{true, false, true, "Zirpa"}));
    EXPECT_TRUE(w.link.toneCalls.empty());

    w.form.Command1_Click();  // the program keeps running and says it again
    EXPECT_EQ(w.toolkit.messageBoxes.size(), 2u);
    w.Close();
    EXPECT_TRUE(w.link.portWrites.empty());  // no silencing write: it would fault
    EXPECT_EQ(w.link.driverCalls.back(), "StopIO");
    EXPECT_EQ(w.toolkit.writtenFiles().count(kSettings), 1u);
}

TEST(WindowTest, WithPortAccessTheProbeAndTheCloseSilenceTheSpeaker) {
    Window w;
    w.SetPlatform(kNt);
    w.form.Form_Load();
    EXPECT_TRUE(w.form.portAccess());
    // The probe comes after the driver's start.
    EXPECT_EQ(w.link.driverCalls.size(), 1u);
    // The probe is itself a write that silences the speaker, so the load leaves one record; the
    // close adds an equal one.
    EXPECT_EQ(w.link.portWrites, (std::vector<PortWriteRecord>{{0x61, 0xFC, 0}}));
    w.Close();
    EXPECT_EQ(w.link.portWrites, (std::vector<PortWriteRecord>{{0x61, 0xFC, 0}, {0x61, 0xFC, 0}}));
    EXPECT_TRUE(w.form.song().StopFlag);
}

TEST(WindowTest, ALibraryThatCannotBeReachedAtLoadIsNamedAndTheProgramEnds) {
    struct Case {
        std::int32_t platform;
        SpeakerLinkFault fault;
        std::string text;
    };
    const std::string dll = kFolder + "\\zirpa.dll";
    // The platform decides which call meets the fault first: the NT family calls StartIO at load
    // and fails there, while the 9x family skips it and fails at SetIO_Byte. An empty function
    // name in the fault means that the library itself could not be loaded.
    const Case cases[] = {
        {kNt,
         {dll, "", "The specified module could not be found."},
         "zirpa.dll を読み込めないため、Zirpa を終了します。\r\nファイル：" + dll +
             "\r\n理由：The specified module could not be found."},
        {kWindows98,
         {dll, "SetIO_Byte", ""},
         "zirpa.dll に関数 SetIO_Byte がないため、Zirpa を終了します。\r\nファイル：" + dll},
    };
    for (const Case& c : cases) {
        Window t;
        t.SetPlatform(c.platform);
        t.link.failStartIO = t.link.failSetIO = true;
        t.link.fault = c.fault;
        // The exception takes the place of the program's end, so that the test can go on and look
        // at the message.
        EXPECT_THROW(t.form.Form_Load(), ProgramEnded);
        ASSERT_EQ(t.toolkit.messageBoxes.size(), 1u);
        EXPECT_EQ(t.toolkit.messageBoxes[0].text, c.text);
        EXPECT_EQ(t.toolkit.messageBoxes[0].style, kMessageBoxCritical);
    }
}

TEST(WindowTest, ClosingDuringPlaybackStopsItAndTouchesNoControlAfterwards) {
    Window w;
    w.SetPlatform(kNt);
    w.form.Form_Load();
    w.Open({"##", "C  4 16", "RE 0 0"});
    std::size_t logAtClose = 0;
    // The first yield does nothing, which lets one tick play before the second yield closes the
    // window.
    w.toolkit.ScriptYield([] {});
    w.toolkit.ScriptYield([&] {
        w.Close();
        // The log's length is taken inside the click, right after the close; if it is the same
        // once the click has returned, the playback touched no control on its way out.
        logAtClose = w.toolkit.log.size();
    });
    w.link.portWrites.clear();
    w.form.Command1_Click();
    EXPECT_EQ(w.toolkit.log.size(), logAtClose);
    EXPECT_EQ(w.toolkit.writtenFiles().at(kSettings), " 400 \r\n 400 \r\n");
    EXPECT_EQ(w.link.driverCalls.back(), "StopIO");
    // The close silences the speaker at once, after the first tick; the sequencer then plays
    // no further tick and silences it once more as it ends.
    EXPECT_EQ(w.link.toneCalls.size(), 1u);
    // With fewer than two records the index below would wrap round, so the test stops here
    // instead.
    ASSERT_GE(w.link.portWrites.size(), 2u);
    EXPECT_EQ(w.link.portWrites[w.link.portWrites.size() - 2], (PortWriteRecord{0x61, 0xFC, 1}));
    EXPECT_EQ(w.link.portWrites.back(), (PortWriteRecord{0x61, 0xFC, 1}));
}

}  // namespace
}  // namespace zirpa::testing
