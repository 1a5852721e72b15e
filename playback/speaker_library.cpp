#include "playback/speaker.h"
#include "speakerio/speakerio.h"
#include "speakerio/speakerio_host.h"

namespace zirpa::playback {

bool LibrarySpeaker::Acquire() {
    acquired_ = true;
    return ::StartIO("", 2) == 0;
}

LibrarySpeaker::~LibrarySpeaker() {
    if (acquired_) ::StopIO();
}

void LibrarySpeaker::Out8(std::uint16_t port, std::uint8_t value) {
    ::SetIO_Byte(port, value);
}

void LibrarySpeaker::BeginTone(const speakerio::ToneCall& call) {
    for (int v = 0; v < speakerio::kVoices; ++v) {
        period_[v] = call.voicePeriod[v];
        on_[v] = call.onCount[v];
        off_[v] = call.offCount[v];
    }
    call_ = call;
    pending_ = true;
}

// The library's tone routine runs a call whole: on a real speaker the call is the tick's time.
bool LibrarySpeaker::ContinueTone(std::uint32_t, bool) {
    if (pending_) {
        static constexpr std::uint8_t kReserved[speakerio::kVoices] = {3, 3, 3};
        ::ZIRPA(period_, on_, off_, kReserved, call_.loopCount, call_.thresholdScale, call_.timerRate,
                call_.useHighResTimer);
        pending_ = false;
    }
    return true;
}

std::int64_t LibrarySpeaker::counter_hz() const {
    return ::ZirpaCounterFrequency();
}

double LibrarySpeaker::CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
    // The library's counter is the machine's clock; a visit's cost there is its own, taken to be
    // the emulated PC's default, so that the limits of a playback mean the same on both.
    emulator::Settings settings;
    settings.counter_hz = counter_hz();
    return emulator::ToneCallSeconds(settings, loopCount, timerRate, counterMode);
}

}  // namespace zirpa::playback
