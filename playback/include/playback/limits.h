// Where a playback ends, as the user asked (a number of loops, a duration, a number of ticks, a
// cap), what that makes of a song that may loop for ever, and the words for why it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/song_length.h"

namespace zirpa::playback {

// What the user asked for.
struct Limits {
    std::optional<int> loops;              // once the song has gone round its loop this often
    std::optional<double> duration_s;      // after this much sound
    double fade_s = 2.0;                   // a cut by loops, duration or cap fades out over this
    std::optional<std::int64_t> maxTicks;  // after this many tone-routine calls, without a fade
    double maxDuration_s = 86400.0;        // never more sound than this; 0: no such cap
};

// A render of a song that never ends and is given no limit of its own (only the default of one
// time round its loop) stops after an hour of sound if it has not found its loop by then.
constexpr double kSafetyLimit_s = 3600.0;
// The longest duration and cap taken: a year of sound.
constexpr double kLongestDuration_s = 365.0 * 86400.0;

// Whether the playback has an end worked out beforehand: a render always has (it must end);
// live playback only when the user gave a limit, else it ends at END or when stopped.
bool HasPlan(const Limits& asked, bool render);
// The limits that the song-length service follows: a render without loops or a duration goes
// once round its loop, within kSafetyLimit_s.
PlaybackLimits LimitsFor(const Limits& asked, bool render);

// Why a playback that followed `plan` ended there: "the song reached its END", "the song loops:
// cut after 1 loop with a 2.0 s fade-out", ... (the limits named by their command-line options).
std::string EndingText(const PlaybackPlan& plan, const Limits& asked, const PlaybackLimits& used);
// The same for a playback that found from call `from` on only ticks of no length, and stopped.
std::string TimelessText(std::int64_t from);

}  // namespace zirpa::playback
