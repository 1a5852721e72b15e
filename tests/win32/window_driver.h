// Drives zirpa.exe from outside, as a screen reader or test tool would: starts it in a folder of
// its own, finds its window and controls with the usual window functions, presses, scrolls and
// types into them, and waits on what it shows (polling with a deadline, never a fixed sleep).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zirpa_win32 {

// A file of the host (a Linux path from the build) as Wine's drive Z: names it.
std::wstring HostPath(const std::string& unixPath);
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Polls until done() holds or the deadline passes; true when it held.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds deadline = std::chrono::seconds(20));

struct ChildWindow {
    HWND handle;
    std::wstring className;  // as GetClassName reports it
    std::wstring text;
    RECT rect;  // in the parent's client coordinates
    LONG style;
    bool enabled;
};

class RunningProgram {
public:
    // Starts program (a path in Windows form) with the current directory elsewhere, so that the
    // program finds its library by its own folder.
    explicit RunningProgram(const std::wstring& program);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    HANDLE process() const { return process_.hProcess; }
    DWORD processId() const { return process_.dwProcessId; }
    DWORD threadId() const { return process_.dwThreadId; }

    // The visible top-level window of the program of this class (nullptr when there is none).
    HWND TopWindow(const wchar_t* className) const;
    // Waits for it.
    HWND WaitForWindow(const wchar_t* className,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // The program's dialog (class #32770) whose title is title, or nullptr.
    HWND Dialog(const std::wstring& title) const;

    // Ends when the program has exited by itself; its exit code, or nullopt at the deadline.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    PROCESS_INFORMATION process_{};
};

std::vector<ChildWindow> Children(HWND parent);
// The first child whose text is text (an access key's "&" included), or nullptr.
HWND ChildByText(HWND parent, const std::wstring& text);
std::wstring TextOf(HWND window);
// The text of a message box: its STATIC child that holds the message.
std::wstring MessageBoxText(HWND box);

// Writes what the window shows on the screen to a 24-bit .bmp file; false when it could not.
bool SaveScreenshot(HWND window, const std::wstring& path);

}  // namespace zirpa_win32
