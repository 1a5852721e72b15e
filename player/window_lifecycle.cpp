// The window's opening and closing: the settings file, the port-access driver and the check
// for port access.
#include <cstdlib>
#include <string>
#include <vector>

#include "player/detached_sound.h"
#include "player/form1.h"
#include "player/os_services.h"
#include "player/settings_file.h"
#include "player/speaker_link.h"
#include "speakerio/pc_ports.h"

namespace zirpa {
namespace {

constexpr int kNormalPriorityEntry = 1;

// StartIO is repeated while its result is not 0, at most this often. The first call may find
// and remove a service left over from an earlier run (result 10); the second then normally
// creates and starts a fresh one. A result that stays non-zero (the service manager refuses
// the process: 21 at every call) does not get better by asking again. Reaching the bound does
// not end anything: the probe for port access that follows decides whether Play may play.
constexpr int kMaxStartIOCalls = 3;
// The value StartIO's second argument always has; the library never reads it.
constexpr std::int32_t kStartIOReserved = 2;
constexpr std::string_view kDriverFileName = "giveio.sys";

constexpr std::string_view kTitle = "Zirpa";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void Form1::Form_Load() {
    song_.UseHighResTimer = true;
    LoadSettings();
    if (GetPlatformId() == kPlatformNt) StartPortAccess();
    // Whether the ports can be written is found out, not assumed: StartIO reports 0 also after
    // a start of the driver that failed, and without port access the first `out` of a playback
    // would fault. On the 9x family programs may write ports freely; the probe says so there.
    const std::optional<bool> access = link_.ProbePortAccess();
    if (!access) LibraryFailureExit();
    portAccess_ = *access;
    toolkit_.SetComboSelectedIndex(kNormalPriorityEntry);
}

void Form1::Form_Unload(std::int16_t& /*Cancel: never set*/) {
    MarkWindowClosed();
    if (detachedPlaying_) detached_->CutNow();
    song_.StopFlag = true;
    // Without port access the write would fault; nothing has sounded then either.
    if (portAccess_) link_.SetIO_Byte(speakerio::kSpeakerPort, speakerio::kSilence);
    SaveSettings();
    // Closing goes on whatever StopIO reports, also when the library cannot be reached now.
    if (GetPlatformId() == kPlatformNt) link_.StopIO();
}

// A missing file, a missing line or a line that is not a signed 16-bit number gives the
// designed value 400 for that slider, and a value outside a slider's range is clamped to it by
// the slider; the window opens either way and says nothing (the settings are a convenience,
// and the next close writes a good file).
void Form1::LoadSettings() {
    std::vector<std::string> lines;
    if (auto file = toolkit_.OpenTextFile(toolkit_.SettingsPath(kSettingsFileName))) {
        std::string line;
        while (lines.size() < static_cast<std::size_t>(kSettingsLines) && !file->AtEnd() &&
               file->ReadLine(line))
            lines.push_back(line);
    }
    const Settings settings = ReadSettings(lines);
    for (int i = 0; i < kSettingsLines; ++i) {
        toolkit_.SetSliderValue(i, settings[i].value);
        // The slider raises its change notification only when the value changed; the label
        // shows the value from now on in either case.
        HScroll1_Change(static_cast<std::int16_t>(i));
    }
}

// A file that cannot be written (a read-only folder such as Program Files, a full disk) does
// not keep the window from closing; the user is told once that the settings were not saved,
// where, and why.
void Form1::SaveSettings() {
    const std::string path = toolkit_.SettingsPath(kSettingsFileName);
    std::string reason;
    bool saved = false;
    if (auto file = toolkit_.CreateTextFile(path)) {
        saved = file->WriteIntegerLine(toolkit_.SliderValue(0)) &&
                file->WriteIntegerLine(toolkit_.SliderValue(1));
        if (!saved) reason = toolkit_.FileErrorText();
        if (!file->Close() && saved) {
            saved = false;
            reason = toolkit_.FileErrorText();
        }
    } else {
        reason = toolkit_.FileErrorText();
    }
    if (saved) return;
    std::string text = "設定を保存できませんでした。";
    text += kLineEnd;
    text += "ファイル：" + path;
    if (!reason.empty()) {
        text += kLineEnd;
        text += "理由：" + reason;
    }
    toolkit_.MessageBox(text, kTitle, kMessageBoxWarning);
}

void Form1::StartPortAccess() {
    const std::string driverPath =
        toolkit_.NarrowPath(toolkit_.ProgramFolder() + "\\" + std::string(kDriverFileName));
    for (int call = 0; call < kMaxStartIOCalls; ++call) {
        const std::optional<std::uint8_t> result = link_.StartIO(driverPath.c_str(), kStartIOReserved);
        if (!result) LibraryFailureExit();
        if (*result == 0) break;
    }
}

// Play without port access: what is missing, in words, instead of a fault at the first port
// write.
void Form1::TellNoPortAccess() {
    std::string text = "スピーカーのI/Oポートに書き込む権限がないため、再生できません。";
    text += kLineEnd;
    if (GetPlatformId() == kPlatformNt) {
        text += "giveio.sys を zirpa.exe と同じフォルダーに置き、zirpa.exe を管理者として実行してください。";
        text += kLineEnd;
        text += "フォルダー：" + toolkit_.ProgramFolder();
    } else {
        text += "このシステムは、I/Oポートへの書き込みを許していません。";
    }
    toolkit_.MessageBox(text, kTitle, kMessageBoxCritical);
}

// The speaker library cannot be reached where the window needs it: the user learns which file
// is missing or broken and where it was looked for; then the program ends, as it does on every
// failure of a library call.
void Form1::LibraryFailureExit() {
    const SpeakerLinkFault fault = link_.LastFault();
    std::string text;
    if (fault.function.empty()) {
        text = "zirpa.dll を読み込めないため、Zirpa を終了します。";
    } else {
        text = "zirpa.dll に関数 " + fault.function + " がないため、Zirpa を終了します。";
    }
    if (!fault.library.empty()) {
        text += kLineEnd;
        text += "ファイル：" + fault.library;
    }
    if (!fault.reason.empty()) {
        text += kLineEnd;
        text += "理由：" + fault.reason;
    }
    toolkit_.MessageBox(text, kTitle, kMessageBoxCritical);
    os_.EndProgram();
    std::abort();  // not reached: EndProgram does not return
}

}  // namespace zirpa
