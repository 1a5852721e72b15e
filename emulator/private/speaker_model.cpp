#include "emulator/private/speaker_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace emulator {

SpeakerModel::SpeakerModel(double rate_hz, bool cone_lowpass) : cone_(cone_lowpass) {
    Design(rate_hz);
}

void SpeakerModel::SetRate(double rate_hz) { Design(rate_hz); }

void SpeakerModel::Design(double rate_hz) {
    dc_pole_ = std::exp(-2.0 * std::numbers::pi * kDcBlockHz / rate_hz);
    if (!cone_) return;
    // Bilinear-transform low-pass (R. Bristow-Johnson's audio-EQ formulas). A corner at or
    // above Nyquist would not be a low-pass at all: it is kept just below it.
    const double corner = std::min(kConeCornerHz, 0.45 * rate_hz);
    const double w0 = 2.0 * std::numbers::pi * corner / rate_hz;
    const double alpha = std::sin(w0) / (2.0 * kConeQ);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 - c) / 2.0 / a0;
    b1_ = (1.0 - c) / a0;
    b2_ = b0_;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
}

void SpeakerModel::Prime(float level) {
    last_in_ = level;
    last_out_ = 0.0;
    // The biquad's resting state for a constant input (its gain at DC is 1).
    s2_ = (b2_ - a2_) * level;
    s1_ = (1.0 - b0_) * level;
}

void SpeakerModel::Process(float* samples, std::size_t count) {
    if (cone_) {
        for (std::size_t i = 0; i < count; ++i) {
            const double x = samples[i];
            const double y = b0_ * x + s1_;
            s1_ = b1_ * x - a1_ * y + s2_;
            s2_ = b2_ * x - a2_ * y;
            samples[i] = static_cast<float>(y);
        }
    }
    // DC blocker, four samples per step: y[n+4] depends on y[n] through R^4 alone, so the
    // recursion's latency is paid once per four samples instead of once per sample.
    const double r = dc_pole_, r2 = r * r, r3 = r2 * r, r4 = r2 * r2;
    double x0 = last_in_, y = last_out_;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double x1 = samples[i], x2 = samples[i + 1], x3 = samples[i + 2],
                     x4 = samples[i + 3];
        const double u1 = x1 - x0, u2 = x2 - x1, u3 = x3 - x2, u4 = x4 - x3;
        const double y1 = u1 + r * y;
        const double y2 = u2 + r * u1 + r2 * y;
        const double y3 = u3 + r * u2 + r2 * u1 + r3 * y;
        const double y4 = u4 + r * u3 + r2 * u2 + r3 * u1 + r4 * y;
        samples[i] = static_cast<float>(kOutputGain * y1);
        samples[i + 1] = static_cast<float>(kOutputGain * y2);
        samples[i + 2] = static_cast<float>(kOutputGain * y3);
        samples[i + 3] = static_cast<float>(kOutputGain * y4);
        y = y4;
        x0 = x4;
    }
    for (; i < count; ++i) {
        const double x = samples[i];
        y = (x - x0) + r * y;
        x0 = x;
        samples[i] = static_cast<float>(kOutputGain * y);
    }
    last_in_ = x0;
    last_out_ = y;
}

}  // namespace emulator
