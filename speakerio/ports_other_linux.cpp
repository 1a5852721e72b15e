// The real ports on a Linux machine that is not x86: there are no I/O ports, so there is no PC
// speaker to drive. It builds so that the real-ports build builds everywhere, and fails at run
// time: StartIO says so on stderr and reports failure, and a port write, which on an x86 machine
// without access would fault, ends the program with a message.
#include <cstdio>
#include <cstdlib>

#include "private/backends_linux.h"

namespace speakerio {
namespace {

constexpr std::uint8_t kNoPorts = 2;

[[noreturn]] void NoPorts() {
    std::fprintf(stderr, "zirpa: this machine is not an x86 PC: it has no I/O ports to write\n");
    std::abort();
}

struct NoPortMachine {
    void Out8(std::uint16_t, std::uint8_t) { NoPorts(); }
    std::int64_t Counter() { return 0; }
};

class NoPortsBackend final : public Backend {
public:
    std::uint8_t StartIO(const char*) override {
        std::fprintf(stderr, "zirpa: no speaker ports: this machine is not an x86 PC\n");
        return kNoPorts;
    }
    std::int32_t StopIO() override { return 0; }
    void Out8(std::uint16_t, std::uint8_t) override { NoPorts(); }
    void Out16(std::uint16_t, std::uint16_t) override { NoPorts(); }
    void Out32(std::uint16_t, std::uint32_t) override { NoPorts(); }
    void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) override {
        NoPortMachine machine;  // the set-up runs; the first write ends the program
        RunToneRoutine(machine, voices, call);
    }
    std::int64_t CounterFrequency() override { return 1000000000; }
};

}  // namespace

Backend& PortsBackend() {
    static NoPortsBackend backend;
    return backend;
}

}  // namespace speakerio
