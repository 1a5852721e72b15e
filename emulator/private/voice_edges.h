// One voice of the tone routine, taken from one change of its level to the next by arithmetic
// instead of visit by visit: the emulated PC's counter is a function of the visit, so where a
// voice ends its steps can be worked out. The result is exactly the routine's: the same
// levels at every visit and the same state after it (speakerio/tone_routine.h).
//
// Counting mode: each iteration adds 1 to the voice's count, so a step ends every
// ceil(period) iterations. Counter mode: a visit takes in the counter's advance once it has
// reached the threshold, and a step ends at the first visit that takes in at least the period;
// where every take-in comes the same number of iterations after the one before (always so at
// the designed settings, where every visit takes in, and at 1 MS/s, every third), the visit
// that ends a step is found by inverting the reading, so the readings between are skipped.
// Everything else (a NaN or a non-positive period, take-ins at uneven intervals, numbers past
// 2^52) goes visit by visit, as the routine's own loop does.
#pragma once

#include <cstdint>
#include <vector>

#include "speakerio/tone_routine.h"

namespace emulator {

// The performance counter as counter mode reads it: at visit j of the call (three a
// iteration, voice v's at 3i + v), floor(start + j * per_visit), evaluated exactly as the
// emulated PC evaluates it.
struct VisitCounter {
    bool counter_mode = false;
    double start = 0.0;      // the reading, with its fraction, at the call's first visit
    double per_visit = 0.0;  // counts per visit
    std::int64_t threshold = 0;
    std::int64_t Reading(std::int64_t visit) const {
        return static_cast<std::int64_t>(start + static_cast<double>(visit) * per_visit);
    }
};

// Voice v's state through iterations [from, to) of the call (iteration i's visit is 3i + v);
// appends to `flips` each iteration at which its level changes (from the level it wrote at its
// visit before).
void AdvanceVoice(speakerio::ToneRun::Voice& voice, int v, std::int64_t from, std::int64_t to,
                  const VisitCounter& counter, std::vector<std::int64_t>& flips);

}  // namespace emulator
