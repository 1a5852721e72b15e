// zirpa.exe under Wine, driven from outside by this program: its window and controls against
// the window's table, the controls acting, Open through the real file-open dialog (of a song,
// and of a MIDI file converted), Play and Stop with the port writes recorded by a recording
// zirpa.dll beside the program, the settings file written on close; as Wine's default Windows
// version, as Windows 98, with the real library and no port access, and with no library at all.
#include <gtest/gtest.h>

#include <sstream>

#include "convert/song_import.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "support/midi_fixture.h"
#include "support/recording_link.h"
#include "support/scripted_toolkit.h"
#include "window_driver.h"

namespace zirpa_win32 {
namespace {

using namespace std::chrono_literals;

const std::wstring kOpenTitle = L"How many files(0-15)?";
const std::wstring kPlaying = L"再生中 - Zirpa";
const std::vector<std::wstring> kTypes = {L"Original MML(*.MML)", L"その他の拡張子(*.*)",
                                          L"MIDIファイル(*.MID)"};

// A short melody as a MIDI file of our own writer, and the song that the window makes of it.
const std::string kTune =
    zirpa::testing::MidiFileBytes({{"Melody", 0, {{72, 0, 1}, {76, 1, 1}, {79, 2, 2}}}});
std::string TuneSong() {
    zirpa::convert::MidiImportOptions options;
    options.partsHint = false;
    return zirpa::convert::ImportMidi(
               std::span(reinterpret_cast<const std::uint8_t*>(kTune.data()), kTune.size()), options)
        .song;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A folder of its own with zirpa.exe (under the name exeName) and, unless dll is empty, a
// zirpa.dll: the recording one or the real one.
struct AppFolder {
    std::wstring folder, exe;
    AppFolder(const std::string& name, const std::string& dll, const std::wstring& exeName = L"zirpa.exe") {
        const std::wstring work = HostPath(ZIRPA_WINDOW_TEST_WORK);
        CreateDirectoryW(work.c_str(), nullptr);
        folder = work + L"\\" + Widen(name);
        CreateDirectoryW(folder.c_str(), nullptr);
        for (const wchar_t* file : {L"zirpa.cfg", L"ports.txt", L"startio.txt", L"zirpa.dll", L"song.mml",
                                    L"bad.mml", L"tune.mid", L"cut.mid"})
            DeleteFileW(Path(file).c_str());
        exe = Path(exeName);
        CopyFileW(HostPath(ZIRPA_EXE).c_str(), exe.c_str(), FALSE);
        if (!dll.empty()) CopyFileW(HostPath(dll).c_str(), Path(L"zirpa.dll").c_str(), FALSE);
    }
    std::wstring Path(const std::wstring& file) const { return folder + L"\\" + file; }
    // What the recording library was asked, one call a line.
    std::vector<std::string> Record() const { return Lines(ReadFileBytes(Path(L"ports.txt")).value_or("")); }
    std::optional<std::string> Settings() const { return ReadFileBytes(Path(L"zirpa.cfg")); }
};

// zirpa.exe running, with its main window.
class Zirpa {
public:
    explicit Zirpa(const AppFolder& app) : program_(app.exe) {
        if (program_.started()) window = program_.WaitForWindow(L"ZirpaWindow");
    }
    RunningProgram& program() { return program_; }
    HWND window = nullptr;

    HWND Control(const std::wstring& text) const { return ChildByText(window, text); }
    std::wstring Caption() const { return TextOf(window); }
    bool Enabled(const std::wstring& text) const { return IsWindowEnabled(Control(text)) != FALSE; }
    // A press whose handler returns at once.
    void Press(const std::wstring& text) const { SendMessageW(Control(text), BM_CLICK, 0, 0); }
    // A press whose handler runs on (playback, a modal dialog): posted, not waited for.
    void PressLater(const std::wstring& text) const { PostMessageW(Control(text), BM_CLICK, 0, 0); }
    HWND Slider(int index) const {
        std::vector<ChildWindow> bars;
        for (const ChildWindow& c : Children(window))
            if (lstrcmpiW(c.className.c_str(), L"ScrollBar") == 0) bars.push_back(c);
        if (bars.size() != 2) return nullptr;
        return bars[0].rect.left < bars[1].rect.left ? bars[index].handle : bars[1 - index].handle;
    }
    void Scroll(int index, int code, int position = 0) const {
        SendMessageW(window, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Slider(index)));
    }
    // The text of the value label of slider index: the label right of its title.
    std::wstring ValueLabel(int index) const {
        const RECT want = index == 0 ? RECT{224, 132, 269, 149} : RECT{368, 132, 405, 149};
        for (const ChildWindow& c : Children(window))
            if (EqualRect(&c.rect, &want)) return c.text;
        return L"?";
    }
    // Opens file through the file-open dialog, as a user picks it there; types, when given,
    // receives the dialog's list of file types.
    bool OpenThroughDialog(const std::wstring& file, std::vector<std::wstring>* types = nullptr) {
        PressLater(L"開く(&O)");
        HWND dialog = nullptr;
        if (!WaitFor([&] { return (dialog = program_.Dialog(kOpenTitle)) != nullptr; })) return false;
        if (types) {
            HWND list = GetDlgItem(dialog, 0x470);  // "Files of type"
            for (LRESULT i = 0, n = SendMessageW(list, CB_GETCOUNT, 0, 0); i < n; ++i) {
                wchar_t text[128] = {};
                SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                types->push_back(text);
            }
        }
        // The name field: 0x47C in the Explorer-style dialog, 0x480 in the old one.
        if (!SetDlgItemTextW(dialog, 0x47C, file.c_str())) SetDlgItemTextW(dialog, 0x480, file.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return WaitFor([&] { return program_.Dialog(kOpenTitle) == nullptr; });
    }
    // Closes the window as the user does and waits for the program to end.
    std::optional<DWORD> Close() {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return program_.WaitForExit();
    }

private:
    RunningProgram program_;
};

// Lines of the recorded calls from the first "out 43 B6" (a playback's start) to the first
// "out 61 FC" after it (its end).
std::vector<std::string> FirstPlayback(const std::vector<std::string>& record) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : record) {
        if (line == "out 43 B6") in = true;
        if (!in) continue;
        out.push_back(line);
        if (line == "out 61 FC") break;
    }
    return out;
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines)
        n += line.starts_with(prefix);
    return n;
}

