/*
 * Loads a 32-bit DLL into the test process and observes it from there: its stack use, its PE
 * tables, its counter readings and its port writes. The fixture's SetUp loads the library and
 * empties the port trap and the counter hook, whose state is static and would otherwise carry over
 * between tests. HookCounter can run only after that, since it rewrites an import slot in the
 * loaded image. A test then calls through CallZirpa and collects the port writes with
 * TrappedLevels, which drains the trap.
 */
#include "dll_support.h"

#include <cstring>

#include "port_trap.h"

namespace zirpa_win32 {

// The registers serve twice: eax brings in the target and takes out the result, while ecx counts
// the pushes and then holds the stack difference. Eight slots are 32 bytes, so a callee that
// removes none of them gives -32. The stack pointer is restored from edi in either case.
StdcallResult CallStdcall(FARPROC fn, const std::uint32_t* slots, std::uint32_t count) {
    std::uint32_t eax = reinterpret_cast<std::uint32_t>(fn);
    // A count of 0 jumps over the push loop, which would otherwise decrement past zero and go on
    // pushing.
    std::uint32_t ecx = count;
    const std::uint32_t* esi = slots;
    // edi keeps the stack pointer from before the pushes; it is callee-saved.
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n"
        "1:\n\t"
        "pushl -4(%%esi,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n"
        "2:\n\t"
        "call *%%eax\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%edi, %%ecx\n\t"
        "movl %%edi, %%esp\n\t"
        : "+a"(eax), "+c"(ecx), "+S"(esi)
        :
        : "edi", "edx", "memory", "cc");
    return {eax, static_cast<std::int32_t>(ecx)};
}

namespace {

// The handle of a loaded module is its base address, where the DOS header lies; e_lfanew is the
// offset from there to the NT headers.
const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// Addresses in the PE tables are relative to the base, so in a mapped image adding the base is
// enough and no section lookup is needed.
template <class T>
T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(module) + rva);
}

// The reference points into the image itself and is valid only while the module stays loaded.
const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int index) {
    return Headers(module)->OptionalHeader.DataDirectory[index];
}

}  // namespace

std::vector<std::string> ImportedDlls(HMODULE module) {
    std::vector<std::string> out;
    const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (dir.VirtualAddress == 0) return out;
    // The table has no count; a descriptor with a zero Name ends it. Names are copied into
    // strings, so the result outlives the module.
    for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name != 0; ++d)
        out.emplace_back(At<const char>(module, d->Name));
    return out;
}

bool HasDelayImports(HMODULE module) {
    return Directory(module, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress != 0;
}

ExportTable Exports(HMODULE module) {
    ExportTable t;
    const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.VirtualAddress == 0) return t;
    const auto* e = At<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    t.base = e->Base;
    t.functions = e->NumberOfFunctions;
    const auto* names = At<const DWORD>(module, e->AddressOfNames);
    const auto* ordinals = At<const WORD>(module, e->AddressOfNameOrdinals);
    // Names and ordinals are parallel arrays, and each ordinal is stored as an offset from Base:
    // with Base 1, a stored 0 is ordinal 1. Functions exported by ordinal alone count in functions
    // but do not appear here.
    for (DWORD i = 0; i < e->NumberOfNames; ++i)
        t.named.push_back({At<const char>(module, names[i]), e->Base + ordinals[i]});
    return t;
}

void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (dir.VirtualAddress == 0) return nullptr;
    for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name != 0; ++d) {
        // DLL names are matched without regard to case, function names below exactly.
        if (lstrcmpiA(At<const char>(module, d->Name), dll) != 0) continue;
        // After loading, FirstThunk holds the resolved addresses, so the names have to come from
        // OriginalFirstThunk; the two arrays are walked in step.
        auto* names = At<IMAGE_THUNK_DATA32>(module, d->OriginalFirstThunk);
        auto* slots = At<IMAGE_THUNK_DATA32>(module, d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name record, and its value must not be followed as an
            // address.
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            const auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old;
            // The import table may be mapped read-only, so the slot is made writable for the swap
            // and then gets its old protection back.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return previous;
        }
    }
    return nullptr;
}

