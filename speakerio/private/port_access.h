// Port access for the Linux library: what StartIO and StopIO do there. One implementation is
// linked per build: the `ports` backend asks the kernel for ports 42h, 43h and 61h (ioperm);
// the other backends write no real port and need no privilege.
#pragma once

#include <cstdint>

namespace speakerio::port_access {

// Results of Acquire(), StartIO's result on Linux.
constexpr std::uint8_t kGranted = 0;      // the ports can be written (or need no access)
constexpr std::uint8_t kRefused = 1;      // the kernel refused: root or CAP_SYS_RAWIO needed
constexpr std::uint8_t kNoPorts = 2;      // not an x86 machine: there are no I/O ports

// Obtains the right to write ports 42h, 43h and 61h for the process. driverPath is not used on
// Linux. Where access is not obtained, a message on stderr says why.
std::uint8_t Acquire(const char* driverPath);

// Gives the access up again. Result: not 0 when the process no longer holds it.
std::int32_t Release();

}  // namespace speakerio::port_access
