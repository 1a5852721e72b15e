// The engine of a playback: the compiled song played tick by tick, as the window's Play plays
// it, into a speaker.
//
// It runs the window's own pass loop (player/pass_loop.h): the timer's set-up, then pass after
// pass each channel walked to its next sounding tick (the grid's rows noted) and the tone routine
// called once, and at the end the speaker silenced. But it keeps no thread and waits for
// nothing: a host drives it, in pieces of bounded work, by ticks (Advance: a file render, the
// machine's own speaker, a thread of the window's) or by samples of the emulated PC's mix (Fill:
// an audio device's callback, a browser's audio worklet). A tick may hold hours of sound; no call
// does more than a piece of it. One thread at a time drives it.
//
// What a host may change while it plays, from any thread, takes effect as in the window: the
// length of a tick at the next pass, the timer mode at the next tone-routine call, a Stop after
// the tick that is playing and one more (RequestStop). A host that plays ahead of what is heard
// (an audio device with a deep buffer, a browser's output) asks the engine what is heard: the
// grid's rows when their sound is heard (TakeHeard), and a Stop after the tick heard and one more
// (StopHeard), which says where to cut the sound made beyond.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "playback/heard_passes.h"
#include "playback/speaker.h"
#include "player/grid_cells.h"
#include "player/pass_loop.h"
#include "player/sequencer.h"
#include "player/song_tables.h"