std::function<CounterReading(std::uint64_t)> CounterHook::script;
std::vector<LONGLONG> CounterHook::readings;

void CounterHook::Reset() {
    script = nullptr;
    readings.clear();
}

BOOL WINAPI CounterHook::QueryPerformanceCounter(LARGE_INTEGER* out) {
    CounterReading r{true, 0};
    if (script) {
        // The reading is stored only further down, so the size plus one numbers this call from 1.
        r = script(readings.size() + 1);
    } else {
        LARGE_INTEGER now;
        // The :: is essential, as the plain name would call this member again. Only the DLL's
        // import slot is patched, so this call still reaches the system's counter.
        r.ok = ::QueryPerformanceCounter(&now) != FALSE;
        r.value = now.QuadPart;
    }
    out->QuadPart = r.value;
    // Recorded even when the reading reports failure, so the numbering stays in step with the
    // calls.
    readings.push_back(r.value);
    return r.ok ? TRUE : FALSE;
}

void ZirpaDll::SetUp() {
    module = LoadLibraryA("zirpa.dll");
    ASSERT_NE(module, nullptr) << "LoadLibraryA(zirpa.dll) failed: " << GetLastError();
    ASSERT_TRUE(port_trap::install());
    port_trap::take();
    CounterHook::Reset();
}

void ZirpaDll::TearDown() {
    port_trap::take();
    CounterHook::Reset();
    // TearDown also runs after a failed SetUp, when module may still be null.
    if (module) FreeLibrary(module);
    // The next test's LoadLibraryA maps the library afresh, with zero voice state.
    ASSERT_EQ(GetModuleHandleA("zirpa.dll"), nullptr);
}

void ZirpaDll::HookCounter() {
    // A null result means that no slot was patched and the DLL would go on reading the real
    // counter, so the test fails here.
    ASSERT_NE(PatchImport(module, "KERNEL32.dll", "QueryPerformanceCounter",
                          reinterpret_cast<void*>(&CounterHook::QueryPerformanceCounter)),
              nullptr)
        << "zirpa.dll does not import QueryPerformanceCounter from KERNEL32.dll";
}

std::array<std::string, 3> TrappedLevels() {
    std::array<std::string, 3> out;
    std::size_t i = 0;
    for (const PortAccess& a : port_trap::take()) {
        char c = '?';
        if (a.write && a.port == 0x61 && a.size == 1 && a.value == 0x02) c = 'H';
        if (a.write && a.port == 0x61 && a.size == 1 && a.value == 0xFD) c = 'L';
        // Unexpected accesses take a turn as well, so the voices after them are still assigned by
        // position.
        out[i++ % 3] += c;
    }
    // Marks an incomplete round: the four accesses H L H H give "HH", "L" and "H?".
    if (i % 3 != 0) out[2] += '?';
    return out;
}

StdcallResult CallZirpa(FARPROC zirpa, const ZirpaArgs& a) {
    // Slots are in argument order. Each is 4 bytes wide, and pointers fit because this is 32-bit
    // code.
    const std::uint32_t slots[8] = {
        reinterpret_cast<std::uint32_t>(a.voicePeriod), reinterpret_cast<std::uint32_t>(a.onCount),
        reinterpret_cast<std::uint32_t>(a.offCount),    reinterpret_cast<std::uint32_t>(a.voiceReserved),
        static_cast<std::uint32_t>(a.loopCount),        a.thresholdScale,
        static_cast<std::uint32_t>(a.timerRate),        a.useHighResTimer};
    return CallStdcall(zirpa, slots, 8);
}

std::uint16_t FpuControlWord() {
    std::uint16_t w;
    asm volatile("fnstcw %0" : "=m"(w));
    return w;
}

void SetFpuControlWord(std::uint16_t word) {
    // The new word stays in force on this thread until it is set again, so a test that changes it
    // has to put the old one back.
    asm volatile("fldcw %0" : : "m"(word));
}

}  // namespace zirpa_win32
