// The emulated PC through the audio device: one session for the window's lifetime, its backend
// plugged into the speaker library, the device opened for each playback and closed after it.
//
// The window's one thread makes the sound a deep buffer ahead of what is heard (see the audio
// device), so what it shows and how it stops follow the device's clock: the grid's texts wait
// until their tick is heard, and a Stop ends the sound after the tick heard at the press and one
// more, as it does where the sound is made as it is heard; what was made beyond is discarded.
#include <chrono>
#include <deque>

#include "emulator/session.h"
#include "player/speaker_links.h"
#include "speaker_output.h"
#include "speakerio/backend.h"

namespace zirpa::qt {
namespace {

SoundFailure FailureOf(const emulator::Status& status, const emulator::DeviceOptions& options) {
    return {options.device, status.driver, status.reason.empty() ? status.message : status.reason};
}

// Calls of the tone routine that are remembered with where their sound ends: more than a deep
// buffer holds of the shortest ticks that a listener can tell apart.
constexpr std::size_t kCallEndsKept = 1024;
// The cut when the window closes: heard as an end, not a click.
constexpr int kCutMs = 2;

class EmulatedOutput final : public SpeakerOutput, private ForwardingSpeakerLink {
public:
    EmulatedOutput() : ForwardingSpeakerLink(MakeDirectSpeakerLink()) {
        speakerio::UseBackend(&session_.backend());
    }
    ~EmulatedOutput() override {
        session_.Close();
        speakerio::UseBackend(nullptr);
    }

    SpeakerLink& link() override { return *this; }

    std::optional<SoundFailure> Begin() override {
        calls_ = 0;
        stopAfter_ = -1;
        cut_ = -1;  // where the last playback was cut: a Stop now cuts this one
        callEnds_.clear();
        pending_.clear();
        // The writer is released for each piece as its sound falls due (no bursts): the Stop
        // button is read between ticks, so at ticks of 10 ms a burst of 40 ms would make a Stop
        // heard that much later; bursts saved about 0.15 % of a core.
        options_.whileWaiting = [this] { return PresentDue(); };
        const emulator::Status opened = session_.OpenDevice(options_);
        if (!opened.ok()) return FailureOf(opened, options_);
        return std::nullopt;
    }

    std::optional<SoundFailure> Failure() override {
        if (session_.status().ok()) return std::nullopt;
        return FailureOf(session_.status(), options_);
    }

    void End() override {
        session_.Close();  // plays out what is to be heard, the grid following (PresentDue)
        for (const Shown& shown : pending_)
            if (cut_ < 0 || shown.sample <= cut_) present_(shown.label, shown.text);
        pending_.clear();
    }

    void SetPresenter(std::function<void(ControlId, const std::string&)> present) override {
        present_ = std::move(present);
    }

    bool Defer(ControlId label, std::string_view text) override {
        if (!session_.device() || !present_) return false;
        pending_.push_back({Made(), label, std::string(text)});
        return true;
    }

    void StopHeard() override {
        emulator::DeviceSink* device = session_.device();
        if (!device || stopAfter_ >= 0) return;
        // The call heard now: the first whose sound ends after the heard sample.
        const std::int64_t heard = device->heard_sample();
        std::int64_t call = calls_;
        for (auto it = callEnds_.rbegin(); it != callEnds_.rend() && it->second > heard; ++it)
            call = it->first;
        stopAfter_ = call + 1;
        CutAfterStop();
    }

    void CutNow() override {
        if (emulator::DeviceSink* device = session_.device()) {
            cut_ = device->heard_sample() + options_.rate_hz * kCutMs / 1000;
            device->EndAt(cut_);
        }
    }

    void Yielded() override { PresentDue(); }

private:
    struct Shown {
        std::int64_t sample;
        ControlId label;
        std::string text;
    };

    // Where the sound made so far ends, in samples since the device was opened.
    std::int64_t Made() const {
        return static_cast<std::int64_t>(session_.elapsed_s() * options_.rate_hz + 0.5);
    }

    // The texts whose tick is being heard, shown; when the next is due.
    std::chrono::steady_clock::time_point PresentDue() {
        using Clock = std::chrono::steady_clock;
        emulator::DeviceSink* device = session_.device();
        if (!device || pending_.empty()) return Clock::time_point::max();
        std::int64_t heard = device->heard_sample();
        if (cut_ >= 0) heard = std::min(heard, cut_);
        // A pass once its first sample has been heard: the clock reads 0 until the sound starts.
        for (; !pending_.empty() && pending_.front().sample < heard; pending_.pop_front())
            present_(pending_.front().label, pending_.front().text);
        if (pending_.empty() || (cut_ >= 0 && pending_.front().sample >= cut_))
            return Clock::time_point::max();
        return emulator::WhenHeard(pending_.front().sample, heard, options_.rate_hz);
    }

    // Once the last call to be heard after a Stop has been made, the rest is cut.
    void CutAfterStop() {
        if (stopAfter_ < 0 || cut_ >= 0) return;
        for (const auto& [call, end] : callEnds_)
            if (call == stopAfter_) {
                cut_ = end;
                session_.device()->EndAt(end);
            }
    }

    // --- The speaker library, as the window logic calls it: each tick remembered with where
    // its sound ends ---
    bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
               const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
               std::int32_t timerRate, std::uint32_t useHighResTimer) override {
        const bool made = ForwardingSpeakerLink::ZIRPA(voicePeriod, onCount, offCount, voiceReserved,
                                                       loopCount, thresholdScale, timerRate, useHighResTimer);
        callEnds_.emplace_back(calls_++, Made());
        if (callEnds_.size() > kCallEndsKept) callEnds_.pop_front();
        CutAfterStop();
        return made;
    }

    emulator::Session session_;
    // DeviceOptions' defaults: the device's deep buffer, sized by measurement.
    emulator::DeviceOptions options_;
    std::function<void(ControlId, const std::string&)> present_;
    std::int64_t calls_ = 0, stopAfter_ = -1, cut_ = -1;
    std::deque<std::pair<std::int64_t, std::int64_t>> callEnds_;  // (call, where its sound ends)
    std::deque<Shown> pending_;
};

}  // namespace

std::unique_ptr<SpeakerOutput> MakeSpeakerOutput() {
    return std::make_unique<EmulatedOutput>();
}

}  // namespace zirpa::qt
