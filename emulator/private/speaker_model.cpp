#include "speaker_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace emulator {

SpeakerModel::SpeakerModel(double line_rate_hz, double out_rate_hz, bool cone_lowpass)
    : cone_(cone_lowpass),
      k_(1.0 - std::exp(-2.0 * std::numbers::pi * kDcBlockHz / out_rate_hz)) {
    DesignCone(line_rate_hz);
}

void SpeakerModel::SetLineRate(double rate_hz) { DesignCone(rate_hz); }

void SpeakerModel::DesignCone(double rate_hz) {
    if (!cone_) return;
    // Bilinear-transform low-pass (R. Bristow-Johnson's audio-EQ formulas). A corner at or
    // above Nyquist would not be a low-pass at all: it is kept below it.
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
    mean_ = level;
    bias_ = level;
    // The biquad's resting state for a constant input (its gain at DC is 1).
    s2_ = (b2_ - a2_) * level;
    s1_ = (1.0 - b0_) * level;
}

void SpeakerModel::Rebias() { bias_ = mean_; }

void SpeakerModel::ProcessLine(float* samples, std::size_t count) {
    if (cone_) {
        for (std::size_t i = 0; i < count; ++i) {
            const double x = samples[i];
            const double y = b0_ * x + s1_;
            s1_ = b1_ * x - a1_ * y + s2_;
            s2_ = b2_ * x - a2_ * y;
            samples[i] = static_cast<float>(y - bias_);
        }
        return;
    }
    if (bias_ == 0.0) return;
    const auto bias = static_cast<float>(bias_);
    for (std::size_t i = 0; i < count; ++i) samples[i] -= bias;
}

void SpeakerModel::ProcessOutput(float* samples, std::size_t count) {
    double mean = mean_;
    for (std::size_t i = 0; i < count; ++i) {
        const double y = (samples[i] + bias_) - mean;
        mean += k_ * y;
        samples[i] = static_cast<float>(kOutputGain * y);
    }
    mean_ = mean;
}

}  // namespace emulator
