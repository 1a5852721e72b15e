// What the command line says about a song on its terminal: the diagnostics (in the words of
// player/diagnostic_text.h), coloured where the terminal takes colours, and the verdict.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "player/diagnostic_text.h"
#include "player/song_check.h"

namespace zirpa::cli {

// The song's name in messages: its path, or "<stdin>" for "-".
std::string SongName(const std::string& path);

// Whether messages on `stream` are coloured: a terminal, TERM not "dumb" and NO_COLOR unset.
bool UseColor(std::FILE* stream);

// "file: error: cannot open the song: why" for errno_value.
std::string OpenFailureMessage(const std::string& name, int errno_value);

// The diagnostics' words, which the web page shares (player/diagnostic_text.h).
using zirpa::Count;
using zirpa::DiagnosticJson;
using zirpa::FormatDiagnostic;
using zirpa::JsonString;
using zirpa::Tally;

// Prints the diagnostics on `out`: errors always, warnings unless quiet.
void PrintDiagnostics(std::FILE* out, const std::string& name, const std::vector<SongDiagnostic>& diagnostics,
                      const std::vector<std::string>& lines, bool quiet);

// The exit status that the diagnostics call for: kExitBadSong for an error, or for a warning
// under strict (which it then says); kExitOk otherwise.
int Verdict(std::FILE* out, const std::string& name, const Tally& tally, bool strict);

}  // namespace zirpa::cli
