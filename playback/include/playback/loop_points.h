// Where a render's file marks the song's loop, for a player that repeats it: the samples of the
// first time round the loop, when the render holds that time round whole before any fade.
#pragma once

#include <cstdint>
#include <optional>

#include "emulator/sinks.h"
#include "player/song_length.h"

namespace zirpa::playback {

// The first time round the loop of the song that `plan` follows, in samples at rate_hz of a file
// whose sample 0 is sample `fileStart` of a render from the song's start: the loop's first
// sample is round(loop start x rate), as the emulated PC places the sound of a moment, and it
// lasts round(loop length x rate) samples. None when the song has no loop (or one that takes no
// time), when the render is cut or fades before that time round is over, when the file begins
// after the loop does, or when a sample number would not fit 32 bits (some 24 hours at 48 kHz).
std::optional<emulator::LoopPoints> LoopPointsOf(const PlaybackPlan& plan, int rate_hz,
                                                 std::int64_t fileStart = 0);

}  // namespace zirpa::playback
