// The recording backend: the library's port writes land in a RecordingMachine in memory
// instead of on a port, and its counter is virtual.
#include "private/backends_linux.h"

namespace speakerio {

RecordingMachine& RecordedMachine() {
    static RecordingMachine machine = [] {
        RecordingMachine m;
        m.counterStep = kRecordingCountsPerVisit;
        m.maxRuns = kRecordingMaxRuns;
        return m;
    }();
    return machine;
}

namespace {

class Recording final : public Backend {
public:
    // Nothing to obtain: StartIO gives 0, the result of a call that obtained access, so a caller
    // that repeats StartIO while the result is not 0 stops at once; StopIO gives 1, "given up".
    std::uint8_t StartIO(const char*) override { return 0; }
    std::int32_t StopIO() override { return 1; }
    void Out8(std::uint16_t port, std::uint8_t value) override { RecordedMachine().Out8(port, value); }
    void Out16(std::uint16_t port, std::uint16_t value) override { RecordedMachine().Out16(port, value); }
    void Out32(std::uint16_t port, std::uint32_t value) override { RecordedMachine().Out32(port, value); }
    void RunZirpa(VoiceState (&voices)[kVoices], const ToneCall& call) override {
        RunToneRoutine(RecordedMachine(), voices, call);
    }
    std::int64_t CounterFrequency() override { return kRecordingCounterHz; }
};

}  // namespace

Backend& RecordingBackend() {
    static Recording backend;
    return backend;
}

}  // namespace speakerio
