// The tick compiler: lays each channel of SrcTable out on CodeTable's grid of sixteenth notes.
//
// Pure: it reads a SourceTable, writes an IntermediateTable and reports what it found. A rest
// or note becomes as many ticks as its length covers; every tick carries the step period that
// the tone routine needs for it, and rests, "." ticks, control ticks and end ticks carry the
// timer rate itself, which the tone routine takes as silence.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/song_tables.h"

namespace zirpa {

// Why a compilation stopped.
enum class CompileFault {
    kNone,
    kBadCommand,    // a key the compiler does not know
    kZeroLength,    // a note or rest with len 0, which would repeat for ever
    kTooManyTicks,  // the channel's ticks would pass the last tick of CodeTable
};

struct CompileReport {
    // 0: every channel reached its end tick; 1: a bad command stopped the compilation.
    std::uint8_t result = 0;
    // The end tick of each channel that finished.
    std::array<std::int32_t, kChannels> endTick{};
    CompileFault fault = CompileFault::kNone;
    int channel = 0;
    std::int32_t eventIndex = 0;  // the offending event in SrcTable
    MmlEvent event;               // a copy of it
};

// Compiles every channel of src into code, from tick 1 up to each channel's end tick; ticks
// beyond an end tick keep what an earlier compilation left there. Two timer rates, in timer
// units per second: restRate, the stored rate that rests, "." ticks, control ticks and end
// ticks carry as their period, and noteRate, the rate that the step periods of the notes are
// computed from. (The window evaluates both by the same rule just before compiling, so they
// are the same number there.) A bad command stops the compilation: the channels before it are
// written in full, its own channel up to the tick before the fault, the later ones not at all.
CompileReport CompileSong(const SourceTable& src, IntermediateTable& code, double restRate, double noteRate);

// The twelve note names as songs write them, semitone 0 ("C") to 11 ("B").
inline constexpr std::string_view kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};

// The pitch in hertz of semitone `semitone` (0-11) of `octave`: 262 x 2^((octave - 4) +
// semitone / 12). Octave 4 begins at 262 Hz exactly.
double PitchHz(int semitone, int octave);

// The step period in timer units of note `event` (its key and octave), with the off-count Dyu
// and the on-count Dyu2 in force, at `rate` timer units per second. A key that is not a note
// name counts as "C".
double StepPeriod(const MmlEvent& event, std::uint8_t Dyu, std::uint8_t Dyu2, double rate);

// The bad-command message box: its title, and its five lines joined by CR LF.
inline constexpr std::string_view kBadCommandTitle = "タイプミスに気をつけるべし";
std::string BadCommandMessage(const MmlEvent& event);

}  // namespace zirpa
