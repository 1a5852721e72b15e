// What happens to the speaker line between the port and the ear: the cone cannot follow a
// steady level (DC blocking) and, optionally, cannot follow the fastest edges either (a cone
// low-pass).
//
// Both are linear and time-invariant, so where they act leaves the sound as it is. The cone
// low-pass is folded into the output stage's step kernels (see step_kernel.h): each step of the
// line comes out band-limited and through the cone at once, exactly as the analog response.
// The DC blocker runs here, on the output samples, a block at a time in place.
#pragma once

#include <cstddef>

namespace emulator {

class SpeakerModel {
public:
    explicit SpeakerModel(double out_rate_hz);

    // The line has rested at level for a long time: no step at the first sample.
    void Prime(float level);
    // Band-limited line levels at the output rate, to speaker output (full scale +-1); clamped
    // to full scale when `clamp` is set.
    void ProcessOutput(float* samples, std::size_t count, bool clamp = false);

    // Corner of the DC blocker. Well below the lowest note of a song (C1 is 32.7 Hz); a speaker
    // has no response at DC, so where exactly it sits matters for the thump when a song starts
    // more than for any note. Time constant 1 / (2 pi 10 Hz) = 16 ms.
    static constexpr double kDcBlockHz = 10.0;
    // Output per unit of line swing. The DC-blocked line stays within +-1 (a one-pole high-pass
    // of a signal in [0, 1]); 0.8 leaves room for the low-pass's ringing on sharp edges (about
    // 9 %) below full scale.
    static constexpr double kOutputGain = 0.8;
    // The optional cone low-pass: a second-order Butterworth section at 6 kHz. An estimate, not a
    // measurement: a 57 mm paper cone of the kind a PC case holds radiates little above its
    // upper break-up range, which lies around 5 to 8 kHz for cones of that size; 6 kHz sits in
    // that range. Replace it with a measured response when one is available.
    static constexpr double kConeCornerHz = 6000.0;
    static constexpr double kConeQ = 0.70710678118654752;  // Butterworth: maximally flat

private:
    // DC blocker y = z - m, m += k (z - m): the one-pole high-pass y[n] = z[n] - z[n-1] +
    // (1 - k) y[n-1], with m its running estimate of the mean of z.
    double k_ = 0;
    double mean_ = 0;
};

}  // namespace emulator
