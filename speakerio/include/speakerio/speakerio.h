/* The speaker library's six exports.
 *
 * Every argument takes one 32-bit slot; on 32-bit Windows the callee removes the arguments
 * (__stdcall) and the names are exported undecorated, at the ordinals listed in exports.txt.
 * On Linux the same functions have C linkage.
 */
#ifndef ZIRPA_SPEAKERIO_H
#define ZIRPA_SPEAKERIO_H

#include <stdint.h>

#if defined(_WIN32)
#define ZIRPA_CALL __stdcall
#else
#define ZIRPA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Removes a leftover port-access driver service, installs the driver at driverPath (a
 * zero-terminated 8-bit string) as a new one, starts it and opens its device once, which grants
 * the process port access. reserved is never read. Result: 0, 10, 20, 21 or 30 (see
 * driver_service.h). */
uint8_t ZIRPA_CALL StartIO(const char* driverPath, int32_t reserved);

/* Plays one tick of three voices on port 61h: loopCount + 1 iterations (none when negative),
 * each visiting voices 0, 1 and 2. voicePeriod: step periods in timer units (timerRate means
 * rest); onCount, offCount: steps high and low (0 acts as 1); voiceReserved: never read;
 * thresholdScale: only its low 16 bits are read; useHighResTimer: 0 counts iterations, any
 * other value reads the performance counter. The arrays are only read, during the call. */
void ZIRPA_CALL ZIRPA(const double* voicePeriod, const uint8_t* onCount, const uint8_t* offCount,
                      const uint8_t* voiceReserved, int32_t loopCount, int32_t thresholdScale,
                      int32_t timerRate, uint32_t useHighResTimer);

/* One output instruction each: 8 bits of value to port; 16 bits (low byte to port, high byte to
 * port + 1); 32 bits (bytes to port .. port + 3). Only the low 16 bits of port are used. */
void ZIRPA_CALL SetIO_Byte(uint32_t port, uint32_t value);
void ZIRPA_CALL SetIO_Integer(uint32_t port, uint32_t value);
void ZIRPA_CALL SetIO_Long(uint32_t port, uint32_t value);

/* Stops the port-access driver service and deletes it if the stop succeeded. Result: non-zero
 * when the service was stopped and deleted. */
int32_t ZIRPA_CALL StopIO(void);

#ifdef __cplusplus
}
#endif

#endif /* ZIRPA_SPEAKERIO_H */
