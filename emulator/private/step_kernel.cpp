#include "step_kernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hot_loop.h"
#include "speaker_model.h"

namespace emulator {

namespace {

constexpr int kQ = StepKernel::kPhases;

// Cubic (four-point Lagrange) weights for a point alpha (0 <= alpha <= 1) past the second of
// four equally spaced samples.
struct Cubic {
    double w[4];
    explicit Cubic(double a) {
        w[0] = -a * (a - 1.0) * (a - 2.0) / 6.0;
        w[1] = (a + 1.0) * (a - 1.0) * (a - 2.0) / 2.0;
        w[2] = -(a + 1.0) * a * (a - 2.0) / 2.0;
        w[3] = (a + 1.0) * a * (a - 1.0) / 6.0;
    }
};

// I0, the modified Bessel function of the first kind, by its power series (converges for
// every argument; the Kaiser window needs it up to 15).
double BesselI0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// f with four samples of 0 before it and `after` samples of beyond after it, so that the
// interpolation below never looks outside.
constexpr std::ptrdiff_t kPad = 4;
std::vector<double> Padded(const std::vector<double>& f, std::size_t after, double beyond) {
    std::vector<double> p(static_cast<std::size_t>(kPad), 0.0);
    p.insert(p.end(), f.begin(), f.end());
    p.insert(p.end(), after, beyond);
    return p;
}

// The shifted copy of f: out[j] += f(j - shift) by cubic interpolation, f given Padded (with
// room for every j - shift up to out.size()), taken as 0 before its samples.
void AddShifted(const std::vector<double>& padded, double shift, std::vector<double>& out) {
    const double whole = std::floor(shift);
    const Cubic c(1.0 - (shift - whole));
    const auto s = static_cast<std::ptrdiff_t>(whole) + 1;  // f(j - shift) sits past f[j - s]
    const auto m = static_cast<std::ptrdiff_t>(out.size());
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, s - 2);
    if (from >= m) return;
    // f[i] is padded[i + kPad]; the four samples around j - shift start at f[j - s - 1].
    const double* p = padded.data() + (from - s - 1 + kPad);
    double* o = out.data() + from;
    const double w0 = c.w[0], w1 = c.w[1], w2 = c.w[2], w3 = c.w[3];
    for (std::ptrdiff_t j = 0; j < m - from; ++j)
        o[j] += w0 * p[j] + w1 * p[j + 1] + w2 * p[j + 2] + w3 * p[j + 3];
}

}  // namespace

std::shared_ptr<const StepKernel> StepKernel::Plain(double out_rate_hz, bool cone) {
    auto k = std::shared_ptr<StepKernel>(new StepKernel);
    // Kaiser's design rules for the window's length and shape (Oppenheim and Schafer).
    const double pass = std::min(kPassBandHz, out_rate_hz * (kPassBandHz / 44100.0)) / out_rate_hz;
    const double transition = 1.0 - 2.0 * pass;  // cycles per output sample, around 1/2
    const double half = (kStopBandDb - 7.95) / (2.285 * 2.0 * std::numbers::pi * transition) / 2.0;
    const double beta = 0.1102 * (kStopBandDb - 8.7);
    // The cone's step response settles to 1e-9 within ln(1e9) time constants of its decay,
    // 1 / (2 pi fc / (2 Q)) for a second-order section.
    const double cone_tail = cone ? std::log(1e9) * 2.0 * SpeakerModel::kConeQ /
                                        (2.0 * std::numbers::pi * SpeakerModel::kConeCornerHz) * out_rate_hz
                                  : 0.0;
    k->lead_ = half;
    k->taps_ = (static_cast<std::size_t>(std::ceil(2.0 * half + cone_tail)) + 2 + 3) / 4 * 4;
    k->settled_ = 1.0;

    // The low-pass's impulse response, a sinc for a cut-off at half the output rate.
    const double i0_beta = BesselI0(beta);
    const auto h = [&](double x) {
        if (std::fabs(x) >= half) return 0.0;
        const double r = x / half;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        return sinc * BesselI0(beta * std::sqrt(1.0 - r * r)) / i0_beta;
    };
    // Its integral, the band-limited step, on the fine grid x_j = (j - 1) / kQ - half: three-
    // point Gauss-Legendre over each interval of the grid (exact for polynomials of degree 5;
    // over 1/128 of a sample the response is one to far better than 1e-12).
    static constexpr double kNodes[3] = {0.0, -0.7745966692414834, 0.7745966692414834};
    static constexpr double kWeights[3] = {0.8888888888888889, 0.5555555555555556, 0.5555555555555556};
    const std::size_t n = (k->taps_ + 1) * kQ + 4;
    std::vector<double> step(n, 0.0);
    double sum = 0.0;
    for (std::size_t j = 1; j < n; ++j) {
        const double a = (static_cast<double>(j) - 2.0) / kQ - half;
        const double b = a + 1.0 / kQ;
        if (b > -half && a < half) {
            const double lo = std::max(a, -half), hi = std::min(b, half);
            const double mid = (lo + hi) / 2.0, r = (hi - lo) / 2.0;
            for (int i = 0; i < 3; ++i)
                sum += kWeights[i] * r * h(mid + r * kNodes[i]);
        }
        step[j] = sum;
    }
    for (double& v : step)
        v /= sum;  // exactly 1 once the step has passed: no gain at DC

    if (cone) {
        // The cone's second-order Butterworth low-pass, run at the fine grid's rate, where the
        // bilinear transform is the analog response to within a few parts per million.
        const double w0 = 2.0 * std::numbers::pi * SpeakerModel::kConeCornerHz / (out_rate_hz * kQ);
        const double alpha = std::sin(w0) / (2.0 * SpeakerModel::kConeQ);
        const double c = std::cos(w0), a0 = 1.0 + alpha;
        const double b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double s1 = 0.0, s2 = 0.0;
        for (double& v : step) {
            const double x = v;
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            v = y;
        }
    }
    k->fine_ = std::move(step);
    k->Tabulate(k->fine_);
    return k;
}

