// The engine of a playback: the compiled song played tick by tick, as the window's Play plays
// it, into a speaker.
//
// It does what the window's sequencer does, in the same order: the timer's set-up, then pass
// after pass each channel walked to its next sounding tick (the grid's rows noted) and the tone
// routine called once, and at the end the speaker silenced. But it keeps no thread and waits for
// nothing: a host drives it, in pieces of bounded work, by ticks (Advance: a file render, or the
// machine's own speaker) or by samples of the emulated PC's mix (Fill: an audio device's
// callback, a browser's audio worklet). A tick may hold hours of sound; no call does more than
// a piece of it.
//
// What a host may change while it plays, from any thread, takes effect as in the window: the
// length of a tick at the next pass, the timer mode at the next tone-routine call, a Stop after
// the tick that is playing and one more (RequestStop); a host that plays ahead of what is heard
// (an audio device with a deep buffer) names the last tick to play instead (StopAfterCall).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "playback/speaker.h"
#include "player/grid_cells.h"
#include "player/sequencer.h"
#include "player/song_tables.h"

namespace zirpa::playback {

class SampleFifo;

// One channel's tick as the grid shows it: the tick, the channel's off-count in the duty column,
// and the tick's key, octave and length at that moment (an empty event for a tick outside
// CodeTable).
struct ShownTick {
    int channel = 0;
    std::int32_t tick = 0;
    std::uint8_t offCount = 0;
    MmlEvent event;
    GridCells cells;  // the row's texts, as the window shows them
};

// What one pass showed, and when its sound begins.
struct ShownPass {
    // The tone-routine call of the pass, counted from 0; -1 for the rows of tick 0 that the
    // set-up shows before the first pass. A pass that met "END" has the number the next call
    // would have had and no sound.
    std::int64_t call = -1;
    // Where the pass's sound begins, in samples of the mix since the playback began (0 for a
    // speaker that makes no samples).
    std::int64_t sample = 0;
    std::vector<ShownTick> rows;
};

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
    kStopped,     // RequestStop or StopAfterCall
    kStoppedNow,  // StopNow
    kTimeless,    // ticks of no length only, from timelessFrom() on: nothing more can be heard
    kFailed,      // the sound failed (a full disk, a lost device): the speaker's status says why
};

class Engine {
public:
    // Plays `code` (compiled at settings.rate) into `speaker`. Both must outlive the engine;
    // the engine writes into `code` what playback writes (the periods of "." ticks and of a
    // parked channel's tick), as the window does.
    Engine(IntermediateTable& code, Speaker& speaker, const EngineSettings& settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Plays until `calls` more tone-routine calls have ended, or the playback has: the calls
    // that ended. Between pieces of a call it asks `stop` (if set), as a stop signal would.
    std::int64_t Advance(std::int64_t calls);
    // Plays until everything has been played (a song that never ends plays until stopped).
    void Run();
    // Pull: the next samples of the mix of an emulated speaker whose mix has no sink of its own
    // (UsePull). Fewer than out.size() only once the playback has ended and its sound is out.
    std::size_t Fill(std::span<float> out);
    // The same within a budget of at most maxPieces pieces of work: fewer samples than out.size()
    // also when the budget ran out first while the playback goes on, the rest coming at the next
    // call (an audio thread, which must return within its quantum, also while ticks of no length
    // make no sound). Once ended() a short call has given the last of the sound, as above.
    std::size_t Fill(std::span<float> out, std::size_t maxPieces);
    // Makes the mix's sound available to Fill, at rate_hz: attaches a sink to the speaker's mix
    // (the engine's speaker) that keeps the samples until Fill takes them. Call before the first
    // Advance or Fill.
    emulator::Status UsePull(EmulatedSpeaker& speaker, int rate_hz);

    // --- Controls, from any thread ---
    void SetLength(std::int16_t length) { length_.store(length); }
    void SetCounterMode(bool counterMode) { counterMode_.store(counterMode); }
    // The window's Stop: the tone-routine call in progress and one more, then the end.
    void RequestStop() { stopRequested_.store(true); }
    // Ends after call `last` (counted from 0) has ended, if that is sooner than otherwise.
    void StopAfterCall(std::int64_t last);
    // Ends the sound at once: the call in progress is cut where it is.
    void StopNow() { stopNow_.store(true); }
    // Asked between pieces of work; true acts as StopNow (a stop signal).
    void SetStopCheck(std::function<bool()> stop) { stopCheck_ = std::move(stop); }
    // Asked after every call: false stops the playback as a failure (the sound went wrong).
    void SetFailureCheck(std::function<bool()> failed) { failureCheck_ = std::move(failed); }

    // --- Another version of the song, from the host's thread between Advance calls ---
    // Goes on from the next pass with `code` (compiled at the same rate; it must outlive the
    // engine or the next Continue), its walk at `state`: the speaker and its sound go on as
    // they are, as at any tick. An engine that ended at the song's END plays again.
    void Continue(IntermediateTable& code, const SequencerState& state);
    // The walk's state before the next pass.
    SequencerState state() const { return sequencer_->state(); }

    // --- What happened ---
    bool ended() const { return end_.load() != EngineEnd::kPlaying; }
    EngineEnd end() const { return end_.load(); }
    // Tone-routine calls that have ended.
    std::int64_t calls() const { return calls_.load(); }
    // The first call of the run of calls of no length that ended the playback (kTimeless).
    std::int64_t timelessFrom() const { return timelessFrom_; }
    // The passes shown since the last Take, oldest first (kept only when asked for).
    void KeepShown(bool keep) { keepShown_ = keep; }
    std::vector<ShownPass> TakeShown();
    // Where call `call` ends in the mix, in samples, once it has ended; -1 otherwise.
    std::int64_t CallEndSample(std::int64_t call) const;

private:
    enum class Phase { kSetup, kPass, kTone, kExit, kDone };
    // One piece of work; false once the playback has ended.
    bool Step(std::uint32_t iterations, bool deliver);
    void Setup();
    void Pass();
    void Exit(EngineEnd why);
    void Show(std::int64_t call, const zirpa::Pass& pass);
    std::int64_t SampleNow() const;

    IntermediateTable* code_;
    Speaker& speaker_;
    EmulatedSpeaker* pulled_ = nullptr;
    std::unique_ptr<SampleFifo> fifo_;
    std::array<std::int32_t, kChannels> positions_{};
    std::unique_ptr<zirpa::Sequencer> sequencer_;
    double rate_;
    Phase phase_ = Phase::kSetup;
    speakerio::ToneCall call_{};
    zirpa::Pass pass_;
    std::int64_t timelessRun_ = 0, timelessFrom_ = -1;
    bool stopPending_ = false;  // the window's StopFlag
    EngineEnd stopWhy_ = EngineEnd::kStopped;
    std::atomic<std::int16_t> length_;
    std::atomic<bool> counterMode_;
    std::atomic<bool> stopRequested_{false}, stopNow_{false};
    std::atomic<std::int64_t> stopAfter_{INT64_MAX};
    std::atomic<std::int64_t> calls_{0};
    std::atomic<EngineEnd> end_{EngineEnd::kPlaying};
    std::function<bool()> stopCheck_, failureCheck_;
    bool keepShown_ = false;
    mutable std::mutex shownMutex_;
    std::vector<ShownPass> shown_;
    std::deque<std::pair<std::int64_t, std::int64_t>> callEnds_;  // (call, end sample), the latest
};

}  // namespace zirpa::playback
