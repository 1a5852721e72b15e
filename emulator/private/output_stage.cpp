#include "output_stage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "hot_loop.h"

namespace emulator {

namespace {
constexpr std::size_t kChunk = 4096;      // output samples handed to the sink at a time
constexpr std::size_t kAhead = 16384;     // output samples under construction beyond the kernels
constexpr std::size_t kGatedKernels = 8;  // visit lengths remembered per render
}  // namespace

OutputStage::OutputStage() = default;
OutputStage::~OutputStage() = default;

Status OutputStage::Attach(std::unique_ptr<Sink> sink, double line_rate_hz, bool cone_lowpass,
                           float line_level, double now_s) {
    Status finished = attached() ? Finish() : Status::Ok();
    if (sink == nullptr) return finished;
    sink_ = std::move(sink);
    const double out_rate_hz = sink_->rate_hz();
    if (plain_ == nullptr || out_rate_hz != out_rate_hz_ || cone_lowpass != cone_) {
        plain_ = StepKernel::Plain(out_rate_hz, cone_lowpass);
        gated_.clear();
    }
    out_rate_hz_ = out_rate_hz;
    cone_ = cone_lowpass;
    line_rate_hz_ = line_rate_hz;
    ratio_ = out_rate_hz_ / line_rate_hz_;
    render_start_s_ = now_s;
    ideal_before_ = 0.0;
    fed_ = 0;
    written_ = 0;
    limit_ = INT64_MAX;
    fading_ = false;
    status_ = Status::Ok();
    speaker_ = std::make_unique<SpeakerModel>(out_rate_hz_);
    speaker_->Prime(line_level);
    level_ = line_level;
    settled_ = line_level;  // the line has rested there: nothing but its level is under way
    acc_.assign(2 * plain_->taps() + kAhead, 0.0f);
    base_ = emitted_ = 0;
    settling_.clear();
    settling_head_ = 0;
    slots_open_ = false;
    scratch_.assign(kChunk, 0.0f);
    return finished;
}

void OutputStage::SetLineRate(double rate_hz) {
    if (!attached()) {
        line_rate_hz_ = rate_hz;
        return;
    }
    if (rate_hz == line_rate_hz_) return;
    CloseSlots();
    ideal_before_ += static_cast<double>(fed_) * ratio_;
    fed_ = 0;
    line_rate_hz_ = rate_hz;
    ratio_ = out_rate_hz_ / rate_hz;
}

double OutputStage::SlotTime(std::int64_t visit) const {
    return ideal_before_ + static_cast<double>(slot_start_ + visit * slot_hold_) * ratio_;
}

void OutputStage::OpenSlots(int hold) {
    slots_open_ = true;
    slot_hold_ = hold;
    slot_start_ = fed_;
    slot_visits_ = 0;
    const double visit = hold * ratio_;
    auto known = std::find_if(gated_.begin(), gated_.end(), [&](const auto& g) { return g.first == visit; });
    if (known == gated_.end()) {
        if (gated_.size() == kGatedKernels) gated_.erase(gated_.begin());
        gated_.emplace_back(visit, StepKernel::Gated(*plain_, visit));
        known = gated_.end() - 1;
    }
    slot_kernel_ = known->second.get();
    if (slot_kernel_ == nullptr) return;
    // The line outside the slots falls to 0; each slot rises from 0 to its first visit's level.
    AddStep(NowOut(), -level_, *plain_);
    level_ = 0.0f;
    std::fill(std::begin(slot_level_), std::end(slot_level_), std::uint8_t{0});
}

void OutputStage::CloseSlots() {
    if (!slots_open_) return;
    slots_open_ = false;
    if (slot_kernel_ == nullptr || slot_visits_ == 0) return;
    // The line holds the last visit's level; each slot falls to 0 where it would open next.
    const float last = slot_level_[(slot_visits_ - 1) % 3];
    AddStep(SlotTime(slot_visits_), last, *plain_);
    level_ = last;
    for (std::int64_t k = slot_visits_; k < slot_visits_ + 3; ++k) {
        std::uint8_t& slot = slot_level_[k % 3];
        if (slot != 0) AddStep(SlotTime(k), -1.0, *slot_kernel_);
        slot = 0;
    }
}

bool OutputStage::PrepareSlots(int hold) {
    if (!slots_open_ || slot_hold_ != hold || slot_start_ + slot_visits_ * slot_hold_ != fed_) {
        CloseSlots();
        OpenSlots(hold);
    }
    return slot_kernel_ != nullptr;
}

void OutputStage::VisitChanges(std::size_t count, int hold, const std::uint8_t (&first)[3],
                               const std::pair<std::int64_t, std::uint8_t>* changes, std::size_t n) {
    if (!attached() || count == 0) return;
    const std::int64_t start = slot_visits_;
    std::uint8_t level[3] = {0, 0, 0};  // each slot's bit as the visits go on
    const std::size_t head = std::min<std::size_t>(3, count);
    for (std::size_t k = 0; k < head; ++k) {
        std::uint8_t& slot = slot_level_[(start + static_cast<std::int64_t>(k)) % 3];
        if (first[k] != slot)
            AddStep(SlotTime(start + static_cast<std::int64_t>(k)), first[k] ? 1.0 : -1.0, *slot_kernel_);
        slot = first[k];
        level[k] = first[k];
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto [k, bit] = changes[i];
        AddStep(SlotTime(start + k), bit ? 1.0 : -1.0, *slot_kernel_);
        level[k % 3] = bit;
    }
    for (std::size_t k = count - head; k < count; ++k)
        slot_level_[(start + static_cast<std::int64_t>(k)) % 3] = level[k % 3];
    slot_visits_ += static_cast<std::int64_t>(count);
    fed_ += static_cast<std::int64_t>(count) * hold;
    EmitFinal();
}

void OutputStage::Visits(const std::uint16_t* values, std::size_t count, int hold) {
    if (!attached() || count == 0) return;
    PrepareSlots(hold);
    const std::int64_t first = slot_visits_;
    const auto at = [&](std::size_t k) { return SlotTime(first + static_cast<std::int64_t>(k)); };
    const auto bit = [&](std::size_t k) { return static_cast<std::uint8_t>((values[k] >> 1) & 1); };
    if (slot_kernel_ != nullptr) {
        // Each visit against its slot's level: the one before it in the block for all but the
        // first three. Most visits change nothing, so 32 at a time are looked at first.
        const std::size_t head = std::min<std::size_t>(3, count);
        for (std::size_t k = 0; k < head; ++k) {
            std::uint8_t& slot = slot_level_[(first + static_cast<std::int64_t>(k)) % 3];
            if (bit(k) != slot) AddStep(at(k), bit(k) ? 1.0 : -1.0, *slot_kernel_);
            slot = bit(k);
        }
        // Four visits at a time as one 64-bit word against the four three before: most words
        // hold no change.
        const auto word = [&](std::size_t i) {
            std::uint64_t w;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&w, values + i, sizeof w);
            } else {
                w = static_cast<std::uint64_t>(values[i]) | static_cast<std::uint64_t>(values[i + 1]) << 16 |
                    static_cast<std::uint64_t>(values[i + 2]) << 32 |
                    static_cast<std::uint64_t>(values[i + 3]) << 48;
            }
            return w;
        };
        const auto step_in = [&](std::size_t k) {
            for (std::uint64_t changed = (word(k) ^ word(k - 3)) & 0x0002000200020002u; changed != 0;
                 changed &= changed - 1) {
                const std::size_t j = k + static_cast<std::size_t>(std::countr_zero(changed) / 16);
                AddStep(at(j), bit(j) ? 1.0 : -1.0, *slot_kernel_);
            }
        };
        std::size_t k = head;
        // Sixteen at a time first, as two vectors of eight (GCC's and Clang's vector types:
        // SSE2 here, plain words where a machine has no vectors).
        using Eight = std::uint16_t __attribute__((vector_size(16)));
        const auto eight = [&](std::size_t i) {
            Eight v;
            std::memcpy(&v, values + i, sizeof v);
            return v;
        };
        for (; k + 16 <= count; k += 16) {
            const Eight changed = (eight(k) ^ eight(k - 3)) | (eight(k + 8) ^ eight(k + 5));
            std::uint64_t half[2];
            std::memcpy(half, &changed, sizeof half);
            if (((half[0] | half[1]) & 0x0002000200020002u) == 0) continue;
            for (std::size_t j = 0; j < 16; j += 4)
                step_in(k + j);
        }
        for (; k + 4 <= count; k += 4)
            step_in(k);
        for (; k < count; ++k)
            if (((values[k] ^ values[k - 3]) & 2) != 0) AddStep(at(k), bit(k) ? 1.0 : -1.0, *slot_kernel_);
        for (std::size_t k = count - std::min<std::size_t>(3, count); k < count; ++k)
            slot_level_[(first + static_cast<std::int64_t>(k)) % 3] = bit(k);
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            const float level = bit(k);
            if (level != level_) AddStep(at(k), level - level_, *plain_);
            level_ = level;
        }
    }
    slot_visits_ += static_cast<std::int64_t>(count);
    fed_ += static_cast<std::int64_t>(count) * hold;
    EmitFinal();
}

