// A song edited while it plays: where a new version of its text takes over from the version that
// plays, so that the sound goes on without a break and an edit is heard at once.
//
// A version that reads and compiles takes over at the engine's next pass. Where it begins is
// decided from the first line that the edit changed:
//   - when that line lies in what has already played (at or before the place of its channel's
//     walk now), the new version plays from the start of that line, as --start-at would begin
//     there (its tempo, counts and jumps those that playing from its start reaches), so that the
//     edit is heard at once rather than on the next time round;
//   - otherwise it goes on at the same tick: the tick the engine plays next, counted in the new
//     version from its own start, with the walk's state that playing it from its start reaches.
// Either place falls back to the other when the new version does not reach it, and both to the
// new version's start. A version that does not read or compile, or has the same lines, changes
// nothing.
//
// No files and no threads: the host reads the text (a watched file, a browser's editor) and
// hands it over on the thread that drives the engine, between its Advance or Fill calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/engine.h"
#include "playback/song.h"
#include "player/sequencer.h"
#include "player/song_length.h"

namespace zirpa::playback {

// Where a new version takes over.
struct Takeover {
    enum class From {
        kSameTick,  // the tick the engine plays next, counted in the new version
        kLine,      // the start of the first changed line (or the first line after it that plays)
        kStart,     // its start: it reaches neither place
    };
    From from = From::kSameTick;
    int line = 0;           // kLine: the line it plays from, from 1
    std::int64_t tick = 0;  // the new version's tone-routine call that plays next, from 0
    SequencerState state;   // the walk's state before that call
};

struct ReloadDecision {
    enum class Kind {
        kUnchanged,    // the same lines as the version that plays
        kDoesNotPlay,  // it does not read or compile: the version that plays goes on
        kTakesOver,    // it plays from `takeover` on
    };
    Kind kind = Kind::kUnchanged;
    int changedLine = 0;  // the first line that differs from the version that plays, from 1
    Takeover takeover;    // kTakesOver only
};

// Where `next` (read and compiled at `settings.rate`) takes over from `playing`, whose walk
// stands at `now` before its tone-routine call `tick` (counted from its own start). Fills `next`'s
// CodeTable as playing it from its start up to that place would (the periods of "." ticks), so
// that the engine can go on in it. Work: a walk of `next` from its start to the place, a pass
// (tens of nanoseconds) per tick.
ReloadDecision DecideReload(const LoadedSong& playing, const SequencerState& now, std::int64_t tick,
                            LoadedSong& next, const SongSettings& settings);

// What a host tells of a decision, in the player's words, for the song named `name`:
//   "song.mml changed at line 3: the new version plays from its line 3 (tick 5), at sample 52224
//   of the sound" (also "from the same tick (its tick 7)" and "from its start"; ticks from 1),
//   "song.mml: this version does not play; the last good version plays on",
// and nothing for a version with the same lines. `sample`: the sample of the sound (from where
// the playback began) made when the version was taken.
std::string ReloadText(const std::string& name, const ReloadDecision& decision, std::int64_t sample);

// The versions of one song played by one engine, one after another.
class SongReload {
public:
    // `first` plays in the engine from the engine's first call; it must outlive the first
    // version that takes over. `settings`: the timing it was compiled and is played at.
    SongReload(const LoadedSong& first, SongSettings settings);
    ~SongReload();
    SongReload(const SongReload&) = delete;
    SongReload& operator=(const SongReload&) = delete;

    // Offers a new version, read and compiled at the settings' rate (LoadSong). On the thread
    // that drives `engine`, between its Advance or Fill calls: a version that takes over goes on
    // in `engine` from its next pass (Engine::Continue), and is kept for as long as it plays; a
    // tick that Advance or Fill left in the middle plays to its end first, in the version it
    // began in (Engine::nextCall).
    // `goBack`, if set, is called first when the version is one that takes over: a host whose
    // sound is heard later than it is made has the engine go back to what is heard
    // (Engine::Rewind), so that the place where the new version takes over is decided there and
    // the edit is heard at once.
    ReloadDecision Offer(std::unique_ptr<LoadedSong> next, Engine& engine,
                         const std::function<void()>& goBack = {});
    // The same for the text of a new version (its bytes as a file holds them), named `name` in
    // its diagnostics.
    ReloadDecision Offer(std::string text, std::string name, Engine& engine,
                         const std::function<void()>& goBack = {});

    // The version that plays now.
    const LoadedSong& playing() const { return *playing_; }
    // The version last offered (its diagnostics, its lines), until the next Offer; the one that
    // plays before any.
    const LoadedSong& offered() const { return offered_ ? *offered_ : *playing_; }
    // The tone-routine call of the engine at which the version that plays was at its start.
    std::int64_t origin() const { return origin_; }

private:
    SongSettings settings_;
    const LoadedSong* playing_;
    std::unique_ptr<LoadedSong> current_;  // the version that plays, once one has taken over
    std::unique_ptr<LoadedSong> offered_;  // the last one offered that did not take over
    std::int64_t origin_ = 0;
};

}  // namespace zirpa::playback
