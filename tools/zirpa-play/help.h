// --help, the man page and the bash completion, all made from the one table of options
// (command_line.h), so that none of them can tell of an option the others do not.
#pragma once

#include <cstdio>
#include <string>

#include "command_line.h"

namespace zirpa::cli {

// The tool's version ("0.1.0").
const char* Version();

// --help for `command` (kPlay: everything), within 80 columns.
void PrintHelp(std::FILE* out, Command command);
std::string HelpText(Command command);

// The man page zirpa-play(1), in roff.
std::string ManPage();

// A bash completion script for zirpa-play.
std::string BashCompletion();

// `text` broken into lines of at most `width` columns, each after `indent` blanks (the first
// after `firstIndent`).
std::string Wrapped(const std::string& text, std::size_t firstIndent, std::size_t indent, std::size_t width);

}  // namespace zirpa::cli
