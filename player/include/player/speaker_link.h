// The player's view of the speaker library: the four exports it calls.
//
// Three implementations: run-time binding of zirpa.dll by name (Windows), direct linking to
// libzirpa (Linux), and a recording link for tests. A call that cannot be made (the library
// or the export is missing) reports failure; the caller then ends the program.
#pragma once

#include <cstdint>
#include <optional>

namespace zirpa {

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
};

}  // namespace zirpa
