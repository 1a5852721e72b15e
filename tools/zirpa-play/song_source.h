// A song as the command line reads it: from a file or standard input, through the same reader
// and compiler as the window (the playback object's), its lines kept so that the diagnostics
// can show them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/song.h"
#include "player/toolkit.h"

namespace zirpa::cli {

// Why a file of this mode is no song file to read, in words ("it is a named pipe, not a
// file"); the system's words for a folder ("Is a directory"); empty for a regular file.
std::string NotAFile(unsigned mode);

// How a song is opened: nullptr when it cannot be, with errno's value in error.
using SongOpener = std::function<std::unique_ptr<TextFileReader>(std::string_view path, int& error)>;

// Opens a song for reading; "-" is standard input. A read of it ends early (failing with
// "stopped") once a stop signal has come. A folder is refused with EISDIR.
std::unique_ptr<TextFileReader> OpenSongFile(std::string_view path, int& error);

// One song as the command line reads it: whether it could be opened, and what was read.
struct CheckedSong {
    int openError = 0;  // errno when it could not be opened
    playback::LoadedSong song;
    bool opened() const { return openError == 0; }
};

// Opens and reads path and, when a rate is given, compiles it at that rate.
CheckedSong ReadAndCheck(const std::string& path, std::optional<double> rate,
                         const SongOpener& open = OpenSongFile);

// The exit status of a song that could not be opened, after saying why on `out` (a stop signal
// that ended the wait for a named pipe gives 128 + the signal, and says nothing).
int ReportOpenFailure(std::FILE* out, const std::string& name, int openError);
// The exit status of a song that did not read or compile, after saying why on `out` (a stop
// signal that ended the read gives 128 + the signal, and says nothing); -1 when it did and its
// diagnostics allow it to play. Warnings are printed unless quiet; under strict they fail it.
int ReportSong(std::FILE* out, const playback::LoadedSong& song, bool quiet, bool strict);
// Either, for a song read by ReadAndCheck.
int ReportSong(std::FILE* out, const CheckedSong& song, bool quiet, bool strict);

}  // namespace zirpa::cli
