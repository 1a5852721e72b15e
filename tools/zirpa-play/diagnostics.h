// What the command line says about a song that does not read or compile: "file:line: what".
#pragma once

#include <string>

#include "player/compiler.h"
#include "player/reader.h"

namespace zirpa::cli {

// The song could not be opened: errno_value says why.
std::string OpenFailureMessage(const std::string& path, int errno_value);
// The message for an abandoned read, with a hint when the file ends its lines in LF only.
std::string ReadFailureMessage(const std::string& path, const ReadReport& read);
// The first line names the file, line, channel and fault; the message box's five lines follow.
std::string CompileFailureMessage(const std::string& path, const ReadReport& read,
                                  const CompileReport& compiled);

}  // namespace zirpa::cli