void OutputStage::StepAt(double offset, float level) {
    if (!attached()) return;
    CloseSlots();
    if (level == level_) return;
    AddStep(NowOut() + offset * ratio_, level - level_, *plain_);
    level_ = level;
}

void OutputStage::Advance(std::int64_t samples) {
    if (!attached()) return;
    CloseSlots();
    fed_ += samples;
    EmitFinal();
}

void OutputStage::AddStep(double at, double step, const StepKernel& kernel) {
    if (step == 0.0) return;
    const double start = at - kernel.lead();
    // floor(start) + 1, without a library call (std::floor is one on x86-64 before SSE4.1).
    auto first = static_cast<std::int64_t>(start);
    first += start < static_cast<double>(first) ? 0 : 1;
    const double frac = static_cast<double>(first) - start;  // 0 < frac <= 1
    const std::int64_t end = first + static_cast<std::int64_t>(kernel.taps());
    const std::int64_t settles = first + static_cast<std::int64_t>(kernel.split());
    const double change = step * kernel.settled();
    if (end <= emitted_) {  // all of it before what has gone out (after a Flush)
        settled_ += change;
        return;
    }
    if (first < emitted_) {
        // Partly gone out: only the rest of it is added, and its settled share at once when
        // that would have joined already.
        if (end > base_ + static_cast<std::int64_t>(acc_.size())) Compact();
        std::vector<float> whole(kernel.taps(), 0.0f);
        kernel.Add(step, frac, whole.data());
        for (std::int64_t n = emitted_; n < end; ++n)
            acc_[static_cast<std::size_t>(n - base_)] += whole[static_cast<std::size_t>(n - first)];
        if (settles <= emitted_) {
            settled_ += change;
            return;
        }
    } else {
        // Everything before the step is final: steps come in time order.
        if (end > base_ + static_cast<std::int64_t>(acc_.size())) EmitUpTo(first);
        if (end > base_ + static_cast<std::int64_t>(acc_.size())) Compact();
        kernel.Add(step, frac, acc_.data() + (first - base_));
    }
    // Changes settle in time order but for a slot closing a visit or two after a plain step.
    if (settling_head_ > 1024 && settling_head_ * 2 > settling_.size()) {
        settling_.erase(settling_.begin(), settling_.begin() + static_cast<std::ptrdiff_t>(settling_head_));
        settling_head_ = 0;
    }
    auto it = settling_.end();
    const auto head = settling_.begin() + static_cast<std::ptrdiff_t>(settling_head_);
    while (it != head && std::prev(it)->first > settles)
        --it;
    settling_.insert(it, {settles, change});
}

