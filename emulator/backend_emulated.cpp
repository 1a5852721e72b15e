// The speaker library's port writes and tone routine on the process's emulated PC.
#include "emulator/emulated_pc.h"
#include "speakerio/private/backend.h"

namespace speakerio::backend {

void Out8(std::uint16_t port, std::uint8_t value) { emulator::Pc().Out8(port, value); }

// A 16- or 32-bit output to the PC's 8-bit I/O ports reaches them a byte at a time, lowest
// byte first, each at the next port number (wrapping at 16 bits, as the port address does).
void Out16(std::uint16_t port, std::uint16_t value) {
    emulator::EmulatedPc& pc = emulator::Pc();
    pc.Out8(port, static_cast<std::uint8_t>(value));
    pc.Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Out32(std::uint16_t port, std::uint32_t value) {
    emulator::EmulatedPc& pc = emulator::Pc();
    for (int i = 0; i < 4; ++i)
        pc.Out8(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
}

void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) {
    emulator::Pc().RunToneRoutine(voices, call);
}

std::int64_t CounterFrequency() { return emulator::Pc().settings().counter_hz; }

}  // namespace speakerio::backend
