// The window toolkit on Linux: the player's one window with Qt Widgets, built from the window's
// layout table in logical pixels (Qt's high-dpi scaling does the rest), with the grid's
// rectangle and lines painted.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/toolkit.h"

class QCloseEvent;
class QEventLoop;
class QTimer;
class QFont;
class QMimeData;
class QPushButton;
class QWidget;

namespace zirpa::qt {

class WindowAccessibility;

class QtToolkit final : public Toolkit {
public:
    // Creates the window, hidden, with every control in its place.
    QtToolkit();
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    QWidget& window() const;
    // Shows the window, the focus on its first control that takes it.
    void Show();
    // The widget of a control; nullptr for none.
    QWidget* Widget(ControlId control) const;
    // True once the window has been closed (its close handling has run).
    bool closed() const { return closing_; }

    // A song file dropped on the window while Open is enabled, as a full path (UTF-8).
    std::function<void(const std::string& path)> onFileDropped;
    // Runs at the end of every yield and wait, after the pending events.
    std::function<void()> onYield;

    // Runs a handler of the window logic. Nothing may unwind through Qt's frames: an exception
    // is a fault of the program, which is told and ends.
    void Notify(const std::function<void()>& handler);

    // --- Toolkit ---
    void Attach(WindowEvents* events) override { events_ = events; }
    void SetCaption(std::string_view text) override;
    void SetEnabled(ControlId control, bool enabled) override;
    bool Enabled(ControlId control) const override;
    void SetLabelText(ControlId label, std::string_view text) override;
    std::int16_t SliderValue(int index) const override;
    void SetSliderValue(int index, std::int16_t value) override;
    int CheckBoxState() const override;
    int ComboSelectedIndex() const override;
    void SetComboSelectedIndex(int index) override;
    std::int32_t ComboItemData(int index) const override;
    void Yield() override;
    void WaitForEvents(std::chrono::steady_clock::time_point until) override;
    void Wake() override;
    void MessageBox(std::string_view text, std::string_view title, std::uint32_t style) override;
    bool ShowOpenDialog(std::string_view filter, std::string_view title) override;
    std::string DialogFileName() const override { return dialogFileName_; }
    std::string ProgramFolder() const override;
    // $XDG_CONFIG_HOME/zirpa/fileName, else ~/.config/zirpa/fileName: an installed program's
    // own folder is not writable.
    std::string SettingsPath(std::string_view fileName) const override;
    std::string NarrowPath(std::string_view path) const override { return std::string(path); }
    std::unique_ptr<TextFileReader> OpenTextFile(std::string_view path) override;
    // Creates the file's folder first when it is missing (the settings folder, at the first
    // close).
    std::unique_ptr<TextFileWriter> CreateTextFile(std::string_view path) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::string_view path,
                                                           std::size_t maxBytes) override;
    std::string FileErrorText() const override { return fileError_; }

private:
    class Window;
    friend class Window;
    // The window's font: IPAGothic, 9 points.
    static QFont WindowFont();
    // The owner of a modal window: the window while it is on the screen.
    QWidget* Owner() const;
    void ModalClosed(QWidget* owner);
    void CreateControls();
    void ConnectButton(QPushButton* button, ControlName name);
    void Close(QCloseEvent* event);
    bool AcceptsDrop(const QMimeData* data, std::string* path) const;
    void Slid(int index, bool dragging);
    // The focus, where it is on no button of the window, to its first enabled button.
    void FocusOnAButton();
    // A fault of the program: told, and the program ends.
    [[noreturn]] void Fault(const std::string& what);

    std::unique_ptr<Window> window_;
    WindowAccessibility* accessibility_ = nullptr;  // a child of the window
    WindowEvents* events_ = nullptr;
    std::map<int, QWidget*> controls_;  // by ControlKey
    std::array<int, 2> valueBeforeDrag_{-1, -1};
    int handlerDepth_ = 0;
    QEventLoop* waiting_ = nullptr;      // the loop of a WaitForEvents in progress
    std::unique_ptr<QTimer> waitTimer_;  // its deadline
    std::atomic<bool> woken_{false};
    bool closing_ = false;
    std::string dialogFileName_;
    std::string lastFolder_;
    std::string fileError_;
};

// The folder where the window keeps its settings: $XDG_CONFIG_HOME/zirpa when that variable
// holds an absolute path (the only kind the convention allows), else $HOME/.config/zirpa.
std::string SettingsFolder();

// The file-type list "name|pattern|..." as Qt's dialog takes it. Each entry's shown text stays
// as given (the dialog hides the patterns that Qt reads from its end); its patterns, ";"
// between them, are made to mean on Linux what they mean on Windows: "*.*" every file, and a
// pattern with capitals also its lower-case twin, since Linux names are case-sensitive.
std::vector<std::string> DialogNameFilters(std::string_view filter);

}  // namespace zirpa::qt
