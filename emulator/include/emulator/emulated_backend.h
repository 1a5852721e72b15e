// The emulated PC as the speaker library's backend: a program plugs it in with
// speakerio::UseBackend, and libzirpa's port writes and tone routine then drive this PC.
#pragma once

#include "emulator/emulated_pc.h"
#include "speakerio/backend.h"

namespace emulator {

class EmulatedBackend final : public speakerio::Backend {
public:
    explicit EmulatedBackend(EmulatedPc& pc) : pc_(pc) {}

    // The emulated PC needs no right to its ports: StartIO gives 0, StopIO 1.
    std::uint8_t StartIO(const char* driverPath) override;
    std::int32_t StopIO() override;
    // A 16- or 32-bit output reaches the PC's 8-bit ports a byte at a time, lowest byte first,
    // each at the next port number (wrapping at 16 bits, as the port address does).
    void Out8(std::uint16_t port, std::uint8_t value) override;
    void Out16(std::uint16_t port, std::uint16_t value) override;
    void Out32(std::uint16_t port, std::uint32_t value) override;
    void RunZirpa(speakerio::VoiceState (&voices)[speakerio::kVoices],
                  const speakerio::ToneCall& call) override;
    // The PC's counter_hz setting.
    std::int64_t CounterFrequency() override;

private:
    EmulatedPc& pc_;
};

}  // namespace emulator
