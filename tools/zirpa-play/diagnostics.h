// What the command line says about a song: "file:line:column: error: what", the line with a
// caret under the place, and a hint; the same as JSON for editors.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "player/song_check.h"

namespace zirpa::cli {

// The song's name in messages: its path, or "<stdin>" for "-".
std::string SongName(const std::string& path);

// Whether messages on `stream` are coloured: a terminal, TERM not "dumb" and NO_COLOR unset.
bool UseColor(std::FILE* stream);

// "file: error: cannot open the song: why" for errno_value.
std::string OpenFailureMessage(const std::string& name, int errno_value);

// One diagnostic as a terminal shows it: its first line names the file, line, column and
// severity; the song's line follows with a caret under the place, then the hint. Every byte
// of the song that is not printable ASCII is shown as \xNN.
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

// Prints the diagnostics on `out`: errors always, warnings unless quiet.
void PrintDiagnostics(std::FILE* out, const std::string& name, const std::vector<SongDiagnostic>& diagnostics,
                      const std::vector<std::string>& lines, bool quiet);

// The exit status that the diagnostics call for: kExitBadSong for an error, or for a warning
// under strict (which it then says); kExitOk otherwise.
int Verdict(std::FILE* out, const std::string& name, const Tally& tally, bool strict);

}  // namespace zirpa::cli
