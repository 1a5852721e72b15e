// What happens to the speaker line between the port and the ear: the cone cannot follow a
// steady level (DC blocking) and, optionally, cannot follow the fastest edges either (a cone
// low-pass). Pure DSP on blocks of line samples (0 low, 1 high) at the line rate, in place;
// output full scale is +-1.
#pragma once

#include <cstddef>

namespace emulator {

class SpeakerModel {
public:
    SpeakerModel(double rate_hz, bool cone_lowpass);

    // A new line rate; the filters keep their state.
    void SetRate(double rate_hz);
    // The line has rested at level for a long time: no step at the first sample.
    void Prime(float level);
    // Line levels in, speaker output out.
    void Process(float* samples, std::size_t count);

    // Corner of the DC blocker. Well below the lowest note of a song (C1 is 32.7 Hz); a speaker
    // has no response at DC, so where exactly it sits matters for the thump when a song starts
    // more than for any note. Time constant 1 / (2 pi 10 Hz) = 16 ms.
    static constexpr double kDcBlockHz = 10.0;
    // Output per unit of line swing. The DC-blocked line stays within +-1 (a one-pole high-pass
    // of a signal in [0, 1]); 0.8 leaves room for the resampler's ringing on sharp edges (about
    // 9 %) below full scale.
    static constexpr double kOutputGain = 0.8;
    // The optional cone low-pass: a second-order Butterworth section at 6 kHz. An estimate, not a
    // measurement: a 57 mm paper cone of the kind a PC case holds radiates little above its
    // upper break-up range, which lies around 5 to 8 kHz for cones of that size; 6 kHz sits in
    // that range. Replace it with a measured response when one is available.
    static constexpr double kConeCornerHz = 6000.0;
    static constexpr double kConeQ = 0.70710678118654752;  // Butterworth: maximally flat

private:
    void Design(double rate_hz);

    bool cone_ = false;
    double dc_pole_ = 0.0;  // R of y[n] = x[n] - x[n-1] + R y[n-1]
    double last_in_ = 0.0, last_out_ = 0.0;
    // Cone biquad, transposed direct form II, normalised so that a0 = 1.
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double s1_ = 0, s2_ = 0;
};

}  // namespace emulator
