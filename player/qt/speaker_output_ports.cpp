// The machine's own PC speaker: the speaker library writes the real ports 42h, 43h and 61h, and
// needs the right to (ioperm: root or CAP_SYS_RAWIO). Nothing is plugged in; there is no audio
// device to open.
#include "player/speaker_links.h"
#include "speaker_output.h"

namespace zirpa::qt {
namespace {

// The window asks for port access once, when it opens: Linux is no system of the NT family, so
// the window logic calls no StartIO of its own; its probe does it here instead, since without
// the right the first port write would end the program. Refused, the library says why on
// stderr and Play tells the user that the ports cannot be written.
class PortsLink final : public SpeakerLink {
public:
    ~PortsLink() override {
        if (granted_) inner_->StopIO();
    }
    std::optional<std::uint8_t> StartIO(const char* path, std::int32_t reserved) override {
        return inner_->StartIO(path, reserved);
    }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        return inner_->SetIO_Byte(port, value);
    }
    bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
               const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
               std::int32_t timerRate, std::uint32_t useHighResTimer) override {
        return inner_->ZIRPA(voicePeriod, onCount, offCount, voiceReserved, loopCount, thresholdScale,
                             timerRate, useHighResTimer);
    }
    std::optional<std::int32_t> StopIO() override { return inner_->StopIO(); }

    std::optional<bool> ProbePortAccess() override {
        const std::optional<std::uint8_t> result = inner_->StartIO("", 2);
        if (!result) return std::nullopt;
        granted_ = *result == 0;
        if (!granted_) return false;
        return SpeakerLink::ProbePortAccess();
    }

private:
    std::unique_ptr<SpeakerLink> inner_ = MakeDirectSpeakerLink();
    bool granted_ = false;
};

class PortsOutput final : public SpeakerOutput {
public:
    SpeakerLink& link() override { return link_; }
    std::optional<SoundFailure> Begin() override { return std::nullopt; }
    std::optional<SoundFailure> Failure() override { return std::nullopt; }
    void End() override {}

private:
    PortsLink link_;
};

}  // namespace

std::unique_ptr<SpeakerOutput> MakeSpeakerOutput() {
    return std::make_unique<PortsOutput>();
}

}  // namespace zirpa::qt
