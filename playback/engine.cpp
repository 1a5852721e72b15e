#include "playback/engine.h"

#include <algorithm>
#include <cmath>

#include "player/song_length.h"
#include "speakerio/pc_ports.h"

namespace zirpa::playback {

// Iterations of a tone-routine call that Advance runs between two looks at a stop: some 1.6 s
// of sound at the designed speed, a few milliseconds of work.
constexpr std::uint32_t kAdvancePiece = 1u << 16;
// The pieces of Fill: at least this many iterations (the work of a piece is then far above its
// cost), at most a tenth of a second's worth at the designed speed.
constexpr std::uint32_t kFillPieceMin = 16, kFillPieceMax = 4096;
// Where the latest calls end, for a host that stops at a tick it has heard.
constexpr std::size_t kCallEndsKept = 256;

// The mix's samples from the emulated PC until Fill takes them.
class SampleFifo final : public emulator::Sink {
public:
    explicit SampleFifo(int rate_hz) : rate_hz_(rate_hz) {}
    int rate_hz() const override { return rate_hz_; }
    emulator::Status Write(std::span<const float> samples) override {
        // Taken from the front: compact once half of the buffer has been taken.
        if (head_ > buffer_.size() / 2) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        buffer_.insert(buffer_.end(), samples.begin(), samples.end());
        return {};
    }
    emulator::Status Finish() override {
        finished_ = true;
        return {};
    }
    std::size_t Take(std::span<float> out) {
        const std::size_t n = std::min(out.size(), buffer_.size() - head_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), n, out.begin());
        head_ += n;
        return n;
    }
    bool finished() const { return finished_; }

private:
    int rate_hz_;
    std::vector<float> buffer_;
    std::size_t head_ = 0;
    bool finished_ = false;
};

Engine::Engine(IntermediateTable& code, Speaker& speaker, const EngineSettings& settings)
    : code_(&code),
      speaker_(speaker),
      sequencer_(std::make_unique<zirpa::Sequencer>(code, positions_, settings.rate)),
      rate_(settings.rate),
      length_(settings.length),
      counterMode_(settings.counterMode) {}

Engine::~Engine() = default;

// What the mix's PC writes to: the engine's FIFO, which outlives the PC's hold on its sink (the
// PC lets go of a sink once it has finished it).
class FifoSink final : public emulator::Sink {
public:
    explicit FifoSink(SampleFifo& fifo) : fifo_(fifo) {}
    int rate_hz() const override { return fifo_.rate_hz(); }
    emulator::Status Write(std::span<const float> samples) override { return fifo_.Write(samples); }
    emulator::Status Finish() override { return fifo_.Finish(); }

private:
    SampleFifo& fifo_;
};

emulator::Status Engine::UsePull(EmulatedSpeaker& speaker, int rate_hz) {
    fifo_ = std::make_unique<SampleFifo>(rate_hz);
    pulled_ = &speaker;
    return speaker.AttachMix(std::make_unique<FifoSink>(*fifo_));
}

void Engine::StopAfterCall(std::int64_t last) {
    std::int64_t now = stopAfter_.load();
    while (last < now && !stopAfter_.compare_exchange_weak(now, last)) {
    }
}

std::int64_t Engine::Advance(std::int64_t calls) {
    const std::int64_t until = calls_.load() + calls;
    while (calls_.load() < until && Step(kAdvancePiece, false)) {
    }
    return calls_.load() - (until - calls);
}

void Engine::Run() {
    while (Step(kAdvancePiece, false)) {
    }
}

std::size_t Engine::Fill(std::span<float> out) {
    return Fill(out, SIZE_MAX);
}

std::size_t Engine::Fill(std::span<float> out, std::size_t maxPieces) {
    std::size_t got = fifo_->Take(out);
    // Once the playback has ended, the rest of its sound (the output stage's look-ahead) comes
    // out within the same call whatever the budget: a short call after the end is the end.
    for (std::size_t pieces = 0; got < out.size() && (pieces < maxPieces || phase_ == Phase::kDone);
         ++pieces) {
        if (phase_ == Phase::kDone) {
            // The output stage's last samples (its look-ahead) come with the end of the sound.
            if (fifo_->finished()) break;
            pulled_->Finish();
        } else {
            // Enough iterations for what is missing, in pieces of bounded work.
            const double iteration_s = speaker_.CallSeconds(0, call_.timerRate, counterMode_.load());
            const double missing_s = static_cast<double>(out.size() - got) / fifo_->rate_hz();
            const double wanted = iteration_s > 0 ? std::ceil(missing_s / iteration_s) : kFillPieceMax;
            Step(static_cast<std::uint32_t>(std::clamp<double>(wanted, kFillPieceMin, kFillPieceMax)), true);
        }
        got += fifo_->Take(out.subspan(got));
    }
    return got;
}