void OutputStage::Compact() {
    const auto gone = static_cast<std::ptrdiff_t>(emitted_ - base_);
    std::copy(acc_.begin() + gone, acc_.end(), acc_.begin());
    std::fill(acc_.end() - gone, acc_.end(), 0.0f);
    base_ = emitted_;
}

void OutputStage::EmitFinal() {
    // A step to come lies at or after now, and reaches back at most the kernels' lead.
    const auto final_end = static_cast<std::int64_t>(std::floor(NowOut() - plain_->lead())) + 1;
    if (final_end > emitted_) EmitUpTo(final_end);
}

ZIRPA_HOT_LOOP void OutputStage::EmitUpTo(std::int64_t end) {
    while (emitted_ < end) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - emitted_, kChunk));
        if (emitted_ + static_cast<std::int64_t>(n) > base_ + static_cast<std::int64_t>(acc_.size()))
            Compact();
        float* acc = acc_.data() + (emitted_ - base_);
        std::size_t i = 0;
        while (i < n) {
            const std::int64_t at = emitted_ + static_cast<std::int64_t>(i);
            while (settling_head_ < settling_.size() && settling_[settling_head_].first <= at)
                settled_ += settling_[settling_head_++].second;
            std::size_t run_end = n;
            if (settling_head_ < settling_.size())
                run_end = static_cast<std::size_t>(std::min<std::int64_t>(
                    static_cast<std::int64_t>(n), settling_[settling_head_].first - emitted_));
            const auto level = static_cast<float>(settled_);
            for (std::size_t j = i; j < run_end; ++j)
                scratch_[j] = acc[j] + level;
            i = run_end;
        }
        std::fill(acc, acc + n, 0.0f);
        Emit(scratch_.data(), n);
        emitted_ += static_cast<std::int64_t>(n);
    }
}