std::shared_ptr<const StepKernel> StepKernel::Gated(const StepKernel& plain, double visit) {
    // The slot's rate must lie in the stop band, a third of the visits' rate: a period of
    // 3 visits below 1 / (1 - pass) output samples. The numbers decide the rest.
    const double period = 3.0 * visit;
    const double extra = static_cast<double>(plain.taps_) - 2.0 * plain.lead_;
    if (!(visit > 0.0) || period > 2.0 || visit + 1.0 > extra) return nullptr;
    auto k = std::shared_ptr<StepKernel>(new StepKernel);
    k->lead_ = plain.lead_;
    k->taps_ = plain.taps_;
    k->settled_ = 1.0 / 3.0;

    // One open slot: the plain step less the same step a visit later (both 1 once settled, so
    // the difference ends at 0 beyond the samples).
    const std::vector<double>& f = plain.fine_;
    const std::size_t room = static_cast<std::size_t>(std::ceil(period * kQ)) + 16;
    std::vector<double> pulse(f.size() + static_cast<std::size_t>(std::ceil(visit * kQ)) + 4, 0.0);
    {
        const std::vector<double> padded = Padded(f, pulse.size() + room, plain.settled_);
        std::vector<double> later(pulse.size(), 0.0);
        AddShifted(padded, 0.0, pulse);
        AddShifted(padded, visit * kQ, later);
        for (std::size_t j = 0; j < pulse.size(); ++j)
            pulse[j] -= later[j];
    }
    // The slot opens every period: the sum of the pulse at 0, period, 2 period, ...; one period
    // more than the table, to see whether it has settled.
    const std::size_t n = f.size() + static_cast<std::size_t>(std::ceil(period * kQ)) + 8;
    std::vector<double> gated(n, 0.0);
    const std::vector<double> padded = Padded(pulse, n + room, 0.0);
    for (double shift = 0.0; shift < static_cast<double>(n) + 2.0; shift += period * kQ)
        AddShifted(padded, shift, gated);
    double ripple = 0.0;
    for (std::size_t j = f.size(); j < n; ++j)
        ripple = std::max(ripple, std::fabs(gated[j] - k->settled_));
    // Settled to a constant within 2e-7 (-134 dB): the slot's rate is in the stop band.
    if (ripple > 2e-7) return nullptr;
    gated.resize(f.size());
    k->fine_ = std::move(gated);
    k->Tabulate(k->fine_);
    return k;
}

void StepKernel::Tabulate(const std::vector<double>& fine) {
    // The first tap that lies after the step for every phase (d = m + frac - lead > 0).
    split_ = static_cast<std::size_t>(std::ceil(lead_)) + 1;
    rows_.assign((kQ + 4) * taps_, 0.0f);
    for (int p = -1; p <= kQ + 2; ++p) {
        for (std::size_t m = 0; m < taps_; ++m) {
            const std::size_t j = m * kQ + static_cast<std::size_t>(p + 1);
            double v = j < fine.size() ? fine[j] : settled_;
            if (m >= split_) v -= settled_;
            rows_[static_cast<std::size_t>(p + 1) * taps_ + m] = static_cast<float>(v);
        }
    }
}

ZIRPA_HOT_LOOP void StepKernel::Add(double step, double frac, float* __restrict out) const {
    const double t = frac * kQ;
    const int p = std::clamp(static_cast<int>(t), 0, kQ);
    const Cubic c(t - p);
    const float c0 = static_cast<float>(step * c.w[0]), c1 = static_cast<float>(step * c.w[1]),
                c2 = static_cast<float>(step * c.w[2]), c3 = static_cast<float>(step * c.w[3]);
    const float* __restrict r0 = rows_.data() + static_cast<std::size_t>(p) * taps_;
    const float* __restrict r1 = r0 + taps_;
    const float* __restrict r2 = r1 + taps_;
    const float* __restrict r3 = r2 + taps_;
    for (std::size_t m = 0; m < taps_; ++m)
        out[m] += c0 * r0[m] + c1 * r1[m] + c2 * r2[m] + c3 * r3[m];
}

double StepKernel::At(double d) const {
    const double x = (d + lead_) * kQ + 1.0;
    if (x < 1.0) return 0.0;
    const auto b = static_cast<std::size_t>(x);
    if (b < 1 || b + 2 >= fine_.size()) return b < 1 ? 0.0 : settled_;
    const Cubic c(x - static_cast<double>(b));
    return c.w[0] * fine_[b - 1] + c.w[1] * fine_[b] + c.w[2] * fine_[b + 1] + c.w[3] * fine_[b + 2];
}

}  // namespace emulator
