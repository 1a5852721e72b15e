#include "player/form1.h"

#include <algorithm>
#include <string>

#include "player/os_services.h"

namespace zirpa {

MmlKey::MmlKey(std::string_view text) {
    size_ = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
    std::copy_n(text.data(), size_, bytes_.data());
}

Form1::Form1(Toolkit& toolkit, SpeakerLink& link, OsServices& os) : toolkit_(toolkit), link_(link), os_(os) {}

FixedRate Form1::EvaluateTimerRate() {
    if (toolkit_.Enabled({ControlName::HScroll1, 0}))
        return FixedRate::FromUnits(std::int64_t{toolkit_.SliderValue(0)} * 100);
    return FixedRate::FromUnits(os_.QueryPerformanceFrequency());
}

namespace {
constexpr std::string_view kCaptionIdle = "Zirpa";
constexpr std::string_view kCaptionCompiling = "中間コードに翻訳しています - Zirpa";
constexpr std::string_view kCaptionPlaying = "再生中 - Zirpa";
constexpr std::string_view kCaptionRealtimeRefused =
    "NT系OSでCPUをフルに使うと、非常に危険なので、再生を中断します。";
constexpr std::int32_t kPlatformNt = 2;
constexpr int kRealtimeEntry = 3;
}  // namespace

void Form1::Command1_Click() {
    // Stop enables Play before the running playback has left its loop, so Play can arrive
    // inside that playback's yield. Starting a second playback nested in the first would share
    // the tables with it; the press is kept instead and carried out once it has ended.
    if (playing_) {
        playDeferred_ = true;
        return;
    }
    do {
        playDeferred_ = false;
        PlayOnce();
    } while (playDeferred_ && !windowClosed_);
}

void Form1::PlayOnce() {
    song_.ChannelPos = {0, 0, 0};
    song_.StopFlag = false;
    toolkit_.SetEnabled({ControlName::Command3}, true);
    toolkit_.SetEnabled({ControlName::Command1}, false);
    toolkit_.SetEnabled({ControlName::Command2}, false);
    if (GetPlatformId() == kPlatformNt && toolkit_.ComboSelectedIndex() == kRealtimeEntry) {
        toolkit_.SetCaption(kCaptionRealtimeRefused);
        Command3_Click();
        return;
    }
    song_.TimerRate = EvaluateTimerRate();
    toolkit_.SetCaption(kCaptionCompiling);
    if (Compile() != 0) {
        toolkit_.SetCaption(kCaptionIdle);
        return;
    }
    toolkit_.SetCaption(kCaptionPlaying);
    sound();
}

void Form1::Command3_Click() {
    playDeferred_ = false;  // the latest press wins
    song_.StopFlag = true;
    toolkit_.SetEnabled({ControlName::Command3}, false);
    toolkit_.SetEnabled({ControlName::Command1}, true);
    toolkit_.SetEnabled({ControlName::Command2}, true);
}

void Form1::Check1_Click() {
    const int state = toolkit_.CheckBoxState();
    if (state != kUnchecked && state != kChecked) return;
    const bool checked = state == kChecked;
    song_.UseHighResTimer = !checked;
    for (ControlName name : {ControlName::Label6, ControlName::Label5, ControlName::HScroll1})
        toolkit_.SetEnabled({name, 0}, checked);
}

void Form1::HScroll1_Change(std::int16_t Index) {
    if (Index != 0 && Index != 1) return;
    toolkit_.SetLabelText({ControlName::Label5, Index}, std::to_string(toolkit_.SliderValue(Index)));
}

void Form1::HScroll1_Scroll(std::int16_t Index) {
    HScroll1_Change(Index);
}

std::int32_t Form1::GetPlatformId() {
    if (!versionAsked_) {
        auto id = os_.GetVersionExA();
        if (!id) id = os_.GetVersionExW();
        platformId_ = id.value_or(0);  // both failed: behave as on the other systems
        versionAsked_ = true;
    }
    return platformId_;
}

std::string EscapedText(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace zirpa
