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

#include "emulator/audio_libraries.h"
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
// clock says nothing of when a tick will be heard, and before the first pass nothing waits: the
// window looks this often meanwhile.
constexpr int kStartLookMs = 10;
// The sound made in one go while the device plays, and the queue beyond the device's buffer that
// it comes from. Nobody waits for the sound's thread between its bursts (the window's Stop cuts
// what was made beyond the tick heard and one more), so it may wake seldom: with bursts and a
// queue of 200 ms instead of 80 and 100, a held chord at T 120 took 0.09-0.13 % of a core on
// that thread instead of 0.14-0.18 % (live_window_probe, 15 cores, busy).
constexpr int kBurstMs = 200;
constexpr int kQueueMs = 200;

// The mix's sink as the emulated PC holds it: the device, which the output keeps beyond the
// playback's end (the PC lets go of its sink once it has finished it, while the window may still
// ask the device what it hears).
class DeviceLink final : public emulator::Sink {
public:
    explicit DeviceLink(emulator::DeviceSink& device) : device_(device) {}
    int rate_hz() const override { return device_.rate_hz(); }
    emulator::Status Write(std::span<const float> samples) override { return device_.Write(samples); }
    emulator::Status Finish() override { return device_.Finish(); }

private:
    emulator::DeviceSink& device_;
};

class EmulatedOutput final : public SpeakerOutput, private DetachedSound {
public:
    EmulatedOutput() : link_(MakeDirectSpeakerLink()), speaker_(session_.settings()) {
        speakerio::UseBackend(&session_.backend());
        // The window is there to play: the sound server's client library is loaded with it, not
        // at the first Play (some 3 ms of work, and as much delay before the first sound). Where
        // it is missing, the first Play says so.
        emulator::LoadPulse();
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
        options_.queue_ms = kQueueMs;
        emulator::SinkOrError sink = emulator::OpenDeviceSink(options_);
        if (!sink.sink) return FailureOf(sink.status, options_);
        // The audio device's sink is always a DeviceSink.
        device_.reset(static_cast<emulator::DeviceSink*>(sink.sink.release()));
        if (const emulator::Status attached = speaker_.AttachMix(std::make_unique<DeviceLink>(*device_));
            !attached.ok()) {
            device_.reset();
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
        speaker_.Finish();
        device_.reset();  // the device is released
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
        // A pass is shown once its first sample has been heard. Until the device plays, and
        // before the first pass has been made, the window looks again now and then; once the
        // engine has ended, the end of the sound wakes it.
        const std::optional<std::int64_t> next = engine_->NextShown();
        if (next && heard > 0) {
            if (cut < 0 || *next < cut) out.next = emulator::WhenHeard(*next, heard, options_.rate_hz);
        } else if (!engine_->ended()) {
            out.next = Clock::now() + std::chrono::milliseconds(kStartLookMs);
        }
        return out;
    }

    std::unique_ptr<SpeakerLink> link_;
    emulator::Session session_;
    // DeviceOptions' defaults: the device's deep buffer, sized by measurement.
    emulator::DeviceOptions options_;
    playback::EmulatedSpeaker speaker_;
    std::unique_ptr<emulator::DeviceSink> device_;  // where the speaker's mix goes (DeviceLink)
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
