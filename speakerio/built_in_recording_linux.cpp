// The library's own backend in a build without real ports: the recording.
#include "private/backends_linux.h"

namespace speakerio {

Backend& BuiltInBackend() {
    return RecordingBackend();
}

}  // namespace speakerio
