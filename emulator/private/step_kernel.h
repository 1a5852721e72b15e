// What one step of the speaker line contributes to the output samples around it: the step
// band-limited by the anti-aliasing low-pass (and the cone low-pass, when it is on), tabulated
// finely enough that a step at any time is placed to well below -140 dB. Two shapes:
//   a plain step: the line goes from one level to another;
//   a gated step: one of the tone routine's three visit slots changes its level. The slot is
//     open for one visit of every three, so the step is that pulse train switched on, which
//     settles to a third of the step once the slot's rate lies in the low-pass's stop band.
// Times and lengths are in output samples. Pure numbers, computed once per render (and per
// visit rate for the gated shape).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace emulator {

class StepKernel {
public:
    // Fractional positions tabulated per output sample; a step between two of them is placed
    // by cubic interpolation (error below -160 dB for the low-pass's pass band).
    static constexpr int kPhases = 128;

    // The low-pass: pass band to 20 kHz (at rates below 44.1 kHz the same fraction of the
    // rate), stop band from the rate less that, so that nothing that folds below 20 kHz comes
    // back louder than -140 dB. Kaiser-windowed sinc; Kaiser's rule for its length falls some
    // a few dB short at the stop band's edge, hence 145.
    static constexpr double kPassBandHz = 20000.0;
    static constexpr double kStopBandDb = 145.0;

    // A plain step at out_rate_hz, through the cone low-pass when cone is set.
    static std::shared_ptr<const StepKernel> Plain(double out_rate_hz, bool cone);
    // The gated step of visits lasting visit (output samples) from plain: null when the
    // slots' rate is too low for the pulse train to settle to a constant (it then rings on as
    // an audible whine, and the line is better taken step by step).
    static std::shared_ptr<const StepKernel> Gated(const StepKernel& plain, double visit);

    // The kernel starts lead samples before its step; taps() samples from there are tabulated;
    // after them a step of 1 has settled to settled() (1, or a third for a gated step).
    double lead() const { return lead_; }
    std::size_t taps() const { return taps_; }
    double settled() const { return settled_; }
    // From tap split() on, the table holds the kernel less settled(): the caller adds the
    // settled level itself from there, so that the floats hold only the ringing around it and
    // round to parts in 10^9 of a step, not parts in 10^8 (split() is past the step itself).
    std::size_t split() const { return split_; }

    // Adds step times the kernel to out[0 .. taps()), less step * settled() from split() on;
    // out[0] is the first output sample after the kernel's start and frac (0 < frac <= 1) that
    // sample's distance from the start.
    void Add(double step, double frac, float* out) const;
    // The kernel's value d output samples after its step (for tests; slow).
    double At(double d) const;

private:
    StepKernel() = default;
    // rows_[(p + 1) * taps_ + m]: the kernel at m + p / kPhases - lead_ (less settled_ from
    // tap split_ on), p = -1 .. kPhases + 2.
    void Tabulate(const std::vector<double>& fine);

    double lead_ = 0.0;
    std::size_t taps_ = 0;
    std::size_t split_ = 0;
    double settled_ = 1.0;
    std::vector<float> rows_;
    std::vector<double> fine_;  // the kernel at j / kPhases - lead_ - 1 / kPhases, j = 0, 1, ...
};

}  // namespace emulator
