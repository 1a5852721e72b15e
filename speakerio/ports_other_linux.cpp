// The `ports` backend on a Linux machine that is not x86: there are no I/O ports, so there
// is no PC speaker to drive. It builds so that the choice of backend builds everywhere, and
// fails at run time: StartIO says so on stderr and reports kNoPorts, and a port write, which
// on an x86 machine without access would fault, ends the program with a message.
#include <cstdio>
#include <cstdlib>

#include "speakerio/private/backend.h"
#include "speakerio/private/port_access.h"

namespace speakerio {
namespace {

[[noreturn]] void NoPorts() {
    std::fprintf(stderr, "zirpa: this machine is not an x86 PC: it has no I/O ports to write\n");
    std::abort();
}

struct NoPortMachine {
    void Out8(std::uint16_t, std::uint8_t) { NoPorts(); }
    std::int64_t Counter() { return 0; }
};

}  // namespace

namespace backend {

void Out8(std::uint16_t, std::uint8_t) { NoPorts(); }
void Out16(std::uint16_t, std::uint16_t) { NoPorts(); }
void Out32(std::uint16_t, std::uint32_t) { NoPorts(); }
void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) {
    NoPortMachine machine;  // the set-up runs; the first write ends the program
    RunToneRoutine(machine, voices, call);
}

std::int64_t CounterFrequency() { return 1000000000; }

}  // namespace backend

namespace port_access {

std::uint8_t Acquire(const char*) {
    std::fprintf(stderr, "zirpa: no speaker ports: this machine is not an x86 PC\n");
    return kNoPorts;
}

std::int32_t Release() { return 0; }

}  // namespace port_access
}  // namespace speakerio
