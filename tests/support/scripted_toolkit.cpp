/*
 * Keeps the window's controls, files and dialogs in memory so that a test can drive the window
 * logic and read back what it did. Tests queue dialog answers and yield actions beforehand, and
 * each request takes the front entry of its queue. Control state lives in maps keyed by a
 * printable control name, which also appears in the log. Slider, check box and close actions call
 * the attached event handler before they return. Files to be read and files written are held
 * apart, so text written through a writer does not turn up in a later read.
 */
#include "support/scripted_toolkit.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "player/text_file.h"
#include "player/window_controls.h"

namespace zirpa::testing {
namespace {

const char* Name(ControlName n) {
    switch (n) {
        case ControlName::Command1:
            return "Command1";
        case ControlName::Command2:
            return "Command2";
        case ControlName::Command3:
            return "Command3";
        case ControlName::Check1:
            return "Check1";
        case ControlName::Combo1:
            return "Combo1";
        case ControlName::HScroll1:
            return "HScroll1";
        case ControlName::Label5:
            return "Label5";
        case ControlName::Label6:
            return "Label6";
        case ControlName::Label7:
            return "Label7";
        case ControlName::k_key:
            return "k_key";
        case ControlName::l_len:
            return "l_len";
        case ControlName::o_oct:
            return "o_oct";
        case ControlName::d_dyu:
            return "d_dyu";
        case ControlName::e_eve:
            return "e_eve";
    }
    return "?";
}

// Collects the lines written to a file; stored when closed. A scripted failure at the write
// or the close stage fails that step and stores nothing.
class MemoryWriter : public TextFileWriter {
public:
    // Holds a reference to the caller's map and a callback into the toolkit, so a writer must not
    // outlive the toolkit that created it.
    MemoryWriter(std::map<std::string, std::string>& out, std::string path, std::optional<FileFailure> failAt,
                 std::function<void()> onFailure)
        : out_(out), path_(std::move(path)), failAt_(failAt), onFailure_(std::move(onFailure)) {}
    bool WriteIntegerLine(std::int32_t value) override {
        if (failAt_ == FileFailure::kWrite) return Fail();
        bytes_ += IntegerLine(value);
        return true;
    }
    bool Close() override {
        // Any scripted stage fails here, so a file set to fail at writing also fails at closing,
        // even if no line was written.
        if (failAt_) return Fail();
        // The only place where text is stored: a writer dropped without Close leaves an earlier
        // file at this path as it was.
        out_[path_] = bytes_;
        return true;
    }

private:
    bool Fail() {
        onFailure_();
        return false;
    }
    std::map<std::string, std::string>& out_;
    std::string path_, bytes_;
    std::optional<FileFailure> failAt_;
    std::function<void()> onFailure_;
};

}  // namespace

// Fills the maps directly rather than through the setters, so the log starts empty.
ScriptedToolkit::ScriptedToolkit() {
    // The window's start: Play, Stop and the timer-frequency slider with its labels disabled.
    for (ControlId c : {ControlId{ControlName::Command1}, ControlId{ControlName::Command3},
                        ControlId{ControlName::HScroll1, 0}, ControlId{ControlName::Label5, 0},
                        ControlId{ControlName::Label6, 0}})
        enabled_[Key(c)] = false;
    for (int ch = 0; ch < 3; ++ch) {
        labels_[Key({ControlName::k_key, ch})] = std::to_string(ch + 1);
        for (ControlName n : {ControlName::l_len, ControlName::o_oct, ControlName::d_dyu, ControlName::e_eve})
            labels_[Key({n, ch})] = "0";
    }
}

std::string ScriptedToolkit::Key(ControlId c) {
    return std::string(Name(c.name)) + "(" + std::to_string(c.index) + ")";
}

// Gives an empty string for a label that was never set, the same as for one set to empty text.
std::string ScriptedToolkit::Label(ControlName name, int index) const {
    auto it = labels_.find(Key({name, index}));
    return it == labels_.end() ? std::string() : it->second;
}

void ScriptedToolkit::SetCaption(std::string_view text) {
    caption = text;
    log.push_back("caption " + caption);
}

void ScriptedToolkit::SetEnabled(ControlId control, bool enabled) {
    enabled_[Key(control)] = enabled;
    log.push_back(std::string(enabled ? "enable " : "disable ") + Key(control));
}

// A control with no entry counts as enabled, which is why the constructor lists just the disabled
// ones.
bool ScriptedToolkit::Enabled(ControlId control) const {
    auto it = enabled_.find(Key(control));
    return it == enabled_.end() ? true : it->second;
}

void ScriptedToolkit::SetLabelText(ControlId label, std::string_view text) {
    labels_[Key(label)] = text;
    log.push_back("label " + Key(label) + " " + std::string(text));
}

void ScriptedToolkit::SetSliderValue(int index, std::int16_t value) {
    // Clamping comes before the comparison: with the slider already at its maximum, a larger value
    // changes nothing and raises no event.
    value = std::clamp<std::int16_t>(value, 0, kSliderMax[index]);
    if (value == slider_[index]) return;
    // Stored before the event, so a handler that asks for the slider's value gets the new one.
    slider_[index] = value;
    if (events_) events_->HScroll1_Change(static_cast<std::int16_t>(index));
}

void ScriptedToolkit::SetCheckBox(int state) {
    if (state == check_) return;
    check_ = state;
    if (events_) events_->Check1_Click();
}

void ScriptedToolkit::SetComboSelectedIndex(int index) {
    comboIndex_ = index;
}

std::int32_t ScriptedToolkit::ComboItemData(int index) const {
    // Index -1, the state before a selection, gives 0, as does an index above 3.
    return index >= 0 && index < 4 ? static_cast<std::int32_t>(kPriorityEntries[index].itemData) : 0;
}

void ScriptedToolkit::Yield() {
    ++yieldCount;
    if (yields_.empty()) return;
    auto action = std::move(yields_.front());
    // Removed before it runs, so an action that leads to another Yield starts the next action and
    // not itself again.
    yields_.pop_front();
    action();
}

void ScriptedToolkit::MessageBox(std::string_view text, std::string_view title, std::uint32_t style) {
    messageBoxes.push_back({std::string(text), std::string(title), style});
    log.push_back("messagebox " + std::string(title));
    // Called after recording, so the callback finds this box last in messageBoxes.
    if (onMessageBox) onMessageBox();
}

bool ScriptedToolkit::ShowOpenDialog(std::string_view filter, std::string_view title) {
    lastDialogFilter = filter;
    lastDialogTitle = title;
    // With no answer queued, the dialog acts as cancelled: it succeeds with an empty name.
    if (dialogs_.empty()) {
        dialogName_.clear();
        return true;
    }
    auto answer = std::move(dialogs_.front());
    dialogs_.pop_front();
    // A scripted failure leaves the file name of the previous dialog in place.
    if (!answer) return false;
    dialogName_ = *answer;
    return true;
}

std::unique_ptr<TextFileReader> ScriptedToolkit::OpenTextFile(std::string_view path) {
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return nullptr;
    return MemoryTextFile(it->second);
}

// A file that is not there cannot be opened: "no such file", as a system would say.
std::optional<std::vector<std::uint8_t>> ScriptedToolkit::ReadFileBytes(std::string_view path,
                                                                        std::size_t maxBytes) {
    auto it = files_.find(std::string(path));
    if (it == files_.end()) {
        fileError_ = "no such file";
        return std::nullopt;
    }
    const std::string& bytes = it->second;
    // A longer file is cut without an error: 10 bytes with maxBytes 4 give the first 4.
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::min(maxBytes, bytes.size()));
}

