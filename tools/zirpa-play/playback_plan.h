// Where a playback of the command-line player ends, worked out before it starts: a dry run of
// the song through the window's own sequencer, without sound, that finds the song's end (END), its
// loops and the limits, so that a render knows its length for the progress bar and stops at
// the same tick every time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/form1.h"
#include "silent_link.h"

namespace zirpa::cli {

struct Limits {
    std::optional<int> loops;              // stop after the song has jumped back this often
    std::optional<double> duration_s;      // stop after this much sound
    double fade_s = 2.0;                   // fade-out when a limit cuts the song
    std::optional<std::int64_t> maxTicks;  // stop after this many tone-routine calls
};

// How long tone-routine calls last on the emulated PC (its timing rules).
struct CallTiming {
    double visit_s = 1.0 / 120000.0;  // a voice visit in counter mode
    double Seconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const;
};

struct PlaybackPlan {
    bool ends = false;                // the song reaches END (or a tick limit) before any other limit
    std::int64_t calls = 0;           // tone-routine calls to play; 0 with `unbounded`
    bool unbounded = false;           // no limit ends it: it plays until stopped
    std::int64_t fadeStartCall = -1;  // the call before which the fade-out begins; -1: none
    double fade_s = 0;
    double seconds = 0;     // the sound's length
    std::string endReason;  // why it ends: "END", "2 loops", "--duration 30", "--max-ticks 100"
};

// Presses Play in `form`, which has read a song that compiles and whose speaker link sends
// every call to `silent` for now, and returns where the real playback will end. A song that
// never ends and hits no limit is cut at `safety_s`.
PlaybackPlan PlanPlayback(Form1& form, SilentLink& silent, const CallTiming& timing, const Limits& limits,
                          double safety_s);

}  // namespace zirpa::cli
