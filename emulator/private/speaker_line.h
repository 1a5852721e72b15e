// The PC/AT speaker line: port 61h (bit 0 the gate of 8254 counter 2, bit 1 the speaker data)
// and counter 2 behind ports 42h and 43h. The line is high while bit 1 is set and counter 2's
// OUT is high. Pure: it turns port writes at given times into the line's level over time, a
// function with steps at exact times (0 low, 1 high), which the output stage band-limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pit8254.h"

namespace emulator {

class SpeakerLine {
public:
    // One byte to one port at time t_s (seconds since power-on). Ports other than 42h, 43h and
    // 61h have nothing to do with the speaker and are ignored, as are control words for
    // counters 0 and 1, read-back commands and bits 2 to 7 of port 61h.
    void Write(std::uint16_t port, std::uint8_t value, double t_s);

    // The line's level from t_s on (0 or 1), with the ports as they are.
    float Level(double t_s) const;

    // Every step of the line in (t0_s, t1_s) with the ports as they are: step(t_s, level) in
    // time order, level the line's level from t_s on. Only counter 2's OUT moves the line
    // between writes; nothing is called while the data bit is clear.
    template <class Step>
    void Steps(double t0_s, double t1_s, Step&& step) const {
        if ((port61_ & 0x02) == 0) return;
        const double t1 = t1_s * kPitClockHz;
        bool level = pit_.Output(t0_s * kPitClockHz);
        for (double t = pit_.NextChange(t0_s * kPitClockHz); t < t1; t = pit_.NextChange(t)) {
            const bool now = pit_.Output(t);
            if (now != level) step(t / kPitClockHz, now ? 1.0f : 0.0f);
            level = now;
        }
    }

    // The tone routine's visits: values[k] is written to port 61h at t0_s + k * visit_s. In the
    // common case, the tone routine's 02h and FDh with counter 2 in mode 2 or 3, a write with
    // the data bit set has the gate low, so OUT is forced high and the line over each visit is
    // simply that visit's data bit; the gate's toggling leaves nothing behind but the time of
    // its last rise. Then the ports are brought to where the visits leave them and the result
    // is true. Otherwise nothing changes and the result is false: the caller writes each visit.
    bool VisitsFollowDataBit(const std::uint16_t* values, std::size_t visits, double t0_s, double visit_s);

    // True while the tone routine's writes leave the line to follow their data bit (counter 2 in
    // mode 2 or 3: see VisitsFollowDataBit).
    bool visits_follow_data_bit() const { return pit_.GateLowForcesHigh(); }
    // The same as VisitsFollowDataBit for visits that are each 02h or FDh, given by what decides
    // the ports afterwards: whether the last visit writes the line high, and the last visit
    // before it that does (-1: none), counted from the first visit at t0_s. Only while
    // visits_follow_data_bit().
    void FollowLevels(std::size_t visits, double t0_s, double visit_s, bool last_high,
                      std::int64_t last_high_visit);

    std::uint8_t port61() const { return port61_; }

private:
    void WritePort61(std::uint8_t value, double t_clocks);

    PitChannel pit_;
    std::uint8_t port61_ = 0;  // power-on: gate and data clear, line low
};

}  // namespace emulator
