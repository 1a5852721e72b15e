// The song file reader: one event per line, fixed columns, channels introduced by "##".
//
// Pure: lines come from a TextFileReader, events go into a SourceTable, and the report says
// what was read and where a read failed. The window's Open button and the command line both
// read through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "player/song_format.h"
#include "player/song_tables.h"
#include "player/text_io.h"

namespace zirpa {

// One line of a song file as the reader read it.
struct LineRecord {
    LineRead read;  // its kind, key and fields, as the format reads the upper-cased line
    // The channel it belongs to: for "##", the channel it begins (unchanged when the read refused
    // it); -1 before the first "##".
    std::int8_t channel = -1;
};

// What one read of a song file did. The window ignores it (a failed read is silent there); the
// command line reports it.
struct ReadReport {
    bool completed = false;
    // Entries this read wrote in each channel, the failing line's entry included.
    std::array<std::int32_t, kChannels> written{};
    // Line number (from 1) of every entry this read wrote, per channel.
    std::array<std::vector<std::int32_t>, kChannels> lineOf;
    // Every line that could be read, in file order (lines[n - 1] is line n), the failing line
    // included: what the checker explains. A deque, which grows without moving what it holds:
    // a full song has some 200000 lines.
    std::deque<LineRecord> lines;
    // When not completed: the line that failed (0 when nothing could be read) and why, as
    // "field (columns a-b): found "x", expected ...". For a number field, its columns.
    std::int32_t failedLine = 0;
    std::string reason;
    int failedFirstColumn = 0, failedLastColumn = 0;  // 0: not a field
    // The file held one line only, with line feeds in it: it was written with LF line ends,
    // which the reader takes as ordinary characters of one long line.
    bool lineFeedsOnly = false;
};

// The largest song file read: three full channels of 65536 events take 2.5 MB with the usual
// columns and some text after them.
constexpr std::size_t kMaxSongBytes = std::size_t{16} << 20;

// Reads every line of `file` into `table`, from event 0 of each channel upward, writing only
// what the file supplies (the table is never cleared). A line that fails abandons the read and
// keeps what was written before it; of the failing line, the key stands when a number field
// after it failed.
ReadReport ReadSong(TextFileReader& file, SourceTable& table);

}  // namespace zirpa
