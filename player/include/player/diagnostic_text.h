// The words of a song's diagnostics, the same in every front end: "file:line:column: error:
// what", the song's line with a caret under the place, and a hint, as a terminal shows them; and
// the same as one JSON object, for editors and the web page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "player/song_check.h"

namespace zirpa {

// One diagnostic as a terminal shows it: its first line names the file, line, column and
// severity; the song's line follows with a caret under the place, then the hint. Every byte
// of the song that is not printable ASCII is shown as \xNN. `color`: with the terminal's colour
// codes.
std::string FormatDiagnostic(const std::string& name, const SongDiagnostic& d,
                             const std::vector<std::string>& lines, bool color);

// One diagnostic as a JSON object, keys in this order: file, line, column, severity, message,
// hint (line and column 0 when the diagnostic is about the whole song or line).
std::string DiagnosticJson(const std::string& name, const SongDiagnostic& d);

// A string as JSON: quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view text);

struct Tally {
    int errors = 0, warnings = 0;
};
Tally Count(const std::vector<SongDiagnostic>& diagnostics);

}  // namespace zirpa
