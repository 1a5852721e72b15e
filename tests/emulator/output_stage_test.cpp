// The output stage's parts on their own: the step kernels meet the low-pass's pass band and
// stop band wherever a step falls, the tone routine's slots come out as the same sound as the
// line taken step by step, and a change of line rate leaves no seam.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "private/output_stage.h"
#include "private/step_kernel.h"
#include "support.h"

namespace emulator {
namespace {

// The kernel's impulse response on its fine grid (kPhases points per output sample): the
// step's differences, each the response's integral over 1 / kPhases.
std::vector<double> Impulse(const StepKernel& k) {
    std::vector<double> h;
    double before = 0.0;
    const double end = static_cast<double>(k.taps()) - k.lead() + 1.0;
    for (int j = 0; - k.lead() + j / double{StepKernel::kPhases} < end; ++j) {
        const double now = k.At(-k.lead() + j / double{StepKernel::kPhases});
        h.push_back(now - before);
        before = now;
    }
    return h;
}

// |H(f)| in dB, f in cycles per output sample; the integration over each fine interval (a
// sinc of f / kPhases, 0.0002 dB at half the output rate) taken out.
double ResponseDb(const std::vector<double>& h, double f) {
    std::complex<double> sum = 0;
    const double w = 2.0 * std::numbers::pi * f / StepKernel::kPhases;
    for (std::size_t j = 0; j < h.size(); ++j)
        sum += h[j] * std::polar(1.0, -w * static_cast<double>(j));
    const double x = std::numbers::pi * f / StepKernel::kPhases;
    return 20.0 * std::log10(std::abs(sum) / (std::sin(x) / x));
}

TEST(StepKernel, PassesTheAudibleBandAndStopsWhatWouldFoldIntoIt) {
    struct Case {
        double rate_hz;
        bool cone;
    };
    for (const Case c :
         {Case{48000, false}, Case{44100, false}, Case{48000, true}, Case{96000, false}, Case{8000, false}}) {
        SCOPED_TRACE(::testing::Message() << c.rate_hz << " Hz, cone " << c.cone);
        const auto kernel = StepKernel::Plain(c.rate_hz, c.cone);
        const double pass = std::min(20000.0, c.rate_hz * 20000.0 / 44100.0) / c.rate_hz;
        const std::vector<double> h = Impulse(*kernel);
        double sum = 0;
        for (double v : h)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-9);  // a step of 1 settles at 1
        for (double f = 0.002; f <= pass; f += pass / 37) {
            const double db = ResponseDb(h, f), hz = f * c.rate_hz;
            // Flat, or the analog second-order Butterworth at 6 kHz.
            const double expect = c.cone ? -10.0 * std::log10(1.0 + std::pow(hz / 6000.0, 4)) : 0.0;
            EXPECT_NEAR(db, expect, c.cone ? 2e-3 : 1e-5) << "at " << hz << " Hz";
        }
        // From the rate less the pass band on, up to twice the rate: nothing above -140 dB.
        for (double f = 1.0 - pass; f <= 2.0; f += 0.005)
            EXPECT_LT(ResponseDb(h, f), -140.0) << "at " << f * c.rate_hz << " Hz";
    }
}

TEST(StepKernel, AStepAnywhereBetweenTheTabulatedPhasesIsPlacedExactly) {
    // Add interpolates between tabulated phases; At evaluates the fine table. Both agree
    // wherever the step falls, to the precision of the tabulated floats (a few parts in 10^7).
    const auto plain = StepKernel::Plain(44100, true);
    const auto gated = StepKernel::Gated(*StepKernel::Plain(48000, false), 0.4);
    ASSERT_NE(gated, nullptr);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const StepKernel* k : {plain.get(), gated.get()}) {
        for (int trial = 0; trial < 200; ++trial) {
            const double frac = 1.0 - unit(rng);  // (0, 1]
            std::vector<float> out(k->taps(), 0.0f);
            k->Add(1.0, frac, out.data());
            for (std::size_t m = 0; m < k->taps(); m += 3) {
                const double settled = m >= k->split() ? k->settled() : 0.0;
                ASSERT_NEAR(out[m] + settled, k->At(static_cast<double>(m) + frac - k->lead()), 2e-7)
                    << "tap " << m << ", frac " << frac;
            }
        }
    }
}

