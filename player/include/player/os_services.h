// The operating-system services the player uses besides the window toolkit and the speaker
// library: the performance-counter frequency, the process priority class, and ending the
// program at once.
#pragma once

#include <cstdint>
#include <optional>

namespace zirpa {

// Priority-class values, the operating system's own.
constexpr std::uint32_t kIdlePriorityClass = 0x40;
constexpr std::uint32_t kNormalPriorityClass = 0x20;
constexpr std::uint32_t kHighPriorityClass = 0x80;
constexpr std::uint32_t kRealtimePriorityClass = 0x100;

// The platform identifier of the NT family (Windows NT, 2000, XP and later) in the version
// record; the Windows 95/98/Me family reports 1.
constexpr std::int32_t kPlatformNt = 2;

class OsServices {
public:
    virtual ~OsServices() = default;
    // Counts per second of the counter that the tone routine reads in counter mode; 0 when it
    // cannot be read.
    virtual std::int64_t QueryPerformanceFrequency() = 0;
    // Applies one of the four priority classes to the own process; the result is not checked.
    virtual void SetPriorityClass(std::uint32_t priorityClass) = 0;
    // The platform-identifier field of the operating system's version record as GetVersionExA
    // and GetVersionExW report it; nullopt when the query fails.
    virtual std::optional<std::int32_t> GetVersionExA() = 0;
    virtual std::optional<std::int32_t> GetVersionExW() = 0;
    // Ends the program at once, without the window's close handling.
    [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace zirpa
