// The window's layout, shared by every toolkit that builds the window: each control with its
// kind, text, place and enabled state at start, the sliders' steps, and the grid's painted
// rectangle and lines. Places are in twips (1/1440 inch), 15 to the pixel at 96 dpi; a toolkit
// turns them into its own units (device pixels at the system's dpi, or logical pixels that the
// toolkit scales itself).
#pragma once

#include "player/toolkit.h"

namespace zirpa::layout {

// Twips per pixel at 96 dpi, the scale that the window was drawn at.
constexpr int kTwipsPerPixel = 15;
// A length in twips as pixels at 96 dpi, rounded to the nearest pixel.
constexpr int Pixels(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

// Client area, twips: 409 x 196 pixels at 96 dpi.
constexpr int kClientWidth = 6135, kClientHeight = 2940;

struct Place {
    int left, top, width, height;
};

enum class Kind { kButton, kCheckBox, kList, kSlider, kLabel, kCentredLabel };

struct ControlEntry {
    // The control's name and element; the grid's header labels, which the logic never
    // touches, have none (hasName false).
    bool hasName;
    ControlName name;
    int index;
    Kind kind;
    const char* text;  // UTF-8; in a button's text the letter after "&" is its access key
    Place place;
    bool enabled;
    // The control as the window names it, control arrays with their element: "Command1",
    // "HScroll1(0)", "Label1" (what a toolkit shows to accessibility and test tools).
    const char* windowName;
};

// In the order of creation, which is also the order that Tab moves in on Windows (the Qt window
// sets the order of the screen, toolkit_qt.cpp).
// clang-format off
constexpr ControlEntry kControls[] = {
    {true, ControlName::Command1, 0, Kind::kButton, "再生(&P)", {4920, 60, 1095, 615}, false, "Command1"},
    {true, ControlName::Command3, 0, Kind::kButton, "停止(&S)", {4920, 660, 1095, 615}, false, "Command3"},
    {true, ControlName::Command2, 0, Kind::kButton, "開く(&O)", {4920, 1320, 1095, 615}, true, "Command2"},
    {true, ControlName::Combo1, 0, Kind::kList, "", {0, 2280, 2055, 300}, true, "Combo1"},
    {true, ControlName::Check1, 0, Kind::kCheckBox, "高精度ﾀｲﾏを使わない", {60, 2640, 1995, 255}, true, "Check1"},
    {true, ControlName::HScroll1, 0, Kind::kSlider, "", {2100, 2280, 1995, 255}, false, "HScroll1(0)"},
    {true, ControlName::HScroll1, 1, Kind::kSlider, "", {4140, 2280, 1995, 255}, true, "HScroll1(1)"},
    {true, ControlName::Label7, 0, Kind::kLabel, "ﾌﾟﾛｾｽの優先順位:", {0, 2100, 1995, 195}, true, "Label7"},
    {true, ControlName::Label6, 0, Kind::kLabel, "ﾀｲﾏの周波数", {2160, 1980, 1095, 255}, false, "Label6(0)"},
    {true, ControlName::Label5, 0, Kind::kLabel, "0", {3360, 1980, 675, 255}, false, "Label5(0)"},
    {true, ControlName::Label6, 1, Kind::kLabel, "長さ(回)", {4200, 1980, 795, 255}, true, "Label6(1)"},
    {true, ControlName::Label5, 1, Kind::kLabel, "0", {5520, 1980, 555, 255}, true, "Label5(1)"},
    // The grid: a header row at top 240 and one row per channel at 600, 1020 and 1440.
    {false, ControlName::Label7, 0, Kind::kCentredLabel, "ｷｰ", {300, 240, 495, 195}, true, "Label1"},
    {false, ControlName::Label7, 0, Kind::kCentredLabel, "ﾚﾝｼﾞ", {1020, 240, 435, 195}, true, "Label2"},
    {false, ControlName::Label7, 0, Kind::kCentredLabel, "ｵｸﾀｰﾌﾞ", {1680, 240, 615, 195}, true, "Label3"},
    {false, ControlName::Label7, 0, Kind::kCentredLabel, "ﾃﾞｭｰﾃｨｰ比", {2520, 240, 915, 195}, true, "Label4"},
    {false, ControlName::Label7, 0, Kind::kLabel, "ｲﾍﾞﾝﾄﾅﾝﾊﾞｰ", {3660, 240, 975, 195}, true, "EVENTS"},
    {true, ControlName::k_key, 0, Kind::kCentredLabel, "1", {300, 600, 495, 195}, true, "k_key(0)"},
    {true, ControlName::l_len, 0, Kind::kCentredLabel, "0", {1020, 600, 435, 195}, true, "l_len(0)"},
    {true, ControlName::o_oct, 0, Kind::kCentredLabel, "0", {1680, 600, 615, 195}, true, "o_oct(0)"},
    {true, ControlName::d_dyu, 0, Kind::kCentredLabel, "0", {2520, 600, 915, 195}, true, "d_dyu(0)"},
    {true, ControlName::e_eve, 0, Kind::kCentredLabel, "0", {3660, 600, 975, 195}, true, "e_eve(0)"},
    {true, ControlName::k_key, 1, Kind::kCentredLabel, "2", {300, 1020, 495, 195}, true, "k_key(1)"},
    {true, ControlName::l_len, 1, Kind::kCentredLabel, "0", {1020, 1020, 435, 195}, true, "l_len(1)"},
    {true, ControlName::o_oct, 1, Kind::kCentredLabel, "0", {1680, 1020, 615, 195}, true, "o_oct(1)"},
    {true, ControlName::d_dyu, 1, Kind::kCentredLabel, "0", {2520, 1020, 915, 195}, true, "d_dyu(1)"},
    {true, ControlName::e_eve, 1, Kind::kCentredLabel, "0", {3660, 1020, 975, 195}, true, "e_eve(1)"},
    {true, ControlName::k_key, 2, Kind::kCentredLabel, "3", {300, 1440, 495, 195}, true, "k_key(2)"},
    {true, ControlName::l_len, 2, Kind::kCentredLabel, "0", {1020, 1440, 435, 195}, true, "l_len(2)"},
    {true, ControlName::o_oct, 2, Kind::kCentredLabel, "0", {1680, 1440, 615, 195}, true, "o_oct(2)"},
    {true, ControlName::d_dyu, 2, Kind::kCentredLabel, "0", {2520, 1440, 915, 195}, true, "d_dyu(2)"},
    {true, ControlName::e_eve, 2, Kind::kCentredLabel, "0", {3660, 1440, 975, 195}, true, "e_eve(2)"},
};
// clang-format on

// The sliders' steps: an arrow moves by the small step, a click beside the box by the large one.
constexpr int kSliderSmallStep = 10, kSliderLargeStep = 100;

// Shape1, and the lines that divide it into the header row and the three channel rows.
constexpr Place kGridRectangle = {180, 120, 4575, 1635};
constexpr int kGridRowLines[] = {480, 900, 1320};            // from left 180 to 4740
constexpr int kGridColumnLines[] = {900, 1560, 2400, 3540};  // from top 120 to 1740
constexpr int kRowLineLeft = 180, kRowLineRight = 4740;
constexpr int kColumnLineTop = 120, kColumnLineBottom = 1740;

}  // namespace zirpa::layout
