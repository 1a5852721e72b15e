// Port access for the builds that write no real port (the emulated PC, the recording backend):
// there is nothing to obtain, so it needs no privilege and always succeeds.
#include "speakerio/private/port_access.h"

namespace speakerio::port_access {

// StartIO: 0, the result of a call that obtained access, so a caller that repeats StartIO
// while the result is not 0 stops at once.
std::uint8_t Acquire(const char*) { return kGranted; }

// StopIO: 1, "given up", as a StopIO that stopped and deleted the driver service reports.
std::int32_t Release() { return 1; }

}  // namespace speakerio::port_access
