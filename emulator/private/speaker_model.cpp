#include "speaker_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hot_loop.h"

namespace emulator {

SpeakerModel::SpeakerModel(double out_rate_hz)
    : k_(1.0 - std::exp(-2.0 * std::numbers::pi * kDcBlockHz / out_rate_hz)) {}

void SpeakerModel::Prime(float level) {
    mean_ = level;
}

ZIRPA_HOT_LOOP void SpeakerModel::ProcessOutput(float* samples, std::size_t count, bool clamp) {
    // m[n+1] = a m[n] + k z[n] with a = 1 - k. Taken one sample at a time, each sample waits
    // for the one before (a multiply and an add); four at a time, only m[n+4] = a^4 m[n] +
    // k (a^3 z[n] + a^2 z[n+1] + a z[n+2] + z[n+3]) waits, and the rest runs alongside.
    const double k = k_, a = 1.0 - k_, a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
    const double gain = kOutputGain;
    // The output saturates at full scale (OutputStage::Emit), here in the same pass where nothing
    // comes between (no fade).
    const auto out = [clamp](double y) {
        const auto f = static_cast<float>(y);
        return clamp ? std::clamp(f, -1.0f, 1.0f) : f;
    };
    double m = mean_;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double z0 = samples[i], z1 = samples[i + 1], z2 = samples[i + 2], z3 = samples[i + 3];
        const double m1 = a * m + k * z0;
        const double m2 = a2 * m + k * (a * z0 + z1);
        const double m3 = a3 * m + k * ((a2 * z0 + a * z1) + z2);
        const double m4 = a4 * m + k * ((a3 * z0 + a2 * z1) + (a * z2 + z3));
        samples[i] = out(gain * (z0 - m));
        samples[i + 1] = out(gain * (z1 - m1));
        samples[i + 2] = out(gain * (z2 - m2));
        samples[i + 3] = out(gain * (z3 - m3));
        m = m4;
    }
    for (; i < count; ++i) {
        const double z = samples[i];
        samples[i] = out(gain * (z - m));
        m = a * m + k * z;
    }
    mean_ = m;
}

}  // namespace emulator
