// Line-oriented text files as the player reads and writes them, on disk or in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "player/text_io.h"

namespace zirpa {

// The longest line the readers below take, line end excluded: a song's lines are short, and a
// file that is not a song (or was written without carriage returns) must not grow one line
// without end.
constexpr std::size_t kMaxLineBytes = 4096;

// nullptr when the file cannot be opened (errno says why).
std::unique_ptr<TextFileReader> OpenDiskTextFile(std::string_view path);
// A reader over bytes held in memory (tests, and text already read).
std::unique_ptr<TextFileReader> MemoryTextFile(std::string bytes);
// A reader over the bytes that fill supplies: up to cap bytes into buf per call, 0 at the end,
// -1 on a read error (a platform's own file access); failure, when given, says why in words
// after a -1 (the reader's FailureReason).
std::unique_ptr<TextFileReader> StreamTextFile(std::function<long(char* buf, std::size_t cap)> fill,
                                               std::function<std::string()> failure = {});
// nullptr when the file cannot be created.
std::unique_ptr<TextFileWriter> CreateDiskTextFile(std::string_view path);

// The line format of an integer: sign place (blank, or "-"), digits, one blank, CR LF.
std::string IntegerLine(std::int32_t value);

}  // namespace zirpa
