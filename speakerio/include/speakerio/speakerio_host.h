/* What a program hosting the Linux speaker library needs beyond the six exports. */
#ifndef ZIRPA_SPEAKERIO_HOST_H
#define ZIRPA_SPEAKERIO_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counts per second of the counter that ZIRPA's counter mode reads: what the player takes as
 * the performance-counter frequency (the emulated PC's setting, or the real clock's rate). */
int64_t ZirpaCounterFrequency(void);

#ifdef __cplusplus
}
#endif

#endif /* ZIRPA_SPEAKERIO_HOST_H */
