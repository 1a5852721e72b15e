// The settings file zirpa.cfg: two lines, the timer-frequency slider's value, then the length
// slider's. Pure: it reads lines or bytes and makes bytes; the window does the file access.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/number_field.h"
#include "player/window_controls.h"

namespace zirpa {

inline constexpr std::string_view kSettingsFileName = "zirpa.cfg";
inline constexpr int kSettingsLines = 2;

// What one line gave.
enum class SettingProblem {
    kNone,        // read as it stands
    kMissing,     // the file has no such line (or no file at all)
    kEmpty,       // the line is empty or holds only blanks
    kNotANumber,  // the line is not a decimal number
    kOutOfRange,  // the line's number, rounded, is not a signed 16-bit value
};

struct SliderSetting {
    // The value for the slider: the line's number, or the designed value 400 when the line
    // has a problem. The slider clamps it to its own range.
    std::int16_t value = kSliderDesigned;
    SettingProblem problem = SettingProblem::kMissing;
};

using Settings = std::array<SliderSetting, kSettingsLines>;

// Reads the settings from the file's first two lines (fewer when the file is shorter). Each
// line, taken whole, is a decimal number (blanks around it, a sign, a fraction rounded half to
// even) that must fit a signed 16-bit value; anything else gives the designed value 400, so
// that a missing, short or damaged file never keeps the window from opening.
Settings ReadSettings(const std::vector<std::string>& lines);
// The same from the file's bytes: lines end at a carriage return, a line feed right after it
// belonging to the line end, as in song files.
Settings ReadSettings(std::string_view bytes);

// The file's bytes for these slider values: each as a blank, its digits, a blank and CR LF
// (" 400 \r\n 400 \r\n", 14 bytes, for the designed values).
std::string SettingsText(std::int16_t timerFrequency, std::int16_t length);

}  // namespace zirpa
