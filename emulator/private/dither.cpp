// The 16-bit dither's generator run as several streams at once (pcm.h). xorshift64*'s step is
// three shifts and exclusive ors, each linear over the 64 bits of the state, so n steps are the
// product by the matrix of one step raised to the n: a jump to any draw costs 64 x 64 bit
// operations, and streams that each start where the one before ends make, together, exactly
// the draws of the one generator.
#include <array>
#include <cstdint>

#include "hot_loop.h"
#include "pcm.h"

namespace emulator {

namespace {

// A 64 x 64 matrix over GF(2), by its columns: the image of each bit of the state.
using Matrix = std::array<std::uint64_t, 64>;

std::uint64_t Apply(const Matrix& m, std::uint64_t s) {
    std::uint64_t out = 0;
    for (int bit = 0; bit < 64; ++bit, s >>= 1)
        out ^= m[static_cast<std::size_t>(bit)] & (0 - (s & 1));
    return out;
}

Matrix Times(const Matrix& a, const Matrix& b) {  // a after b
    Matrix out{};
    for (std::size_t bit = 0; bit < 64; ++bit)
        out[bit] = Apply(a, b[bit]);
    return out;
}

// The step raised to 2^k, k = 0 .. 63 (a jump of any number of steps is a product of them).
struct Jumps {
    std::array<Matrix, 64> power{};
    Jumps() {
        for (std::size_t bit = 0; bit < 64; ++bit)
            power[0][bit] = Quantiser::Step(std::uint64_t{1} << bit);
        for (std::size_t k = 1; k < 64; ++k)
            power[k] = Times(power[k - 1], power[k - 1]);
    }
    std::uint64_t Jump(std::uint64_t s, std::uint64_t steps) const {
        for (std::size_t k = 0; steps != 0; ++k, steps >>= 1)
            if (steps & 1) s = Apply(power[k], s);
        return s;
    }
};

const Jumps& TheJumps() {
    static const Jumps jumps;
    return jumps;
}

// One group: stream j makes samples j * kStreamSamples .. of it, from the state `start[j]`.
ZIRPA_HOT_LOOP void Group(const float* in, std::int32_t* out, std::uint64_t (&state)[Quantiser::kStreams]) {
    constexpr std::size_t kS = Quantiser::kStreams, kN = Quantiser::kStreamSamples;
    for (std::size_t i = 0; i < kN; ++i) {
        for (std::size_t j = 0; j < kS; ++j) {
            const std::uint64_t a = Quantiser::Step(state[j]);
            const std::uint64_t b = Quantiser::Step(a);
            state[j] = b;
            out[j * kN + i] =
                Quantiser::Dither16(in[j * kN + i], Quantiser::Fraction(a), Quantiser::Fraction(b));
        }
    }
}

}  // namespace

void Quantiser::Skip(std::int64_t samples) {
    if (bits_ != 16 || samples <= 0) return;
    rng_ = TheJumps().Jump(rng_, 2 * static_cast<std::uint64_t>(samples));
}

std::size_t Quantiser::Dithered16Streams(const float* in, std::size_t n, std::int32_t* out) {
    constexpr std::size_t kGroup = kStreams * kStreamSamples;
    if (n < kGroup) return 0;
    static const Matrix stride = [] {
        // The draws of one stream's part of a group: two a sample.
        Matrix m{};
        for (std::size_t bit = 0; bit < 64; ++bit)
            m[bit] = TheJumps().Jump(std::uint64_t{1} << bit, 2 * kStreamSamples);
        return m;
    }();
    std::size_t done = 0;
    for (; done + kGroup <= n; done += kGroup) {
        std::uint64_t state[kStreams];
        state[0] = rng_;
        for (std::size_t j = 1; j < kStreams; ++j)
            state[j] = Apply(stride, state[j - 1]);
        Group(in + done, out + done, state);
        rng_ = state[kStreams - 1];  // where the last stream ends: the next group's start
    }
    return done;
}

}  // namespace emulator
