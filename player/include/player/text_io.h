// Text files read or written one line at a time: the two interfaces that the reader, the
// settings file and every toolkit share. Which file system is behind them (a disk, memory, a
// platform's own file access) is the toolkit's business (player/toolkit.h, player/text_file.h).
#pragma once

#include <cstdint>
#include <string>

namespace zirpa {

// A text file opened for reading, one line at a time. A line ends at a carriage return; a line
// feed right after it belongs to the line end; a lone line feed is an ordinary character; the
// last line needs no line end.
class TextFileReader {
public:
    virtual ~TextFileReader() = default;
    // True when no text is left.
    virtual bool AtEnd() = 0;
    // The next line's bytes without its line end; false when it cannot be read.
    virtual bool ReadLine(std::string& line) = 0;
    // Why the last ReadLine failed, in words ("a line longer than 4096 bytes"); empty when the
    // reader cannot tell.
    virtual std::string FailureReason() const { return {}; }
};

// A text file created anew for writing.
class TextFileWriter {
public:
    virtual ~TextFileWriter() = default;
    // Writes one blank (the place of the sign, "-" when negative), the decimal digits, one more
    // blank, then CR LF. False when the write failed.
    virtual bool WriteIntegerLine(std::int32_t value) = 0;
    // Flushes and closes; false when that failed.
    virtual bool Close() = 0;
};

}  // namespace zirpa
