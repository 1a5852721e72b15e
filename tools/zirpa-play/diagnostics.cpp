/*
 * Words and prints what the tool says about a song, and turns the tally of its mistakes into an
 * exit status.
 */
#include "diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "options.h"

namespace zirpa::cli {

std::string SongName(const std::string& path) {
    return path == "-" ? "<stdin>" : path;
}

bool UseColor(std::FILE* stream) {
    // A variable set to nothing is one not set, as for every variable the tool reads.
    if (const char* noColor = std::getenv("NO_COLOR"); noColor != nullptr && *noColor != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    // Redirected output gets no colour codes, even where TERM names a capable terminal.
    return isatty(fileno(stream)) == 1;
}

std::string OpenFailureMessage(const std::string& name, int errno_value) {
    // A folder gets words of its own instead of the system's text for the error.
    if (errno_value == EISDIR) return name + ": error: is a folder, not a song file\n";
    return name + ": error: cannot open the song: " + std::strerror(errno_value) + "\n";
}

void PrintDiagnostics(std::FILE* out, const std::string& name, const std::vector<SongDiagnostic>& diagnostics,
                      const std::vector<std::string>& lines, bool quiet) {
    // Asked once, for the stream that is written to, so one call's messages are all coloured or
    // all plain.
    const bool color = UseColor(out);
    for (const SongDiagnostic& d : diagnostics)
        if (d.severity == Severity::kError || !quiet)
            std::fputs(FormatDiagnostic(name, d, lines, color).c_str(), out);
}

int Verdict(std::FILE* out, const std::string& name, const Tally& tally, bool strict) {
    // Errors decide first, without a word here; the line about --strict is printed only when
    // warnings alone fail the song.
    if (tally.errors > 0) return kExitBadSong;
    if (strict && tally.warnings > 0) {
        std::fprintf(out, "zirpa-play: %s: %d warning%s, and --strict takes them as errors\n", name.c_str(),
                     tally.warnings, tally.warnings == 1 ? "" : "s");
        return kExitBadSong;
    }
    return kExitOk;
}

}  // namespace zirpa::cli
