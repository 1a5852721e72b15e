// The six functions of libzirpa, with C linkage, over the backend in use.
//
// The backend (the emulated PC, real ports or the recording) may be C++ that throws; nothing
// crosses these functions: a failure is written to stderr and the function returns as if it had
// done nothing (StartIO then reports that port access was refused).
#include <cstdio>
#include <exception>

#include "private/backends_linux.h"
#include "speakerio/speakerio.h"
#include "speakerio/speakerio_host.h"

namespace speakerio {
namespace {

// One set per process, for as long as the library stays loaded.
constinit VoiceState g_voices[kVoices];
Backend* g_backend = nullptr;  // null: the built-in one

Backend& Current() {
    return g_backend ? *g_backend : BuiltInBackend();
}

void Report(const char* function) {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zirpa: %s failed: %s\n", function, e.what());
    } catch (...) {
        std::fprintf(stderr, "zirpa: %s failed\n", function);
    }
}

// StartIO's result when the backend failed: "refused", as a real-ports build reports it.
constexpr std::uint8_t kRefused = 1;

}  // namespace

void UseBackend(Backend* backend) {
    g_backend = backend;
}

}  // namespace speakerio

using speakerio::Current;
using speakerio::Report;

extern "C" {

uint8_t StartIO(const char* driverPath, int32_t /*reserved: never read*/) {
    try {
        return Current().StartIO(driverPath);
    } catch (...) {
        Report("StartIO");
        return speakerio::kRefused;
    }
}

int32_t StopIO(void) {
    try {
        return Current().StopIO();
    } catch (...) {
        Report("StopIO");
        return 0;
    }
}

void ZIRPA(const double* voicePeriod, const uint8_t* onCount, const uint8_t* offCount,
           const uint8_t* /*voiceReserved: never read*/, int32_t loopCount, int32_t thresholdScale,
           int32_t timerRate, uint32_t useHighResTimer) {
    try {
        const speakerio::ToneCall call{voicePeriod,    onCount,   offCount,       loopCount,
                                       thresholdScale, timerRate, useHighResTimer};
        Current().RunZirpa(speakerio::g_voices, call);
    } catch (...) {
        Report("ZIRPA");
    }
}

void SetIO_Byte(uint32_t port, uint32_t value) {
    try {
        Current().Out8(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
    } catch (...) {
        Report("SetIO_Byte");
    }
}

void SetIO_Integer(uint32_t port, uint32_t value) {
    try {
        Current().Out16(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
    } catch (...) {
        Report("SetIO_Integer");
    }
}

void SetIO_Long(uint32_t port, uint32_t value) {
    try {
        Current().Out32(static_cast<uint16_t>(port), value);
    } catch (...) {
        Report("SetIO_Long");
    }
}

int64_t ZirpaCounterFrequency(void) {
    try {
        return Current().CounterFrequency();
    } catch (...) {
        Report("ZirpaCounterFrequency");
        return 0;
    }
}

}  // extern "C"
