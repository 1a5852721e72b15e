// What a listener hears of a playback that is made ahead of its sound (an audio device's deep
// buffer, a browser's output latency): the grid rows that the sound being heard belongs to, the
// tone-routine call being heard, and where a call's sound ends, so that a Stop can cut the sound
// after the tick heard and one more.
//
// The passes wait here from when they are made until they are heard. What waits is bounded by
// the time it covers, not by the number of passes: passes that begin within a millisecond of the
// one before (ticks far shorter than a screen can show, or ticks of no length at all) are kept
// as one, whose rows are the latest of each channel and whose call is the first of them. A
// host's grid then shows a row at most that much early, and a cut falls at most that much late.
// Not thread-safe: the engine guards it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "player/grid_cells.h"
#include "player/sequencer.h"
#include "player/song_tables.h"

namespace zirpa::playback {

class HeardPasses {
public:
    // rate_hz: the samples per second that `sample` counts (0 for a speaker that makes no
    // samples: everything is heard at once).
    explicit HeardPasses(int rate_hz);

    // A pass has been made: the tone-routine call it makes (counted from 0; -1 for the rows of
    // tick 0 that the set-up shows), the sample of the mix where its sound begins, its rows, and
    // the walk's state before it.
    void Add(std::int64_t call, std::int64_t sample, std::span<const ShownTick> rows,
             const SequencerState& before = {});
    // The rows heard by the time sample `heard` is being heard (a pass once its first sample has
    // been heard), taken out: for each channel its latest, in channel order.
    std::vector<ShownTick> Take(std::int64_t heard);
    // Where the first pass not yet taken begins, if one waits.
    std::optional<std::int64_t> next() const;
    // The call being heard at sample `heard`: that of the latest pass begun before it (-1
    // before the first call).
    std::int64_t CallAt(std::int64_t heard) const;
    // Where the sound of call `call` ends, once the pass after it has been made.
    std::optional<std::int64_t> EndOf(std::int64_t call) const;
    // A call that begins at or after sample `from`, as it was made: the first one kept.
    struct Begun {
        std::int64_t call, sample;
        SequencerState before;
    };
    // Forgets every pass from the first call that begins at or after `from` on, as if it had not
    // been made (the engine goes back there): that call, if one was made.
    std::optional<Begun> ForgetFrom(std::int64_t from);
    // Passes waiting, and call boundaries kept (for a test of the bounds).
    std::size_t waiting() const { return waiting_.size(); }
    std::size_t boundaries() const { return boundaries_.size(); }

private:
    struct Waiting {
        std::int64_t sample;
        std::array<std::optional<ShownTick>, kChannels> rows;
    };
    struct Boundary {
        std::int64_t call, sample;  // the first call that begins at `sample` (within the merge)
        SequencerState before;      // the walk's state before it
    };

    std::int64_t merge_;  // samples within which passes are kept as one
    std::deque<Waiting> waiting_;
    std::deque<Boundary> boundaries_;
};

}  // namespace zirpa::playback
