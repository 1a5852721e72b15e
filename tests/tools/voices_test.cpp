// --mute, --solo and --voices-to heard in the rendered sound: a voice left out has no
// fundamental left, and the voices kept sound at the level they have in the mix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "support/run_program.h"

namespace {

using zirpa::testing::Lines;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

namespace fs = std::filesystem;

// The samples of a mono 24-bit WAV file, full scale +-1.
std::vector<double> Samples(const fs::path& path) {
    const std::string file = Slurp(path);
    std::vector<double> out;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            for (std::size_t k = at + 8; k + 3 <= at + 8 + size && k + 3 <= file.size(); k += 3) {
                const auto* b = reinterpret_cast<const unsigned char*>(file.data() + k);
                std::int32_t v = b[0] | b[1] << 8 | b[2] << 16;
                if (v & 0x800000) v -= 0x1000000;
                out.push_back(v / 8388608.0);
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The amplitude of the strongest component within 5% below to 2% above f (the tone routine
// steps a voice on whole loops, so a note sounds a little below its pitch), by Goertzel over
// the samples from 0.5 s to 2.5 s.
double Level(const std::vector<double>& x, double f) {
    constexpr double kRate = 48000;
    const std::size_t from = 24000, to = std::min<std::size_t>(x.size(), 120000);
    double best = 0;
    for (double g = f * 0.95; g <= f * 1.02; g += 0.5) {
        const double w = 2 * M_PI * g / kRate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double s = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        best =
            std::max(best, std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) * 2 / static_cast<double>(to - from));
    }
    return best;
}

class Voices : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("zirpa-voices-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Three whole notes two octaves and more apart, one a voice: C4, E5, G6.
        std::ofstream(dir / "chord.mml", std::ios::binary)
            << "##\r\nT  120\r\nC  4 1\r\nEND\r\n##\r\nE  5 1\r\nOFF\r\n##\r\nG  6 1\r\nOFF\r\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    void Render(const std::string& args) {
        const std::string command = ZIRPA_PLAY " -q --timer-frequency 400 chord.mml " + args;
        const zirpa::testing::RunResult r = zirpa::testing::RunShell(command, {dir});
        ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
    }

    fs::path dir;
};

const double kPitch[3] = {262.0, 262.0 * std::pow(2.0, 1 + 4 / 12.0), 262.0 * std::pow(2.0, 2 + 7 / 12.0)};

TEST_F(Voices, MuteAndSoloLeaveOutTheirVoicesAndKeepTheOthersAsInTheMix) {
    Render("-o mix.wav");
    Render("--mute 2 -o mute2.wav");
    Render("--solo 2 -o solo2.wav");
    Render("--mute 1,3 -o mute13.wav");
    const std::vector<double> mix = Samples(dir / "mix.wav");
    double inMix[3];
    for (int v = 0; v < 3; ++v) {
        inMix[v] = Level(mix, kPitch[v]);
        ASSERT_GT(inMix[v], 1e-4) << "voice " << v + 1 << " is not heard in the mix";
    }
    const struct {
        const char* file;
        bool heard[3];
    } cases[] = {{"mute2.wav", {true, false, true}},
                 {"solo2.wav", {false, true, false}},
                 {"mute13.wav", {false, true, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<double> x = Samples(dir / c.file);
        ASSERT_EQ(x.size(), mix.size());
        for (int v = 0; v < 3; ++v) {
            const double level = Level(x, kPitch[v]);
            if (c.heard[v])
                EXPECT_NEAR(level / inMix[v], 1.0, 0.1) << "voice " << v + 1;
            else
                EXPECT_LT(level, inMix[v] / 10) << "voice " << v + 1 << " is still heard";
        }
    }
    // --solo 2 and --mute 1,3 are the same sound.
    EXPECT_EQ(Slurp(dir / "solo2.wav"), Slurp(dir / "mute13.wav"));
}

TEST_F(Voices, EachVoiceOnItsOwnAddsUpToTheMix) {
    Render("--voices-to stems -o mix.wav");
    const std::vector<double> mix = Samples(dir / "mix.wav");
    std::vector<double> sum(mix.size(), 0.0);
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v + 1);
        const std::vector<double> x =
            Samples(dir / "stems" / ("chord.voice" + std::to_string(v + 1) + ".wav"));
        ASSERT_EQ(x.size(), mix.size());
        for (int other = 0; other < 3; ++other) {
            const double level = Level(x, kPitch[other]);
            if (other == v)
                EXPECT_NEAR(level / Level(mix, kPitch[v]), 1.0, 0.1);
            else
                EXPECT_LT(level, Level(mix, kPitch[other]) / 10);
        }
        for (std::size_t i = 0; i < x.size(); ++i)
            sum[i] += x[i];
    }
    // The speaker line of the mix is, visit by visit, the line of one voice's file while the
    // other two are low: everything after the line is linear, so the three files add up to the
    // mix, but for the rounding of each sample (half a step of 24 bits, three times).
    double worst = 0;
    for (std::size_t i = 0; i < mix.size(); ++i)
        worst = std::max(worst, std::fabs(sum[i] - mix[i]));
    EXPECT_LE(worst * 8388608.0, 2.0);
}

}  // namespace
