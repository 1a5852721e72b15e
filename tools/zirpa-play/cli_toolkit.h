// The window toolkit of the command-line player: no window. The controls hold the values the
// options give them, the grid's labels go to an optional observer (the live display), message
// boxes are kept for the caller to print, and each yield checks for Ctrl-C.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "player/toolkit.h"
#include "player/window_controls.h"
#include "song_source.h"

namespace zirpa::cli {

struct ControlSettings {
    std::optional<std::int16_t> timerFrequency;  // set: counting mode at this slider value
    std::int16_t length = kSliderDesigned;       // the length slider
    int priorityIndex = 1;                       // entry of the priority list
};

class CliToolkit : public Toolkit {
public:
    explicit CliToolkit(const ControlSettings& settings);

    // The signal that asked the tool to stop (SIGINT, SIGTERM, SIGHUP), set by its handler; 0
    // while none has. The next yield presses Stop.
    static std::atomic<int> interrupted;

    std::function<void(ControlId, std::string_view)> onLabel;  // grid updates
    std::function<void()> onYield;                             // after the Ctrl-C check
    // Presses the Stop button, as a user would: the playback ends after the tick that the pass
    // now yielding plays. Only the first press counts.
    void PressStop();
    std::string lastMessageText, lastMessageTitle;
    int lastOpenErrno = 0;  // why the last OpenTextFile that failed did
    // How OpenTextFile opens a file (OpenSongFile unless a caller says otherwise).
    std::function<std::unique_ptr<TextFileReader>(std::string_view path, int& error)> openSong = OpenSongFile;

    void Attach(WindowEvents* events) override { events_ = events; }
    void SetCaption(std::string_view text) override { caption_ = text; }
    void SetEnabled(ControlId control, bool enabled) override;
    bool Enabled(ControlId control) const override;
    void SetLabelText(ControlId label, std::string_view text) override;
    std::int16_t SliderValue(int index) const override { return slider_[index & 1]; }
    void SetSliderValue(int index, std::int16_t value) override;
    int CheckBoxState() const override { return checked_ ? kChecked : kUnchecked; }
    int ComboSelectedIndex() const override { return comboIndex_; }
    void SetComboSelectedIndex(int index) override { comboIndex_ = index; }
    std::int32_t ComboItemData(int index) const override;
    void Yield() override;
    void MessageBox(std::string_view text, std::string_view title, std::uint32_t style) override;
    bool ShowOpenDialog(std::string_view, std::string_view) override { return false; }
    std::string DialogFileName() const override { return {}; }
    std::string ProgramFolder() const override;
    // The command line keeps no settings of its own; a settings file would lie beside the
    // program.
    std::string SettingsPath(std::string_view fileName) const override;
    std::string NarrowPath(std::string_view path) const override { return std::string(path); }
    std::unique_ptr<TextFileReader> OpenTextFile(std::string_view path) override;
    std::unique_ptr<TextFileWriter> CreateTextFile(std::string_view path) override;
    std::string FileErrorText() const override { return fileError_; }

private:
    static int Key(ControlId c) { return static_cast<int>(c.name) * 16 + c.index; }
    WindowEvents* events_ = nullptr;
    std::string caption_;
    std::map<int, bool> enabled_;
    std::int16_t slider_[2] = {kSliderDesigned, kSliderDesigned};
    bool checked_ = false;
    int comboIndex_ = 1;
    bool stopPressed_ = false;
    std::string fileError_;
};

}  // namespace zirpa::cli
