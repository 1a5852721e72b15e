// The command line: every option once, in one table that the parser, --help, the man page and
// the shell completion are all made from.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "convert/song_import.h"
#include "options.h"

namespace zirpa::cli {

enum class Command {
    kPlay,         // play, render or dump one song
    kCheck,        // check SONG...: diagnostics only
    kInfo,         // info SONG...: what each song does
    kImport,       // import FILE, import --play STRING...: a MIDI file or PLAY strings as a song
    kListDevices,  // --list-devices
    kVersion,      // --version
    kHelp,         // --help
};

// The groups of --help, in their order there.
enum class Group { kPlaying, kOutput, kImporting, kEmulatedPc, kInspecting, kGeneral };
const char* GroupTitle(Group group);

// Which commands an option applies to.
enum Applies : unsigned {
    kForPlay = 1,
    kForCheck = 2,
    kForInfo = 4,
    kForAll = kForPlay | kForCheck | kForInfo,
    kForImport = 8,
};

struct OptionEntry {
    const char* names;  // "-o,--output": the short name first, when there is one
    const char* value;  // what the value is ("FILE"); null for a flag
    Group group;
    unsigned applies;        // Applies bits
    const char* help;        // one paragraph, musical words first, the window's terms in brackets
    const char* completion;  // for the shell: "file", "folder", "device", or the words it takes
};

// Every option, in the order of --help.
std::span<const OptionEntry> OptionTable();

// The commands besides playing, for --help and the completion.
struct CommandEntry {
    const char* name;
    const char* usage;
    const char* help;
};
std::span<const CommandEntry> CommandTable();

// What import is to bring in, and how.
struct ImportArgs {
    std::string file;                // a MIDI file or a BASIC listing; "-": standard input
    std::vector<std::string> plays;  // --play: PLAY strings, a voice each
    std::vector<convert::PartChoice> parts;
    std::optional<convert::BasicDialect> dialect;
};

struct CommandLine {
    Command command = Command::kPlay;
    Options options;
    std::vector<std::string> songs;  // check and info
    bool json = false;               // check --json
    ImportArgs import;
    // When the command line is wrong (or done with, as after --help): the exit status; -1 to go
    // on with the command.
    int status = -1;
};

// Parses argv. Mistakes are told on `messages` in plain words, with a suggestion for a
// misspelt option, and give status kExitUsage.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* messages);

// The long option nearest to a misspelt one ("--lenght" -> "--length"); empty when none is
// near.
std::string NearestOption(std::string_view misspelt);

}  // namespace zirpa::cli
