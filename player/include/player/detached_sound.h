// A sound that plays the window's passes away from the window's thread: the emulated PC on an
// audio device, whose sound is made on a thread of its own a deep buffer ahead of what is heard.
// The window's thread then only answers its user (input, painting, a screen reader's requests)
// while the song plays, and shows each tick's row when it is heard.
//
// The window's Play hands it the compiled song and the controls as they are; while it plays, the
// window's handlers pass on what the user does, as the sequencer would see it at its next pass:
// the length slider, the check box, Stop (the tick heard and one more are heard), and the close
// (the sound ends where it is heard).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "player/grid_cells.h"
#include "player/song_tables.h"

namespace zirpa {

class DetachedSound {
public:
    virtual ~DetachedSound() = default;

    struct Start {
        IntermediateTable& code;                         // compiled at `rate`; untouched by the
                                                         // window until the sound has ended
        std::array<std::int32_t, kChannels>& positions;  // the window's ChannelPos
        double rate;                                     // timer units per second
        std::int16_t length;                             // the length slider
        bool counterMode;                                // UseHighResTimer
    };
    // Begins the playback: the timer's set-up, then pass after pass on the sound's own thread.
    // `wake` may be called from any thread when the window is to look again (the sound has
    // ended). False when it cannot begin; nothing plays then.
    virtual bool Begin(const Start& start, std::function<void()> wake) = 0;

    // --- While it plays, from the window's thread ---
    virtual void SetLength(std::int16_t length) = 0;
    virtual void SetCounterMode(bool counterMode) = 0;
    // The Stop button: the tick heard now and one more are heard, then the sound ends.
    virtual void Stop() = 0;
    // The window closes: the sound ends where it is heard.
    virtual void CutNow() = 0;

    struct Heard {
        std::vector<ShownTick> rows;  // rows now heard, for each channel its latest
        bool ended = false;           // everything has been heard (or cut): the playback is over
        // When to look again for the next row (time_point::max() for none before the end).
        std::chrono::steady_clock::time_point next = std::chrono::steady_clock::time_point::max();
    };
    // What the window shows now, and when it next has something to show.
    virtual Heard TakeHeard() = 0;
};

}  // namespace zirpa
