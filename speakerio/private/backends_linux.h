// The Linux library's own backends (see speakerio/backend.h).
#pragma once

#include "speakerio/backend.h"

namespace speakerio {

// Port writes kept in memory (RecordedMachine()); needs no privilege.
Backend& RecordingBackend();
// ioperm and the `out` instruction on an x86 machine that has port 61h.
Backend& PortsBackend();
// The one the build picked: the real ports in a build with them, else the recording.
Backend& BuiltInBackend();

}  // namespace speakerio
