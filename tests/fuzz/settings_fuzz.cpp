// A fuzz target over the settings file's reader: whatever bytes zirpa.cfg holds, the byte form,
// the line form and the window's own opening read the same two values (the designed 400 for a
// line with a problem), never crash, and what the window writes when it closes reads back as
// the values it had.
//
// The input is the file's bytes. Each input runs in well under a millisecond; the work is linear
// in the input's size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "player/form1.h"
#include "player/settings_file.h"
#include "player/text_file.h"
#include "support/test_window.h"

namespace {

using zirpa::fuzz::Fail;

std::string Describe(const zirpa::Settings& s) {
    std::string text;
    for (const zirpa::SliderSetting& one : s)
        text += std::to_string(one.value) + "/" + std::to_string(static_cast<int>(one.problem)) + " ";
    return text;
}

bool Same(const zirpa::Settings& a, const zirpa::Settings& b) {
    for (int i = 0; i < zirpa::kSettingsLines; ++i)
        if (a[i].value != b[i].value || a[i].problem != b[i].problem) return false;
    return true;
}

// The lines as a song file's are split: a carriage return ends a line, a line feed right after
// it belongs to the line end; the text after the last one is a line of its own.
std::vector<std::string> Lines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            line += bytes[i];
            continue;
        }
        lines.push_back(line);
        line.clear();
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

struct Window : zirpa::testing::TestWindow {
    std::string path() const { return toolkit.SettingsPath(zirpa::kSettingsFileName); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zirpa::Settings read = zirpa::ReadSettings(bytes);
    for (const zirpa::SliderSetting& s : read)
        if (s.problem != zirpa::SettingProblem::kNone && s.value != zirpa::kSliderDesigned)
            Fail("a line with a problem gave " + std::to_string(s.value) + ", not the designed value");

    // The line form agrees with the byte form, and blanks around a line change nothing.
    std::vector<std::string> lines = Lines(bytes);
    if (const zirpa::Settings byLines = zirpa::ReadSettings(lines); !Same(read, byLines))
        Fail("bytes give " + Describe(read) + ", lines give " + Describe(byLines));
    for (std::string& line : lines)
        line = "  " + line + " ";
    if (const zirpa::Settings padded = zirpa::ReadSettings(lines); !Same(read, padded))
        Fail("blanks around the lines changed " + Describe(read) + " to " + Describe(padded));

    // The window opens with the values the file gives, each clamped to its slider's range, as
    // long as its lines are short enough for the window's reader (a longer line is not read).
    static Window w;
    w.toolkit.SetFile(w.path(), std::string(bytes));
    w.form.Form_Load();
    const std::vector<std::string> all = Lines(bytes);
    bool readable = true;
    for (std::size_t i = 0; i < all.size() && i < zirpa::kSettingsLines; ++i)
        readable = readable && all[i].size() <= zirpa::kMaxLineBytes;
    for (int i = 0; i < zirpa::kSettingsLines && readable; ++i) {
        const auto expected = std::clamp<std::int16_t>(read[i].value, 0, zirpa::kSliderMax[i]);
        if (w.toolkit.SliderValue(i) != expected)
            Fail("slider " + std::to_string(i) + " opened at " + std::to_string(w.toolkit.SliderValue(i)) +
                 ", the file gives " + std::to_string(expected));
    }

    // What the window writes when it closes reads back as its values.
    const std::int16_t values[2] = {w.toolkit.SliderValue(0), w.toolkit.SliderValue(1)};
    w.toolkit.CloseWindow();
    const auto written = w.toolkit.writtenFiles().find(w.path());
    if (written == w.toolkit.writtenFiles().end()) Fail("the window wrote no settings file");
    if (written->second != zirpa::SettingsText(values[0], values[1]))
        Fail("the window wrote \"" + written->second + "\"");
    const zirpa::Settings back = zirpa::ReadSettings(written->second);
    for (int i = 0; i < zirpa::kSettingsLines; ++i)
        if (back[i].problem != zirpa::SettingProblem::kNone || back[i].value != values[i])
            Fail("the file written for " + std::to_string(values[i]) + " reads back as " + Describe(back));
    w.link.portWrites.clear();
    w.link.driverCalls.clear();
    w.toolkit.messageBoxes.clear();
    w.toolkit.log.clear();
    return 0;
}
