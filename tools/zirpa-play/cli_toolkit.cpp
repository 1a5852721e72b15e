/*
 * Lets the player's form run without a window: the constructor fills the controls from the
 * options, and the form reads and sets them through the toolkit's calls. Slider changes and the
 * Stop press go back to the form through the pointer that Attach sets, so neither is reported
 * before it. Yield turns a signal noted in the shared flag into a press of Stop, outside the
 * signal handler.
 */
#include "cli_toolkit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "player/text_file.h"
#include "player/window_controls.h"

namespace zirpa::cli {

std::atomic<int> CliToolkit::interrupted{0};

CliToolkit::CliToolkit(const ControlSettings& settings) {
    // The timer-frequency slider is enabled exactly when the high-resolution timer is not used.
    checked_ = settings.timerFrequency.has_value();
    slider_[0] = settings.timerFrequency.value_or(kSliderDesigned);
    slider_[1] = settings.length;
    comboIndex_ = settings.priorityIndex;
    for (ControlName n : {ControlName::HScroll1, ControlName::Label5, ControlName::Label6})
        enabled_[Key({n, 0})] = checked_;
    enabled_[Key({ControlName::Command1})] = false;
    enabled_[Key({ControlName::Command3})] = false;
}

void CliToolkit::SetEnabled(ControlId control, bool enabled) {
    enabled_[Key(control)] = enabled;
}

bool CliToolkit::Enabled(ControlId control) const {
    auto it = enabled_.find(Key(control));
    // A control that was not set before counts as enabled.
    return it == enabled_.end() || it->second;
}

void CliToolkit::SetLabelText(ControlId label, std::string_view text) {
    if (onLabel) onLabel(label, text);
}

void CliToolkit::SetSliderValue(int index, std::int16_t value) {
    index &= 1;
    value = std::clamp<std::int16_t>(value, 0, kSliderMax[index]);
    // The comparison comes after the clamping, so a value beyond the limit raises no event when
    // the slider is there already.
    if (value == slider_[index]) return;
    slider_[index] = value;
    if (events_) events_->HScroll1_Change(static_cast<std::int16_t>(index));
}

std::int32_t CliToolkit::ComboItemData(int index) const {
    return index >= 0 && index < 4 ? static_cast<std::int32_t>(kPriorityEntries[index].itemData) : 0;
}

void CliToolkit::PressStop() {
    // Without a form attached the press is not used up, so a later yield can still deliver it.
    if (stopPressed_ || !events_) return;
    stopPressed_ = true;
    events_->Command3_Click();
}

void CliToolkit::Yield() {
    if (interrupted.load()) PressStop();
    if (onYield) onYield();
}

void CliToolkit::MessageBox(std::string_view text, std::string_view title, std::uint32_t) {
    lastMessageText = text;
    lastMessageTitle = title;
}

std::string CliToolkit::ProgramFolder() const {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder is used.
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string CliToolkit::SettingsPath(std::string_view fileName) const {
    return ProgramFolder() + "/" + std::string(fileName);
}

std::unique_ptr<TextFileReader> CliToolkit::OpenTextFile(std::string_view path) {
    auto file = openSong(path, lastOpenErrno);
    if (!file) fileError_ = std::strerror(lastOpenErrno);
    return file;
}

std::unique_ptr<TextFileWriter> CliToolkit::CreateTextFile(std::string_view path) {
    auto file = CreateDiskTextFile(path);
    if (!file) fileError_ = std::strerror(errno);
    return file;
}

}  // namespace zirpa::cli
