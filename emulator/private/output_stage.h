// From line samples to the sink: the speaker model, the resampler, a fade-out on request, and
// the render's exact length. Line samples come in blocks at a line rate that changes only
// rarely (a new timer rate, a switch between counting and counter mode with rates that
// differ); at a change the resampler is drained and a new one starts, and the output count is
// kept at round(sum over stretches of samples * output rate / line rate). The seam is not
// perfect: the speaker model's bias keeps the line's mean out of it, but a loud tone sounding
// across it leaves a transient of a fraction of a millisecond (about -18 dBFS for a
// full-scale 441 Hz square wave). At the designed settings both modes run at 120000 visits
// per second and never meet a seam.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "resampler.h"
#include "speaker_model.h"
#include "emulator/sink.h"

namespace emulator {

class OutputStage {
public:
    OutputStage() = default;
    ~OutputStage();

    bool attached() const { return sink_ != nullptr; }
    // Starts a render into sink at now_s, the line at line_level until the first sample.
    Status Attach(std::unique_ptr<Sink> sink, double line_rate_hz, bool cone_lowpass,
                  float line_level, double now_s);
    // Line samples to come arrive at rate_hz.
    void SetLineRate(double rate_hz);
    // Line levels in (the block is used as scratch space).
    void Push(float* line, std::size_t count);
    // Drains the resampler into the sink and starts a new one.
    void Flush();
    // Drains, finishes and detaches the sink; the render's first failure, if any.
    Status Finish();
    // Drops the sink unfinished.
    void Detach();

    void BeginFadeOut(double start_s, double length_s);
    // The render ends after this many samples at the latest; later ones are dropped.
    void LimitLength(std::int64_t samples) { limit_ = std::max<std::int64_t>(0, samples); }
    double out_rate_hz() const { return out_rate_hz_; }
    const Status& status() const { return status_; }
    std::int64_t written() const { return written_; }

    // The libsoxr recipe (see output_stage.cpp for the measurements behind it).
    static const unsigned long kQuality;

private:
    void StartResampler();
    void CloseStretch();
    void Emit(const float* samples, std::size_t count);

    std::unique_ptr<Sink> sink_;
    std::unique_ptr<SpeakerModel> speaker_;
    std::unique_ptr<Resampler> resampler_;
    double line_rate_hz_ = 0.0;
    double out_rate_hz_ = 0.0;
    double render_start_s_ = 0.0;
    std::int64_t fed_ = 0;         // line samples fed to the current resampler
    double ideal_before_ = 0.0;    // exact output count of the stretches already drained
    std::int64_t written_ = 0;
    std::int64_t limit_ = INT64_MAX;
    bool fading_ = false;
    double fade_start_s_ = 0.0, fade_length_s_ = 0.0;
    Status status_;
    std::vector<float> scratch_;
};

}  // namespace emulator
