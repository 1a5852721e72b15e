// The emulated PC through the audio device. The window's passes are played by the playback
// engine on a thread of their own, a deep buffer ahead of what is heard, so that the window's
// thread only answers its user; the grid shows each tick's row when the device's clock reaches
// its sound, and a Stop ends the sound after the tick heard at the press and one more, what was
// made beyond them cut (see playback/engine.h).
//
// The playbacks sound on one emulated PC for the window's lifetime, as they do on one loaded
// speaker library: the tone routine's voice state goes on from one Play to the next. The speaker
// library stays plugged into an idle emulated PC of the same settings for what the window asks
// of it directly: its probe for port access, the silencing write when it closes and the
// performance counter's frequency, which the window compiles its songs at.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "emulator/session.h"
#include "emulator/sinks.h"
#include "playback/engine.h"
#include "playback/speaker.h"
#include "player/detached_sound.h"
#include "player/speaker_links.h"
#include "speaker_output.h"
#include "speakerio/backend.h"

namespace zirpa::qt {
namespace {

using Clock = std::chrono::steady_clock;

SoundFailure FailureOf(const emulator::Status& status, const emulator::DeviceOptions& options) {
    return {options.device, status.driver, status.reason.empty() ? status.message : status.reason};
}

// The cut when the window closes: heard as an end, not a click.
constexpr int kCutMs = 2;
// Until the device has begun to play (its buffer is filled first, a few hundred milliseconds) its
// clock says nothing of when a tick will be heard: the window looks this often meanwhile.
constexpr int kStartLookMs = 10;
// The sound made in one go while the device plays: what the sound server asks for at a time.
// The window's thread does not wait for it, so nothing is gained by waking the sound's thread
// more often (the same figure as the command line's live playback, measured there).
constexpr int kBurstMs = 80;

class EmulatedOutput final : public SpeakerOutput, private DetachedSound {
public:
    EmulatedOutput() : link_(MakeDirectSpeakerLink()), speaker_(session_.settings()) {
        speakerio::UseBackend(&session_.backend());
    }
    ~EmulatedOutput() override {
        End();
        session_.Close();
        speakerio::UseBackend(nullptr);
    }

    SpeakerLink& link() override { return *link_; }
    DetachedSound* detached() override { return this; }

    std::optional<SoundFailure> Begin() override {
        End();
        options_.burst_ms = kBurstMs;
        emulator::SinkOrError sink = emulator::OpenDeviceSink(options_);
        if (!sink.sink) return FailureOf(sink.status, options_);
        device_ = dynamic_cast<emulator::DeviceSink*>(sink.sink.get());
        if (const emulator::Status attached = speaker_.AttachMix(std::move(sink.sink)); !attached.ok()) {
            device_ = nullptr;
            return FailureOf(attached, options_);
        }
        {
            std::lock_guard lock(mutex_);
            failure_.reset();
            cut_ = -1;
        }
        return std::nullopt;
    }

    std::optional<SoundFailure> Failure() override {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    // The sound's thread has played out what is to be heard by the time the playback ends.
    void End() override {
        if (thread_.joinable()) thread_.join();
        engine_.reset();
        speaker_.Finish();  // the device is released
        device_ = nullptr;
    }

private:
    // --- The window's passes, on the sound's thread ---
    bool Begin(const Start& start, std::function<void()> wake) override {
        if (!device_ || thread_.joinable()) return false;
        engine_ = std::make_unique<playback::Engine>(
            start.code, speaker_, playback::EngineSettings{start.rate, start.length, start.counterMode},
            &start.positions);
        finished_.store(false);
        wake_ = std::move(wake);
        engine_->KeepShown(true);
        thread_ = std::thread([this] { Play(); });
        return true;
    }

    void Play() {
        while (!engine_->ended()) {
            engine_->Advance(1);
            if (const emulator::Status s = speaker_.status(); !s.ok()) Failed(s);
        }
        // The device plays out what it holds, its clock going on for the grid meanwhile.
        if (const emulator::Status s = speaker_.Finish(); !s.ok()) Failed(s);
        finished_.store(true);
        wake_();
    }

    void Failed(const emulator::Status& status) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = FailureOf(status, options_);
    }

    void SetLength(std::int16_t length) override { engine_->SetLength(length); }
    void SetCounterMode(bool counterMode) override { engine_->SetCounterMode(counterMode); }

    void Stop() override {
        if (const std::optional<std::int64_t> end = engine_->StopHeard(device_->heard_sample())) Cut(*end);
    }

    void CutNow() override {
        Cut(device_->heard_sample() + options_.rate_hz * kCutMs / 1000);
        engine_->StopNow();
    }

    // The sound ends at sample `end` (the earliest of the cuts asked for).
    void Cut(std::int64_t end) {
        {
            std::lock_guard lock(mutex_);
            if (cut_ >= 0 && cut_ <= end) return;
            cut_ = end;
        }
        device_->EndAt(end);
    }

    Heard TakeHeard() override {
        Heard out;
        std::int64_t cut = 0;
        {
            std::lock_guard lock(mutex_);
            cut = cut_;
        }
        out.ended = finished_.load();
        // Once the sound has been played out, everything up to where it was cut has been heard.
        std::int64_t heard = out.ended ? INT64_MAX : device_->heard_sample();
        if (cut >= 0) heard = std::min(heard, cut);
        out.rows = engine_->TakeHeard(heard);
        if (out.ended) return out;
        // A pass is shown once its first sample has been heard: the clock reads 0 until the
        // sound starts.
        if (const std::optional<std::int64_t> next = engine_->NextShown(); next && (cut < 0 || *next < cut))
            out.next = heard > 0 ? emulator::WhenHeard(*next, heard, options_.rate_hz)
                                 : Clock::now() + std::chrono::milliseconds(kStartLookMs);
        return out;
    }

    std::unique_ptr<SpeakerLink> link_;
    emulator::Session session_;
    // DeviceOptions' defaults: the device's deep buffer, sized by measurement.
    emulator::DeviceOptions options_;
    playback::EmulatedSpeaker speaker_;
    emulator::DeviceSink* device_ = nullptr;  // the speaker's mix's sink
    std::unique_ptr<playback::Engine> engine_;
    std::thread thread_;
    std::function<void()> wake_;
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::optional<SoundFailure> failure_;
    std::int64_t cut_ = -1;
};

}  // namespace

std::unique_ptr<SpeakerOutput> MakeSpeakerOutput() {
    return std::make_unique<EmulatedOutput>();
}

}  // namespace zirpa::qt
