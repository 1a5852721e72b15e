// Where a render's file marks the song's loop, for a player that repeats it: the samples of the
// first time round the loop, when the render holds that time round whole before any fade.
#pragma once

#include <cstdint>
#include <optional>

#include "emulator/sinks.h"
#include "player/song_length.h"

namespace zirpa::playback {

// Why a render has no loop points.
enum class NoLoopPoints {
    kNone,         // it has them
    kNoLoop,       // the song has no loop (or one that takes no time)
    kCut,          // the render ends, or fades, before the loop has gone round once
    kBeforeStart,  // the file begins after the loop does (a render from a place in the song)
    kPast32Bits,   // a sample number would not fit 32 bits (some 24 hours at 48 kHz)
};

struct LoopMark {
    std::optional<emulator::LoopPoints> points;
    NoLoopPoints none = NoLoopPoints::kNone;  // why there are none
};

// The first time round the loop of the song that `plan` follows, in samples at rate_hz of a file
// whose sample 0 is sample `fileStart` of a render from the song's start: the loop's first
// sample is round(loop start x rate), as the emulated PC places the sound of a moment, and it
// lasts round(loop length x rate) samples. It must lie whole in the file at full level: its last
// sample at or before the moment the fade begins, floor(fade start x rate), and before the
// render's end, round(end x rate). Compared in samples, whole numbers: a
// loop of hours, whose times are sums of many tick lengths, is judged as exactly as one of a
// second.
LoopMark MarkLoop(const PlaybackPlan& plan, int rate_hz, std::int64_t fileStart = 0);

// The points alone, or none.
std::optional<emulator::LoopPoints> LoopPointsOf(const PlaybackPlan& plan, int rate_hz,
                                                 std::int64_t fileStart = 0);

}  // namespace zirpa::playback
