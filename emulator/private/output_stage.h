// From the speaker line to the sink: each step of the line is band-limited straight into
// output samples (step_kernel.h), then the speaker model's DC blocker, a fade-out on request,
// and the render's exact length.
//
// The line is a function with steps. Between the tone routine's visits it steps only where a
// port write or counter 2's OUT moves it; during the tone routine it steps at visit boundaries,
// up to twice an iteration while the three voices differ. Taken as three slots, each open for
// one visit of every three and each changing only when its voice ends a step, it steps a few
// hundred to a few thousand times a second whatever the visit rate: a slot's change is a gated
// step, whose pulse train settles to a third of a plain step once the slot rate lies in the
// low-pass's stop band. Slower visits are taken step by step.
//
// Time is counted in line samples at a line rate that changes only rarely (a new timer rate, a
// switch between counting and counter mode with rates that differ); the output count is kept at
// round(sum over stretches of samples * output rate / line rate). Steps are exact in time, so a
// change of line rate leaves no seam.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/sink.h"
#include "speaker_model.h"
#include "step_kernel.h"

namespace emulator {

class OutputStage {
public:
    OutputStage();
    ~OutputStage();

    bool attached() const { return sink_ != nullptr; }
    // Starts a render into sink at now_s, the line resting at line_level until then.
    Status Attach(std::unique_ptr<Sink> sink, double line_rate_hz, bool cone_lowpass, float line_level,
                  double now_s);
    // Line samples to come arrive at rate_hz.
    void SetLineRate(double rate_hz);
    // The tone routine's visits from now, each hold line samples long; the line over each is
    // its value's data bit (bit 1), as SpeakerLine::VisitsFollowDataBit has found.
    void Visits(const std::uint16_t* values, std::size_t count, int hold);
    // Visits to come of `hold` line samples each are taken as three slots (see above): true when
    // they are, and VisitChanges may give them; false when they are taken step by step, through
    // Visits.
    bool PrepareSlots(int hold);
    // The same as Visits, with the visits given by their data bits' changes: first[k] the bit of
    // visit k (k < 3 and k < count), then (k, bit) for each visit k >= 3 whose bit differs from
    // that of visit k - 3, in order. Only after PrepareSlots(hold) was true.
    void VisitChanges(std::size_t count, int hold, const std::uint8_t (&first)[3],
                      const std::pair<std::int64_t, std::uint8_t>* changes, std::size_t n);
    // The line is at level from offset line samples after now on (offsets in order, within the
    // Advance that follows).
    void StepAt(double offset, float level);
    // samples line samples pass.
    void Advance(std::int64_t samples);
    // Everything sounded so far reaches the sink, as if the line held its level from now on.
    void Flush();
    // Ends the render there, finishes and detaches the sink; the render's first failure.
    Status Finish();
    // Drops the sink unfinished.
    void Detach();

    void BeginFadeOut(double start_s, double length_s);
    // The render ends after this many samples at the latest; later ones are dropped.
    void LimitLength(std::int64_t samples) { limit_ = std::max<std::int64_t>(0, samples); }
    double out_rate_hz() const { return out_rate_hz_; }
    // How far the sound lags the line, in seconds: a step reaches back the kernels' lead.
    double lookahead_s() const { return plain_ ? plain_->lead() / out_rate_hz_ : 0.0; }
    const Status& status() const { return status_; }
    std::int64_t written() const { return written_; }

private:
    double NowOut() const { return ideal_before_ + static_cast<double>(fed_) * ratio_; }
    double SlotTime(std::int64_t visit) const;
    void OpenSlots(int hold);
    void CloseSlots();
    void AddStep(double at, double step, const StepKernel& kernel);
    void EmitUpTo(std::int64_t end);
    void Compact();  // acc_ starts at the first sample not yet emitted
    void EmitFinal();
    std::int64_t EndOfRender() const;
    void Emit(float* samples, std::size_t count);

    std::unique_ptr<Sink> sink_;
    std::unique_ptr<SpeakerModel> speaker_;
    std::shared_ptr<const StepKernel> plain_;
    std::vector<std::pair<double, std::shared_ptr<const StepKernel>>> gated_;  // by visit length
    bool cone_ = false;
    double line_rate_hz_ = 0.0;
    double out_rate_hz_ = 0.0;
    double ratio_ = 0.0;  // output samples per line sample
    double render_start_s_ = 0.0;
    std::int64_t fed_ = 0;       // line samples since the stretch began
    double ideal_before_ = 0.0;  // exact output count of the stretches before
    float level_ = 0.0f;         // the line outside the slots

    // The tone routine's visits since the slots opened: visit k falls in slot k mod 3.
    bool slots_open_ = false;
    const StepKernel* slot_kernel_ = nullptr;  // null: the visits are taken step by step
    int slot_hold_ = 1;
    std::int64_t slot_start_ = 0;  // fed_ at the first visit
    std::int64_t slot_visits_ = 0;
    std::uint8_t slot_level_[3] = {0, 0, 0};

    // Output samples under construction: acc_[n - base_] for output sample n; a step's settled
    // share joins the running level from its kernel's split() on, when emission reaches it.
    std::vector<float> acc_;
    std::int64_t base_ = 0;
    std::int64_t emitted_ = 0;
    double settled_ = 0.0;
    // (output sample, change) in order, from settling_[settling_head_] on: a queue in a vector,
    // which costs less per step than a deque.
    std::vector<std::pair<std::int64_t, double>> settling_;
    std::size_t settling_head_ = 0;

    std::int64_t written_ = 0;
    std::int64_t limit_ = INT64_MAX;
    bool fading_ = false;
    double fade_start_s_ = 0.0, fade_length_s_ = 0.0;
    Status status_;
    std::vector<float> scratch_;
};

}  // namespace emulator
