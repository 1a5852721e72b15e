// The speaker library bound at run time: zirpa.dll loaded by the path the program gives (its own
// folder), each export bound by name when it is first called.
#include <windows.h>

#include "player/speaker_links.h"
#include "text_win32.h"

namespace zirpa {
namespace {

// The exports' signatures: every argument in one 32-bit slot, the callee removes them.
using StartIOFn = std::uint8_t(__stdcall*)(const char*, std::int32_t);
using SetIOFn = void(__stdcall*)(std::uint32_t, std::uint32_t);
using ZirpaFn = void(__stdcall*)(const double*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                 std::int32_t, std::int32_t, std::int32_t, std::uint32_t);
using StopIOFn = std::int32_t(__stdcall*)();

// --- The probe for port access ---
// Without port access an `out` raises a privileged-instruction exception. While the probe's
// one write runs, a vectored exception handler recognises that fault at an `out` instruction,
// notes it and resumes after the instruction, so the refused write has no effect.
using AddHandlerFn = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
using RemoveHandlerFn = ULONG(WINAPI*)(PVOID);

bool g_probeFaulted = false;  // one thread: the window's

// Bytes of the `out` instruction at ip (an operand-size prefix, then E6/E7 with an 8-bit port
// or EE/EF with the port in DX); 0 when ip holds no `out`.
unsigned OutInstructionLength(const std::uint8_t* ip) {
    const unsigned prefix = ip[0] == 0x66 ? 1 : 0;
    switch (ip[prefix]) {
        case 0xE6:
        case 0xE7:
            return prefix + 2;
        case 0xEE:
        case 0xEF:
            return prefix + 1;
        default:
            return 0;
    }
}

LONG CALLBACK ProbeHandler(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* context = exception->ContextRecord;
    const unsigned length = OutInstructionLength(reinterpret_cast<const std::uint8_t*>(context->Eip));
    if (length == 0) return EXCEPTION_CONTINUE_SEARCH;
    context->Eip += length;
    g_probeFaulted = true;
    return EXCEPTION_CONTINUE_EXECUTION;
}

class DllSpeakerLink final : public SpeakerLink {
public:
    explicit DllSpeakerLink(std::string library) : library_(std::move(library)) {}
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
        zirpa_(voicePeriod, onCount, offCount, voiceReserved, loopCount, thresholdScale, timerRate,
               useHighResTimer);
        return true;
    }
    std::optional<std::int32_t> StopIO() override {
        if (!Bind("StopIO", stopIO_)) return std::nullopt;
        return stopIO_();
    }

    // The handler exists from Windows XP on. Where it is missing the system is of the 9x
    // family, whose programs may write the ports freely: the write itself is the answer.
    std::optional<bool> ProbePortAccess() override {
        if (!Bind("SetIO_Byte", setIOByte_)) return std::nullopt;
        const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
        const auto add = reinterpret_cast<AddHandlerFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "AddVectoredExceptionHandler")));
        const auto remove = reinterpret_cast<RemoveHandlerFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "RemoveVectoredExceptionHandler")));
        if (!add || !remove) {
            setIOByte_(speakerio::kSpeakerPort, speakerio::kSilence);
            return true;
        }
        PVOID handler = add(1, ProbeHandler);
        if (!handler) return false;  // the write cannot be made safely: taken as no access
        g_probeFaulted = false;
        setIOByte_(speakerio::kSpeakerPort, speakerio::kSilence);
        remove(handler);
        return !g_probeFaulted;
    }

    SpeakerLinkFault LastFault() const override { return fault_; }

private:
    template <class Fn>
    bool Bind(const char* name, Fn& slot) {
        if (slot) return true;
        if (!module_) {
            // By the full path the program gave: the system's wider search for libraries is
            // not used, so a library of that name planted elsewhere is never loaded.
            module_ = win32::WideApi() ? ::LoadLibraryW(win32::Wide(library_).c_str())
                                       : ::LoadLibraryA(win32::Ansi(library_).c_str());
            if (!module_) {
                fault_ = {library_, "", win32::SystemErrorText(::GetLastError())};
                return false;
            }
        }
        slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        if (!slot) fault_ = {library_, name, ""};
        return slot != nullptr;
    }

    std::string library_;
    HMODULE module_ = nullptr;
    SpeakerLinkFault fault_;
    StartIOFn startIO_ = nullptr;
    SetIOFn setIOByte_ = nullptr;
    ZirpaFn zirpa_ = nullptr;
    StopIOFn stopIO_ = nullptr;
};

}  // namespace

std::unique_ptr<SpeakerLink> MakeDllSpeakerLink(const char* library) {
    return std::make_unique<DllSpeakerLink>(library);
}

}  // namespace zirpa
