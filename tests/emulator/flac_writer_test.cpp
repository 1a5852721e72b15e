// Our FLAC writer, read back by libsndfile (libFLAC's decoder, which checks every frame's
// CRCs): every sample as written, for the signals that stress its parts, and STREAMINFO's MD5
// signature of them.
#include "private/flac_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "private/md5.h"

namespace emulator {
namespace {

// At most `most` samples of the file at path; its sample size and length as its header says.
std::vector<std::int32_t> ReadBack(const std::string& path, std::size_t most, int* bits, sf_count_t* frames) {
    // Zeroed because sf_open in read mode takes the format field as input and wants it 0; the call
    // then fills in what the header says.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read back: " << sf_strerror(nullptr);
        return {};
    }
    *frames = info.frames;
    *bits = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16 : 24;
    // Room for 16 samples more than asked for, so a file that decodes to too many shows up as a
    // wrong count instead of being cut to the right one.
    std::vector<int> got(most + 16);
    // Counts in frames while the buffer is sized in ints; the two agree because the file has one
    // channel.
    const sf_count_t read = sf_readf_int(file, got.data(), static_cast<sf_count_t>(got.size()));
    sf_close(file);
    std::vector<std::int32_t> samples;
    // libsndfile scales integer reads to the full 32 bits, so a 24-bit sample arrives shifted up
    // by 8 and a 16-bit one by 16. Shifting back down keeps the sign: a 24-bit -5 arrives as -1280
    // and returns to -5.
    for (sf_count_t i = 0; i < read; ++i)
        samples.push_back(got[static_cast<std::size_t>(i)] >> (32 - *bits));
    return samples;
}

TEST(FlacWriter, EverySampleReadsBackAsWritten) {
    struct Case {
        const char* name;
        int bits;
        std::vector<std::int32_t> samples;
    };
    const std::int32_t top24 = (1 << 23) - 1, bottom24 = -(1 << 23);
    std::vector<std::int32_t> extremes, noise, ramp, steps;
    for (int i = 0; i < 9000; ++i)
        extremes.push_back(i % 2 ? top24 : bottom24);
    // A fixed seed, so a failing sample fails again on the next run.
    std::mt19937 rng(11);
    // The remainder is 0 to 2^24 - 1; adding -2^23 moves it to exactly the signed 24-bit range,
    // both ends included.
    for (int i = 0; i < 20000; ++i)
        noise.push_back(static_cast<std::int32_t>(rng() % (1u << 24)) + bottom24);
    // Runs from -600000 to 12344 * 97 - 600000 = 597368, so it crosses zero and stays well inside
    // 24 bits.
    for (int i = 0; i < 12345; ++i)
        ramp.push_back(i * 97 - 600000);
    // Flat for 300 samples at a time, then a jump of 6000000 to the other level, starting at
    // -3000000.
    for (int i = 0; i < 30000; ++i)
        steps.push_back((i / 300) % 2 ? 3000000 : -3000000);
    std::vector<std::int32_t> extremes16;
    for (int i = 0; i < 5000; ++i)
        extremes16.push_back(i % 3 ? 32767 : -32768);
    const std::vector<Case> cases = {
        {"nothing", 24, {}},
        {"one sample", 24, {-5}},
        {"silence, a block and a bit", 24, std::vector<std::int32_t>(4100, 0)},
        {"full scale, alternating", 24, extremes},
        {"noise over the whole range", 24, noise},
        {"a ramp of a partial last block", 24, ramp},
        {"square steps", 24, steps},
        {"16-bit extremes", 16, extremes16},
    };
    // The process id keeps test processes running at the same time off each other's file. The
    // cases share the one path, each truncating it with "wb".
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("flac_writer_test_" + std::to_string(::getpid()) + ".flac"))
                                 .string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The writer works on a FILE the test opened and closes itself. Finish has to come before
        // fclose, and fclose before the read back, or bytes still in the stdio buffer would be
        // missing from the file.
        FlacWriter writer(file, 44100, c.bits);
        // In uneven pieces, as a sink gets them.
        for (std::size_t i = 0; i < c.samples.size(); i += 1000)
            ASSERT_TRUE(
                writer.Write(c.samples.data() + i, std::min<std::size_t>(1000, c.samples.size() - i)));
        ASSERT_TRUE(writer.Finish());
        std::fclose(file);
        int bits = 0;
        sf_count_t frames = -1;
        const std::vector<std::int32_t> got = ReadBack(path, c.samples.size(), &bits, &frames);
        EXPECT_EQ(bits, c.bits);
        // From STREAMINFO, where 0 means "not known" (libsndfile then says as many as can be).
        if (!c.samples.empty()) {
            EXPECT_EQ(frames, static_cast<sf_count_t>(c.samples.size()));
        }
        // Fatal on a mismatch, since the loop below indexes both vectors by the length of one.
        ASSERT_EQ(got.size(), c.samples.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], c.samples[i]) << "sample " << i;
        // The signature: MD5 of the samples as signed little-endian whole bytes, at byte 18 of
        // STREAMINFO (after "fLaC" and the block's header).
        Md5 md5;
        // The low two or three bytes go in, lowest first: at 24 bits -5 is hashed as FB FF FF, at
        // 16 bits -32768 as 00 80, its third byte left out.
        for (const std::int32_t v : c.samples) {
            const unsigned char bytes[3] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                            static_cast<unsigned char>(v >> 16)};
            md5.Update(bytes, static_cast<std::size_t>(c.bits / 8));
        }
        const std::array<std::uint8_t, 16> expected = md5.Finish();
        std::ifstream in(path, std::ios::binary);
        const std::string head(std::istreambuf_iterator<char>(in), {});
        // 42 is 4 for the marker, 4 for the block header, 18 to the signature and its 16 bytes;
        // the empty case must reach that far too.
        ASSERT_GE(head.size(), 42u);
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(static_cast<std::uint8_t>(head[26 + i]), expected[i]) << "signature byte " << i;
    }
    std::filesystem::remove(path);
}

