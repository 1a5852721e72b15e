#include "toolkit_win32.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

#include "player/window_controls.h"
#include "player/window_layout.h"
#include "text_win32.h"

namespace zirpa::win32 {
namespace {

using layout::ControlEntry;
using layout::kControls;
using layout::Kind;
using layout::Place;

constexpr const char* kClassName = "ZirpaWindow";
constexpr const char* kCaption = "Zirpa";
// The window: a fixed single border, a caption with the system menu, no minimize or maximize
// box, not resizable.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// The font that a Japanese system has, 9 points.
constexpr const char* kFontFace = "MS UI Gothic";
constexpr int kFontPoints = 9;
// Control identifiers start above IDOK and IDCANCEL, which the dialog handling sends for Enter
// and Esc.
constexpr int kFirstControlId = 100;

int ControlKey(ControlName name, int index) {
    return static_cast<int>(name) * 8 + index;
}

DWORD StyleOf(Kind kind) {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    switch (kind) {
        case Kind::kButton:
            return kChild | WS_TABSTOP | BS_PUSHBUTTON;
        case Kind::kCheckBox:
            return kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
        case Kind::kList:
            // Its field overlaps its caption by a row of pixels; the caption lies ahead of it
            // (see CreationOrder) and keeps that row, as it did when it came after the list.
            return kChild | WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS | CBS_DROPDOWNLIST;
        case Kind::kSlider:
            return kChild | WS_TABSTOP | SBS_HORZ;
        case Kind::kLabel:
            return kChild | SS_LEFT | SS_NOPREFIX;
        case Kind::kCentredLabel:
            return kChild | SS_CENTER | SS_NOPREFIX;
    }
    return kChild;
}

const char* ClassOf(Kind kind) {
    switch (kind) {
        case Kind::kButton:
        case Kind::kCheckBox:
            return "BUTTON";
        case Kind::kList:
            return "COMBOBOX";
        case Kind::kSlider:
            return "SCROLLBAR";
        default:
            return "STATIC";
    }
}

HWND CreateWindowUtf8(DWORD exStyle, const char* className, std::string_view text, DWORD style, int x, int y,
                      int width, int height, HWND parent, int id, HINSTANCE instance, void* param) {
    HMENU menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
    if (WideApi())
        return ::CreateWindowExW(exStyle, Wide(className).c_str(), Wide(text).c_str(), style, x, y, width,
                                 height, parent, menu, instance, param);
    return ::CreateWindowExA(exStyle, className, Ansi(text).c_str(), style, x, y, width, height, parent, menu,
                             instance, param);
}

// The order in which the controls are made: the order of Tab and of the window's children,
// in which a screen reader names a control without a text of its own (the list, a slider) by
// the label right ahead of it. So each caption comes right before its control, a value label
// after its slider, then the grid; the controls that take the focus keep the table's order.
std::vector<const ControlEntry*> CreationOrder() {
    static constexpr const char* kAhead[] = {"Command1",  "Command3",  "Command2",    "Label7",
                                             "Combo1",    "Check1",    "Label6(0)",   "HScroll1(0)",
                                             "Label5(0)", "Label6(1)", "HScroll1(1)", "Label5(1)"};
    std::vector<const ControlEntry*> order;
    const auto named = [](const ControlEntry& entry) {
        return std::any_of(std::begin(kAhead), std::end(kAhead),
                           [&](const char* name) { return std::strcmp(entry.windowName, name) == 0; });
    };
    for (const char* name : kAhead)
        for (const ControlEntry& entry : kControls)
            if (std::strcmp(entry.windowName, name) == 0) order.push_back(&entry);
    for (const ControlEntry& entry : kControls)
        if (!named(entry)) order.push_back(&entry);
    return order;
}

}  // namespace

Win32Toolkit::Win32Toolkit(HINSTANCE instance) : instance_(instance) {
    if (HDC screen = ::GetDC(nullptr)) {
        dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    const HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    const HCURSOR arrow = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    if (WideApi()) {
        const std::wstring name = Wide(kClassName);
        WNDCLASSW wc{};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = arrow;
        wc.hbrBackground = face;
        wc.lpszClassName = name.c_str();
        ::RegisterClassW(&wc);
    } else {
        WNDCLASSA wc{};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = arrow;
        wc.hbrBackground = face;
        wc.lpszClassName = kClassName;
        ::RegisterClassA(&wc);
    }
    RECT frame{0, 0, Px(layout::kClientWidth), Px(layout::kClientHeight)};
    ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    window_ =
        CreateWindowUtf8(kWindowExStyle, kClassName, kCaption, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, 0, instance, this);
    if (!window_) return;
    font_ = WideApi() ? ::CreateFontW(-::MulDiv(kFontPoints, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                      FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(kFontFace).c_str())
                      : ::CreateFontA(-::MulDiv(kFontPoints, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                      FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace);
    CreateControls();
}

Win32Toolkit::~Win32Toolkit() {
    if (window_) ::DestroyWindow(window_);
    if (font_) ::DeleteObject(font_);
}

int Win32Toolkit::Px(int twips) const {
    return ::MulDiv(twips, dpi_, 1440);
}

void Win32Toolkit::CreateControls() {
    int id = kFirstControlId;
    for (const ControlEntry* made : CreationOrder()) {
        const ControlEntry& entry = *made;
        const Place& p = entry.place;
        HWND control =
            CreateWindowUtf8(0, ClassOf(entry.kind), entry.text, StyleOf(entry.kind), Px(p.left), Px(p.top),
                             Px(p.width), Px(p.height), window_, id++, instance_, nullptr);
        Send(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        ::EnableWindow(control, entry.enabled);
        if (entry.hasName) controls_[ControlKey(entry.name, entry.index)] = control;
        if (entry.kind == Kind::kSlider) {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
            info.nMax = kSliderMax[entry.index];
            ::SetScrollInfo(control, SB_CTL, &info, FALSE);
        }
        if (entry.kind == Kind::kList) {
            for (const PriorityEntry& entry : kPriorityEntries) {
                const LRESULT at = Send(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text));
                Send(control, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(entry.itemData));
            }
            // The closed list is as high as its place: its selection field takes what the
            // frame leaves (the height it is created with is the dropped-down list's).
            ::MoveWindow(control, Px(p.left), Px(p.top), Px(p.width), Px(p.height) * 6, FALSE);
            // The field's height is set, the list measured, and the set height corrected by
            // the difference: systems differ in what they add to the height that is set (Wine
            // adds 2 more than Windows does), never in how it grows with it.
            LRESULT field = Send(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
            for (int pass = 0; pass < 2; ++pass) {
                Send(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
                RECT r;
                ::GetWindowRect(control, &r);
                field += Px(p.height) - (r.bottom - r.top);
            }
            Send(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
        }
    }
}

HWND Win32Toolkit::Control(ControlId control) const {
    const auto it = controls_.find(ControlKey(control.name, control.index));
    return it == controls_.end() ? nullptr : it->second;
}

// Messages without text, which both APIs carry alike; the list's entries are ASCII.
LRESULT Win32Toolkit::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(window, message, wParam, lParam);
}

void Win32Toolkit::Show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
    // The focus on the first control that takes it, as in a dialog, so that Tab starts there.
    if (HWND first = ::GetNextDlgTabItem(window_, nullptr, FALSE)) ::SetFocus(first);
}

int Win32Toolkit::Run() {
    MSG msg;
    const bool wide = WideApi();
    while ((wide ? ::GetMessageW(&msg, nullptr, 0, 0) : ::GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        if (window_ && (wide ? ::IsDialogMessageW(window_, &msg) : ::IsDialogMessageA(window_, &msg)))
            continue;
        ::TranslateMessage(&msg);
        wide ? ::DispatchMessageW(&msg) : ::DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// Every pending message, through the dialog handling so that the access keys and Tab work
// during playback too.
void Win32Toolkit::Yield() {
    MSG msg;
    const bool wide = WideApi();
    while (wide ? ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)
                : ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the message loop to see
            return;
        }
        if (window_ && (wide ? ::IsDialogMessageW(window_, &msg) : ::IsDialogMessageA(window_, &msg)))
            continue;
        ::TranslateMessage(&msg);
        wide ? ::DispatchMessageW(&msg) : ::DispatchMessageA(&msg);
    }
}

LRESULT CALLBACK Win32Toolkit::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Toolkit*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && self->window_ == window) return self->Handle(message, wParam, lParam);
    return WideApi() ? ::DefWindowProcW(window, message, wParam, lParam)
                     : ::DefWindowProcA(window, message, wParam, lParam);
}

template <class Fn>
void Win32Toolkit::Notify(Fn&& handler) {
    if (!events_) return;
    ++handlerDepth_;
    try {
        handler();
    } catch (const std::exception& e) {
        // Nothing may unwind through the system's frames; this is a fault of the program.
        MessageBox(std::string("内部エラーのため、Zirpa を終了します。\r\n") + e.what(), kCaption,
                   kMessageBoxCritical);
        ::ExitProcess(1);
    }
    --handlerDepth_;
    if (handlerDepth_ == 0 && destroyPending_) {
        destroyPending_ = false;
        ::DestroyWindow(window_);
    }
}

LRESULT Win32Toolkit::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            if (HIWORD(wParam) != BN_CLICKED) break;
            const HWND from = reinterpret_cast<HWND>(lParam);
            if (from == Control({ControlName::Command1})) Notify([&] { events_->Command1_Click(); });
            if (from == Control({ControlName::Command2})) Notify([&] { events_->Command2_Click(); });
            if (from == Control({ControlName::Command3})) Notify([&] { events_->Command3_Click(); });
            if (from == Control({ControlName::Check1})) Notify([&] { events_->Check1_Click(); });
            return 0;
        }
        case WM_HSCROLL: {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            for (int i = 0; i < 2; ++i)
                if (bar && bar == Control({ControlName::HScroll1, i}))
                    Scroll(i, LOWORD(wParam), static_cast<int>(static_cast<std::int16_t>(HIWORD(wParam))));
            return 0;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // Labels and the check box on the window's own face colour.
            ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        case WM_PAINT:
            Paint();
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DESTROY:
            window_ = nullptr;
            controls_.clear();
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return WideApi() ? ::DefWindowProcW(window_, message, wParam, lParam)
                     : ::DefWindowProcA(window_, message, wParam, lParam);
}

void Win32Toolkit::Close() {
    if (closing_) return;
    closing_ = true;
    std::int16_t cancel = 0;
    Notify([&] { events_->Form_Unload(cancel); });
    if (!window_) return;
    if (handlerDepth_ > 0) {
        // Closed during playback, from inside its yield: gone from the screen now, destroyed
        // once the playback has returned.
        ::ShowWindow(window_, SW_HIDE);
        destroyPending_ = true;
    } else {
        ::DestroyWindow(window_);
    }
}

// A slider's box: the arrows move by the small step, a click beside the box by the large one.
// While the box is dragged each new position raises the drag notification; letting go of it
// raises the change notification when the value differs from the one before the drag.
void Win32Toolkit::Scroll(int index, int code, int position) {
    const int current = sliderValue_[index];
    int value = current;
    switch (code) {
        case SB_LINELEFT:
            value -= layout::kSliderSmallStep;
            break;
        case SB_LINERIGHT:
            value += layout::kSliderSmallStep;
            break;
        case SB_PAGELEFT:
            value -= layout::kSliderLargeStep;
            break;
        case SB_PAGERIGHT:
            value += layout::kSliderLargeStep;
            break;
        case SB_LEFT:
            value = 0;
            break;
        case SB_RIGHT:
            value = kSliderMax[index];
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            value = position;
            break;
        default:
            return;  // SB_ENDSCROLL
    }
    value = std::clamp(value, 0, static_cast<int>(kSliderMax[index]));
    const bool dragging = code == SB_THUMBTRACK;
    int before = current;
    if (dragging && valueBeforeDrag_[index] < 0) valueBeforeDrag_[index] = current;
    if (!dragging && valueBeforeDrag_[index] >= 0) {
        before = valueBeforeDrag_[index];  // the drag ends here
        valueBeforeDrag_[index] = -1;
    }
    sliderValue_[index] = value;
    if (value != current) ::SetScrollPos(Control({ControlName::HScroll1, index}), SB_CTL, value, TRUE);
    const auto i = static_cast<std::int16_t>(index);
    if (dragging && value != current) Notify([&] { events_->HScroll1_Scroll(i); });
    if (!dragging && value != before) Notify([&] { events_->HScroll1_Change(i); });
}

void Win32Toolkit::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(window_, &ps);
    const HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    const HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    const Place& r = layout::kGridRectangle;
    ::Rectangle(dc, Px(r.left), Px(r.top), Px(r.left + r.width), Px(r.top + r.height));
    for (int y : layout::kGridRowLines) {
        ::MoveToEx(dc, Px(layout::kRowLineLeft), Px(y), nullptr);
        ::LineTo(dc, Px(layout::kRowLineRight), Px(y));
    }
    for (int x : layout::kGridColumnLines) {
        ::MoveToEx(dc, Px(x), Px(layout::kColumnLineTop), nullptr);
        ::LineTo(dc, Px(x), Px(layout::kColumnLineBottom));
    }
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::EndPaint(window_, &ps);
}

void Win32Toolkit::SetCaption(std::string_view text) {
    if (window_) SetText(window_, text);
}

void Win32Toolkit::SetEnabled(ControlId control, bool enabled) {
    if (HWND w = Control(control)) ::EnableWindow(w, enabled);
}

bool Win32Toolkit::Enabled(ControlId control) const {
    HWND w = Control(control);
    return w && ::IsWindowEnabled(w);
}

void Win32Toolkit::SetLabelText(ControlId label, std::string_view text) {
    if (HWND w = Control(label)) SetText(w, text);
}

std::int16_t Win32Toolkit::SliderValue(int index) const {
    return static_cast<std::int16_t>(sliderValue_[index & 1]);
}

void Win32Toolkit::SetSliderValue(int index, std::int16_t value) {
    index &= 1;
    const int clamped = std::clamp(static_cast<int>(value), 0, static_cast<int>(kSliderMax[index]));
    if (clamped == sliderValue_[index]) return;
    sliderValue_[index] = clamped;
    ::SetScrollPos(Control({ControlName::HScroll1, index}), SB_CTL, clamped, TRUE);
    if (events_) events_->HScroll1_Change(static_cast<std::int16_t>(index));
}

int Win32Toolkit::CheckBoxState() const {
    const LRESULT state = Send(Control({ControlName::Check1}), BM_GETCHECK, 0, 0);
    return state == BST_CHECKED ? kChecked : state == BST_INDETERMINATE ? kGrayed : kUnchecked;
}

int Win32Toolkit::ComboSelectedIndex() const {
    const LRESULT index = Send(Control({ControlName::Combo1}), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void Win32Toolkit::SetComboSelectedIndex(int index) {
    Send(Control({ControlName::Combo1}), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::int32_t Win32Toolkit::ComboItemData(int index) const {
    const LRESULT data = Send(Control({ControlName::Combo1}), CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == CB_ERR ? 0 : static_cast<std::int32_t>(data);
}

}  // namespace zirpa::win32
