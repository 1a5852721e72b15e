// The toolkit's modal windows: the message box and the file-open dialog, through the API that
// works on this system.
#include "toolkit_win32.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "text_win32.h"

namespace zirpa::win32 {
namespace {

// The file-type list "name|pattern|name|pattern" as the dialog takes it: NUL-separated, ending
// in two NULs.
template <class String>
String FilterList(String list) {
    std::replace(list.begin(), list.end(), static_cast<typename String::value_type>('|'),
                 static_cast<typename String::value_type>('\0'));
    list.push_back('\0');
    return list;
}

// The dialog's settings, the same for the wide and the 8-bit form: the type list with its first
// entry in force, the title, and a file that must exist.
template <class Dialog, class String, class Char>
Dialog* SetUp(Dialog& ofn, HWND owner, const String& filters, const String& title, std::vector<Char>& name) {
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return &ofn;
}

}  // namespace

void Win32Toolkit::MessageBox(std::string_view text, std::string_view title, std::uint32_t style) {
    HWND owner = window_ && ::IsWindowVisible(window_) ? window_ : nullptr;
    if (WideApi())
        ::MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), style);
    else
        ::MessageBoxA(owner, Ansi(text).c_str(), Ansi(title).c_str(), style);
}

bool Win32Toolkit::ShowOpenDialog(std::string_view filter, std::string_view title) {
    BOOL chosen = FALSE;
    if (WideApi()) {
        std::vector<wchar_t> name(32768, L'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        const std::wstring filters = FilterList(Wide(filter)), caption = Wide(title);
        chosen = ::GetOpenFileNameW(SetUp(ofn, window_, filters, caption, name));
        dialogFileName_ = chosen ? Utf8(name.data()) : std::string();
    } else {
        std::vector<char> name(MAX_PATH + 1, '\0');
        OPENFILENAMEA ofn{};
        ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the size that Windows 95 to Me take
        const std::string filters = FilterList(Ansi(filter)), caption = Ansi(title);
        chosen = ::GetOpenFileNameA(SetUp(ofn, window_, filters, caption, name));
        dialogFileName_ = chosen ? Utf8FromAnsi(name.data()) : std::string();
    }
    // Cancelled: no error, and the name is empty.
    return chosen || ::CommDlgExtendedError() == 0;
}

}  // namespace zirpa::win32
