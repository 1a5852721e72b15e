// The seam between the library's exports and the machine they drive. One backend is linked
// into each build of the library, picked by CMake:
//   win32      the real `out` instruction and QueryPerformanceCounter (zirpa.dll)
//   emulated   the emulated PC (Linux default)
//   ports      ioperm and `out` on an x86 Linux machine that has port 61h
//   recording  port writes recorded in memory
#pragma once

#include <cstdint>

#include "speakerio/tone_routine.h"

namespace speakerio::backend {

void Out8(std::uint16_t port, std::uint8_t value);
void Out16(std::uint16_t port, std::uint16_t value);
void Out32(std::uint16_t port, std::uint32_t value);

// One call of the tone routine against the backend's machine, with the library's voice state.
void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call);

// Counts per second of the counter that counter mode reads.
std::int64_t CounterFrequency();

}  // namespace speakerio::backend
