// zirpa-play check and zirpa-play info: songs looked at without playing them.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace zirpa::cli {

// Prints every diagnostic of each song (on stdout, as text or as JSON Lines). The exit status:
// kExitBadSong when a song has an error (or, under --strict, a warning), else kExitOk.
int RunCheck(const std::vector<std::string>& songs, const Options& options, bool json);

// Prints, for each song, its channels (events, ticks, end), its jumps, and where it ends or
// loops and how long it lasts with the options' timing. The exit status: kExitBadSong when a
// song does not read or compile, else kExitOk.
int RunInfo(const std::vector<std::string>& songs, const Options& options);

}  // namespace zirpa::cli
