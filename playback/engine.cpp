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

// The window's pass loop as the engine does each step: the speaker's writes, the window's controls
// as they were set from any thread, and the grid's rows kept for when they are heard.
class Engine::LoopHost final : public PassLoop::Host {
public:
    explicit LoopHost(Engine& e) : e_(e) {}
    bool Out8(std::uint16_t port, std::uint8_t value) override {
        e_.speaker_.Out8(port, value);
        return true;
    }
    double Rate() override { return e_.rate_; }
    void Show(const GridRow& row) override {
        if (e_.keepShown_)
            e_.passRows_.push_back(ShownTickFor(*e_.code_, row.channel, row.tick, row.offCount));
    }
    // The stop flag; a stop signal or StopNow ends the sound at once instead.
    bool Stopped() override {
        if (e_.stopNow_.load() || (e_.stopCheck_ && e_.stopCheck_())) {
            e_.stopNowSeen_ = true;
            return true;
        }
        return e_.stopPending_ || e_.calls_.load() > e_.stopAfter_.load();
    }
    // What arrived while the last call played: a Stop is seen at the next pass, as the window's
    // StopFlag set in its yield is; so are ticks of no length that go on for ever and a sound
    // that failed (a full disk, a lost device), which stop as the Stop button would.
    bool Yield() override {
        if (e_.stopRequested_.exchange(false)) e_.stopPending_ = true;
        if (e_.timelessRun_ > kMaxTimelessCalls && !e_.stopPending_) {
            e_.stopPending_ = true;
            e_.stopWhy_ = EngineEnd::kTimeless;
        }
        if (!e_.speaker_.status().ok() && !e_.stopPending_) {
            e_.stopPending_ = true;
            e_.stopWhy_ = EngineEnd::kFailed;
        }
        return true;
    }
    std::int16_t Length() override { return e_.length_.load(); }
    bool CounterMode() override { return e_.counterMode_.load(); }

private:
    Engine& e_;
};

Engine::Engine(IntermediateTable& code, Speaker& speaker, const EngineSettings& settings,
               std::array<std::int32_t, kChannels>* positions)
    : code_(&code),
      speaker_(speaker),
      loop_(code, positions ? *positions : ownPositions_),
      host_(std::make_unique<LoopHost>(*this)),
      rate_(settings.rate),
      length_(settings.length),
      counterMode_(settings.counterMode),
      heard_(0) {}

Engine::~Engine() = default;