// The same song played by the window logic in this process, over a recording link: the calls
// that zirpa.exe must have made, in the recording library's line format.
std::vector<std::string> ExpectedPlayback(const std::string& song, std::int16_t length) {
    zirpa::testing::ScriptedToolkit toolkit;
    zirpa::testing::RecordingLink link;
    auto os = zirpa::MakePlatformOsServices(nullptr);
    zirpa::Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    toolkit.SetEnabled({zirpa::ControlName::HScroll1, 0}, true);  // the check box ticked
    toolkit.SetSliderValue(0, 400);
    toolkit.SetSliderValue(1, length);
    toolkit.SetComboSelectedIndex(1);
    form.song().UseHighResTimer = false;
    toolkit.SetFile("song.mml", song);
    form.OpenFiles("song.mml");
    form.Command1_Click();
    auto hex = [](unsigned v) {
        char t[8];
        std::snprintf(t, sizeof t, "%02X", v);
        return std::string(t);
    };
    std::vector<std::string> out;
    std::size_t write = 0;
    for (std::size_t call = 0; call <= link.toneCalls.size(); ++call) {
        for (; write < link.portWrites.size() && link.portWrites[write].toneCallsBefore == call; ++write)
            out.push_back("out " + hex(link.portWrites[write].port) + " " +
                          hex(link.portWrites[write].value));
        if (call == link.toneCalls.size()) break;
        const auto& c = link.toneCalls[call];
        char line[512];
        std::snprintf(line, sizeof line, "ZIRPA %ld %d %ld %lu %.17g %.17g %.17g %u %u %u %u %u %u",
                      long(c.loopCount), c.thresholdScale, long(c.timerRate),
                      static_cast<unsigned long>(c.useHighResTimer), c.period[0], c.period[1], c.period[2],
                      c.onCount[0], c.onCount[1], c.onCount[2], c.offCount[0], c.offCount[1], c.offCount[2]);
        const long writes = 3L * (std::max<long>(c.loopCount, -1) + 1);
        out.push_back(std::string(line) + " writes=" + std::to_string(writes) + " other=0");
    }
    return out;
}

