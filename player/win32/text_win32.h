// Text between the window logic (UTF-8) and Windows: the wide-character API on the NT family,
// the 8-bit API in the system's ANSI code page on Windows 95, 98 and Me, whose wide-character
// window functions do nothing.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zirpa::win32 {

// True on the NT family, where the wide-character API works; asked of the system once.
bool WideApi();

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// utf8 in the system's ANSI code page (code page 932 on a Japanese system); characters it
// lacks become "?".
std::string Ansi(std::string_view utf8);
std::string Utf8FromAnsi(std::string_view ansi);

// Sets a window's text through the API that works on this system.
void SetText(HWND window, std::string_view utf8);

// The system's own words for an error code, with the code: "Access is denied. (5)".
std::string SystemErrorText(DWORD code);

// The full path of the module's file (nullptr: the program), as UTF-8.
std::string ModulePath(HMODULE module);

}  // namespace zirpa::win32
