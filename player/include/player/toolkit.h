// The window toolkit operations the player relies on.
//
// The player's window logic is written once against this interface; the Win32 and Qt toolkits
// are thin adapters over it, and the tests drive the same logic through a scripted toolkit.
// Every operation runs on the window's thread. Texts are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/text_io.h"

namespace zirpa {

// The window's controls, named as the window names them. Control arrays (HScroll1, Label5,
// Label6 and the grid's five label arrays) take an element index; the others use index 0.
enum class ControlName {
    Command1,  // Play "再生(&P)"
    Command2,  // Open "開く(&O)"
    Command3,  // Stop "停止(&S)"
    Check1,    // "高精度ﾀｲﾏを使わない"
    Combo1,    // process priority list
    HScroll1,  // 0: timer frequency, 1: length of a tick
    Label5,    // the value of HScroll1(index)
    Label6,    // the title of HScroll1(index)
    Label7,    // "ﾌﾟﾛｾｽの優先順位:"
    k_key,     // grid: key of channel index
    l_len,     // grid: length
    o_oct,     // grid: octave
    d_dyu,     // grid: duty (the off-count)
    e_eve,     // grid: tick index
};

struct ControlId {
    ControlName name;
    int index = 0;
    friend bool operator==(const ControlId&, const ControlId&) = default;
};

// Message-box styles: the critical-stop icon, the exclamation mark of a warning, or the "i" of
// information, each with a single OK button.
constexpr std::uint32_t kMessageBoxCritical = 16;
constexpr std::uint32_t kMessageBoxWarning = 48;
constexpr std::uint32_t kMessageBoxInformation = 64;

// Check-box states as the toolkit reports them.
enum CheckState : int { kUnchecked = 0, kChecked = 1, kGrayed = 2 };

// The handlers of the window, which a toolkit calls when a notification arrives: between
// procedures, or nested inside a running one during Yield().
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void Command1_Click() = 0;                     // Play
    virtual void Command2_Click() = 0;                     // Open
    virtual void Command3_Click() = 0;                     // Stop
    virtual void Check1_Click() = 0;                       // after the check box changed its state
    virtual void HScroll1_Change(std::int16_t Index) = 0;  // after every change of a value
    virtual void HScroll1_Scroll(std::int16_t Index) = 0;  // while the box is dragged
    // When the window closes, before it is destroyed; Cancel is never set, so closing goes on.
    virtual void Form_Unload(std::int16_t& Cancel) = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Where notifications go; the window attaches itself before its load.
    virtual void Attach(WindowEvents* events) = 0;

    // Shown at once in the title bar.
    virtual void SetCaption(std::string_view text) = 0;
    // A disabled control takes no input and is drawn greyed.
    virtual void SetEnabled(ControlId control, bool enabled) = 0;
    virtual bool Enabled(ControlId control) const = 0;
    // A label's text, shown at once.
    virtual void SetLabelText(ControlId label, std::string_view text) = 0;

    // Slider element 0 or 1. Setting a value clamps it to the slider's range and raises
    // HScroll1_Change(index) whenever the value changed.
    virtual std::int16_t SliderValue(int index) const = 0;
    virtual void SetSliderValue(int index, std::int16_t value) = 0;

    // 0 unchecked, 1 checked, 2 greyed.
    virtual int CheckBoxState() const = 0;

    // The drop-down list: selected index (-1 for none) and each entry's 32-bit item data.
    virtual int ComboSelectedIndex() const = 0;
    virtual void SetComboSelectedIndex(int index) = 0;
    virtual std::int32_t ComboItemData(int index) const = 0;

    // Dispatches every pending window event to its handler, then returns.
    virtual void Yield() = 0;
    // Dispatches window events to their handlers as they come, until `until` or until Wake is
    // called, then returns (a window that waits for a sound made on another thread). A toolkit
    // that cannot wait yields once.
    virtual void WaitForEvents(std::chrono::steady_clock::time_point until) {
        (void)until;
        Yield();
    }
    // From any thread: a WaitForEvents in progress (or the next one) returns at once.
    virtual void Wake() {}

    // Modal; returns when the user has closed it. Lines of text are joined by CR LF.
    virtual void MessageBox(std::string_view text, std::string_view title, std::uint32_t style) = 0;

    // The file-open dialog, modal. filter: "name|pattern|name|pattern"; title: the text shown
    // with it. False when the dialog failed. Afterwards DialogFileName() holds the chosen
    // file's full path; after a cancel it holds an empty name.
    virtual bool ShowOpenDialog(std::string_view filter, std::string_view title) = 0;
    virtual std::string DialogFileName() const = 0;

    // The folder that holds the program file, without a trailing separator.
    virtual std::string ProgramFolder() const = 0;
    // The full path of the settings file fileName in the folder where this toolkit keeps
    // settings (Windows: the program's folder).
    virtual std::string SettingsPath(std::string_view fileName) const = 0;
    // path as 8-bit text in the system's code page, for the calls that take 8-bit paths
    // (StartIO); characters that the code page lacks come out as "?".
    virtual std::string NarrowPath(std::string_view path) const = 0;

    // nullptr when the file cannot be opened or created.
    virtual std::unique_ptr<TextFileReader> OpenTextFile(std::string_view path) = 0;
    virtual std::unique_ptr<TextFileWriter> CreateTextFile(std::string_view path) = 0;
    // The first maxBytes bytes of the file (all of a shorter one), for a file that is not read
    // line by line; nullopt when it cannot be opened or read.
    virtual std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::string_view path,
                                                                   std::size_t maxBytes) = 0;
    // Why the latest file operation that failed (opening, creating, a line written or bytes
    // read, closing) did so, in the system's words; empty when the system gave no reason.
    virtual std::string FileErrorText() const = 0;
};

}  // namespace zirpa
