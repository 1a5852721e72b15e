// Full-scale samples (+-1) as the whole numbers of a sound file: 24-bit rounded, 16-bit with TPDF
// dither from a fixed-seed generator, so that a render is the same bytes every time and on every
// machine. The one quantiser of every sound file and stream.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace emulator {

class Quantiser {
public:
    explicit Quantiser(int bits) : bits_(bits) {}
    int bits() const { return bits_; }

    void Convert(std::span<const float> in, std::int32_t* out) {
        if (bits_ == 16) {
            for (std::size_t i = 0; i < in.size(); ++i)
                out[i] = Dithered16(in[i]);
        } else {
            for (std::size_t i = 0; i < in.size(); ++i)
                out[i] = Rounded24(in[i]);
        }
    }

    // Full scale +-1 is +-2^23, rounded to the nearest step (ties to even, as nearbyint in the
    // default rounding mode). Adding and taking away 1.5 * 2^52 rounds a double of magnitude
    // below 2^51 to a whole number in the current rounding mode, without a library call.
    static std::int32_t Rounded24(float x) {
        constexpr double kRound = 6755399441055744.0;
        double v = static_cast<double>(x) * 8388608.0;
        v = v < -8388608.0 ? -8388608.0 : v;
        v = v > 8388607.0 ? 8388607.0 : v;
        v = (v + kRound) - kRound;
        return static_cast<std::int32_t>(v);
    }

    // TPDF dither of +-1 LSB: the difference of two uniform values.
    std::int32_t Dithered16(float x) {
        const double tpdf = Uniform() - Uniform();
        const double v =
            std::clamp(std::floor(static_cast<double>(x) * 32768.0 + tpdf + 0.5), -32768.0, 32767.0);
        return static_cast<std::int32_t>(v);
    }

    // Goes on as after `samples` samples: the dither of a file that begins inside a render is
    // the one that the render's file from its start has there. Two draws a sample, 16 bits only.
    void Skip(std::int64_t samples) {
        if (bits_ != 16) return;
        for (std::int64_t i = 0; i < 2 * samples; ++i)
            Next();
    }

private:
    void Next() {
        rng_ ^= rng_ >> 12;
        rng_ ^= rng_ << 25;
        rng_ ^= rng_ >> 27;
    }
    double Uniform() {
        // xorshift64*, top 53 bits as a fraction in [0, 1)
        rng_ ^= rng_ >> 12;
        rng_ ^= rng_ << 25;
        rng_ ^= rng_ >> 27;
        return static_cast<double>((rng_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    int bits_;
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
};

// Whole samples of `bits` (16 or 24) as little-endian bytes; the bytes written.
std::size_t PackLittleEndian(const std::int32_t* samples, std::size_t n, int bits, unsigned char* out);

}  // namespace emulator
