// The six functions of libzirpa, with C linkage.
//
// The backend linked in (the emulated PC, real ports or the recording) may be C++ that
// throws; nothing crosses these functions: a failure is written to stderr and the function
// returns as if it had done nothing (StartIO then reports that port access was refused).
#include <cstdio>
#include <exception>

#include "speakerio/private/backend.h"
#include "speakerio/private/port_access.h"
#include "speakerio/speakerio.h"
#include "speakerio/speakerio_host.h"

namespace {

// One set per process, for as long as the library stays loaded.
constinit speakerio::VoiceState g_voices[speakerio::kVoices];

void Report(const char* function) {
    try {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zirpa: %s failed: %s\n", function, e.what());
    } catch (...) {
        std::fprintf(stderr, "zirpa: %s failed\n", function);
    }
}

}  // namespace

extern "C" {

uint8_t StartIO(const char* driverPath, int32_t /*reserved: never read*/) {
    try {
        return speakerio::port_access::Acquire(driverPath);
    } catch (...) {
        Report("StartIO");
        return speakerio::port_access::kRefused;
    }
}

int32_t StopIO(void) {
    try {
        return speakerio::port_access::Release();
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
        speakerio::backend::RunZirpa(g_voices, call);
    } catch (...) {
        Report("ZIRPA");
    }
}

void SetIO_Byte(uint32_t port, uint32_t value) {
    try {
        speakerio::backend::Out8(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
    } catch (...) {
        Report("SetIO_Byte");
    }
}

void SetIO_Integer(uint32_t port, uint32_t value) {
    try {
        speakerio::backend::Out16(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
    } catch (...) {
        Report("SetIO_Integer");
    }
}

void SetIO_Long(uint32_t port, uint32_t value) {
    try {
        speakerio::backend::Out32(static_cast<uint16_t>(port), value);
    } catch (...) {
        Report("SetIO_Long");
    }
}

int64_t ZirpaCounterFrequency(void) {
    try {
        return speakerio::backend::CounterFrequency();
    } catch (...) {
        Report("ZirpaCounterFrequency");
        return 0;
    }
}

}  // extern "C"
