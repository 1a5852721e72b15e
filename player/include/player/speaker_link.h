// The player's view of the speaker library: the four exports it calls.
//
// Three implementations: run-time binding of zirpa.dll by name (Windows), direct linking to
// libzirpa (Linux), and a recording link for tests. A call that cannot be made (the library
// or the export is missing) reports failure; the caller then ends the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "speakerio/pc_ports.h"

namespace zirpa {

// Why a call could not be made: the library as it was looked for, the export that it lacks
// (empty when the library itself could not be loaded), and the system's reason, if any.
struct SpeakerLinkFault {
    std::string library;
    std::string function;
    std::string reason;
};

class SpeakerLink {
public:
    virtual ~SpeakerLink() = default;

    // Installs and starts the port-access driver; the library's result code, or nullopt when
    // the call could not be made.
    virtual std::optional<std::uint8_t> StartIO(const char* driverPath, std::int32_t reserved) = 0;
    // One 8-bit port write; false when the call could not be made.
    virtual bool SetIO_Byte(std::uint16_t port, std::uint8_t value) = 0;
    // One tick of the tone routine; false when the call could not be made.
    virtual bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
                       const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
                       std::int32_t timerRate, std::uint32_t useHighResTimer) = 0;
    // Stops and deletes the driver service; the library's result, or nullopt.
    virtual std::optional<std::int32_t> StopIO() = 0;

    // One silencing write, FCh to port 61h, that finds out whether the process may write the
    // ports: true when the write was made, false when the system refused it (the refused write
    // has no effect and does no harm); nullopt when the call could not be made. Where a port
    // write cannot fault (a library that records, emulates or has its own port access), the
    // write itself is the answer.
    virtual std::optional<bool> ProbePortAccess() {
        if (!SetIO_Byte(speakerio::kSpeakerPort, speakerio::kSilence)) return std::nullopt;
        return true;
    }
    // What made the latest call that could not be made fail; empty fields when none failed or
    // the link cannot tell.
    virtual SpeakerLinkFault LastFault() const { return {}; }
};

}  // namespace zirpa
