// The machine behind zirpa.dll's exports: the x86 `out` instruction and the performance
// counter (backend_win32.cpp).
#pragma once

#include <cstdint>

#include "speakerio/tone_routine.h"

namespace speakerio::backend {

void Out8(std::uint16_t port, std::uint8_t value);
void Out16(std::uint16_t port, std::uint16_t value);
void Out32(std::uint16_t port, std::uint32_t value);

// One call of the tone routine against the ports, with the library's voice state.
void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call);

}  // namespace speakerio::backend
