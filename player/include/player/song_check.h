// What a song almost certainly did not mean, and where.
//
// The reader takes every line by its columns and the compiler every key as it stands, so a
// field that straddles its columns, an octave no speaker sounds or a song without END plays
// the wrong music without a word. CheckSong looks at what the reader read each line as and
// what the compiler reported, and at the written columns that neither looks at, and says, for
// each such place, what was read and what was probably meant: warnings for what plays but is
// almost certainly a mistake, and errors, with the column to look at, for the faults that stop
// the reader or the compiler. It changes nothing: a song plays exactly as before.
//
// Pure: lines in, diagnostics out. The command line prints them; a window could show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/compiler.h"
#include "player/reader.h"

namespace zirpa {

enum class Severity { kWarning, kError };

struct SongDiagnostic {
    Severity severity = Severity::kWarning;
    std::int32_t line = 0;  // from 1; 0: the song as a whole
    int column = 0;         // from 1, in bytes as the reader counts them; 0: the line as a whole
    int width = 1;          // columns marked from `column`
    std::string message;    // what was found and what it does, in one sentence
    std::string hint;       // what was probably meant, or how to put it right; may be empty
};

// The highest pitch, in hertz, that the tone routine sounds as written at the designed speed
// (an iteration of 1/40000 s): a voice changes level at most once an iteration, so a square
// wave of one step high and one step low reaches at most 20000 Hz, and every note above it
// sounds alike. It is also about the limit of hearing.
constexpr double kHighestPitch_hz = 20000.0;

// The diagnostics of one song: `read` is what the read reported, with its record of what each
// line was read as, and `lines` the same lines as written (line ends removed, not upper-cased,
// the failing line included when it could be read), for the columns that the reader skips and
// the text it quotes; `compiled`, when the read completed and the song was compiled, is what the
// compiler reported (null otherwise). In line order; the song as a whole (line 0) last. A
// failed read or compilation gives exactly one error.
std::vector<SongDiagnostic> CheckSong(const std::vector<std::string>& lines, const ReadReport& read,
                                      const CompileReport* compiled);

}  // namespace zirpa
