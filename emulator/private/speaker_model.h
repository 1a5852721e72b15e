// What happens to the speaker line between the port and the ear: the cone cannot follow a
// steady level (DC blocking) and, optionally, cannot follow the fastest edges either (a cone
// low-pass). Pure DSP on blocks, in place.
//
// The cone low-pass runs on the line (0 low, 1 high) at the line rate, before the resampler;
// the DC blocker runs after it, at the output rate. Both it and the resampler are linear and
// time-invariant, so the order leaves the sound as it is, and the blocker costs 2.5 (at
// 120 kS/s) to 20 (at 1 MS/s) times less there. So that a fresh resampler (at a new render or
// a new line rate) never sees a step from silence to the line's mean, the resampler gets the
// line minus a bias, the blocker's estimate of the line's mean when that resampler started,
// and the blocker adds it back.
#pragma once

#include <cstddef>

namespace emulator {

class SpeakerModel {
public:
    SpeakerModel(double line_rate_hz, double out_rate_hz, bool cone_lowpass);

    // A new line rate; the filters keep their state.
    void SetLineRate(double rate_hz);
    // The line has rested at level for a long time: no step at the first sample.
    void Prime(float level);
    // A fresh resampler follows: the bias becomes the line's mean as the blocker sees it now.
    void Rebias();
    // What the resampler is to be fed for a line resting at its mean: the blocker makes
    // silence of it.
    float ResamplerRest() const { return static_cast<float>(mean_ - bias_); }
    // Line levels at the line rate, before the resampler.
    void ProcessLine(float* samples, std::size_t count);
    // The resampler's output at the output rate, to speaker output (full scale +-1).
    void ProcessOutput(float* samples, std::size_t count);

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
    void DesignCone(double rate_hz);

    bool cone_ = false;
    // Cone biquad, transposed direct form II, normalised so that a0 = 1.
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double s1_ = 0, s2_ = 0;
    // DC blocker y = z - m, m += k (z - m): the one-pole high-pass y[n] = z[n] - z[n-1] +
    // (1 - k) y[n-1], with m its running estimate of the mean of z.
    double k_ = 0;
    double mean_ = 0;
    double bias_ = 0;
};

}  // namespace emulator
