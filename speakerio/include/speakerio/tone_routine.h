// The three-voice tone routine, written once over a "machine".
//
// All three voices drive one line, the speaker data bit of port 61h. Every iteration visits
// voices 0, 1 and 2; a visit advances the voice's clock, ends a step when one is due, and writes
// the voice's level to port 61h (02h high, FDh low). The same loop runs against the real `out`
// instruction, a recording machine in tests and the emulated PC, so the machine is a template
// parameter: no virtual call per visit.
//
// A Machine provides:
//   void Out8(std::uint16_t port, std::uint8_t value);
//   std::int64_t Counter();   // performance-counter reading, counter mode only; the routine
//                             // never sees whether a reading failed: the machine decides
//                             // what a failed reading gives (the win32 backend holds the
//                             // last good one)
#pragma once

#include <cmath>
#include <cstdint>

#include "speakerio/pc_ports.h"

namespace speakerio {

constexpr int kVoices = 3;

// The per-voice timing state that survives from call to call.
struct VoiceState {
    double lastPeriod = 0.0;     // the voice's period at the previous call
    std::int64_t elapsed = 0;    // timer units taken in since the current step began
    std::int64_t lastStamp = 0;  // counter reading at which elapsed last took in time
};

// The arguments of one call, as the export receives them.
struct ToneCall {
    const double* voicePeriod;      // three step periods, timer units
    const std::uint8_t* onCount;    // three, steps high; 0 acts as 1
    const std::uint8_t* offCount;   // three, steps low; 0 acts as 1
    std::int32_t loopCount;         // loopCount + 1 iterations; none when negative
    std::int32_t thresholdScale;    // only the low 16 bits are read
    std::int32_t timerRate;         // timer units per second
    std::uint32_t useHighResTimer;  // 0: count iterations; otherwise read the counter
};

// The smallest counter advance, in counts, that a counter-mode visit takes in:
// (1 / rate) * scale * 100000, truncated toward zero, of which the low 32 bits are read as a
// signed number. Infinite, NaN and |x| >= 2^63 give 0. With scale 1000 this is the whole part
// of 10^8 / rate. thresholdScale: only its low 16 bits, signed; timerRate: counts per second.
//
// Every operation must round to double: with x87 extended precision, rates such as 1000 or
// 8000 come out one lower (99999 instead of 100000). An x87 build runs the routine with the
// precision control set to 53 bits (see the win32 backend).
inline std::int64_t AdvanceThreshold(std::int32_t thresholdScale, std::int32_t timerRate) {
    const double rate = static_cast<double>(timerRate);
    const double scale = static_cast<double>(static_cast<std::int16_t>(thresholdScale & 0xFFFF));
    const double product = (1.0 / rate) * scale * 100000.0;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!std::isfinite(product) || std::fabs(product) >= kTwo63) return 0;
    const auto whole = static_cast<std::int64_t>(product);  // truncates toward zero
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

// One call of the tone routine that can run in pieces: Start does the call's set-up, Run goes on
// for at most a given number of iterations, and the call is over once done(). Run in one piece
// (RunToneRoutine) or in many, it makes the same visits: everything the loop keeps is here, and
// a piece ends only between two iterations. For a host that must not do a whole tick's work at
// once (a tick can hold hours of sound); the voices' state is stored back after every piece.
class ToneRun {
public:
    // The call's set-up against the caller's voice state: a changed period starts its step
    // afresh, a resting voice starts from 0. A negative loop count runs no iteration.
    void Start(VoiceState (&voices)[kVoices], const ToneCall& call) {
        for (int v = 0; v < kVoices; ++v) {
            // A changed period starts the step afresh (NaN never equals itself: always afresh).
            if (call.voicePeriod[v] != voices[v].lastPeriod) {
                voices[v].lastPeriod = call.voicePeriod[v];
                voices[v].elapsed = 0;
            }
        }
        const double rate = static_cast<double>(call.timerRate);
        threshold_ = AdvanceThreshold(call.thresholdScale, call.timerRate);
        for (int v = 0; v < kVoices; ++v) {
            // The rest rule: a voice resting at the timer rate starts every call from 0, so it
            // ends no step while it takes in less than one second of timer units.
            if (call.voicePeriod[v] == rate) voices[v].elapsed = 0;
        }
        counterMode_ = call.useHighResTimer != 0;
        // loopCount + 1 reaches 2^31 for the largest loopCount, which still fits an unsigned
        // 32-bit count (cheaper than 64 bits on a 32-bit machine).
        left_ = call.loopCount < 0 ? 0u : static_cast<std::uint32_t>(call.loopCount) + 1u;
        for (int v = 0; v < kVoices; ++v) {
            period_[v] = call.voicePeriod[v];
            onCount_[v] = call.onCount[v];
            offCount_[v] = call.offCount[v];
            elapsed_[v] = voices[v].elapsed;
            stamp_[v] = voices[v].lastStamp;
            high_[v] = false;
            offSteps_[v] = 0;
            onSteps_[v] = 0;
        }
    }