std::unique_ptr<TextFileWriter> ScriptedToolkit::CreateTextFile(std::string_view path) {
    std::optional<FileFailure> failAt;
    std::string reason;
    if (auto it = failures_.find(std::string(path)); it != failures_.end()) {
        failAt = it->second.stage;
        reason = it->second.reason;
    }
    // Only this stage fails here; the write and close stages return a writer that fails later.
    if (failAt == FileFailure::kCreate) {
        fileError_ = reason;
        return nullptr;
    }
    // The callback copies the reason, since the local string is gone by the time the writer fails.
    return std::make_unique<MemoryWriter>(written_, std::string(path), failAt,
                                          [this, reason] { fileError_ = reason; });
}

std::string ScriptedToolkit::SettingsPath(std::string_view fileName) const {
    // The separator follows the folder's own style: "/zirpa" is joined with a slash, a folder
    // containing a backslash with a backslash.
    return programFolder + (programFolder.find('\\') != std::string::npos ? "\\" : "/") +
           std::string(fileName);
}

void ScriptedToolkit::CloseWindow() {
    log.push_back("close");
    // Passed to the handler as its cancel argument; the value it leaves there is not read.
    std::int16_t cancel = 0;
    if (events_) events_->Form_Unload(cancel);
}

}  // namespace zirpa::testing
