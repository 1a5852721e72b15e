// The six exports of zirpa.dll and its entry point.
//
// The DLL links no C or C++ run time (it imports only from KERNEL32 and ADVAPI32) and is built
// without exceptions or RTTI, so nothing can throw across an export. Its only state is the
// tone routine's voice state below, zero when the library is loaded.
#include <windows.h>

#include "private/backend_win32.h"
#include "private/service_control_win32.h"
#include "speakerio/driver_service.h"
#include "speakerio/speakerio.h"

namespace {

// One set per process, for as long as the library stays loaded; constant-initialised.
constinit speakerio::VoiceState g_voices[speakerio::kVoices];

}  // namespace

// The entry point: no work of its own when a process or thread attaches or detaches.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

extern "C" {

uint8_t ZIRPA_CALL StartIO(const char* driverPath, int32_t /*reserved: never read*/) {
    return speakerio::StartPortAccess(speakerio::Win32ServiceControl(), driverPath);
}

int32_t ZIRPA_CALL StopIO(void) {
    return speakerio::StopPortAccess(speakerio::Win32ServiceControl());
}

void ZIRPA_CALL ZIRPA(const double* voicePeriod, const uint8_t* onCount, const uint8_t* offCount,
                      const uint8_t* /*voiceReserved: never read*/, int32_t loopCount, int32_t thresholdScale,
                      int32_t timerRate, uint32_t useHighResTimer) {
    const speakerio::ToneCall call{voicePeriod,    onCount,   offCount,       loopCount,
                                   thresholdScale, timerRate, useHighResTimer};
    speakerio::backend::RunZirpa(g_voices, call);
}

void ZIRPA_CALL SetIO_Byte(uint32_t port, uint32_t value) {
    speakerio::backend::Out8(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
}

void ZIRPA_CALL SetIO_Integer(uint32_t port, uint32_t value) {
    speakerio::backend::Out16(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
}

void ZIRPA_CALL SetIO_Long(uint32_t port, uint32_t value) {
    speakerio::backend::Out32(static_cast<uint16_t>(port), value);
}

}  // extern "C"