TEST(Md5, TheDigestsOfRfc1321sTestSuite) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Whole, and a byte at a time (pieces that straddle the 64-byte blocks).
        for (const bool bytewise : {false, true}) {
            Md5 md5;
            if (bytewise) {
                for (const char ch : c.text) {
                    const auto byte = static_cast<unsigned char>(ch);
                    md5.Update(&byte, 1);
                }
            } else {
                md5.Update(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
            }
            std::string hex;
            for (const std::uint8_t b : md5.Finish()) {
                static const char kDigits[] = "0123456789abcdef";
                // High nibble first, as digests are printed: D4h gives "d4".
                hex += kDigits[b >> 4];
                hex += kDigits[b & 15];
            }
            EXPECT_EQ(hex, c.digest);
        }
    }
}

// On Linux every write to /dev/full fails with "no space left". stdio may hold bytes back until a
// flush, so the failure can surface in Write or only in Finish; the test accepts either.
TEST(FlacWriter, AFullDiskIsAFailure) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    if (file == nullptr) GTEST_SKIP() << "no /dev/full";
    FlacWriter writer(file, 48000, 24);
    std::vector<std::int32_t> samples(300000);
    std::mt19937 rng(5);
    // Noise between -500000 and 499999 compresses poorly, so there is plenty of output to push
    // through the buffer.
    for (std::int32_t& v : samples)
        v = static_cast<std::int32_t>(rng() % 1000000) - 500000;
    bool ok = writer.Write(samples.data(), samples.size());
    // Finish stands on the left of && so that it runs even when Write has already failed.
    ok = writer.Finish() && ok;
    EXPECT_FALSE(ok);
    std::fclose(file);
}

}  // namespace
}  // namespace emulator
