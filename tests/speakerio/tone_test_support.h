// Helpers for the tone-routine tests: one call against a recording machine, and the writes of
// each voice as a string of levels, 'H' for 02h and 'L' for FDh, one letter per iteration.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "speakerio/recording_machine.h"
#include "speakerio/tone_routine.h"

namespace speakerio::testing {

constexpr double kNaN = NAN;

struct Voice {
    double period;
    std::uint8_t on = 1, off = 1;
};

struct Call {
    std::array<Voice, 3> voices;
    std::int32_t loopCount;
    std::int32_t timerRate = 1000000;
    std::uint32_t useHighResTimer = 0;
    std::int32_t thresholdScale = 1000;
};

inline void PlayCall(RecordingMachine& m, VoiceState (&state)[kVoices], const Call& c) {
    double period[3];
    std::uint8_t on[3], off[3];
    for (int v = 0; v < 3; ++v) {
        period[v] = c.voices[v].period;
        on[v] = c.voices[v].on;
        off[v] = c.voices[v].off;
    }
    RunToneRoutine(m, state,
                   ToneCall{period, on, off, c.loopCount, c.thresholdScale, c.timerRate, c.useHighResTimer});
}

// Splits the port-61h writes by voice (the routine visits 0, 1, 2 in every iteration). Any
// write that is not 02h or FDh to port 61h, or a count not divisible by three, shows as '?'.
inline std::array<std::string, 3> Levels(const RecordingMachine& m) {
    std::array<std::string, 3> out;
    std::size_t i = 0;
    for (const PortRun& r : m.runs)
        for (std::uint64_t n = 0; n < r.count; ++n, ++i) {
            char c = '?';
            if (r.port == kSpeakerPort && r.width == 1 && r.value == kLineHigh) c = 'H';
            if (r.port == kSpeakerPort && r.width == 1 && r.value == kLineLow) c = 'L';
            out[i % 3] += c;
        }
    if (i % 3 != 0) out[2] += '?';
    return out;
}

inline std::string Repeat(const char* unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

}  // namespace speakerio::testing
