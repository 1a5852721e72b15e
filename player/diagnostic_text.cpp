/*
 * Renders song diagnostics as terminal text with the offending line and a marker under it, or as
 * one JSON object each, and tallies them by severity. For the terminal form the source line is
 * escaped first, and a table of where each column landed places the marker under the escaped text.
 */
#include "player/diagnostic_text.h"

#include "player/song_tables.h"

namespace zirpa {
namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kMagenta = "\x1b[1;35m";
constexpr const char* kGreen = "\x1b[1;32m";
constexpr const char* kCyan = "\x1b[1;36m";
constexpr const char* kReset = "\x1b[0m";

// The song's line as shown, and where each column begins in it.
struct ShownLine {
    std::string text;
    std::vector<std::size_t> columnAt;  // [c - 1]: where column c begins; one more for the end
};

// Escapes one byte at a time, so columns count bytes. If a byte becomes four characters, the
// columns after it move three to the right.
ShownLine Show(std::string_view line) {
    ShownLine shown;
    for (char c : line) {
        shown.columnAt.push_back(shown.text.size());
        shown.text += EscapedText(std::string_view(&c, 1));
    }
    shown.columnAt.push_back(shown.text.size());
    return shown;
}

}  // namespace

// A line of 0 or less leaves out the position and the excerpt, a column of 0 or less the marker.
std::string FormatDiagnostic(const std::string& name, const SongDiagnostic& d,
                             const std::vector<std::string>& lines, bool color) {
    const bool error = d.severity == Severity::kError;
    const auto paint = [&](const char* code, const std::string& text) {
        return color ? code + text + kReset : text;
    };
    // Appended a piece at a time: GCC 12 takes ":" + std::to_string(n) for an overlapping copy
    // (-Wrestrict) in the Windows build.
    std::string where = name;
    if (d.line > 0) (where += ':') += std::to_string(d.line);
    if (d.line > 0 && d.column > 0) (where += ':') += std::to_string(d.column);
    std::string out = paint(kBold, where + ":") + " " +
                      paint(error ? kRed : kMagenta, error ? "error:" : "warning:") + " " + d.message + "\n";
    const std::string number = std::to_string(d.line);
    const std::string gutter(number.size() + 3, ' ');
    if (d.line > 0 && static_cast<std::size_t>(d.line) <= lines.size()) {
        const ShownLine shown = Show(lines[static_cast<std::size_t>(d.line) - 1]);
        out += " " + number + " | " + shown.text + "\n";
        if (d.column > 0) {
            // A column beyond the end of the line is shown as if blanks led up to it.
            const auto at = [&](int column) {
                // For "abcde" the table has 6 entries: column 6 is found at offset 5, and column 8
                // is worked out as 5 + (8 - 6) = 7.
                const auto c = static_cast<std::size_t>(column) - 1;
                return c < shown.columnAt.size() ? shown.columnAt[c]
                                                 : shown.text.size() + (c + 1 - shown.columnAt.size());
            };
            // The end is exclusive: column 2 with width 3 in plain text runs from 1 to 4 and gives
            // "^~~". A width of 0 still gets its caret, and the test below keeps the unsigned
            // subtraction from wrapping.
            const std::size_t from = at(d.column), to = at(d.column + d.width);
            std::string marks = "^";
            if (to > from + 1) marks.append(to - from - 1, '~');
            out += gutter.substr(1) + "| " + std::string(from, ' ') + paint(kGreen, marks) + "\n";
        }
    }
    if (!d.hint.empty()) out += gutter.substr(1) + paint(kCyan, "hint:") + " " + d.hint + "\n";
    return out;
}

std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Gives a single object without a line break; the caller adds separators.
std::string DiagnosticJson(const std::string& name, const SongDiagnostic& d) {
    return "{\"file\":" + JsonString(name) + ",\"line\":" + std::to_string(d.line) +
           ",\"column\":" + std::to_string(d.column) + ",\"severity\":\"" +
           (d.severity == Severity::kError ? "error" : "warning") +
           "\",\"message\":" + JsonString(d.message) + ",\"hint\":" + JsonString(d.hint) + "}";
}

// Whatever is not an error counts as a warning, as in both output forms.
Tally Count(const std::vector<SongDiagnostic>& diagnostics) {
    Tally t;
    for (const SongDiagnostic& d : diagnostics)
        (d.severity == Severity::kError ? t.errors : t.warnings) += 1;
    return t;
}

}  // namespace zirpa
