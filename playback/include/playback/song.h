// A song read and compiled once, as the window reads and compiles it, with what the reader and
// the compiler found and what that means for the user (the diagnostics).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/compiler.h"
#include "player/reader.h"
#include "player/song_check.h"
#include "player/song_tables.h"

namespace zirpa::playback {

struct LoadedSong {
    std::string name;                // for messages: the path, or "<stdin>"
    std::vector<std::string> lines;  // as read, line ends removed
    ReadReport read;
    std::optional<CompileReport> compiled;  // when the read completed and a rate was given
    std::vector<SongDiagnostic> diagnostics;
    double rate = 0;  // timer units per second it was compiled at
    // The tables, fresh for this song: nothing of an earlier song stands in them.
    std::unique_ptr<SourceTable> src = std::make_unique<SourceTable>();
    std::unique_ptr<IntermediateTable> code = std::make_unique<IntermediateTable>();

    // It read, and compiled where it was compiled.
    bool ok() const { return read.completed && (!compiled || compiled->result == 0); }
    bool playable() const { return read.completed && compiled && compiled->result == 0; }
};

// Reads every line of `file` and, when the read completes and a rate is given, compiles the song
// at `rate` timer units per second; then checks it.
LoadedSong LoadSong(TextFileReader& file, std::string name, std::optional<double> rate);

}  // namespace zirpa::playback