    // Runs up to `most` of the iterations left, then stores the voices' timing back.
    template <class Machine>
    void Run(Machine& machine, VoiceState (&voices)[kVoices], std::uint32_t most) {
        const std::uint32_t n = most < left_ ? most : left_;
        if (counterMode_)
            Iterate<true>(machine, n);
        else
            Iterate<false>(machine, n);
        left_ -= n;
        for (int v = 0; v < kVoices; ++v) {
            voices[v].elapsed = elapsed_[v];
            voices[v].lastStamp = stamp_[v];
        }
    }

    bool done() const { return left_ == 0; }
    // Iterations not yet run.
    std::uint32_t left() const { return left_; }

    // For a machine that works out each voice's levels by arithmetic instead of visit by visit
    // (the emulated PC, whose counter is a function of the visit): the call's state of one
    // voice, read and written in place, and the iterations made that way. Run does not use them.
    struct Voice {
        double period;
        std::uint8_t onCount, offCount;
        std::int64_t elapsed, stamp;
        bool high;
        std::uint8_t offSteps, onSteps;
    };
    Voice voice(int v) const {
        return {period_[v], onCount_[v], offCount_[v], elapsed_[v],
                stamp_[v],  high_[v],    offSteps_[v], onSteps_[v]};
    }
    void set_voice(int v, const Voice& s) {
        elapsed_[v] = s.elapsed;
        stamp_[v] = s.stamp;
        high_[v] = s.high;
        offSteps_[v] = s.offSteps;
        onSteps_[v] = s.onSteps;
    }
    std::int64_t threshold() const { return threshold_; }
    bool counter_mode() const { return counterMode_; }
    // The caller has made `iterations` (at most left()) through voice and set_voice: they are
    // no longer left, and the voices' timing is stored back as Run stores it.
    void Passed(VoiceState (&voices)[kVoices], std::uint32_t iterations) {
        left_ -= iterations < left_ ? iterations : left_;
        for (int v = 0; v < kVoices; ++v) {
            voices[v].elapsed = elapsed_[v];
            voices[v].lastStamp = stamp_[v];
        }
    }

private:
    template <bool kCounterMode, class Machine>
    void Iterate(Machine& machine, std::uint32_t iterations) {
        // Kept in locals for the loop and stored back at the end: the loop's state stays in
        // registers.
        double period[kVoices];
        std::uint8_t onCount[kVoices], offCount[kVoices];
        std::int64_t elapsed[kVoices], stamp[kVoices];
        bool high[kVoices];
        std::uint8_t offSteps[kVoices], onSteps[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            period[v] = period_[v];
            onCount[v] = onCount_[v];
            offCount[v] = offCount_[v];
            elapsed[v] = elapsed_[v];
            stamp[v] = stamp_[v];
            high[v] = high_[v];
            offSteps[v] = offSteps_[v];
            onSteps[v] = onSteps_[v];
        }
        const std::int64_t threshold = threshold_;
        for (std::uint32_t i = 0; i != iterations; ++i) {
#pragma GCC unroll 3
            for (int v = 0; v < kVoices; ++v) {
                if constexpr (kCounterMode) {
                    const std::int64_t now = machine.Counter();
                    // Wrapping arithmetic: a counter that jumps never makes this undefined.
                    const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                                             static_cast<std::uint64_t>(stamp[v]));
                    if (d >= threshold) {
                        elapsed[v] = static_cast<std::int64_t>(static_cast<std::uint64_t>(elapsed[v]) +
                                                               static_cast<std::uint64_t>(d));
                        stamp[v] = now;
                    }
                } else {
                    ++elapsed[v];
                }
                // NaN periods never end a step. (Above 2^53 units, some 28 years of a 10 MHz
                // counter, an x87 build compares elapsed exactly rather than rounded to a double.)
                if (static_cast<double>(elapsed[v]) >= period[v]) {
                    elapsed[v] = 0;  // the excess beyond the period is dropped
                    if (high[v]) {
                        if (++onSteps[v] >= onCount[v]) {
                            high[v] = false;
                            onSteps[v] = 0;
                        }
                    } else {
                        if (++offSteps[v] >= offCount[v]) {
                            high[v] = true;
                            offSteps[v] = 0;
                        }
                    }
                }
                machine.Out8(kSpeakerPort, high[v] ? kLineHigh : kLineLow);
            }
        }
        for (int v = 0; v < kVoices; ++v) {
            elapsed_[v] = elapsed[v];
            stamp_[v] = stamp[v];
            high_[v] = high[v];
            offSteps_[v] = offSteps[v];
            onSteps_[v] = onSteps[v];
        }
    }

    double period_[kVoices];
    std::uint8_t onCount_[kVoices], offCount_[kVoices];
    std::int64_t elapsed_[kVoices], stamp_[kVoices];
    bool high_[kVoices];
    std::uint8_t offSteps_[kVoices], onSteps_[kVoices];
    std::int64_t threshold_;
    std::uint32_t left_;
    bool counterMode_;
};

// One call of the tone routine: the set-up, then loopCount + 1 iterations.
template <class Machine>
void RunToneRoutine(Machine& machine, VoiceState (&voices)[kVoices], const ToneCall& call) {
    ToneRun run;
    run.Start(voices, call);
    if (!run.done()) run.Run(machine, voices, run.left());
}

}  // namespace speakerio