std::wstring Artifacts() {
    const std::wstring folder = HostPath(ZIRPA_WINDOW_TEST_ARTIFACTS);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// --- The window against its table ---

struct Expected {
    const wchar_t* className;
    const wchar_t* text;
    int left, top, width, height;  // twips
    bool enabled;
    LONG type, typeMask;  // the style bits that make the control what it is
};

TEST(ZirpaExe, WindowAndControlsMatchTheTable) {
    AppFolder app("layout", ZIRPA_RECORDING_DLL);
    Zirpa z(app);
    ASSERT_NE(z.window, nullptr);
    EXPECT_EQ(z.Caption(), L"Zirpa");
    RECT client;
    GetClientRect(z.window, &client);
    EXPECT_EQ(client.right, 409);
    EXPECT_EQ(client.bottom, 196);
    const LONG style = GetWindowLongW(z.window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    constexpr LONG kButton = BS_PUSHBUTTON, kCheck = BS_AUTOCHECKBOX, kTypeOfButton = BS_TYPEMASK;
    constexpr LONG kLeft = SS_LEFT, kCentre = SS_CENTER, kTypeOfStatic = SS_TYPEMASK;
    const Expected table[] = {
        {L"Button", L"再生(&P)", 4920, 60, 1095, 615, false, kButton, kTypeOfButton},
        {L"Button", L"停止(&S)", 4920, 660, 1095, 615, false, kButton, kTypeOfButton},
        {L"Button", L"開く(&O)", 4920, 1320, 1095, 615, true, kButton, kTypeOfButton},
        {L"Static", L"ﾌﾟﾛｾｽの優先順位:", 0, 2100, 1995, 195, true, kLeft, kTypeOfStatic},
        {L"ComboBox", L"NORMAL_PRIORITY_CLASS", 0, 2280, 2055, 300, true, CBS_DROPDOWNLIST, 3},
        {L"Button", L"高精度ﾀｲﾏを使わない", 60, 2640, 1995, 255, true, kCheck, kTypeOfButton},
        {L"Static", L"ﾀｲﾏの周波数", 2160, 1980, 1095, 255, false, kLeft, kTypeOfStatic},
        {L"Static", L"400", 3360, 1980, 675, 255, false, kLeft, kTypeOfStatic},
        {L"ScrollBar", L"", 2100, 2280, 1995, 255, false, SBS_HORZ, SBS_VERT},
        {L"Static", L"長さ(回)", 4200, 1980, 795, 255, true, kLeft, kTypeOfStatic},
        {L"Static", L"400", 5520, 1980, 555, 255, true, kLeft, kTypeOfStatic},
        {L"ScrollBar", L"", 4140, 2280, 1995, 255, true, SBS_HORZ, SBS_VERT},
        {L"Static", L"ｷｰ", 300, 240, 495, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"ﾚﾝｼﾞ", 1020, 240, 435, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"ｵｸﾀｰﾌﾞ", 1680, 240, 615, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"ﾃﾞｭｰﾃｨｰ比", 2520, 240, 915, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", 3660, 240, 975, 195, true, kLeft, kTypeOfStatic},
        {L"Static", L"1", 300, 600, 495, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"2", 300, 1020, 495, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"3", 300, 1440, 495, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"0", 1020, 600, 435, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"0", 1680, 1020, 615, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"0", 2520, 1440, 915, 195, true, kCentre, kTypeOfStatic},
        {L"Static", L"0", 3660, 1440, 975, 195, true, kCentre, kTypeOfStatic},
    };
    const std::vector<ChildWindow> children = Children(z.window);
    EXPECT_EQ(children.size(), 12u + 5u + 15u);
    for (const Expected& e : table) {
        const RECT want{e.left / 15, e.top / 15, (e.left + e.width) / 15, (e.top + e.height) / 15};
        const ChildWindow* found = nullptr;
        std::string places;  // of the controls of that class, for the failure message
        for (const ChildWindow& c : children) {
            if (lstrcmpiW(c.className.c_str(), e.className) != 0) continue;
            if (EqualRect(&c.rect, &want)) found = &c;
            places += " (" + std::to_string(c.rect.left) + "," + std::to_string(c.rect.top) + ")-(" +
                      std::to_string(c.rect.right) + "," + std::to_string(c.rect.bottom) + ")";
        }
        const std::string what = Narrow(e.className) + " \"" + Narrow(e.text) + "\"";
        ASSERT_NE(found, nullptr) << what << " not at its place; the " << Narrow(e.className)
                                  << "es:" << places;
        EXPECT_EQ(found->text, e.text) << what;
        EXPECT_EQ(found->enabled, e.enabled) << what;
        EXPECT_EQ(found->style & e.typeMask, e.type) << what;
        const bool tabStop = lstrcmpiW(e.className, L"Static") != 0;
        EXPECT_EQ((found->style & WS_TABSTOP) != 0, tabStop) << what;
    }

    // The order of the children, which Tab follows and in which a screen reader names a control
    // without a text of its own by the label right ahead of it: each caption right before its
    // control, a value label after its slider (else it would name the slider "400").
    std::vector<std::wstring> order;
    for (HWND h = GetWindow(z.window, GW_CHILD); h && order.size() < 12; h = GetWindow(h, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        order.push_back(std::wstring(cls) + L" " + TextOf(h));
    }
    EXPECT_EQ(order,
              (std::vector<std::wstring>{L"Button 再生(&P)", L"Button 停止(&S)", L"Button 開く(&O)",
                                         L"Static ﾌﾟﾛｾｽの優先順位:", L"ComboBox NORMAL_PRIORITY_CLASS",
                                         L"Button 高精度ﾀｲﾏを使わない", L"Static ﾀｲﾏの周波数", L"ScrollBar ",
                                         L"Static 400", L"Static 長さ(回)", L"ScrollBar ", L"Static 400"}));

    // The priority list: its entries with their item data, entry 1 selected.
    HWND list = nullptr;
    for (const ChildWindow& c : children)
        if (lstrcmpiW(c.className.c_str(), L"ComboBox") == 0) list = c.handle;
    ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 4);
    const std::pair<const wchar_t*, LRESULT> entries[] = {{L"IDLE_PRIORITY_CLASS", 0x40},
                                                          {L"NORMAL_PRIORITY_CLASS", 0x20},
                                                          {L"HIGH_PRIORITY_CLASS", 0x80},
                                                          {L"REALTIME_PRIORITY_CLASS", 0x100}};
    for (int i = 0; i < 4; ++i) {
        wchar_t text[64] = {};
        SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::wstring(text), entries[i].first);
        EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, i, 0), entries[i].second);
    }
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);

    // The sliders' ranges and positions.
    const int maxima[2] = {10000, 6000};
    for (int i = 0; i < 2; ++i) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(z.Slider(i), SB_CTL, &info));
        EXPECT_EQ(info.nMin, 0);
        EXPECT_EQ(info.nMax, maxima[i]);
        EXPECT_EQ(info.nPos, 400);
    }

    EXPECT_TRUE(SaveScreenshot(z.window, Artifacts() + L"\\zirpa-window.bmp"));
    EXPECT_EQ(z.Close(), 0u);
    // The designed values, written on close; the driver service installed and removed.
    EXPECT_EQ(app.Settings(), " 400 \r\n 400 \r\n");
    const std::vector<std::string> record = app.Record();
    const std::string start = "StartIO " + Narrow(app.Path(L"giveio.sys")) + " 2 -> 0";
    EXPECT_EQ(record, (std::vector<std::string>{start, "out 61 FC", "out 61 FC", "StopIO"}));
}

