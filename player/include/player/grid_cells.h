// What the window's grid shows for one channel's tick: the texts of its five cells, the same in
// every window and in the terminal's grid, which all take them from the window's PrintData.
#pragma once

#include <cstdint>
#include <string>

#include "player/song_tables.h"

namespace zirpa {

// The cells of one channel's row, in the grid's column order.
struct GridCells {
    std::string key, length, octave, duty, tick;
    friend bool operator==(const GridCells&, const GridCells&) = default;
};

// True when the grid has no event of the song to show for tick `tick` of `channel`: the tick
// lies outside CodeTable (a jump before tick 0 or past its last tick), or it is an empty tick
// other than tick 0. An empty tick is what the compiler writes for an entry of SrcTable that
// holds nothing: an empty line, and every entry of a channel that the song file lacks, up to the
// end of the source table, where an end tick follows. A channel parks on the tick before its end
// tick, so without this rule such a channel showed tick 65536 for as long as the song played.
// Tick 0 is where every channel stands before its first pass; it is shown as it is.
inline bool NoEventToShow(const IntermediateTable& code, int channel, std::int32_t tick) {
    if (!IntermediateTable::contains(channel, tick)) return true;
    return tick != 0 && code.at(channel, tick).key.empty();
}

// The row for tick `tick` of `channel`, with `offCount` in the duty column: the tick's key, its
// len, its oct, the off-count and the tick index, each number in plain decimal. A channel with
// no event to show has a blank row: all five cells empty.
inline GridCells GridCellsFor(const IntermediateTable& code, int channel, std::int32_t tick,
                              std::uint8_t offCount) {
    if (NoEventToShow(code, channel, tick)) return {};
    const MmlEvent& t = code.at(channel, tick);
    return {KeyText(t.key), std::to_string(t.len), std::to_string(t.oct), std::to_string(offCount),
            std::to_string(tick)};
}

// One channel's row of the grid as a pass shows it: the tick, the channel's off-count in the
// duty column, the tick's key, octave and length at that moment (an empty event for a tick
// outside CodeTable), and the row's texts.
struct ShownTick {
    int channel = 0;
    std::int32_t tick = 0;
    std::uint8_t offCount = 0;
    MmlEvent event;
    GridCells cells;
};

// The row for tick `tick` of `channel` with `offCount` in the duty column, as it is now.
inline ShownTick ShownTickFor(const IntermediateTable& code, int channel, std::int32_t tick,
                              std::uint8_t offCount) {
    const MmlEvent event = IntermediateTable::contains(channel, tick) ? code.at(channel, tick) : MmlEvent{};
    return {channel, tick, offCount, event, GridCellsFor(code, channel, tick, offCount)};
}

}  // namespace zirpa