emulator::Status Engine::UsePull(EmulatedSpeaker& speaker, int rate_hz) {
    if (phase_ != Phase::kSetup)
        return emulator::Status::Error(emulator::Status::Code::kBadSetting,
                                       "the playback has begun: its mix can no longer be pulled");
    auto fifo = std::make_unique<SampleFifo>(rate_hz);
    const emulator::Status attached = speaker.AttachMix(std::make_unique<FifoSink>(*fifo));
    if (!attached.ok()) return attached;
    fifo_ = std::move(fifo);
    pulled_ = &speaker;
    return attached;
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

Filled Engine::Fill(std::span<float> out, std::size_t maxPieces) {
    if (!fifo_) return {0, Filled::Why::kNoPull};
    std::size_t got = fifo_->Take(out);
    for (std::size_t pieces = 0; got < out.size() && (pieces < maxPieces || phase_ == Phase::kDone);
         ++pieces) {
        if (phase_ == Phase::kDone) {
            // The output stage's last samples (its look-ahead) come with the end of the sound.
            if (fifo_->finished()) break;
            pulled_->Finish();
        } else {
            // Enough iterations for what is missing, in pieces of bounded work.
            const double iteration_s = speaker_.CallSeconds(0, loop_.call().timerRate, counterMode_.load());
            const double missing_s = static_cast<double>(out.size() - got) / fifo_->rate_hz();
            const double wanted = iteration_s > 0 ? std::ceil(missing_s / iteration_s) : kFillPieceMax;
            Step(static_cast<std::uint32_t>(std::clamp<double>(wanted, kFillPieceMin, kFillPieceMax)), true);
        }
        got += fifo_->Take(out.subspan(got));
    }
    if (got == out.size()) return {got, Filled::Why::kFull};
    return {got, phase_ == Phase::kDone && fifo_->finished() ? Filled::Why::kEnded : Filled::Why::kBudget};
}

bool Engine::Step(std::uint32_t iterations, bool deliver) {
    switch (phase_) {
        case Phase::kSetup:
            heard_ = HeardPasses(speaker_.rate_hz());
            loop_.SetUp(*host_);
            Shown(-1, loop_.state());
            phase_ = Phase::kPass;
            return true;
        case Phase::kPass: {
            const SequencerState before = loop_.state();
            const bool tone = loop_.Pass(*host_);
            Shown(calls_.load(), before);
            if (!tone) {
                if (loop_.left() == PassLoop::Left::kEnd) {
                    Exit(EngineEnd::kEnd);
                } else if (stopNowSeen_) {
                    speaker_.EndNow();
                    Exit(EngineEnd::kStoppedNow);
                } else {
                    Exit(stopWhy_);
                }
                return false;
            }
            const speakerio::ToneCall& call = loop_.call();
            if (speaker_.CallSeconds(call.loopCount, call.timerRate, call.useHighResTimer != 0) > 0) {
                timelessRun_ = 0;
            } else if (timelessRun_++ == 0) {
                timelessFrom_ = calls_.load();
            }
            if (keepShown_) {
                const int rate = speaker_.rate_hz();
                const double length_s =
                    speaker_.CallSeconds(call.loopCount, call.timerRate, call.useHighResTimer != 0);
                std::lock_guard lock(heardMutex_);
                callEnd_ = rate > 0 ? SampleNow() + std::llround(length_s * rate) : -1;
            }
            speaker_.BeginTone(call);
            phase_ = Phase::kTone;
            return true;
        }
        case Phase::kTone:
            if (stopNow_.load() || (stopCheck_ && stopCheck_())) {
                speaker_.EndNow();  // the rest of the call is never made
                Exit(EngineEnd::kStoppedNow);
                return false;
            }
            if (speaker_.ContinueTone(iterations, deliver)) {
                calls_.fetch_add(1);
                phase_ = Phase::kPass;
            }
            return true;
        default:
            return false;
    }
}

void Engine::Continue(IntermediateTable& code, const SequencerState& state) {
    code_ = &code;
    loop_.Continue(code, state);
    if (phase_ == Phase::kDone && end_.load() == EngineEnd::kEnd) {
        phase_ = Phase::kPass;
        end_.store(EngineEnd::kPlaying);
    }
}

void Engine::Exit(EngineEnd why) {
    {
        std::lock_guard lock(heardMutex_);
        callEnd_ = -1;
    }
    loop_.Exit(*host_);
    phase_ = Phase::kDone;
    end_.store(why);
}

// The rows of the pass just made (or of the set-up) wait until their sound is heard.
void Engine::Shown(std::int64_t call, const SequencerState& before) {
    if (!keepShown_ || passRows_.empty()) return;
    const std::int64_t sample = SampleNow();
    {
        std::lock_guard lock(heardMutex_);
        heard_.Add(call, sample, passRows_, before);
    }
    passRows_.clear();
}

std::vector<ShownTick> Engine::TakeHeard(std::int64_t heard) {
    std::lock_guard lock(heardMutex_);
    return heard_.Take(heard);
}

std::optional<std::int64_t> Engine::NextShown() const {
    std::lock_guard lock(heardMutex_);
    if (const std::optional<std::int64_t> next = heard_.next()) return next;
    if (callEnd_ >= 0) return callEnd_;
    return std::nullopt;
}

std::optional<std::int64_t> Engine::StopHeard(std::int64_t heard) {
    std::lock_guard lock(heardMutex_);
    const std::int64_t last = std::max<std::int64_t>(0, heard_.CallAt(heard) + 1);
    StopAfterCall(last);
    return heard_.EndOf(last);
}

std::optional<std::int64_t> Engine::Rewind(std::int64_t from,
                                           const std::function<std::int64_t(std::int64_t)>& rewrite) {
    if (phase_ == Phase::kSetup || phase_ == Phase::kDone) return std::nullopt;
    std::unique_lock lock(heardMutex_);
    const std::optional<HeardPasses::Begun> begun = heard_.ForgetFrom(from);
    if (!begun || begun->call > calls_.load()) return std::nullopt;
    lock.unlock();
    if (phase_ == Phase::kTone) speaker_.AbandonTone();
    loop_.Continue(*code_, begun->before);
    calls_.store(begun->call);
    timelessRun_ = 0;
    // From here on the sound made is heard from where the device takes it.
    const std::int64_t lands = rewrite(begun->sample);
    lock.lock();
    shift_ += SampleNow() - lands;
    callEnd_ = -1;
    phase_ = Phase::kPass;
    return begun->call;
}

std::int64_t Engine::SampleNow() const {
    const int rate = speaker_.rate_hz();
    return rate > 0 ? std::llround(speaker_.elapsed_s() * rate) - shift_ : 0;
}

}  // namespace zirpa::playback