// --- The controls acting, and a song played ---

TEST(ZirpaExe, ControlsActAndABundledSongPlaysOntoTheRecordedPorts) {
    AppFolder app("play", ZIRPA_RECORDING_DLL);
    WriteFileBytes(app.Path(L"startio.txt"), "10\n0\n");  // a leftover service removed first
    Zirpa z(app);
    ASSERT_NE(z.window, nullptr);

    // The check box enables the timer-frequency slider and its labels.
    z.Press(L"高精度ﾀｲﾏを使わない");
    EXPECT_TRUE(IsWindowEnabled(z.Slider(0)));
    EXPECT_TRUE(z.Enabled(L"ﾀｲﾏの周波数"));
    // The length slider's steps and drag, each shown in its label.
    const struct {
        int code, position;
        const wchar_t* shown;
    } moves[] = {{SB_LINERIGHT, 0, L"410"},         {SB_PAGELEFT, 0, L"310"}, {SB_THUMBTRACK, 1234, L"1234"},
                 {SB_THUMBPOSITION, 1234, L"1234"}, {SB_RIGHT, 0, L"6000"},   {SB_THUMBTRACK, 7, L"7"},
                 {SB_THUMBPOSITION, 7, L"7"}};
    for (const auto& m : moves) {
        z.Scroll(1, m.code, m.position);
        EXPECT_EQ(z.ValueLabel(1), m.shown) << "scroll code " << m.code;
    }
    EXPECT_EQ(GetScrollPos(z.Slider(1), SB_CTL), 7);

    // Open through the real dialog, then Play: the song plays to its END.
    const std::string songPath = std::string(ZIRPA_SONGS) + "/frere_jacques.mml";
    std::vector<std::wstring> types;
    ASSERT_TRUE(z.OpenThroughDialog(HostPath(songPath), &types));
    EXPECT_EQ(types, kTypes);
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)"); }));
    z.PressLater(L"再生(&P)");
    ASSERT_TRUE(WaitFor([&] { return Count(app.Record(), "ZIRPA") > 0 && z.Enabled(L"再生(&P)"); }));
    EXPECT_EQ(z.Caption(), L"Zirpa");
    EXPECT_FALSE(z.Enabled(L"停止(&S)"));
    const std::vector<std::string> played = FirstPlayback(app.Record());
    EXPECT_EQ(played, ExpectedPlayback(ReadFileBytes(HostPath(songPath)).value(), 7));

    EXPECT_EQ(z.Close(), 0u);
    EXPECT_EQ(app.Settings(), " 400 \r\n 7 \r\n");
    const std::vector<std::string> record = app.Record();
    EXPECT_EQ(Count(record, "StartIO"), 2);  // 10, then 0
    EXPECT_EQ(record.back(), "StopIO");
}

