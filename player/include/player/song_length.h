// A song's length, its loop and where a playback of it ends, worked out before it plays.
//
// The song is followed pass by pass through the sequencer without sound (nothing in CodeTable
// changes). A song either reaches its "END", or comes back to a state it has played before and
// from there on repeats for ever (its loop), or plays on without either until a limit cuts it.
// Repeats are found by keeping the sequencer's state at calls a quarter apart (0, 1, 2, ... 9,
// 12, 15, ...) and looking each state up among them: a loop is found by the end of its first time
// round from the first kept call inside it, at most a quarter beyond its start, and memory stays
// a few kilobytes however long a song takes to repeat.
//
// Work: one pass of the walk (tens of nanoseconds; the sequencer remembers where each walk
// ends) for every tick followed, and ticks of no length are bounded by kMaxTimelessCalls. A
// tick lasts at least one tone-routine iteration: 1 / timer rate in counting mode (1 us at the
// fastest setting), three voice visits in counter mode (30 ns at the cheapest visit). So
// following a second of sound costs at most about 3.3 x 10^7 passes, typically 8 (ticks of an
// eighth of a second); memory is the sequencer's 6.3 MB, whatever the song.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "player/sequencer.h"
#include "player/song_tables.h"
#include "player/window_controls.h"

namespace zirpa {

// How long one tone-routine call lasts, in seconds, on the machine that plays the song (the
// emulated PC has exact rules for it). Never negative.
using CallSeconds = std::function<double(std::int32_t loopCount, std::int32_t timerRate)>;

// More tone-routine calls than this in a row that take no time (a negative tempo makes every
// tick last 0 s) end the song there: nothing after them could be heard before they end.
constexpr std::int64_t kMaxTimelessCalls = std::int64_t{1} << 20;

// How the song is to be followed: at `rate` timer units per second with the length slider at
// `lengthSlider`, each call lasting `seconds`.
struct SongSettings {
    double rate = 40000;
    std::int16_t lengthSlider = kSliderDesigned;
    CallSeconds seconds;
};

// The song's loop: from call `startCall` on, the song repeats every `calls` calls.
struct SongLoop {
    std::int64_t startCall = 0, calls = 0;
    double start_s = 0, seconds = 0;  // when the loop begins; how long one time round lasts
};

// What a song does when played from its start, as far as it was followed.
struct SongShape {
    enum class End {
        kEnd,       // it reaches "END" after endCall calls, at end_s
        kLoop,      // it repeats for ever (loop)
        kTimeless,  // from call endCall (end_s) on it plays only ticks of no length
        kUnknown,   // neither was found within the time it was followed (end_s)
        kStopped,   // following it was stopped from outside
    };
    End end = End::kUnknown;
    std::int64_t endCall = 0;
    double end_s = 0;
    std::optional<SongLoop> loop;
};

// Asked now and then (every few thousand ticks) with the seconds of sound followed so far, for a
// progress display; true ends the work early.
using StopRequest = std::function<bool(double followed_s)>;

// Follows the compiled song in `code` from its start for at most horizon_s seconds of sound
// (infinity: until its END, its loop or ticks of no length are found, or `stop` says so).
SongShape FollowSong(IntermediateTable& code, const SongSettings& settings, double horizon_s,
                     const StopRequest& stop = {});

// Where a playback ends.
struct PlaybackLimits {
    std::optional<int> loops;              // once the song has gone round its loop this often
    std::optional<double> duration_s;      // after this much sound
    double fade_s = 0;                     // a cut by loops, duration or cap fades out over this
    std::optional<std::int64_t> maxCalls;  // after this many tone-routine calls, without a fade
    double cap_s = 3600;                   // after this much sound whatever else (infinity: no cap)
};

struct PlaybackPlan {
    enum class End { kEnd, kLoops, kDuration, kCap, kMaxCalls, kTimeless, kStopped };
    End end = End::kEnd;
    // Tone-routine calls to play, the last one included; the sound lasts end_s seconds (a cut
    // by time falls inside the last call; the rest of that call is not heard).
    std::int64_t calls = 0;
    double end_s = 0;
    // The fade-out, ending at end_s; fade_s 0: none.
    double fadeStart_s = 0, fade_s = 0;
    SongShape shape;  // what was found about the song
};

// Works out where a playback of the song in `code` ends under `limits`.
PlaybackPlan PlanPlayback(IntermediateTable& code, const SongSettings& settings, const PlaybackLimits& limits,
                          const StopRequest& stop = {});

}  // namespace zirpa