namespace zirpa::playback {

using zirpa::ShownTick;

class SampleFifo;

// How the engine plays: the timer rate the song was compiled at, and the two controls that the
// window reads while it plays.
struct EngineSettings {
    double rate = 40000;        // timer units per second
    std::int16_t length = 400;  // the length slider: loop count of a length unit
    bool counterMode = true;    // the high-resolution counter, not counting loops
};

// Why the engine stopped.
enum class EngineEnd {
    kPlaying,     // not yet
    kEnd,         // the song reached its END
    kStopped,     // RequestStop, StopAfterCall or StopHeard
    kStoppedNow,  // StopNow
    kTimeless,    // ticks of no length only, from timelessFrom() on: nothing more can be heard
    kFailed,      // the sound failed (a full disk, a lost device): the speaker's status says why
};

// What a Fill gave: the samples written at the front of `out`, and why there are not more.
struct Filled {
    enum class Why {
        kFull,    // out is full
        kBudget,  // the budget of work ran out first; the playback goes on at the next call
        kEnded,   // the playback has ended and this was the last of its sound
        kNoPull,  // the engine was not made to be pulled (UsePull): nothing was played
    };
    std::size_t samples = 0;
    Why why = Why::kFull;
};

class Engine {
public:
    // Plays `code` (compiled at settings.rate) into `speaker`. Both must outlive the engine;
    // the engine writes into `code` what playback writes (the periods of "." ticks and of a
    // parked channel's tick), as the window does. `positions`: the window's ChannelPos, moved
    // as the window's sequencer moves it; none: the engine's own.
    Engine(IntermediateTable& code, Speaker& speaker, const EngineSettings& settings,
           std::array<std::int32_t, kChannels>* positions = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Plays until `calls` more tone-routine calls have ended, or the playback has: the calls
    // that ended. Between pieces of a call it asks the stop check (if set), as a stop signal
    // would.
    std::int64_t Advance(std::int64_t calls);
    // Plays until everything has been played (a song that never ends plays until stopped).
    void Run();
    // Makes the mix's sound available to Fill, at rate_hz: attaches a sink to `speaker`'s mix
    // (the engine's speaker) that keeps the samples until Fill takes them. Call before the first
    // Advance or Fill; fails (and Fill stays refused) when the mix cannot take the sink.
    emulator::Status UsePull(EmulatedSpeaker& speaker, int rate_hz);
    // Pull: the next samples of the mix, within a budget of at most maxPieces pieces of work (an
    // audio thread, which must return within its quantum, also while ticks of no length make no
    // sound). Once the playback has ended, the rest of its sound comes out within the same call
    // whatever the budget.
    Filled Fill(std::span<float> out, std::size_t maxPieces = SIZE_MAX);

    // --- Controls, from any thread ---
    void SetLength(std::int16_t length) { length_.store(length); }
    void SetCounterMode(bool counterMode) { counterMode_.store(counterMode); }
    // The window's Stop: the tone-routine call in progress and one more, then the end.
    void RequestStop() { stopRequested_.store(true); }
    // Ends after call `last` (counted from 0) has ended, if that is sooner than otherwise.
    void StopAfterCall(std::int64_t last);
    // Ends the sound at once: the call in progress is cut where it is.
    void StopNow() { stopNow_.store(true); }

    // --- From the driving thread, before it plays ---
    // Asked between pieces of work; true acts as StopNow (a stop signal).
    void SetStopCheck(std::function<bool()> stop) { stopCheck_ = std::move(stop); }
    // Keeps each pass's grid rows until they are heard (TakeHeard).
    void KeepShown(bool keep) { keepShown_ = keep; }
    // A host that acts while a tick plays (a watched song that is saved): Advance makes the
    // sound in pieces of at most `piece_s` seconds, and after each asks `pause`; true makes it
    // return there, the call going on at the next Advance. 0: pieces of its own size.
    void SetPauses(double piece_s, std::function<bool()> pause) {
        piece_s_ = piece_s;
        pauseCheck_ = std::move(pause);
    }

    // --- Another version of the song, from the driving thread between Advance calls ---
    // Goes on from the next pass with `code` (compiled at the same rate; it must outlive the
    // engine or the next Continue), its walk at `state`: the speaker and its sound go on as
    // they are, as at any tick. An engine that ended at the song's END plays again.
    void Continue(IntermediateTable& code, const SequencerState& state);
    // The walk's state before the next pass.
    SequencerState state() const { return loop_.state(); }
    // Where the sound is heard later than it is made, an edit heard at once: the engine goes back
    // to the first call that begins at or after sample `from` of the mix and has been made (its
    // rows kept: KeepShown), as if nothing from there on had been played: the call in progress is
    // abandoned, the walk's state is that before the call, the rows beyond are forgotten. The
    // sound made from now on is heard where `rewrite` says, given where that call began (the
    // device's RewriteFrom), and the engine counts its samples from there. The call gone back
    // to; nullopt when none from `from` on was made (the next pass begins there anyway).
    std::optional<std::int64_t> Rewind(std::int64_t from,
                                       const std::function<std::int64_t(std::int64_t)>& rewrite);
    // Samples of the mix made and then gone back over (Rewind): what the speaker made, less
    // this, is what is heard. From the driving thread.
    std::int64_t rewound() const { return shift_; }

    // --- What is heard, from any thread ---
    // The grid's rows whose sound has begun by the time sample `heard` of the mix is heard (a
    // pass once its first sample has been heard), for each channel its latest (kept only when
    // asked for). A host that hears everything at once (a speaker that makes no samples) asks
    // with INT64_MAX.
    std::vector<ShownTick> TakeHeard(std::int64_t heard);
    // Where the next pass to be heard begins, in samples of the mix: the first that waits, or,
    // with none waiting, the end of the call in progress, where the pass after it begins (a host
    // that sleeps until then finds that pass made, its sound being made before it is heard).
    std::optional<std::int64_t> NextShown() const;
    // The window's Stop where the sound is heard later than it is made: the call heard at sample
    // `heard` and one more are played, then the end. Where the sound of that one more call ends,
    // when it has been made already: the host cuts what it holds beyond (the engine has made
    // it); nullopt when the engine ends there by itself.
    std::optional<std::int64_t> StopHeard(std::int64_t heard);

    // --- What happened ---
    bool ended() const { return end_.load() != EngineEnd::kPlaying; }
    EngineEnd end() const { return end_.load(); }
    // Tone-routine calls that have ended.
    std::int64_t calls() const { return calls_.load(); }
    // The call that the next pass makes, counted from 0: calls(), or one more while a call is
    // still being made (a host that pulls by samples comes back between two pulls, in the middle
    // of one). From the driving thread.
    std::int64_t nextCall() const { return calls_.load() + (phase_ == Phase::kTone ? 1 : 0); }
    // The first call of the run of calls of no length that ended the playback (kTimeless).
    std::int64_t timelessFrom() const { return timelessFrom_; }

private:
    class LoopHost;
    enum class Phase { kSetup, kPass, kTone, kDone };
    // One piece of work; false once the playback has ended.
    bool Step(std::uint32_t iterations, bool deliver);
    void Exit(EngineEnd why);
    void Shown(std::int64_t call, const SequencerState& before);
    std::int64_t SampleNow() const;

    IntermediateTable* code_;
    Speaker& speaker_;
    EmulatedSpeaker* pulled_ = nullptr;
    std::unique_ptr<SampleFifo> fifo_;
    std::array<std::int32_t, kChannels> ownPositions_{};
    PassLoop loop_;
    std::unique_ptr<LoopHost> host_;
    double rate_;
    Phase phase_ = Phase::kSetup;
    std::int64_t timelessRun_ = 0, timelessFrom_ = -1;
    bool stopPending_ = false;  // the window's StopFlag
    bool stopNowSeen_ = false;
    EngineEnd stopWhy_ = EngineEnd::kStopped;
    std::atomic<std::int16_t> length_;
    std::atomic<bool> counterMode_;
    std::atomic<bool> stopRequested_{false}, stopNow_{false};
    std::atomic<std::int64_t> stopAfter_{INT64_MAX};
    std::atomic<std::int64_t> calls_{0};
    std::atomic<EngineEnd> end_{EngineEnd::kPlaying};
    std::function<bool()> stopCheck_, pauseCheck_;
    double piece_s_ = 0;
    bool keepShown_ = false;
    std::vector<ShownTick> passRows_;  // the rows of the pass being made
    std::int64_t callEnd_ = -1;        // where the call in progress ends, in samples; -1: none
    std::int64_t shift_ = 0;           // samples of the mix made and then gone back over (Rewind)
    mutable std::mutex heardMutex_;
    HeardPasses heard_;
};

}  // namespace zirpa::playback
