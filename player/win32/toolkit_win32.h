// The window toolkit on Windows: the player's one window, built from the standard control
// classes (BUTTON, STATIC, COMBOBOX, SCROLLBAR) so that screen readers and test tools find
// every control by its text, with the grid's rectangle and lines painted.
#pragma once

#include <windows.h>
// windows.h makes these names macros (Yield of 16-bit Windows, MessageBox for MessageBoxA or W);
// here they are the toolkit's operations.
#undef Yield
#undef MessageBox

#include <array>
#include <map>
#include <string>

#include "player/toolkit.h"

namespace zirpa::win32 {

class Win32Toolkit final : public Toolkit {
public:
    // Creates the window, hidden, with every control in its place at the system's dpi.
    explicit Win32Toolkit(HINSTANCE instance);
    ~Win32Toolkit() override;
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;

    // False when the window could not be created; SystemErrorText says why.
    bool created() const { return window_ != nullptr; }
    // Shows the window; then runs its messages until it has been closed. Result: the exit code.
    void Show(int showCommand);
    int Run();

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
    void MessageBox(std::string_view text, std::string_view title, std::uint32_t style) override;
    bool ShowOpenDialog(std::string_view filter, std::string_view title) override;
    std::string DialogFileName() const override { return dialogFileName_; }
    std::string ProgramFolder() const override;
    std::string SettingsPath(std::string_view fileName) const override;
    std::string NarrowPath(std::string_view path) const override;
    std::unique_ptr<TextFileReader> OpenTextFile(std::string_view path) override;
    std::unique_ptr<TextFileWriter> CreateTextFile(std::string_view path) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::string_view path,
                                                           std::size_t maxBytes) override;
    std::string FileErrorText() const override { return fileError_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void Paint();
    void Scroll(int index, int code, int position);
    void Close();
    // Runs a handler of the window logic; a window closed meanwhile is destroyed once the
    // outermost handler has returned (a handler may still be running on the stack of a
    // control that the close would destroy).
    template <class Fn>
    void Notify(Fn&& handler);
    int Px(int twips) const;
    HWND Control(ControlId control) const;
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;
    void FileFailed(DWORD code);

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    WindowEvents* events_ = nullptr;
    std::map<int, HWND> controls_;  // by ControlKey
    std::array<int, 2> sliderValue_{0, 0};
    std::array<int, 2> valueBeforeDrag_{-1, -1};
    int handlerDepth_ = 0;
    bool closing_ = false;
    bool destroyPending_ = false;
    std::string dialogFileName_;
    std::string fileError_;
};

}  // namespace zirpa::win32
