// The emulated PC through the audio device: one session for the window's lifetime, its backend
// plugged into the speaker library, the device opened for each playback and closed after it.
#include "emulator/session.h"
#include "player/speaker_links.h"
#include "speaker_output.h"
#include "speakerio/backend.h"

namespace zirpa::qt {
namespace {

SoundFailure FailureOf(const emulator::Status& status, const emulator::DeviceOptions& options) {
    return {options.device, status.driver, status.reason.empty() ? status.message : status.reason};
}

class EmulatedOutput final : public SpeakerOutput {
public:
    EmulatedOutput() { speakerio::UseBackend(&session_.backend()); }
    ~EmulatedOutput() override {
        session_.Close();
        speakerio::UseBackend(nullptr);
    }

    SpeakerLink& link() override { return *link_; }

    // DeviceOptions' defaults: the queue and the server's buffer are sized for no dropouts on
    // a busy machine and Stop heard within about 60 ms of the last tick (see device_sink.cpp).
    std::optional<SoundFailure> Begin() override {
        const emulator::Status opened = session_.OpenDevice(options_);
        if (!opened.ok()) return FailureOf(opened, options_);
        return std::nullopt;
    }

    std::optional<SoundFailure> Failure() override {
        if (session_.status().ok()) return std::nullopt;
        return FailureOf(session_.status(), options_);
    }

    void End() override { session_.Close(); }

private:
    emulator::Session session_;
    emulator::DeviceOptions options_;
    std::unique_ptr<SpeakerLink> link_ = MakeDirectSpeakerLink();
};

}  // namespace

std::unique_ptr<SpeakerOutput> MakeSpeakerOutput() {
    return std::make_unique<EmulatedOutput>();
}

}  // namespace zirpa::qt
