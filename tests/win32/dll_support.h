// Test support for zirpa.dll under Wine: loading it by name, calling an export with raw
// 32-bit argument slots while watching the stack pointer, reading its PE tables, and putting
// a scripted QueryPerformanceCounter into its import table.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zirpa_win32 {

struct StdcallResult {
    std::uint32_t eax;
    std::int32_t stackChange;  // bytes: esp after the call minus esp before the arguments
};

// Pushes slots[count - 1] .. slots[0] (the first argument last, as __stdcall callers do),
// calls fn and reports where the stack pointer ended up; the caller removes nothing, so a
// callee that removes its own arguments leaves stackChange 0.
StdcallResult CallStdcall(FARPROC fn, const std::uint32_t* slots, std::uint32_t count);

// The names of the DLLs that module imports from, as its import directory spells them.
std::vector<std::string> ImportedDlls(HMODULE module);
// Whether module has a delay-load import directory.
bool HasDelayImports(HMODULE module);

struct ExportEntry {
    std::string name;
    std::uint32_t ordinal;
};
struct ExportTable {
    std::uint32_t base = 0, functions = 0;
    std::vector<ExportEntry> named;
};
ExportTable Exports(HMODULE module);

// Replaces module's import of function from dll with replacement; returns the previous
// target, or nullptr when module does not import it.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement);

// A stand-in for QueryPerformanceCounter. Each reading k (from 1) either forwards to the real
// counter (the default), or answers from script: {succeeded, value written}.
struct CounterReading {
    bool ok;
    LONGLONG value;
};
struct CounterHook {
    static std::function<CounterReading(std::uint64_t)> script;  // empty: the real counter
    static std::vector<LONGLONG> readings;                       // every value handed out
    static void Reset();
    static BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* out);
};

// zirpa.dll loaded by name, fresh for every test (its voice state starts at zero), with the
// port trap recording its `out` instructions.
class ZirpaDll : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    FARPROC Export(const char* name) const { return GetProcAddress(module, name); }
    // Routes the DLL's counter readings through CounterHook.
    void HookCounter();

    HMODULE module = nullptr;
};

// The port-61h writes trapped since the last take, split by voice (visits go 0, 1, 2): 'H'
// for 02h, 'L' for FDh, '?' for any other access.
std::array<std::string, 3> TrappedLevels();

// ZIRPA's eight argument slots.
struct ZirpaArgs {
    const double* voicePeriod;
    const std::uint8_t* onCount;
    const std::uint8_t* offCount;
    const std::uint8_t* voiceReserved;
    std::int32_t loopCount;
    std::uint32_t thresholdScale;
    std::int32_t timerRate;
    std::uint32_t useHighResTimer;
};
StdcallResult CallZirpa(FARPROC zirpa, const ZirpaArgs& a);

// The x87 control word (precision and rounding control), for checking that a call leaves it.
std::uint16_t FpuControlWord();
void SetFpuControlWord(std::uint16_t word);
constexpr std::uint16_t kExtendedPrecision = 0x037F;  // 64-bit significands, all masked

}  // namespace zirpa_win32