TEST(ZirpaExe, AccessKeysAndTabWorkAlsoDuringPlaybackAndClosingThenEndsIt) {
    AppFolder app("keys", ZIRPA_RECORDING_DLL);
    WriteFileBytes(app.Path(L"song.mml"), "##\r\nC  4 16\r\nRE 0 0\r\n");
    Zirpa z(app);
    ASSERT_NE(z.window, nullptr);

    // The focus starts on the first control that takes it (Open: Play and Stop are disabled),
    // and Tab moves it on in the order of the table.
    const auto focus = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(z.program().threadId(), &info) ? info.hwndFocus : nullptr;
    };
    HWND list = FindWindowExW(z.window, nullptr, L"ComboBox", nullptr);
    ASSERT_TRUE(WaitFor([&] { return focus() == z.Control(L"開く(&O)"); }));
    PostMessageW(focus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(WaitFor([&] { return focus() == list; }));
    PostMessageW(focus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(WaitFor([&] { return focus() == z.Control(L"高精度ﾀｲﾏを使わない"); }));
    // The timer-frequency slider is disabled: on to the length slider, then round to Open.
    PostMessageW(focus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(WaitFor([&] { return focus() == z.Slider(1); }));
    PostMessageW(focus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_TRUE(WaitFor([&] { return focus() == z.Control(L"開く(&O)"); }));

    const auto alt = [&](wchar_t key) { PostMessageW(z.window, WM_SYSCHAR, key, 1 << 29); };
    alt(L'o');
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = z.program().Dialog(kOpenTitle)) != nullptr; }));
    if (!SetDlgItemTextW(dialog, 0x47C, app.Path(L"song.mml").c_str()))
        SetDlgItemTextW(dialog, 0x480, app.Path(L"song.mml").c_str());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)"); }));

    alt(L'p');
    ASSERT_TRUE(WaitFor([&] { return z.Caption() == kPlaying; }));
    alt(L's');  // handled inside playback's yield
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)") && z.Caption() == L"Zirpa"; }));

    // Closed while a song plays: the close handling runs inside the playback's yield, the
    // playback ends, and so does the program.
    alt(L'p');
    ASSERT_TRUE(WaitFor([&] { return z.Caption() == kPlaying; }));
    EXPECT_EQ(z.Close(), 0u);
    EXPECT_EQ(app.Settings(), " 400 \r\n 400 \r\n");
    const std::vector<std::string> record = app.Record();
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(record.end() - 3, record.end()),
              (std::vector<std::string>{"out 61 FC", "StopIO", "out 61 FC"}));
}

// --- A MIDI file ---

