// The backend of zirpa.dll: the x86 `out` instruction and QueryPerformanceCounter.
//
// Without port access (no driver on the NT family) an `out` raises a privileged-instruction
// fault in the calling thread; nothing here guards against it.
#include <windows.h>

#include "private/backend_win32.h"

namespace speakerio::backend {
namespace {

// The machine that the tone routine drives in zirpa.dll.
class PortMachine {
public:
    // heldReading: the value a failed first reading of the call gives (see Counter()).
    explicit PortMachine(std::int64_t heldReading) : held_(heldReading) {}

    void Out8(std::uint16_t port, std::uint8_t value) {
        asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
    }

    // A counter reading that fails counts as no time passing: it gives the last reading that
    // succeeded in this call, or, before the first one, the latest stamp of the three voices
    // (the latest time that they have taken in). The voices' clocks then stand still and their
    // levels hold, so a tick whose counter cannot be read plays no wrong pitches, and it still
    // lasts its iterations, so playback goes on with the song's timing and Stop is still seen.
    // (QueryPerformanceCounter does not fail on Windows XP and later; on older systems it can
    // when the hardware has no such counter.)
    std::int64_t Counter() {
        LARGE_INTEGER now;
        if (QueryPerformanceCounter(&now)) held_ = now.QuadPart;
        return held_;
    }

private:
    std::int64_t held_;
};

// Sets the x87 precision control to 53 bits for its lifetime, so that the advance threshold's
// divisions and products round to double as they must (the caller, a MinGW program for
// example, may run with 64-bit extended precision). The caller's control word is restored.
// The loop's own floating-point work (converting and comparing) is exact in any precision.
class DoublePrecision {
public:
    DoublePrecision() {
        asm volatile("fnstcw %0" : "=m"(saved_) : : "memory");
        const std::uint16_t word = static_cast<std::uint16_t>((saved_ & ~0x0300u) | 0x0200u);
        asm volatile("fldcw %0" : : "m"(word) : "memory");
    }
    ~DoublePrecision() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
    DoublePrecision(const DoublePrecision&) = delete;
    DoublePrecision& operator=(const DoublePrecision&) = delete;

private:
    std::uint16_t saved_;
};

}  // namespace

void Out8(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void Out16(std::uint16_t port, std::uint16_t value) {
    // One 16-bit output: the low byte goes to port, the high byte to port + 1.
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void Out32(std::uint16_t port, std::uint32_t value) {
    asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) {
    std::int64_t latestStamp = voices[0].lastStamp;
    for (const VoiceState& v : voices)
        if (v.lastStamp > latestStamp) latestStamp = v.lastStamp;
    PortMachine machine(latestStamp);
    DoublePrecision precision;
    RunToneRoutine(machine, voices, call);
}

}  // namespace speakerio::backend
