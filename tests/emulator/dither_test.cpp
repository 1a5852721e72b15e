// The 16-bit dither, made by several generator streams jumped ahead (dither.cpp), against one
// generator drawn step by step: the same whole samples for pieces of every length, and a jump
// over the first samples of a render lands where the draws would have got to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "private/pcm.h"

namespace emulator {
namespace {

// The dither as one generator: xorshift64* from the fixed seed, two draws a sample.
struct OneGenerator {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    double Draw() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<double>((s * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }
    std::int32_t Sample(float x) {
        const double a = Draw(), b = Draw();
        return static_cast<std::int32_t>(
            std::clamp(std::floor(static_cast<double>(x) * 32768.0 + (a - b) + 0.5), -32768.0, 32767.0));
    }
};

std::vector<float> Signal(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)) * 1.01);  // past full scale too
    return x;
}

TEST(Dither16, StreamsDrawWhatOneGeneratorDraws) {
    // Pieces shorter than a group, exactly one, several and a part.
    const std::size_t group = Quantiser::kStreams * Quantiser::kStreamSamples;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, group, 4096ul, 3 * group + 17}) {
        SCOPED_TRACE(piece);
        const std::vector<float> x = Signal(5 * piece + 3);
        Quantiser q(16);
        OneGenerator one;
        std::vector<std::int32_t> got(x.size());
        for (std::size_t at = 0; at < x.size(); at += piece) {
            const std::size_t n = std::min(piece, x.size() - at);
            q.Convert({x.data() + at, n}, got.data() + at);
        }
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(got[i], one.Sample(x[i])) << "sample " << i;
    }
}

TEST(Dither16, AJumpOverTheFirstSamplesLandsWhereTheirDrawsEnd) {
    const std::vector<float> x = Signal(5000);
    const auto after = [&](Quantiser& q) {
        std::vector<std::int32_t> out(x.size());
        q.Convert(x, out.data());
        return out;
    };
    for (const std::int64_t skip :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{2047}, std::int64_t{100001}}) {
        SCOPED_TRACE(skip);
        Quantiser q(16);
        q.Skip(skip);
        OneGenerator one;
        for (std::int64_t i = 0; i < 2 * skip; ++i)
            one.Draw();
        const std::vector<std::int32_t> got = after(q);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(got[i], one.Sample(x[i])) << "sample " << i;
    }
    // A render's worth (some 10^12 samples, years of sound) in one jump or in two.
    Quantiser once(16), twice(16);
    once.Skip((std::int64_t{1} << 40) + 12345);
    twice.Skip(std::int64_t{1} << 40);
    twice.Skip(12345);
    EXPECT_EQ(after(once), after(twice));
}

}  // namespace
}  // namespace emulator