TEST(StepKernel, GatedOnlyWhereTheSlotsRateIsInTheStopBand) {
    const auto plain = StepKernel::Plain(48000, false);
    // Visits of 1/120000 s (slots at 40 kHz) and of 1 us: settled. Visits of 1/60000 s (slots
    // at 20 kHz, audible): no gated kernel; the line is taken step by step.
    EXPECT_NE(StepKernel::Gated(*plain, 48000.0 / 120000), nullptr);
    EXPECT_NE(StepKernel::Gated(*plain, 48000.0 / 1e6), nullptr);
    EXPECT_EQ(StepKernel::Gated(*plain, 48000.0 / 60000), nullptr);
    EXPECT_DOUBLE_EQ(StepKernel::Gated(*plain, 0.4)->settled(), 1.0 / 3.0);
}

// Renders through an output stage at line rate line_hz; feed drives it.
template <class Feed>
std::vector<float> Stage(double line_hz, bool cone, Feed&& feed) {
    support::Recording rec;
    OutputStage stage;
    stage.Attach(std::make_unique<support::MemorySink>(48000, &rec), line_hz, cone, 0.0f, 0.0);
    feed(stage);
    stage.Finish();
    return rec.samples;
}

double MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = a.size() == b.size() ? 0.0 : 1.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

// Three voices of different periods (in visits of their slot) and duties, as the tone routine
// writes them: 02h high, FDh low.
std::vector<std::uint16_t> ThreeVoices(std::size_t visits) {
    const int period[3] = {91, 137, 203}, high[3] = {45, 50, 150};
    std::vector<std::uint16_t> v(visits);
    for (std::size_t k = 0; k < visits; ++k) {
        const int voice = static_cast<int>(k % 3), step = static_cast<int>(k / 3) % period[voice];
        v[k] = step < high[voice] ? 0x02 : 0xFD;
    }
    return v;
}

TEST(OutputStage, TheSlotsSoundAsTheLineTakenStepByStep) {
    for (const double line_hz : {120000.0, 1000000.0}) {
        for (const bool cone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << line_hz << " visits/s, cone " << cone);
            const std::vector<std::uint16_t> visits = ThreeVoices(static_cast<std::size_t>(line_hz / 4));
            // In blocks that end mid-iteration, as the emulated PC hands them over.
            const auto slots = Stage(line_hz, cone, [&](OutputStage& s) {
                for (std::size_t k = 0; k < visits.size(); k += 4096)
                    s.Visits(visits.data() + k, std::min<std::size_t>(4096, visits.size() - k), 1);
            });
            const auto steps = Stage(line_hz, cone, [&](OutputStage& s) {
                for (std::size_t k = 0; k < visits.size(); ++k)
                    s.StepAt(static_cast<double>(k), (visits[k] & 2) ? 1.0f : 0.0f);
                s.Advance(static_cast<std::int64_t>(visits.size()));
            });
            ASSERT_EQ(slots.size(), 12000u);
            // The step-by-step render sums some hundred float kernels into each sample, the
            // slots a few: they differ by that rounding, 1e-5 (-100 dBFS) at most at any one
            // sample. A slot out of place or a step at the wrong time differs by 1e-2 or more.
            EXPECT_LT(MaxDifference(slots, steps), 1e-5);
        }
    }
}

TEST(OutputStage, AChangeOfLineRateLeavesNoSeam) {
    // The line high from 0.1 s on, through rates of 120000, 90000 and 1000000 line samples a
    // second, sounds as the same line at one rate.
    const auto high = [](OutputStage& s, std::int64_t samples) {
        s.StepAt(0.0, 1.0f);
        s.Advance(samples);
    };
    const auto one_rate = Stage(120000, false, [&](OutputStage& s) {
        s.Advance(12000);
        high(s, 60000);
    });
    const auto changing = Stage(120000, false, [&](OutputStage& s) {
        s.Advance(12000);
        high(s, 12000);
        s.SetLineRate(90000);
        high(s, 18000);
        s.SetLineRate(1e6);
        high(s, 200000);
    });
    EXPECT_LT(MaxDifference(one_rate, changing), 1e-6);
}

}  // namespace
}  // namespace emulator
