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
class PortsLink final : public ForwardingSpeakerLink {
public:
    PortsLink() : ForwardingSpeakerLink(MakeDirectSpeakerLink()) {}
    ~PortsLink() override {
        if (granted_) inner().StopIO();
    }

    std::optional<bool> ProbePortAccess() override {
        const std::optional<std::uint8_t> result = inner().StartIO("", 2);
        if (!result) return std::nullopt;
        granted_ = *result == 0;
        if (!granted_) return false;
        return SpeakerLink::ProbePortAccess();
    }

private:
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
