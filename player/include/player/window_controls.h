// The ranges and entries of the window's controls, shared by every toolkit that builds them.
#pragma once

#include <cstdint>

#include "player/os_services.h"

namespace zirpa {

// HScroll1(0), the timer frequency (loop iterations per second, in hundreds), and HScroll1(1),
// the loop count of one length unit of a tick: both range from 0, and 400 is designed for both.
constexpr std::int16_t kSliderMax[2] = {10000, 6000};
constexpr std::int16_t kSliderDesigned = 400;

// Combo1, the process priority: each entry's text and item data (the class's own value).
struct PriorityEntry {
    const char* text;
    std::uint32_t itemData;
};
constexpr PriorityEntry kPriorityEntries[4] = {
    {"IDLE_PRIORITY_CLASS", kIdlePriorityClass},
    {"NORMAL_PRIORITY_CLASS", kNormalPriorityClass},
    {"HIGH_PRIORITY_CLASS", kHighPriorityClass},
    {"REALTIME_PRIORITY_CLASS", kRealtimePriorityClass},
};

}  // namespace zirpa
