// The PC/AT speaker line: port 61h (bit 0 the gate of 8254 counter 2, bit 1 the speaker data)
// and counter 2 behind ports 42h and 43h. The line is high while bit 1 is set and counter 2's
// OUT is high. Pure: it turns port writes at given times into line samples, each sample the
// mean level over its interval (0 low, 1 high), so that a PIT tone is integrated exactly
// rather than point-sampled.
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

    // count samples of dt_s seconds each from t0_s, with the ports as they are.
    void Render(double t0_s, double dt_s, float* out, std::size_t count);

    // The tone routine's visits: values[k] is written to port 61h at t0_s + k * hold * dt_s and
    // holds for hold samples of dt_s. Writes values.size() * hold samples to out.
    void RenderVisits(const std::uint16_t* values, std::size_t visits, int hold, double t0_s,
                      double dt_s, float* out);

    std::uint8_t port61() const { return port61_; }
    // The line's mean level over [t0_s, t1_s) with the ports as they are.
    float LevelOver(double t0_s, double t1_s) const;

private:
    void WritePort61(std::uint8_t value, double t_clocks);
    float MeanLevel(double t0_clocks, double t1_clocks) const;

    PitChannel pit_;
    std::uint8_t port61_ = 0;  // power-on: gate and data clear, line low
};

}  // namespace emulator
