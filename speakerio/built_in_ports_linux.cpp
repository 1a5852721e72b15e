// The library's own backend in a build with real ports: the machine's ports.
#include "private/backends_linux.h"

namespace speakerio {

Backend& BuiltInBackend() {
    return PortsBackend();
}

}  // namespace speakerio
