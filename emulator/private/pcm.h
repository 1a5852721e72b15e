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
            std::size_t i = Dithered16Streams(in.data(), in.size(), out);
            for (; i < in.size(); ++i)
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
        const double first = Uniform();
        return Dither16(x, first, Uniform());
    }
    static std::int32_t Dither16(float x, double first, double second) {
        const double tpdf = first - second;
        const double v =
            std::clamp(std::floor(static_cast<double>(x) * 32768.0 + tpdf + 0.5), -32768.0, 32767.0);
        return static_cast<std::int32_t>(v);
    }
    // xorshift64*: the state's step, and its output's top 53 bits as a fraction in [0, 1).
    static std::uint64_t Step(std::uint64_t s) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s;
    }
    static double Fraction(std::uint64_t s) {
        return static_cast<double>((s * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    // Goes on as after `samples` samples: the dither of a file that begins inside a render is
    // the one that the render's file from its start has there. Two draws a sample, 16 bits only;
    // the generator jumps there at once (dither.cpp).
    void Skip(std::int64_t samples);

    // The generator's step is linear over the bits of its state, so that a step of any length
    // is one product by a 64 x 64 matrix of bits: the dither runs as kStreams streams at once,
    // each jumped ahead to its own part of a group of samples, so that the steps of one stream
    // do not wait for the other's. The same draws, in the same order, as one generator.
    static constexpr std::size_t kStreams = 4;
    static constexpr std::size_t kStreamSamples = 512;  // samples of each stream in a group

private:
    // As Dithered16 for each of the first samples of `in` in whole groups (kStreams x
    // kStreamSamples); the samples done.
    std::size_t Dithered16Streams(const float* in, std::size_t n, std::int32_t* out);
    double Uniform() {
        rng_ = Step(rng_);
        return Fraction(rng_);
    }

    int bits_;
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
};

// Whole samples of `bits` (16 or 24) as little-endian bytes; the bytes written.
std::size_t PackLittleEndian(const std::int32_t* samples, std::size_t n, int bits, unsigned char* out);

}  // namespace emulator