void OutputStage::Flush() {
    if (!attached()) return;
    CloseSlots();
    EmitUpTo(EndOfRender());
}

std::int64_t OutputStage::EndOfRender() const {
    // round(the exact count), and no further than the end that EndAt set.
    const auto exact = static_cast<std::int64_t>(std::floor(NowOut() + 0.5));
    return std::min(exact, emitted_ + std::max<std::int64_t>(0, limit_ - written_));
}

Status OutputStage::Finish() {
    if (!attached()) return Status::Ok();
    CloseSlots();
    EmitUpTo(EndOfRender());
    Status done = sink_->Finish();
    if (status_.ok()) status_ = std::move(done);
    Status result = status_;
    Detach();
    return result;
}

void OutputStage::Detach() {
    sink_.reset();
    speaker_.reset();
    fading_ = false;
    slots_open_ = false;
    settling_.clear();
    settling_head_ = 0;
    status_ = Status::Ok();
}

void OutputStage::BeginFadeOut(double start_s, double length_s) {
    fading_ = true;
    fade_start_s_ = start_s;
    fade_length_s_ = std::max(0.0, length_s);
}

void OutputStage::Emit(float* samples, std::size_t n) {
    // Past the end that EndAt set, nothing is written.
    n = static_cast<std::size_t>(
        std::clamp<std::int64_t>(limit_ - written_, 0, static_cast<std::int64_t>(n)));
    if (n == 0) return;
    // Without a fade, the DC blocker saturates its output itself, in the same pass.
    speaker_->ProcessOutput(samples, n, !fading_);
    if (fading_) {
        for (std::size_t i = 0; i < n; ++i) {
            const double t =
                render_start_s_ + static_cast<double>(written_ + static_cast<std::int64_t>(i)) / out_rate_hz_;
            double gain = 1.0;
            if (t >= fade_start_s_ + fade_length_s_)
                gain = 0.0;
            else if (t > fade_start_s_)
                gain = 0.5 * (1.0 + std::cos(std::numbers::pi * (t - fade_start_s_) / fade_length_s_));
            samples[i] = static_cast<float>(samples[i] * gain);
        }
    }
    // The band-limited steps ring, and for some patterns beyond the headroom that the output
    // gain leaves (2.4 % above full scale at 44.1 kHz for the line changing at every visit at
    // the designed visit cost, counter 2 running): such samples saturate, as a converter would,
    // so that every sink gets samples within full scale.
    if (fading_) {
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = std::clamp(samples[i], -1.0f, 1.0f);
    }
    if (status_.ok()) {
        Status s = sink_->Write({samples, n});
        if (!s.ok()) status_ = std::move(s);
    }
    written_ += static_cast<std::int64_t>(n);
}

}  // namespace emulator