TEST(ZirpaExe, AMidiFileOpensAsItsSongWithItsReportAndABrokenOneSaysWhere) {
    AppFolder app("midi", ZIRPA_RECORDING_DLL);
    WriteFileBytes(app.Path(L"tune.mid"), kTune);
    WriteFileBytes(app.Path(L"cut.mid"), std::string("MThd\0\0\0\6\0\1", 10));
    Zirpa z(app);
    ASSERT_NE(z.window, nullptr);
    z.Press(L"高精度ﾀｲﾏを使わない");  // counting mode, as ExpectedPlayback plays

    const auto box = [&] {
        HWND found = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (found = z.program().Dialog(L"Zirpa")) != nullptr; }));
        const std::string text = found ? Narrow(MessageBoxText(found)) : std::string();
        if (found) PostMessageW(found, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitFor([&] { return z.program().Dialog(L"Zirpa") == nullptr; }));
        return text;
    };
    std::vector<std::wstring> types;
    ASSERT_TRUE(z.OpenThroughDialog(app.Path(L"cut.mid"), &types));
    EXPECT_EQ(types, kTypes);
    EXPECT_EQ(box(),
              "MIDIファイルから曲を作れませんでした。\r\nファイル：" + Narrow(app.Path(L"cut.mid")) +
                  "\r\n位置：先頭から 10 バイトの位置\r\n理由：the file ends inside its header (MThd)");
    EXPECT_FALSE(z.Enabled(L"再生(&P)"));  // no song yet

    ASSERT_TRUE(z.OpenThroughDialog(app.Path(L"tune.mid")));
    const std::string report = box();
    EXPECT_TRUE(report.starts_with("MIDIファイルを曲に変換しました。\r\nファイル：" +
                                   Narrow(app.Path(L"tune.mid")) +
                                   "\r\nチャンネル1：track 2 \"Melody\", MIDI channel 1（音符 3 個）"))
        << report;
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)"); }));
    z.PressLater(L"再生(&P)");
    ASSERT_TRUE(WaitFor([&] { return Count(app.Record(), "ZIRPA") > 0 && z.Enabled(L"再生(&P)"); }));
    EXPECT_EQ(FirstPlayback(app.Record()), ExpectedPlayback(TuneSong(), 400));
    EXPECT_EQ(z.Close(), 0u);
}

// --- As Windows 98 ---

TEST(ZirpaExe, AsWindows98NoDriverIsInstalledAndTheRealTimeEntryPlaysUntilStop) {
    // Wine reports Windows 98 to a program of this name only.
    AppFolder app("win98", ZIRPA_RECORDING_DLL, L"zirpa98.exe");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\zirpa98.exe", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t version[] = L"win98";
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(key);
    struct RemoveKey {
        ~RemoveKey() { RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\zirpa98.exe"); }
    } removeKey;

    // The 8-bit API's texts read right only in code page 932, which Wine takes from the Unix
    // locale of the processes (ctest runs this program with LANG=ja_JP.UTF-8; zirpa98.exe
    // inherits it).
    ASSERT_EQ(GetACP(), 932u) << "needs the locale ja_JP.UTF-8 (scripts/bootstrap.sh makes it)";
    Zirpa z(app);
    ASSERT_NE(z.window, nullptr);
    EXPECT_EQ(z.Caption(), L"Zirpa");
    EXPECT_NE(z.Control(L"開く(&O)"), nullptr);
    EXPECT_NE(z.Control(L"ﾌﾟﾛｾｽの優先順位:"), nullptr);

    // A bad command: the compiler's message box, its five lines through the 8-bit API.
    WriteFileBytes(app.Path(L"bad.mml"), "##\r\nH  4 4\r\n");
    ASSERT_TRUE(z.OpenThroughDialog(app.Path(L"bad.mml")));
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)"); }));
    z.PressLater(L"再生(&P)");
    HWND box = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (box = z.program().Dialog(L"タイプミスに気をつけるべし")) != nullptr; }));
    const zirpa::MmlEvent bad{zirpa::MmlKey("H"), 4, 4, 0.0};
    EXPECT_EQ(Narrow(MessageBoxText(box)), zirpa::BadCommandMessage(bad));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return z.Caption() == L"Zirpa" && z.Enabled(L"停止(&S)"); }));
    EXPECT_FALSE(z.Enabled(L"再生(&P)"));
    z.Press(L"停止(&S)");

    // A MIDI file, read through the 8-bit file API: its report through the 8-bit message box.
    WriteFileBytes(app.Path(L"tune.mid"), kTune);
    ASSERT_TRUE(z.OpenThroughDialog(app.Path(L"tune.mid")));
    ASSERT_TRUE(WaitFor([&] { return (box = z.program().Dialog(L"Zirpa")) != nullptr; }));
    EXPECT_TRUE(Narrow(MessageBoxText(box)).starts_with("MIDIファイルを曲に変換しました。\r\n"))
        << Narrow(MessageBoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return z.program().Dialog(L"Zirpa") == nullptr; }));

    WriteFileBytes(app.Path(L"song.mml"), "##\r\nC  4 16\r\nRE 0 0\r\n");
    ASSERT_TRUE(z.OpenThroughDialog(app.Path(L"song.mml")));
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)"); }));
    HWND list = FindWindowExW(z.window, nullptr, L"ComboBox", nullptr);
    SendMessageW(list, CB_SETCURSEL, 3, 0);  // REALTIME_PRIORITY_CLASS
    z.PressLater(L"再生(&P)");
    ASSERT_TRUE(WaitFor([&] { return z.Caption() == kPlaying; })) << Narrow(z.Caption());
    EXPECT_EQ(GetPriorityClass(z.program().process()), static_cast<DWORD>(REALTIME_PRIORITY_CLASS));
    EXPECT_FALSE(z.Enabled(L"開く(&O)"));
    z.PressLater(L"停止(&S)");
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)") && z.Caption() == L"Zirpa"; }));
    EXPECT_EQ(app.Record().back(), "out 61 FC");  // the speaker silenced as playback ends
    EXPECT_EQ(z.Close(), 0u);
    EXPECT_EQ(app.Settings(), " 400 \r\n 400 \r\n");
    const std::vector<std::string> record = app.Record();
    EXPECT_EQ(Count(record, "StartIO"), 0);
    EXPECT_EQ(Count(record, "StopIO"), 0);
    EXPECT_GT(Count(record, "ZIRPA"), 0);
}

