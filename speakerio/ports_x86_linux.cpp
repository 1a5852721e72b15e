// The real ports on an x86 Linux machine that has a PC speaker: ioperm for port access, the
// `out` instruction, and CLOCK_MONOTONIC as the performance counter.
//
// StartIO's failure message goes to stderr: the Linux build reports there (the Windows library
// reports through its result only).
#include <sys/io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "private/backends_linux.h"

namespace speakerio {
namespace {

// The ports the player and the tone routine write: 42h and 43h (timer channel 2) and 61h.
constexpr unsigned long kTimerPortCount = 2;
static_assert(kTimerControlPort == kTimer2DataPort + 1);

// Results of StartIO.
constexpr std::uint8_t kGranted = 0;
constexpr std::uint8_t kRefused = 1;  // the kernel refused: root or CAP_SYS_RAWIO needed

// Nanoseconds of CLOCK_MONOTONIC, read through the vDSO: no system call per visit.
std::int64_t MonotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct PortMachine {
    void Out8(std::uint16_t port, std::uint8_t value) { outb(value, port); }
    std::int64_t Counter() { return MonotonicNs(); }
};

bool SetAccess(int on) {
    return ioperm(kTimer2DataPort, kTimerPortCount, on) == 0 && ioperm(kSpeakerPort, 1, on) == 0;
}

class Ports final : public Backend {
public:
    std::uint8_t StartIO(const char*) override {
        if (SetAccess(1)) return kGranted;
        const int error = errno;
        SetAccess(0);
        std::fprintf(stderr,
                     "zirpa: no access to the speaker ports 42h, 43h and 61h (ioperm: %s); "
                     "run as root or grant the program CAP_SYS_RAWIO\n",
                     std::strerror(error));
        return kRefused;
    }
    std::int32_t StopIO() override { return SetAccess(0) ? 1 : 0; }
    void Out8(std::uint16_t port, std::uint8_t value) override { outb(value, port); }
    void Out16(std::uint16_t port, std::uint16_t value) override { outw(value, port); }
    void Out32(std::uint16_t port, std::uint32_t value) override { outl(value, port); }
    void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) override {
        PortMachine machine;
        RunToneRoutine(machine, voices, call);
    }
    std::int64_t CounterFrequency() override { return 1000000000; }
};

}  // namespace

Backend& PortsBackend() {
    static Ports backend;
    return backend;
}

}  // namespace speakerio
