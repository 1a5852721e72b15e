// A playback that begins at a place in the song rather than at its start: at a line of the
// file, or at a tick of sound. The place is found by following the song from its start through
// the sequencer (its tempo, counts and jumps), and the playback then plays from the start in
// full, the emulated PC and its filters included, with the sound before the place dropped: what
// is heard from there is, sample for sample, what a playback from the start makes there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "emulator/sink.h"
#include "playback/playback.h"
#include "playback/song.h"
#include "player/sequencer.h"
#include "player/song_length.h"

namespace zirpa::playback {

// Where a playback begins: before tone-routine call `call` (counted from 0), start_s seconds of
// sound into the song.
struct StartPoint {
    std::int64_t call = 0;
    double start_s = 0;
    // The song's line that sounds there, and its channel (0 to 2); 0 and -1 for a start at a tick.
    int line = 0;
    int channel = -1;
    // The sample of a render from the song's start at rate_hz where the place's sound begins.
    std::int64_t SampleAt(int rate_hz) const;
};

struct StartOrError {
    std::optional<StartPoint> start;
    std::string error;  // "song.mml:40: ..." when there is no such place
};

// The ticks of channel `channel` that the note or command of line `line` made (the first line
// from `line` on that holds one, `line` here): [first, last], a control line's with the tick its
// walk goes on to. None when no line from there on holds one.
struct LineTicks {
    int line = 0, channel = 0;
    std::int32_t index = 0;  // the entry in SrcTable
    std::int32_t first = 1, last = 0;
};
std::optional<LineTicks> TicksOfLine(const LoadedSong& song, int line);

// The walk's state before call `calls` of a playback of `code` from its start, with what that
// playback writes into `code` on the way; none when the song has ended by then.
std::optional<SequencerState> StateAt(IntermediateTable& code, const SongSettings& settings,
                                      std::int64_t calls);

// The first tick of sound at which line `line` (from 1) of `song` plays: the first call in which
// its channel's walk stops on a tick that the line made (a note, a rest, a "." or a control
// line's following sound). A line that makes no tick ("##", a line after the channel's end), a
// jump or an end line, a line past the file's end, or one that the song does not reach within
// `within` calls, are reported with the file and line.
StartOrError StartAtLine(const LoadedSong& song, int line, const SongSettings& settings, std::int64_t within);
// The start of tick `tick` of sound (from 1, as --max-ticks counts them); beyond `within` calls
// (the song's end or the playback's) it is reported.
StartOrError StartAtTick(const LoadedSong& song, std::int64_t tick, const SongSettings& settings,
                         std::int64_t within);

// The calls a start may lie within: those of the plan when there is one, else of the song up to
// its END, or, for a song that loops or plays on, up to cap_s seconds of sound.
std::int64_t StartCallsWithin(const LoadedSong& song, const SongSettings& settings,
                              const std::optional<PlaybackPlan>& plan, double cap_s);

// How `playback` follows its song: at its timer rate and length slider, each tone-routine call
// lasting what its speaker makes it last (the emulated PC's rules, or the machine's own).
SongSettings FollowedSettings(Playback& playback);

// Where `playback` begins when asked to begin at line `line` or at tick `tick` (one of them;
// neither: none, and no error), within the calls it plays: those of its plan, or of its song up
// to its END or, for a song that plays on, up to its cap (a year at most). Plan first.
StartOrError FindStart(Playback& playback, std::optional<int> line, std::optional<std::int64_t> tick);

// A sink that drops the first `skip` samples it is given and hands the rest to `inner`.
std::unique_ptr<emulator::Sink> SkippingSink(std::unique_ptr<emulator::Sink> inner, std::int64_t skip);

}  // namespace zirpa::playback
