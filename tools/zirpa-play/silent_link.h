// A speaker link that plays nothing: for the table dumps, and for the dry run that works out
// where a playback ends, which watches each tick's duty counts, loop count and mode.
#pragma once

#include <functional>

#include "player/speaker_link.h"

namespace zirpa::cli {

class SilentLink : public SpeakerLink {
public:
    // Called at every tone-routine call: on- and off-counts, loop count, timer rate, counter mode.
    std::function<void(const std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t, bool)> onTick;

    std::optional<std::uint8_t> StartIO(const char*, std::int32_t) override { return 0; }
    bool SetIO_Byte(std::uint16_t, std::uint8_t) override { return true; }
    bool ZIRPA(const double*, const std::uint8_t* onCount, const std::uint8_t* offCount, const std::uint8_t*,
               std::int32_t loopCount, std::int16_t, std::int32_t timerRate,
               std::uint32_t useHighResTimer) override {
        if (onTick) onTick(onCount, offCount, loopCount, timerRate, useHighResTimer != 0);
        return true;
    }
    std::optional<std::int32_t> StopIO() override { return 1; }
};

}  // namespace zirpa::cli
