// The playback sequencer's walk: CodeTable played one tick (a sixteenth note) per pass.
//
// Pure: a Sequencer moves the three channel positions over CodeTable, carries out the control
// ticks it passes ("T", "Q", "LP", empty) and the jumps ("RE"), and hands back, pass by pass,
// what the grid shows and what the tone routine plays. It touches no window and no port; the
// window's sound() yields, shows and plays around it, and the song-length service runs it
// without sound.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "player/song_tables.h"

namespace zirpa {

// Everything in the walk that decides how the song goes on: the three positions, the duty
// counts and the tempo. Two passes that start from equal states play the same from there on.
struct SequencerState {
    std::array<std::int32_t, kChannels> position{};
    std::array<std::uint8_t, kChannels> onCount{1, 1, 1}, offCount{1, 1, 1};
    std::int32_t tempo = 120;
    friend bool operator==(const SequencerState&, const SequencerState&) = default;
};

// A channel finished in a pass: the grid shows tick `tick` of `channel`, with the channel's
// off-count in the duty column.
struct GridRow {
    int channel;
    std::int32_t tick;
    std::uint8_t offCount;
};

// What one pass found.
struct Pass {
    // An "END" ended the pass: no later channel was walked, and nothing is to be played.
    bool ended = false;
    // The channels finished, in the order they were (a restart by "RE" finishes channels again).
    std::array<GridRow, 3 * 18> rows{};
    int rowCount = 0;
    // The tone routine's arguments for this tick, valid when not ended.
    std::array<double, kChannels> voicePeriod{};
    std::array<std::uint8_t, kChannels> onCount{}, offCount{}, voiceReserved{};
    std::int32_t loopCount = 0;
    std::int32_t timerRate = 0;  // the rate as the tone routine takes it (see Sequencer)
};

// The advance-threshold factor that the window hands to the tone routine with every tick: the
// smallest counter advance that a counter-mode visit takes in is this x 100000 / timer rate
// counts (speakerio::AdvanceThreshold).
constexpr std::int16_t kThresholdScale = 1000;

// floor(2400 / tempo + 0.4) units of the length slider: the loop count of a tick, the number of
// tone-routine iterations less one. A tempo of 0 would make a tick last for ever; it gives 0, the
// count of every tempo above 4000.
std::int32_t LoopCount(std::int32_t tempo, std::int16_t lengthSlider);

class Sequencer {
public:
    // Plays `code` at `rate` timer units per second, moving `positions` (the window's
    // ChannelPos). A Sequencer that writes periods does what playback does to CodeTable: the
    // period of a "." tick and of the tick before an "OFF" become the rate. One that does not
    // leaves the table untouched (for working out a song's length beforehand).
    Sequencer(IntermediateTable& code, std::array<std::int32_t, kChannels>& positions, double rate,
              bool writesPeriods = true);
    ~Sequencer();
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Starts afresh: positions 0, counts 1, tempo 120.
    void Reset();
    // One pass: each channel walked to its next sounding tick.
    Pass Next(std::int16_t lengthSlider);

    // The walk's state before the next pass; setting it continues from there.
    SequencerState state() const;
    void SetState(const SequencerState& state);
    std::int32_t tempo() const { return tempo_; }

private:
    struct Walk;
    enum class WalkEnd { kSounding, kBounded, kRestart, kEnd };
    WalkEnd WalkChannel(int c);

    IntermediateTable& code_;
    std::array<std::int32_t, kChannels>& pos_;
    double rate_;
    bool writesPeriods_;
    std::int32_t rateForTone_;
    double restForTone_;
    std::array<std::uint8_t, kChannels> onCount_{}, offCount_{}, voiceReserved_{};
    std::int32_t tempo_ = 120;
    int restarts_ = 0;
    std::unique_ptr<Walk> walk_;
};

}  // namespace zirpa
