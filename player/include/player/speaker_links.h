// The speaker links of the programs: how the player reaches the speaker library on each
// platform.
#pragma once

#include <memory>

#include "player/speaker_link.h"

namespace zirpa {

// Linux: the library linked in directly (libzirpa).
std::unique_ptr<SpeakerLink> MakeDirectSpeakerLink();

// Windows: the library loaded from `library` (UTF-8), each export bound by name when it is
// first called. The program gives the full path of zirpa.dll in its own folder, so that no
// library of that name found elsewhere by the system's search is loaded; a bare name is found
// by that search. A library or export that cannot be found makes that call fail, and
// LastFault() says which; the call is tried afresh the next time.
std::unique_ptr<SpeakerLink> MakeDllSpeakerLink(const char* library = "zirpa.dll");

}  // namespace zirpa
