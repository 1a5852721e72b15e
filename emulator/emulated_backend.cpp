/*
 * Hands port writes and tone calls to the emulated PC, whose clock times them.
 */
#include "emulator/emulated_backend.h"

namespace emulator {

std::uint8_t EmulatedBackend::StartIO(const char*) {
    return 0;
}
std::int32_t EmulatedBackend::StopIO() {
    return 1;
}

void EmulatedBackend::Out8(std::uint16_t port, std::uint8_t value) {
    pc_.Out8(port, value);
}

// Low byte first: 0x1234 to port 0x42 puts 0x34 at 0x42, then 0x12 at 0x43, with no PC time
// passing between.
void EmulatedBackend::Out16(std::uint16_t port, std::uint16_t value) {
    pc_.Out8(port, static_cast<std::uint8_t>(value));
    pc_.Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void EmulatedBackend::Out32(std::uint16_t port, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        pc_.Out8(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
}

// Returns only when the whole call has run, the PC's clock having moved on by its length.
void EmulatedBackend::RunZirpa(speakerio::VoiceState (&voices)[speakerio::kVoices],
                               const speakerio::ToneCall& call) {
    pc_.RunToneRoutine(voices, call);
}

// Follows the PC's settings, so a later Configure can change it.
std::int64_t EmulatedBackend::CounterFrequency() {
    return pc_.settings().counter_hz;
}

}  // namespace emulator