// --- The real library: no port access under Wine ---

TEST(ZirpaExe, WithoutPortAccessPlayTellsTheUserAndTheProgramGoesOn) {
    AppFolder app("no-access", ZIRPA_REAL_DLL);
    WriteFileBytes(app.Path(L"song.mml"), "##\r\nC  4 16\r\nEND\r\n");
    Zirpa z(app);
    ASSERT_NE(z.window, nullptr);
    ASSERT_TRUE(z.OpenThroughDialog(app.Path(L"song.mml")));
    ASSERT_TRUE(WaitFor([&] { return z.Enabled(L"再生(&P)"); }));
    z.PressLater(L"再生(&P)");
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = z.program().Dialog(L"Zirpa")) != nullptr; }));
    const std::wstring text = MessageBoxText(box);
    EXPECT_NE(text.find(L"再生できません"), std::wstring::npos) << Narrow(text);
    EXPECT_NE(text.find(L"管理者"), std::wstring::npos) << Narrow(text);
    EXPECT_NE(text.find(app.folder), std::wstring::npos) << Narrow(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return z.program().Dialog(L"Zirpa") == nullptr; }));
    EXPECT_TRUE(z.Enabled(L"再生(&P)"));
    EXPECT_FALSE(z.Enabled(L"停止(&S)"));
    EXPECT_EQ(z.Caption(), L"Zirpa");
    EXPECT_EQ(z.Close(), 0u);
    EXPECT_EQ(app.Settings(), " 400 \r\n 400 \r\n");
}

TEST(ZirpaExe, WithoutTheLibraryTheUserLearnsWhereItWasLookedForAndTheProgramEnds) {
    AppFolder app("no-library", "");
    // A zirpa.dll on the search path is never loaded: the program asks for the one in its own
    // folder by its full path.
    AppFolder planted("planted", ZIRPA_RECORDING_DLL);
    wchar_t path[32768];
    const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
    const std::wstring oldPath(path, length);
    SetEnvironmentVariableW(L"PATH", (planted.folder + L";" + oldPath).c_str());
    RunningProgram program(app.exe);
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    ASSERT_TRUE(program.started());
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = program.Dialog(L"Zirpa")) != nullptr; }));
    const std::wstring text = MessageBoxText(box);
    EXPECT_NE(text.find(app.Path(L"zirpa.dll")), std::wstring::npos) << Narrow(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.WaitForExit(), 1u);
    EXPECT_FALSE(app.Settings().has_value());
    EXPECT_TRUE(planted.Record().empty());
}

}  // namespace
}  // namespace zirpa_win32
