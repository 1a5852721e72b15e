// A speaker for the playback tests: records every port write and tone-routine call, and
// counts the pieces a call was run in. It makes no sound.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "playback/speaker.h"
#include "speakerio/pc_ports.h"

namespace zirpa::playback::testing {

struct ToneRecord {
    std::array<double, 3> period;
    std::array<std::uint8_t, 3> onCount, offCount;
    std::int32_t loopCount, thresholdScale, timerRate;
    std::uint32_t useHighResTimer;
    friend bool operator==(const ToneRecord&, const ToneRecord&) = default;
};

struct PortRecord {
    std::uint16_t port;
    std::uint8_t value;
    std::size_t toneCallsBefore;
    friend bool operator==(const PortRecord&, const PortRecord&) = default;
};

class RecordingSpeaker final : public Speaker {
public:
    std::vector<ToneRecord> toneCalls;
    std::vector<PortRecord> portWrites;
    // Iterations each call runs in, the last piece first left over: a call of n iterations ends
    // after ceil(n / most) pieces.
    std::int64_t pieces = 0;
    // Called as each call begins.
    std::function<void()> onToneCall;
    std::int64_t counter_hz() const override { return speakerio::kAcpiTimerHz; }
    // Seconds a call lasts: loop count + 1 iterations at 1 / timer rate each.
    double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool) const override {
        return loopCount < 0 || timerRate <= 0 ? 0.0 : (loopCount + 1.0) / timerRate;
    }
    void Out8(std::uint16_t port, std::uint8_t value) override {
        portWrites.push_back({port, value, toneCalls.size()});
    }
    void BeginTone(const speakerio::ToneCall& call) override {
        ToneRecord r{};
        for (int v = 0; v < 3; ++v) {
            r.period[v] = call.voicePeriod[v];
            r.onCount[v] = call.onCount[v];
            r.offCount[v] = call.offCount[v];
        }
        r.loopCount = call.loopCount;
        r.thresholdScale = call.thresholdScale;
        r.timerRate = call.timerRate;
        r.useHighResTimer = call.useHighResTimer;
        toneCalls.push_back(r);
        if (onToneCall) onToneCall();
        left_ = call.loopCount < 0 ? 0 : std::int64_t{call.loopCount} + 1;
    }
    bool ContinueTone(std::uint32_t iterations, bool) override {
        ++pieces;
        left_ -= std::min<std::int64_t>(left_, iterations);
        return left_ == 0;
    }

private:
    std::int64_t left_ = 0;
};

}  // namespace zirpa::playback::testing