bool Engine::Step(std::uint32_t iterations, bool deliver) {
    switch (phase_) {
        case Phase::kSetup:
            Setup();
            return true;
        case Phase::kPass:
            Pass();
            return phase_ != Phase::kDone;
        case Phase::kTone:
            if (stopNow_.load() || (stopCheck_ && stopCheck_())) {
                speaker_.EndNow();  // the rest of the call is never made
                Exit(EngineEnd::kStoppedNow);
                return false;
            }
            if (speaker_.ContinueTone(iterations, deliver)) {
                const std::int64_t call = calls_.load();
                {
                    std::lock_guard lock(shownMutex_);
                    callEnds_.emplace_back(call, SampleNow());
                    if (callEnds_.size() > kCallEndsKept) callEnds_.pop_front();
                }
                calls_.store(call + 1);
                phase_ = Phase::kPass;
            }
            return true;
        default:
            return false;
    }
}

void Engine::Setup() {
    using namespace speakerio;
    speaker_.Out8(kTimerControlPort, kTimer2SquareWave);
    speaker_.Out8(kTimer2DataPort, kTimer2Divisor % 256);
    speaker_.Out8(kTimer2DataPort, kTimer2Divisor / 256);
    // The grid shows tick 0 of each channel, with 0 in the duty column.
    ShownPass shown;
    shown.call = -1;
    shown.sample = SampleNow();
    for (int c = 0; c < kChannels; ++c)
        shown.rows.push_back({c, 0, 0, code_->at(c, 0), GridCellsFor(*code_, c, 0, 0)});
    if (keepShown_) {
        std::lock_guard lock(shownMutex_);
        shown_.push_back(std::move(shown));
    }
    phase_ = Phase::kPass;
}

// One pass, as the window's: the stop flag looked at, then what arrived while the last call
// played (the window's yield), then the walk, then the tone routine's call begun.
void Engine::Pass() {
    if (stopNow_.load() || (stopCheck_ && stopCheck_())) {
        speaker_.EndNow();
        return Exit(EngineEnd::kStoppedNow);
    }
    if (stopPending_ || calls_.load() > stopAfter_.load()) return Exit(stopWhy_);
    if (stopRequested_.exchange(false)) stopPending_ = true;
    if (timelessRun_ > kMaxTimelessCalls && !stopPending_) {
        stopPending_ = true;  // ticks of no length: nothing more can be heard
        stopWhy_ = EngineEnd::kTimeless;
    }
    if (!speaker_.status().ok() && !stopPending_) {
        stopPending_ = true;  // a full disk, a lost device: stop as the Stop button would
        stopWhy_ = EngineEnd::kFailed;
    }

    pass_ = sequencer_->Next(length_.load());
    Show(calls_.load(), pass_);
    if (pass_.ended) return Exit(EngineEnd::kEnd);
    const bool counterMode = counterMode_.load();
    call_ = speakerio::ToneCall{pass_.voicePeriod.data(), pass_.onCount.data(), pass_.offCount.data(),
                                pass_.loopCount,          kThresholdScale,      pass_.timerRate,
                                counterMode ? 1u : 0u};
    if (speaker_.CallSeconds(pass_.loopCount, pass_.timerRate, counterMode) > 0) {
        timelessRun_ = 0;
    } else if (timelessRun_++ == 0) {
        timelessFrom_ = calls_.load();
    }
    speaker_.BeginTone(call_);
    phase_ = Phase::kTone;
}

void Engine::Continue(IntermediateTable& code, const SequencerState& state) {
    code_ = &code;
    sequencer_ = std::make_unique<zirpa::Sequencer>(code, positions_, rate_);
    sequencer_->SetState(state);
    if (phase_ == Phase::kDone && end_.load() == EngineEnd::kEnd) {
        phase_ = Phase::kPass;
        end_.store(EngineEnd::kPlaying);
    }
}

void Engine::Exit(EngineEnd why) {
    speaker_.Out8(speakerio::kSpeakerPort, speakerio::kSilence);
    phase_ = Phase::kDone;
    end_.store(why);
}

void Engine::Show(std::int64_t call, const zirpa::Pass& pass) {
    if (!keepShown_) return;
    ShownPass shown;
    shown.call = call;
    shown.sample = SampleNow();
    for (int i = 0; i < pass.rowCount; ++i) {
        const GridRow& row = pass.rows[static_cast<std::size_t>(i)];
        const MmlEvent event = IntermediateTable::contains(row.channel, row.tick)
                                   ? code_->at(row.channel, row.tick)
                                   : MmlEvent{};
        shown.rows.push_back({row.channel, row.tick, row.offCount, event,
                              GridCellsFor(*code_, row.channel, row.tick, row.offCount)});
    }
    std::lock_guard lock(shownMutex_);
    shown_.push_back(std::move(shown));
}

std::vector<ShownPass> Engine::TakeShown() {
    std::lock_guard lock(shownMutex_);
    std::vector<ShownPass> out;
    out.swap(shown_);
    return out;
}

std::int64_t Engine::CallEndSample(std::int64_t call) const {
    std::lock_guard lock(shownMutex_);
    for (auto it = callEnds_.rbegin(); it != callEnds_.rend(); ++it)
        if (it->first == call) return it->second;
    return -1;
}

std::int64_t Engine::SampleNow() const {
    const int rate = speaker_.rate_hz();
    return rate > 0 ? std::llround(speaker_.elapsed_s() * rate) : 0;
}

}  // namespace zirpa::playback
