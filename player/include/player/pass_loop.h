// The window's playback loop, written once for every front end that plays a song tick by tick:
// the timer's set-up, then pass after pass (the stop flag looked at, the yield, each channel
// walked to its next sounding tick with its grid row shown, one tone-routine call), and the
// silencing write at the end.
//
// The loop decides what comes next and in which order; a Host does each step where its front
// end does it: the window's sound() on the window's thread through the speaker library
// (zirpa.exe, a machine's own speaker), and the playback engine, which runs the tone-routine call
// in pieces on the emulated PC (the command line, the Linux window, the web page). The tone
// routine's call itself is the caller's: Pass returns it, and the caller plays it before the
// next Pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "player/sequencer.h"
#include "player/song_tables.h"
#include "speakerio/tone_routine.h"

namespace zirpa {

class PassLoop {
public:
    // What the loop asks of its front end, in the order the window's sequencer does it.
    class Host {
    public:
        virtual ~Host() = default;
        // One 8-bit port write; false when it could not be made (the caller's failure exit).
        virtual bool Out8(std::uint16_t port, std::uint8_t value) = 0;
        // Right after the timer's set-up: the timer rate of the walk, in timer units per
        // second, evaluated now (and whatever the front end does at that moment, such as
        // setting the process's priority).
        virtual double Rate() = 0;
        // The grid: one channel's row (PrintData).
        virtual void Show(const GridRow& row) = 0;
        // The top of every pass: true leaves the loop (the window's StopFlag).
        virtual bool Stopped() = 0;
        // The window's yield, after the stop flag and before the walk: false leaves the loop at
        // once, without this pass (the window has closed and silenced the speaker).
        virtual bool Yield() = 0;
        // The length slider, read at every pass.
        virtual std::int16_t Length() = 0;
        // UseHighResTimer, read at every tone-routine call.
        virtual bool CounterMode() = 0;
    };

    // Why the loop was left.
    enum class Left { kNotYet, kStopped, kClosed, kEnd };

    // Plays `code`, moving `positions` (the window's ChannelPos); both must outlive the loop.
    PassLoop(IntermediateTable& code, std::array<std::int32_t, kChannels>& positions);
    ~PassLoop();
    PassLoop(const PassLoop&) = delete;
    PassLoop& operator=(const PassLoop&) = delete;

    // The set-up: the timer's three writes (B6h to 43h, then the divisor's low and high byte to
    // 42h), the rate, and the grid's rows of tick 0 for each channel. False when a write failed.
    bool SetUp(Host& host);
    // One pass. True: the tone routine's call for this pass is call(); play it, then Pass again.
    // False: the loop has been left (left() says why); Exit comes next.
    bool Pass(Host& host);
    // The tone routine's arguments for the pass just made; the arrays live until the next Pass.
    const speakerio::ToneCall& call() const { return call_; }
    // The pass just made, with the voices' reserved values that the library's export also takes.
    const zirpa::Pass& walked() const { return pass_; }
    // The normal exit's write: FCh to port 61h, the speaker silenced. False when it failed.
    bool Exit(Host& host);

    Left left() const { return left_; }
    // The walk's state before the next pass (the start's before the set-up).
    SequencerState state() const { return sequencer_ ? sequencer_->state() : SequencerState{}; }
    // After the set-up: goes on with `code` (compiled at the same rate) from `state`, the next
    // pass walking it.
    void Continue(IntermediateTable& code, const SequencerState& state);

private:
    IntermediateTable* code_;
    std::array<std::int32_t, kChannels>& positions_;
    double rate_ = 0;
    std::unique_ptr<Sequencer> sequencer_;
    zirpa::Pass pass_;
    speakerio::ToneCall call_{};
    Left left_ = Left::kNotYet;
};

}  // namespace zirpa
