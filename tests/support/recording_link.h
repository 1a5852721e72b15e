// A speaker link for tests: records every call with its arguments and can run an action at a
// chosen tone-routine call.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "player/speaker_link.h"

namespace zirpa::testing {

struct ToneCallRecord {
    std::array<double, 3> period;
    std::array<std::uint8_t, 3> onCount, offCount, reserved;
    std::int32_t loopCount;
    std::int16_t thresholdScale;
    std::int32_t timerRate;
    std::uint32_t useHighResTimer;
};

struct PortWriteRecord {
    std::uint16_t port;
    std::uint8_t value;
    std::size_t toneCallsBefore;  // how many ZIRPA calls came before this write
    friend bool operator==(const PortWriteRecord&, const PortWriteRecord&) = default;
};

class RecordingLink : public SpeakerLink {
public:
    std::vector<ToneCallRecord> toneCalls;
    std::vector<PortWriteRecord> portWrites;
    std::vector<std::string> driverCalls;  // "StartIO path reserved", "StopIO"
    // Called after each recorded ZIRPA call with the number of calls so far.
    std::function<void(std::size_t)> onToneCall;
    // When set, the call of that kind fails (the export "cannot be found").
    bool failZirpa = false, failSetIO = false, failStartIO = false, failStopIO = false;
    std::uint8_t startResult = 0;
    // When not empty: the results of the StartIO calls in turn (the last one repeats).
    std::vector<std::uint8_t> startResults;
    std::int32_t stopResult = 1;
    // False: the process may not write the ports; the probe's write is refused (not recorded).
    bool portAccess = true;
    int portProbes = 0;
    // What LastFault() reports.
    SpeakerLinkFault fault;

    std::optional<std::uint8_t> StartIO(const char* driverPath, std::int32_t reserved) override {
        driverCalls.push_back("StartIO " + std::string(driverPath) + " " + std::to_string(reserved));
        if (failStartIO) return std::nullopt;
        if (startResults.empty()) return startResult;
        const std::size_t call = driverCalls.size() - 1;
        std::size_t starts = 0;
        for (std::size_t i = 0; i < call; ++i)
            starts += driverCalls[i].starts_with("StartIO");
        return startResults[std::min(starts, startResults.size() - 1)];
    }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        if (failSetIO) return false;
        portWrites.push_back({port, value, toneCalls.size()});
        return true;
    }
    bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
               const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
               std::int32_t timerRate, std::uint32_t useHighResTimer) override {
        if (failZirpa) return false;
        ToneCallRecord r{};
        for (int v = 0; v < 3; ++v) {
            r.period[v] = voicePeriod[v];
            r.onCount[v] = onCount[v];
            r.offCount[v] = offCount[v];
            r.reserved[v] = voiceReserved[v];
        }
        r.loopCount = loopCount;
        r.thresholdScale = thresholdScale;
        r.timerRate = timerRate;
        r.useHighResTimer = useHighResTimer;
        toneCalls.push_back(r);
        if (onToneCall) onToneCall(toneCalls.size());
        return true;
    }
    std::optional<std::int32_t> StopIO() override {
        driverCalls.push_back("StopIO");
        if (failStopIO) return std::nullopt;
        return stopResult;
    }
    std::optional<bool> ProbePortAccess() override {
        ++portProbes;
        if (failSetIO) return std::nullopt;
        if (!portAccess) return false;
        return SetIO_Byte(speakerio::kSpeakerPort, speakerio::kSilence);
    }
    SpeakerLinkFault LastFault() const override { return fault; }
};

}  // namespace zirpa::testing
