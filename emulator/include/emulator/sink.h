// Where the emulated PC's sound goes, and how a failure is reported to the host.
#pragma once

#include <span>
#include <string>
#include <utility>

namespace emulator {

// The outcome of an operation that can fail, with a message for the user.
struct Status {
    enum class Code {
        kOk,
        kBadSetting,     // a setting was out of range and fell back to its default
        kNoAudioDevice,  // no audio device could be opened (the host may suggest a file)
        kAudioDevice,    // the audio device failed while playing
        kOutputFile,     // the output file cannot be created or written
    };
    Code code = Code::kOk;
    std::string message;  // what went wrong, in a sentence; empty when ok
    // For a front end that words the failure itself: the system's own reason (SDL's, for the
    // audio device) and, for the audio device, the SDL driver that was tried (empty when none
    // could be started). Empty when the failure has none.
    std::string reason{}, driver{};

    bool ok() const { return code == Code::kOk; }
    static Status Ok() { return {}; }
    static Status Error(Code code, std::string message) { return {code, std::move(message)}; }
};

// A consumer of mono samples at a fixed rate, full scale +-1.
class Sink {
public:
    virtual ~Sink() = default;
    // Samples per second the sink takes.
    virtual int rate_hz() const = 0;
    // The next samples. A device sink returns once they are queued and its queue is no longer
    // than its target, so the caller runs at the device's pace.
    virtual Status Write(std::span<const float> samples) = 0;
    // No more samples: a file is completed and closed; a device plays out what it holds first.
    virtual Status Finish() = 0;
};

}  // namespace emulator
