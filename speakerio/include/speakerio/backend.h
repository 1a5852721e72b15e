// The machine behind the Linux speaker library (libzirpa): where its six exports go.
//
// The library has a backend of its own, picked by the build: the recording (port writes kept
// in memory) or, in a build with real ports, ioperm and the `out` instruction. A program that
// wants its sound elsewhere (the emulated PC) plugs a backend in from above before it plays;
// the library itself knows nothing of what is plugged in.
//
// One thread drives the library, as the player's one thread does; nothing here is locked.
#pragma once

#include <cstdint>

#include "speakerio/pc_ports.h"
#include "speakerio/recording_machine.h"
#include "speakerio/tone_routine.h"

namespace speakerio {

class Backend {
public:
    virtual ~Backend() = default;
    // StartIO and StopIO: obtains and gives up the right to write the ports. StartIO's result:
    // 0 when the ports can be written (or need no right); otherwise not 0, with a message on
    // stderr that says why. StopIO's: not 0 when the process no longer holds the right.
    virtual std::uint8_t StartIO(const char* driverPath) = 0;
    virtual std::int32_t StopIO() = 0;
    // One output of 8, 16 or 32 bits: the lowest byte goes to port, each higher byte to the
    // next port.
    virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual void Out32(std::uint16_t port, std::uint32_t value) = 0;
    // One call of the tone routine against this machine, with the library's voice state.
    virtual void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) = 0;
    // Counts per second of the counter that the tone routine's counter mode reads.
    virtual std::int64_t CounterFrequency() = 0;
};

// The backend the exports use from now on; nullptr gives the library's own back. The caller
// keeps the backend alive while it is in use.
void UseBackend(Backend* backend);

// The recording backend's machine: everything written since its last Clear(), whether or not
// the recording is the backend in use. Its counter advances kRecordingCountsPerVisit counts of
// a kRecordingCounterHz counter at every reading.
RecordingMachine& RecordedMachine();
// The recording's counter runs at the rate of the PC's ACPI power-management timer.
constexpr std::int64_t kRecordingCounterHz = kAcpiTimerHz;
// 30 counts, about 8.4 us: close to the emulated PC's default cost of a voice visit (1/120000 s).
constexpr std::int64_t kRecordingCountsPerVisit = 30;
// Runs kept, about 24 MB; later writes are counted but not stored, so that a long playback
// against the recording cannot take all memory.
constexpr std::size_t kRecordingMaxRuns = std::size_t{1} << 20;

}  // namespace speakerio
