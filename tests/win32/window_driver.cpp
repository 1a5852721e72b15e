/*
 * Starts a program as a child process and finds, reads and photographs its windows through Win32
 * calls made from outside it. Window searches hand a struct or vector to an enumeration callback
 * through its LPARAM; TopWindow and Dialog share one such callback and filter by the process id
 * kept since the start. Children turns a window's direct children into snapshots, which
 * ChildByText and MessageBoxText then search. Waiting for a window is repeated searching through
 * WaitFor, while waiting for exit blocks on the process handle.
 */
#include "window_driver.h"

#include <thread>

namespace zirpa_win32 {
namespace {

// Between two looks at what the program shows: short against the deadlines, long enough not
// to take the processor from the program on a loaded machine.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Criteria and result of one EnumWindows search. The pointers are borrowed, which suffices because
// EnumWindows returns only after its last callback.
struct FindTop {
    DWORD processId;
    const wchar_t* className;   // nullptr: any
    const std::wstring* title;  // nullptr: any
    HWND found;
};

// Returning TRUE moves on to the next window and FALSE stops the enumeration, so the first match
// wins and found stays nullptr without one.
BOOL CALLBACK FindTopWindow(HWND window, LPARAM param) {
    auto* find = reinterpret_cast<FindTop*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != find->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t cls[64];
    GetClassNameW(window, cls, 64);
    if (find->className && lstrcmpiW(cls, find->className) != 0) return TRUE;
    // Tested last because TextOf sends a message and may wait seconds for an answer; windows of
    // other processes have been dropped by now.
    if (find->title && TextOf(window) != *find->title) return TRUE;
    find->found = window;
    return FALSE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    auto* out = reinterpret_cast<std::vector<HWND>*>(param);
    out->push_back(window);
    return TRUE;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures. The explicit byte count keeps a terminator out of n: the two
    // UTF-8 bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// Example: "/tmp/a.txt" becomes "Z:\tmp\a.txt".
std::wstring HostPath(const std::string& unixPath) {
    std::wstring path = L"Z:" + Widen(unixPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
    // Sharing for writing lets this open a file that its writer still holds open, as the recording
    // library does with ports.txt.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The condition is tested before the clock, so it runs at least once even with a zero deadline,
// and once more after the last sleep. A slow done() can overrun the deadline, since it is not
// interrupted.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

RunningProgram::RunningProgram(const std::wstring& program) {
    // The quotes keep a path with spaces together as one argument. CreateProcessW may write into
    // this buffer, so it has to be a modifiable string.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The current directory is the system's, not the program's folder.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, system,
                        &startup, &process_))
        process_ = {};
}

RunningProgram::~RunningProgram() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);  // a test that failed midway: leave nothing running
        // TerminateProcess only requests the end; the wait gives the process time to be gone
        // before the handles are closed.
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND RunningProgram::TopWindow(const wchar_t* className) const {
    FindTop find{process_.dwProcessId, className, nullptr, nullptr};
    EnumWindows(FindTopWindow, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

HWND RunningProgram::WaitForWindow(const wchar_t* className, std::chrono::milliseconds deadline) {
    HWND found = nullptr;
    // The result of WaitFor is not needed: found holds the last search's answer, which is nullptr
    // if the deadline passed.
    WaitFor([&] { return (found = TopWindow(className)) != nullptr; }, deadline);
    return found;
}

HWND RunningProgram::Dialog(const std::wstring& title) const {
    FindTop find{process_.dwProcessId, L"#32770", &title, nullptr};
    EnumWindows(FindTopWindow, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

std::optional<DWORD> RunningProgram::WaitForExit(std::chrono::milliseconds deadline) {
    // The wait must succeed first, because GetExitCodeProcess also succeeds on a running process
    // and then reports STILL_ACTIVE (259).
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

// Sends WM_GETTEXT itself because GetWindowText does not fetch a control's text from another
// process. The text is cut at 1023 characters, and a hung or vanished window gives an empty
// string, just like a window without text.
std::wstring TextOf(HWND window) {
    wchar_t text[1024];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                             &length))
        return {};
    return std::wstring(text, length);
}

std::vector<ChildWindow> Children(HWND parent) {
    std::vector<HWND> handles;
    // EnumChildWindows also descends into grandchildren, which is why the loop below compares
    // parents.
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&handles));
    std::vector<ChildWindow> out;
    for (HWND h : handles) {
        if (GetParent(h) != parent) continue;  // a combo box's own edit or list
        ChildWindow c{h, {}, TextOf(h), {}, GetWindowLongW(h, GWL_STYLE), IsWindowEnabled(h) != FALSE};
        wchar_t cls[64];
        GetClassNameW(h, cls, 64);
        c.className = cls;
        GetWindowRect(h, &c.rect);
        // Treats the rectangle as two points and moves both from screen to client coordinates:
        // with the client origin at (100, 200), a corner at (110, 230) becomes (10, 30).
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&c.rect), 2);
        out.push_back(c);
    }
    return out;
}

HWND ChildByText(HWND parent, const std::wstring& text) {
    for (const ChildWindow& c : Children(parent))
        if (c.text == text) return c.handle;
    return nullptr;
}

// A message box's icon can be a Static child too, so the longest text is taken as the message. The
// result is empty when no Static child has text.
std::wstring MessageBoxText(HWND box) {
    std::wstring longest;
    for (const ChildWindow& c : Children(box))
        if (lstrcmpiW(c.className.c_str(), L"Static") == 0 && c.text.size() > longest.size())
            longest = c.text;
    return longest;
}

// Copies from the screen rather than from the window, so whatever covers the window appears in the
// picture too.
bool SaveScreenshot(HWND window, const std::wstring& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as .bmp files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // The outcome is kept until the GDI objects have been released, so a failed copy leaks
    // nothing.
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
    // GDI may batch drawing calls; the flush completes the copy before bits is read directly.
    GdiFlush();
    // Bitmap rows are padded to a multiple of four bytes: a width of 10 needs 30 bytes and takes
    // (30 + 3) & ~3 = 32.
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    bytes.append(static_cast<const char*>(bits), imageBytes);
    // The pixels belong to the bitmap, so they were copied out first. The old object goes back in
    // because a bitmap still selected into a device context cannot be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied) return false;
    WriteFileBytes(path, bytes);
    return true;
}

}  // namespace zirpa_win32
