// The short fade where the audio device's sound is cut (an end, a stop): long enough that the
// speaker does not click, short enough to be heard as the end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

namespace emulator {

constexpr int kCutFadeMs = 3;

inline std::size_t CutFadeLength(int rate_hz) {
    return static_cast<std::size_t>(rate_hz) * kCutFadeMs / 1000;
}

// Half a raised cosine, from 1 at i = 0 down towards 0 at i = n.
inline float CutFadeGain(std::size_t i, std::size_t n) {
    return static_cast<float>(
        0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
}

// Fades out the last samples of `tail`, which end where the sound ends.
inline void FadeOutTail(std::span<float> tail, int rate_hz) {
    const std::size_t fade = std::min(tail.size(), CutFadeLength(rate_hz));
    const std::size_t first = tail.size() - fade;
    for (std::size_t i = 0; i < fade; ++i)
        tail[first + i] *= CutFadeGain(i + 1, fade + 1);
}

}  // namespace emulator
