// The speaker links of the programs: how the player reaches the speaker library on each
// platform.
#pragma once

#include <memory>
#include <utility>

#include "player/speaker_link.h"

namespace zirpa {

// Linux: the library linked in directly (libzirpa).
std::unique_ptr<SpeakerLink> MakeDirectSpeakerLink();

// Windows: the library loaded from `library` (UTF-8), each export bound by name when it is
// first called. The program gives the full path of zirpa.dll in its own folder, so that no
// library of that name found elsewhere by the system's search is loaded; a bare name is found
// by that search. A library or export that cannot be found makes that call fail, and
// LastFault() says which; the call is tried afresh the next time.
std::unique_ptr<SpeakerLink> MakeDllSpeakerLink(const char* library = "zirpa.dll");

// A link that passes every call on to another: the base of a link that adds to some of them
// (the window's port-access probe, the emulated output's record of where each tick ends).
class ForwardingSpeakerLink : public SpeakerLink {
public:
    explicit ForwardingSpeakerLink(std::unique_ptr<SpeakerLink> inner) : inner_(std::move(inner)) {}

    std::optional<std::uint8_t> StartIO(const char* driverPath, std::int32_t reserved) override {
        return inner_->StartIO(driverPath, reserved);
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
    std::optional<bool> ProbePortAccess() override { return inner_->ProbePortAccess(); }
    SpeakerLinkFault LastFault() const override { return inner_->LastFault(); }

protected:
    SpeakerLink& inner() { return *inner_; }

private:
    std::unique_ptr<SpeakerLink> inner_;
};

}  // namespace zirpa
