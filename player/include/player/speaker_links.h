// The speaker links of the programs: how the player reaches the speaker library on each
// platform.
#pragma once

#include <memory>

#include "player/speaker_link.h"

namespace zirpa {

// Linux: the library linked in directly (libzirpa).
std::unique_ptr<SpeakerLink> MakeDirectSpeakerLink();

// Windows: the library found by name through the system's usual search for libraries (which
// begins with the program's folder), each export bound by name when it is first called. A
// library or export that cannot be found makes that call fail; the call is tried afresh the
// next time.
std::unique_ptr<SpeakerLink> MakeDllSpeakerLink(const char* libraryName = "zirpa.dll");

}  // namespace zirpa
