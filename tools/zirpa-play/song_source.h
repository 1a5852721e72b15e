// A song as the command line reads it: from a file or standard input, through the same reader
// and compiler as the window, its lines kept so that the diagnostics can show them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/song_check.h"
#include "player/toolkit.h"

namespace zirpa::cli {

// How a song is opened: nullptr when it cannot be, with errno's value in error.
using SongOpener = std::function<std::unique_ptr<TextFileReader>(std::string_view path, int& error)>;

// Opens a song for reading; "-" is standard input. A read of it ends early (failing with
// "stopped") once a stop signal has come. A folder is refused with EISDIR.
std::unique_ptr<TextFileReader> OpenSongFile(std::string_view path, int& error);

// `inner`, keeping every line it reads in `lines` as well.
std::unique_ptr<TextFileReader> RecordLines(std::unique_ptr<TextFileReader> inner,
                                            std::vector<std::string>& lines);

// One song read (and compiled) as the window reads and compiles it, with what CheckSong found.
struct CheckedSong {
    std::string name;                // for messages: the path, or "<stdin>"
    std::vector<std::string> lines;  // as read
    int openError = 0;               // errno when it could not be opened
    ReadReport read;
    std::optional<CompileReport> compiled;  // when the read completed and a rate was given
    std::vector<SongDiagnostic> diagnostics;

    bool opened() const { return openError == 0; }
    bool ok() const { return read.completed && (!compiled || compiled->result == 0); }
};

// Reads path into src and, when code is given, compiles it at `rate` timer units per second.
CheckedSong ReadAndCheck(const std::string& path, SourceTable& src, IntermediateTable* code, double rate,
                         const SongOpener& open = OpenSongFile);

// The exit status of a song that did not read or compile, after saying why on `out` (a stop
// signal that ended the read gives 128 + the signal, and says nothing); -1 when it did and its
// diagnostics allow it to play. Warnings are printed unless quiet; under strict they fail it.
int ReportSong(std::FILE* out, const CheckedSong& song, bool quiet, bool strict);

}  // namespace zirpa::cli
