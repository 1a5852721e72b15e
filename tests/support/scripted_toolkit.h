// A toolkit for tests: records what the window logic shows, answers dialogs from a script,
// serves files from memory, and runs scripted user actions when the logic yields.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "player/toolkit.h"

namespace zirpa::testing {

struct RecordedMessageBox {
    std::string text, title;
    std::uint32_t style;
};

// Where a scripted file fails.
enum class FileFailure { kCreate, kWrite, kClose };

class ScriptedToolkit : public Toolkit {
public:
    ScriptedToolkit();

    // --- The script ---
    // The next ShowOpenDialog answers with this name (empty: cancelled), or fails.
    void ScriptDialog(std::string fileName) { dialogs_.push_back(std::move(fileName)); }
    void ScriptDialogFailure() { dialogs_.push_back(std::nullopt); }
    // Runs at the next Yield (one action per Yield, in order).
    void ScriptYield(std::function<void()> action) { yields_.push_back(std::move(action)); }
    void SetFile(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
    void RemoveFile(const std::string& path) { files_.erase(path); }
    // The user moves a slider / clicks the check box (raises the notifications).
    void SetCheckBox(int state);
    // The user closes the window: the close handling runs.
    void CloseWindow();
    // Creating or writing path fails at that stage; FileErrorText() then gives reason.
    void FailFile(const std::string& path, FileFailure stage, std::string reason) {
        failures_[path] = {stage, std::move(reason)};
    }
    // The program's folder as ProgramFolder() reports it; settings files lie in it.
    std::string programFolder = "/zirpa";

    // --- What was recorded ---
    std::string caption;
    std::vector<RecordedMessageBox> messageBoxes;
    std::vector<std::string> log;  // every call that changes what is shown, in order
    int yieldCount = 0;
    // Called as each message box is shown (it is modal: the logic waits meanwhile).
    std::function<void()> onMessageBox;
    std::string Label(ControlName name, int index) const;
    const std::map<std::string, std::string>& writtenFiles() const { return written_; }

    // --- Toolkit ---
    void Attach(WindowEvents* events) override { events_ = events; }
    void SetCaption(std::string_view text) override;
    void SetEnabled(ControlId control, bool enabled) override;
    bool Enabled(ControlId control) const override;
    void SetLabelText(ControlId label, std::string_view text) override;
    std::int16_t SliderValue(int index) const override { return slider_[index]; }
    void SetSliderValue(int index, std::int16_t value) override;
    int CheckBoxState() const override { return check_; }
    int ComboSelectedIndex() const override { return comboIndex_; }
    void SetComboSelectedIndex(int index) override;
    std::int32_t ComboItemData(int index) const override;
    void Yield() override;
    void MessageBox(std::string_view text, std::string_view title, std::uint32_t style) override;
    bool ShowOpenDialog(std::string_view filter, std::string_view title) override;
    std::string DialogFileName() const override { return dialogName_; }
    std::string ProgramFolder() const override { return programFolder; }
    std::string SettingsPath(std::string_view fileName) const override;
    std::string NarrowPath(std::string_view path) const override { return std::string(path); }
    std::unique_ptr<TextFileReader> OpenTextFile(std::string_view path) override;
    std::unique_ptr<TextFileWriter> CreateTextFile(std::string_view path) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::string_view path,
                                                           std::size_t maxBytes) override;
    std::string FileErrorText() const override { return fileError_; }

    std::string lastDialogFilter, lastDialogTitle;

private:
    static std::string Key(ControlId c);
    WindowEvents* events_ = nullptr;
    std::map<std::string, bool> enabled_;
    std::map<std::string, std::string> labels_;
    std::int16_t slider_[2] = {0, 0};
    int check_ = kUnchecked;
    int comboIndex_ = -1;
    std::deque<std::optional<std::string>> dialogs_;
    std::deque<std::function<void()>> yields_;
    std::string dialogName_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> written_;
    struct ScriptedFailure {
        FileFailure stage;
        std::string reason;
    };
    std::map<std::string, ScriptedFailure> failures_;
    std::string fileError_;
};

}  // namespace zirpa::testing
