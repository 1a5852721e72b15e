// The recording backend (see private/recording_backend.h).
#include "speakerio/private/backend.h"
#include "speakerio/private/recording_backend.h"

namespace speakerio::backend {

RecordingMachine& RecordedMachine() {
    // Built on the first call; the lambda sets the counter step and run limit before any write can
    // reach the machine.
    static RecordingMachine machine = [] {
        RecordingMachine m;
        m.counterStep = kRecordingCountsPerVisit;
        m.maxRuns = kRecordingMaxRuns;
        return m;
    }();
    return machine;
}

void Out8(std::uint16_t port, std::uint8_t value) { RecordedMachine().Out8(port, value); }
void Out16(std::uint16_t port, std::uint16_t value) { RecordedMachine().Out16(port, value); }
void Out32(std::uint16_t port, std::uint32_t value) { RecordedMachine().Out32(port, value); }

// Uses the same machine as Out8 to Out32, so tone and direct writes share one record; the voice
// state stays with the caller.
void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) {
    RunToneRoutine(RecordedMachine(), voices, call);
}

std::int64_t CounterFrequency() { return kRecordingCounterHz; }

}  // namespace speakerio::backend
