/*
 * Turns the text of a settings file into slider values, and two values back into text. The byte
 * reader splits at CR or CR LF and passes the lines to the line reader, which parses one signed
 * 16-bit number for each slot. A slot takes the designed value first, so a missing or unreadable
 * line leaves that value in place with its problem beside it, and the other slots are unaffected.
 */
#include "player/settings_file.h"

#include <limits>

#include "player/text_file.h"
#include "player/window_controls.h"

namespace zirpa {
namespace {

SettingProblem ProblemOf(FieldError error) {
    switch (error) {
        case FieldError::kNone:
            return SettingProblem::kNone;
        case FieldError::kEmpty:
            return SettingProblem::kEmpty;
        case FieldError::kNotANumber:
            return SettingProblem::kNotANumber;
        case FieldError::kOutOfRange:
            return SettingProblem::kOutOfRange;
    }
    return SettingProblem::kNotANumber;
}

}  // namespace

Settings ReadSettings(const std::vector<std::string>& lines) {
    Settings settings;
    for (int i = 0; i < kSettingsLines; ++i) {
        SliderSetting& s = settings[i];
        s.value = kSliderDesigned;
        if (static_cast<std::size_t>(i) >= lines.size()) continue;  // kMissing
        const FieldValue field = ParseNumberField(lines[i], std::numeric_limits<std::int16_t>::min(),
                                                  std::numeric_limits<std::int16_t>::max());
        s.problem = ProblemOf(field.error);
        if (field.ok()) s.value = static_cast<std::int16_t>(field.value);
    }
    return settings;
}

Settings ReadSettings(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < bytes.size() && lines.size() < kSettingsLines) {
        const std::size_t cr = bytes.find('\r', pos);
        if (cr == std::string_view::npos) {
            lines.emplace_back(bytes.substr(pos));
            break;
        }
        lines.emplace_back(bytes.substr(pos, cr - pos));
        pos = cr + 1;
        // An LF is dropped just after a CR: "120\r\n8" gives "120" and "8", while a lone LF stays
        // inside its line.
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    }
    return ReadSettings(lines);
}

std::string SettingsText(std::int16_t timerFrequency, std::int16_t length) {
    return IntegerLine(timerFrequency) + IntegerLine(length);
}

}  // namespace zirpa
