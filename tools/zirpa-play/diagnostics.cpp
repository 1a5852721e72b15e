#include "diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "options.h"

namespace zirpa::cli {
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

std::string SongName(const std::string& path) {
    return path == "-" ? "<stdin>" : path;
}

bool UseColor(std::FILE* stream) {
    // A variable set to nothing is one not set, as for every variable the tool reads.
    if (const char* noColor = std::getenv("NO_COLOR"); noColor != nullptr && *noColor != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    return isatty(fileno(stream)) == 1;
}

std::string OpenFailureMessage(const std::string& name, int errno_value) {
    if (errno_value == EISDIR) return name + ": error: is a folder, not a song file\n";
    return name + ": error: cannot open the song: " + std::strerror(errno_value) + "\n";
}

std::string FormatDiagnostic(const std::string& name, const SongDiagnostic& d,
                             const std::vector<std::string>& lines, bool color) {
    const bool error = d.severity == Severity::kError;
    const auto paint = [&](const char* code, const std::string& text) {
        return color ? code + text + kReset : text;
    };
    std::string where = name;
    if (d.line > 0) where += ":" + std::to_string(d.line);
    if (d.line > 0 && d.column > 0) where += ":" + std::to_string(d.column);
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
                const auto c = static_cast<std::size_t>(column) - 1;
                return c < shown.columnAt.size() ? shown.columnAt[c]
                                                 : shown.text.size() + (c + 1 - shown.columnAt.size());
            };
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

std::string DiagnosticJson(const std::string& name, const SongDiagnostic& d) {
    return "{\"file\":" + JsonString(name) + ",\"line\":" + std::to_string(d.line) +
           ",\"column\":" + std::to_string(d.column) + ",\"severity\":\"" +
           (d.severity == Severity::kError ? "error" : "warning") +
           "\",\"message\":" + JsonString(d.message) + ",\"hint\":" + JsonString(d.hint) + "}";
}

Tally Count(const std::vector<SongDiagnostic>& diagnostics) {
    Tally t;
    for (const SongDiagnostic& d : diagnostics)
        (d.severity == Severity::kError ? t.errors : t.warnings) += 1;
    return t;
}

void PrintDiagnostics(std::FILE* out, const std::string& name, const std::vector<SongDiagnostic>& diagnostics,
                      const std::vector<std::string>& lines, bool quiet) {
    const bool color = UseColor(out);
    for (const SongDiagnostic& d : diagnostics)
        if (d.severity == Severity::kError || !quiet)
            std::fputs(FormatDiagnostic(name, d, lines, color).c_str(), out);
}

int Verdict(std::FILE* out, const std::string& name, const Tally& tally, bool strict) {
    if (tally.errors > 0) return kExitBadSong;
    if (strict && tally.warnings > 0) {
        std::fprintf(out, "zirpa-play: %s: %d warning%s, and --strict takes them as errors\n", name.c_str(),
                     tally.warnings, tally.warnings == 1 ? "" : "s");
        return kExitBadSong;
    }
    return kExitOk;
}

}  // namespace zirpa::cli
