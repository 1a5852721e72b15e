// Operating-system services on Windows.
#include <windows.h>

#include "player/platform_os.h"

namespace zirpa {
namespace {

class Win32OsServices final : public OsServices {
public:
    std::int64_t QueryPerformanceFrequency() override {
        LARGE_INTEGER f{};
        return ::QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    }
    // Acts on the whole process, not on one thread, and ignores a refusal.
    void SetPriorityClass(std::uint32_t priorityClass) override {
        ::SetPriorityClass(::GetCurrentProcess(), priorityClass);
    }
    std::optional<std::int32_t> GetVersionExA() override {
        OSVERSIONINFOA info{};
        // Windows reads the size to learn which structure it was given, so it must be set before
        // the call.
        info.dwOSVersionInfoSize = sizeof info;
        if (!::GetVersionExA(&info)) return std::nullopt;
        // The platform identifier is returned, not a version number; the NT family reports 2.
        return static_cast<std::int32_t>(info.dwPlatformId);
    }
    std::optional<std::int32_t> GetVersionExW() override {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (!::GetVersionExW(&info)) return std::nullopt;
        return static_cast<std::int32_t>(info.dwPlatformId);
    }
    [[noreturn]] void EndProgram() override { ::ExitProcess(1); }
};

}  // namespace

// The frequency function is left unused, because the system's own counter is asked instead.
std::unique_ptr<OsServices> MakePlatformOsServices(std::function<std::int64_t()>) {
    return std::make_unique<Win32OsServices>();
}

}  // namespace zirpa
