// The speaker library bound at run time: zirpa.dll found by name, each export by name when it
// is first called.
#include <windows.h>

#include "player/speaker_links.h"

namespace zirpa {
namespace {

// The exports' signatures: every argument in one 32-bit slot, the callee removes them.
using StartIOFn = std::uint8_t(__stdcall*)(const char*, std::int32_t);
using SetIOFn = void(__stdcall*)(std::uint32_t, std::uint32_t);
using ZirpaFn = void(__stdcall*)(const double*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                 std::int32_t, std::int32_t, std::int32_t, std::uint32_t);
using StopIOFn = std::int32_t(__stdcall*)();

class DllSpeakerLink final : public SpeakerLink {
public:
    explicit DllSpeakerLink(const char* libraryName) : libraryName_(libraryName) {}
    // The library stays loaded for the program's life: its voice state lives as long as it does.

    std::optional<std::uint8_t> StartIO(const char* driverPath, std::int32_t reserved) override {
        if (!Bind("StartIO", startIO_)) return std::nullopt;
        return startIO_(driverPath, reserved);
    }
    bool SetIO_Byte(std::uint16_t port, std::uint8_t value) override {
        if (!Bind("SetIO_Byte", setIOByte_)) return false;
        setIOByte_(port, value);
        return true;
    }
    bool ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
               const std::uint8_t* voiceReserved, std::int32_t loopCount, std::int16_t thresholdScale,
               std::int32_t timerRate, std::uint32_t useHighResTimer) override {
        if (!Bind("ZIRPA", zirpa_)) return false;
        zirpa_(voicePeriod, onCount, offCount, voiceReserved, loopCount, thresholdScale, timerRate, useHighResTimer);
        return true;
    }
    std::optional<std::int32_t> StopIO() override {
        if (!Bind("StopIO", stopIO_)) return std::nullopt;
        return stopIO_();
    }

private:
    template <class Fn>
    bool Bind(const char* name, Fn& slot) {
        if (slot) return true;
        if (!module_) module_ = ::LoadLibraryA(libraryName_);
        if (!module_) return false;
        slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        return slot != nullptr;
    }

    const char* libraryName_;
    HMODULE module_ = nullptr;
    StartIOFn startIO_ = nullptr;
    SetIOFn setIOByte_ = nullptr;
    ZirpaFn zirpa_ = nullptr;
    StopIOFn stopIO_ = nullptr;
};

}  // namespace

std::unique_ptr<SpeakerLink> MakeDllSpeakerLink(const char* libraryName) {
    return std::make_unique<DllSpeakerLink>(libraryName);
}

}  // namespace zirpa
