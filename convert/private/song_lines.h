// The lines of a song as the importers write them, by the format's own columns
// (player/song_format.h), and the tempo whose tick lasts nearest to a given length.
#pragma once

#include <string>
#include <vector>

#include "player/song_format.h"
#include "player/song_length.h"

namespace zirpa::convert::detail {

// An event line: key, octave and length, each number from the first column of its field.
std::string EventLine(std::string_view key, int octave, int len);
// A "T" line.
std::string TempoLine(int tempo);

// The `len` that makes a note or rest of `ticks` ticks (the smallest that does); 0 when no
// single length gives that many.
int LengthForTicks(int ticks);
// A length of `ticks` as the fewest single lengths, longest first (in ticks).
std::vector<int> Pieces(int ticks);

// The timing with its rule for how long a tick lasts; without one of the machine's own, a tick
// lasts loopCount + 1 iterations at the rate (LoopCount counts the iterations less one).
SongSettings Timed(SongSettings timing);

// The tempi a song can have, by how long their tick lasts at a timing.
class TempoChoice {
public:
    explicit TempoChoice(const SongSettings& timing);
    struct Tempo {
        int tempo = 120;
        double tick_s = 0;
    };
    // The tempo whose tick lasts nearest to tick_s, by ratio (a tick 4 % too long is as far off
    // as one 4 % too short).
    Tempo Nearest(double tick_s) const;
    // How long a tick of `tempo` lasts.
    double TickSeconds(int tempo) const;

private:
    SongSettings timing_;
    std::vector<Tempo> tempi_;  // by tick_s, one for each length of tick
};

}  // namespace zirpa::convert::detail
