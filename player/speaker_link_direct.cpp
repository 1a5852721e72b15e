// The speaker library linked in directly.
#include "player/speaker_links.h"
#include "speakerio/speakerio.h"

namespace zirpa {
namespace {

// Passes each call on to the global function of the same name. The leading :: is needed: without
// it the name would find the member itself, which would call itself without end.
class DirectSpeakerLink final : public SpeakerLink {
public:
    std::optional<std::uint8_t> StartIO(const char* driverPath, std::int32_t reserved) override {
        return ::StartIO(driverPath, reserved);
    }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        ::SetIO_Byte(port, value);
        // No result is taken from the library here, so true means only that the call was made.
        return true;
    }
    bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
               const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
               std::int32_t timerRate, std::uint32_t useHighResTimer) override {
        ::ZIRPA(voicePeriod, onCount, offCount, voiceReserved, loopCount, thresholdScale, timerRate,
                useHighResTimer);
        return true;
    }
    std::optional<std::int32_t> StopIO() override { return ::StopIO(); }
};

}  // namespace

std::unique_ptr<SpeakerLink> MakeDirectSpeakerLink() {
    return std::make_unique<DirectSpeakerLink>();
}

}  // namespace zirpa
