#include "text_win32.h"

#include <vector>

namespace zirpa::win32 {
namespace {

std::wstring ToWide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures and the second fills. With an explicit length no terminating
    // NUL is counted, so n is exactly the string's size.
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // CP_UTF8 takes no default character; the ANSI code page puts "?" for what it lacks.
    const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
    // Counts bytes, not characters: "あ" is one wide unit but three bytes in UTF-8 and two in code
    // page 932.
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        fallback, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, fallback,
                          nullptr);
    return out;
}

void TrimLineEnds(std::string& text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
}

}  // namespace

bool WideApi() {
    // The high bit of the version is set on the 9x family.
    static const bool wide = (::GetVersion() & 0x80000000u) == 0;
    return wide;
}

std::wstring Wide(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}
std::string Utf8(std::wstring_view wide) {
    return FromWide(CP_UTF8, wide);
}
std::string Ansi(std::string_view utf8) {
    return FromWide(CP_ACP, Wide(utf8));
}
std::string Utf8FromAnsi(std::string_view ansi) {
    return Utf8(ToWide(CP_ACP, ansi));
}

void SetText(HWND window, std::string_view utf8) {
    if (WideApi())
        ::SetWindowTextW(window, Wide(utf8).c_str());
    else
        ::SetWindowTextA(window, Ansi(utf8).c_str());
}

std::string SystemErrorText(DWORD code) {
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    std::string text;
    if (WideApi()) {
        wchar_t buffer[512];
        const DWORD n = ::FormatMessageW(kFlags, nullptr, code, 0, buffer, 512, nullptr);
        text = Utf8(std::wstring_view(buffer, n));
    } else {
        char buffer[512];
        const DWORD n = ::FormatMessageA(kFlags, nullptr, code, 0, buffer, 512, nullptr);
        text = Utf8FromAnsi(std::string_view(buffer, n));
    }
    TrimLineEnds(text);
    // Built up in steps: GCC 12 warns of an overlapping copy in "(" + ... + ")" (a false alarm).
    std::string number = "(";
    number += std::to_string(code);
    number += ")";
    return text.empty() ? number : text + " " + number;
}

std::string ModulePath(HMODULE module) {
    // Paths on the NT family can be longer than MAX_PATH.
    if (WideApi()) {
        // Room for the longest path the NT family allows, 32767 characters, and its NUL.
        std::vector<wchar_t> buffer(32768);
        const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        return Utf8(std::wstring_view(buffer.data(), n));
    }
    char buffer[MAX_PATH + 1];
    const DWORD n = ::GetModuleFileNameA(module, buffer, MAX_PATH + 1);
    return Utf8FromAnsi(std::string_view(buffer, n));
}

}  // namespace zirpa::win32
