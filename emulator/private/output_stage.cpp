#include "output_stage.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace emulator {

// Measured with a held three-note chord at the designed settings (tests/emulator/
// spurious_test.cpp), strongest spur below 20 kHz relative to the weakest fundamental:
//   HQ (20-bit)   -145 dBc at 48 kHz, -130 dBc at 44.1 kHz
//   VHQ (28-bit)  -169 dBc at 48 kHz, -167 dBc at 44.1 kHz
// and on one core, per input sample: HQ 5.1 ns at 120 kS/s and 3.2 ns at 1 MS/s, VHQ 8.6 and
// 8.7 ns. HQ meets the goal of -100 dBc with a wide margin at about half the cost.
const unsigned long OutputStage::kQuality = SOXR_HQ;

namespace {
constexpr std::size_t kScratch = 4096;
}

OutputStage::~OutputStage() = default;

Status OutputStage::Attach(std::unique_ptr<Sink> sink, double line_rate_hz, bool cone_lowpass,
                           float line_level, double now_s) {
    Status finished = attached() ? Finish() : Status::Ok();
    if (sink == nullptr) return finished;
    sink_ = std::move(sink);
    out_rate_hz_ = sink_->rate_hz();
    line_rate_hz_ = line_rate_hz;
    render_start_s_ = now_s;
    ideal_before_ = 0.0;
    written_ = 0;
    limit_ = INT64_MAX;
    fading_ = false;
    status_ = Status::Ok();
    speaker_ = std::make_unique<SpeakerModel>(line_rate_hz, out_rate_hz_, cone_lowpass);
    speaker_->Prime(line_level);
    scratch_.assign(kScratch, 0.0f);
    StartResampler();
    return finished;
}

void OutputStage::StartResampler() {
    speaker_->Rebias();
    resampler_ = std::make_unique<Resampler>(line_rate_hz_, out_rate_hz_, kQuality);
    fed_ = 0;
    if (!resampler_->error().empty() && status_.ok())
        status_ = Status::Error(Status::Code::kBadSetting, resampler_->error());
}

void OutputStage::SetLineRate(double rate_hz) {
    if (!attached()) {
        line_rate_hz_ = rate_hz;
        return;
    }
    if (rate_hz == line_rate_hz_) return;
    // A new rate needs a new resampler: the old one is drained and a new one starts.
    CloseStretch();
    line_rate_hz_ = rate_hz;
    speaker_->SetLineRate(rate_hz);
    StartResampler();
}

void OutputStage::Push(float* line, std::size_t count) {
    if (!attached() || count == 0) return;
    speaker_->ProcessLine(line, count);
    fed_ += static_cast<std::int64_t>(count);
    resampler_->Process(line, count,
                        [this](std::span<const float> out) { Emit(out.data(), out.size()); });
}

void OutputStage::CloseStretch() {
    const double ideal = ideal_before_ + static_cast<double>(fed_) * out_rate_hz_ / line_rate_hz_;
    const auto target = std::min(limit_, static_cast<std::int64_t>(std::floor(ideal + 0.5)));
    const auto up_to_target = [&](std::span<const float> out) {
        const std::int64_t room = std::max<std::int64_t>(0, target - written_);
        Emit(out.data(), static_cast<std::size_t>(std::min<std::int64_t>(room, out.size())));
    };
    // Past the end the resampler would assume silence at its input, which here (the line with
    // its mean still in) is a step; a line resting at its mean, which the DC blocker turns into
    // silence, keeps the last samples as they are. One millisecond more than the filter's
    // look-ahead.
    const std::vector<float> rest(kScratch, speaker_->ResamplerRest());
    for (auto left = static_cast<std::int64_t>(
             std::ceil((resampler_->delay_s() + 0.001) * line_rate_hz_));
         left > 0; left -= static_cast<std::int64_t>(kScratch))
        resampler_->Process(rest.data(),
                            static_cast<std::size_t>(std::min<std::int64_t>(left, kScratch)),
                            up_to_target);
    resampler_->Drain(up_to_target);
    // The resampler gives round(n * ratio) samples for n in; a stretch's share of a rounding
    // may still differ by one from what the running total needs.
    while (written_ < target)
        Emit(rest.data(), static_cast<std::size_t>(std::min<std::int64_t>(
                              target - written_, static_cast<std::int64_t>(kScratch))));
    ideal_before_ = ideal;
    fed_ = 0;
}

void OutputStage::Flush() {
    if (!attached()) return;
    CloseStretch();
    StartResampler();
}

Status OutputStage::Finish() {
    if (!attached()) return Status::Ok();
    CloseStretch();
    Status done = sink_->Finish();
    if (status_.ok()) status_ = std::move(done);
    Status result = status_;
    Detach();
    return result;
}

void OutputStage::Detach() {
    sink_.reset();
    resampler_.reset();
    speaker_.reset();
    fading_ = false;
    status_ = Status::Ok();
}

void OutputStage::BeginFadeOut(double start_s, double length_s) {
    fading_ = true;
    fade_start_s_ = start_s;
    fade_length_s_ = std::max(0.0, length_s);
}

void OutputStage::Emit(const float* samples, std::size_t count) {
    count = static_cast<std::size_t>(std::clamp<std::int64_t>(limit_ - written_, 0, static_cast<std::int64_t>(count)));
    while (count > 0) {
        const std::size_t n = std::min(count, kScratch);
        std::copy(samples, samples + n, scratch_.begin());
        speaker_->ProcessOutput(scratch_.data(), n);
        if (fading_) {
            for (std::size_t i = 0; i < n; ++i) {
                const double t = render_start_s_ +
                                 static_cast<double>(written_ + static_cast<std::int64_t>(i)) /
                                     out_rate_hz_;
                double gain = 1.0;
                if (t >= fade_start_s_ + fade_length_s_) gain = 0.0;
                else if (t > fade_start_s_)
                    gain = 0.5 * (1.0 + std::cos(std::numbers::pi * (t - fade_start_s_) /
                                                 fade_length_s_));
                scratch_[i] = static_cast<float>(scratch_[i] * gain);
            }
        }
        if (status_.ok()) {
            Status s = sink_->Write({scratch_.data(), n});
            if (!s.ok()) status_ = std::move(s);
        }
        written_ += static_cast<std::int64_t>(n);
        samples += n;
        count -= n;
    }
}

}  // namespace emulator
