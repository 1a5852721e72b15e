// zirpa-play import: a MIDI file, a BASIC listing or PLAY strings made into a song, and a song
// written as a MIDI file (-o SONG.mid): the files, the messages and the exit statuses around the
// conversions of convert/.
#pragma once

#include <string_view>

#include "command_line.h"

namespace zirpa::cli {

// Reads the file (or takes the --play strings), makes the song, writes it to options.output
// (standard output when empty) and reports every change on stderr; the exit status.
int RunImport(const ImportArgs& args, const Options& options);

// Whether -o names a MIDI file (.mid, .midi).
bool IsMidiOutput(std::string_view path);

// Writes options.song as the MIDI file options.output; the exit status.
int RunMidiExport(const Options& options, std::FILE* messages);

}  // namespace zirpa::cli
