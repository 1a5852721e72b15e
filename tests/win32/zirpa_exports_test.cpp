// zirpa.dll as a program sees it: its export and import tables, the stack after each call,
// and the real `out` instructions of the three port writes.
#include <algorithm>
#include <cctype>

#include "dll_support.h"
#include "port_trap.h"

namespace zirpa_win32 {
namespace {

struct ExportCase {
    const char* name;
    std::uint32_t ordinal;
};
// The ordinals that the player and other callers rely on.
constexpr ExportCase kExports[] = {
    {"StartIO", 1}, {"ZIRPA", 2}, {"SetIO_Byte", 3}, {"SetIO_Integer", 4}, {"SetIO_Long", 5}, {"StopIO", 6},
};

TEST_F(ZirpaDll, ExportsEachNameAtItsOrdinalAndNothingElse) {
    for (const ExportCase& e : kExports) {
        FARPROC byName = GetProcAddress(module, e.name);
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)), byName) << e.name;
    }
    const ExportTable t = Exports(module);
    EXPECT_EQ(t.base, 1u);
    EXPECT_EQ(t.functions, 6u) << "an export beyond the six";
    ASSERT_EQ(t.named.size(), 6u);
    for (const ExportEntry& n : t.named) {
        const auto it = std::find_if(std::begin(kExports), std::end(kExports),
                                     [&](const ExportCase& e) { return n.name == e.name; });
        ASSERT_NE(it, std::end(kExports)) << "exported under a decorated or unknown name: " << n.name;
        EXPECT_EQ(n.ordinal, it->ordinal) << n.name;
    }
}

TEST_F(ZirpaDll, ImportsOnlyFromKernel32AndAdvapi32) {
    std::vector<std::string> dlls = ImportedDlls(module);
    for (std::string& d : dlls)
        std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::toupper(c); });
    std::sort(dlls.begin(), dlls.end());
    EXPECT_EQ(dlls, (std::vector<std::string>{"ADVAPI32.DLL", "KERNEL32.DLL"}));
    EXPECT_FALSE(HasDelayImports(module));
}

TEST_F(ZirpaDll, EveryCallRemovesItsOwnArguments) {
    const double period[3] = {4, 4, 4};
    const std::uint8_t counts[3] = {1, 1, 1};
    const std::uint32_t io[2] = {0x80, 0x12345678};  // port 80h: the POST-code port, unused here
    for (const char* name : {"SetIO_Byte", "SetIO_Integer", "SetIO_Long"}) {
        const StdcallResult r = CallStdcall(Export(name), io, 2);
        EXPECT_EQ(r.stackChange, 0) << name;
    }
    for (std::int32_t loopCount : {-1, 0, 2}) {
        const StdcallResult r =
            CallZirpa(Export("ZIRPA"), {period, counts, counts, nullptr, loopCount, 1000, 1000000, 0});
        EXPECT_EQ(r.stackChange, 0) << "ZIRPA, loopCount " << loopCount;
    }
    // StartIO and StopIO: see the driver-service tests.
}

struct PortCase {
    const char* name;
    const char* function;
    std::uint32_t port, value;
    PortAccess output;                       // the one instruction
    std::vector<std::pair<int, int>> bytes;  // what it puts on the ports: {port, byte}
};

// A 16- or 32-bit output puts its low byte on the port and each higher byte on the next.
std::vector<std::pair<int, int>> Bytes(const std::vector<PortAccess>& log) {
    std::vector<std::pair<int, int>> out;
    for (const PortAccess& a : log)
        for (int b = 0; b < a.size; ++b)
            out.push_back({a.port + b, (a.value >> (8 * b)) & 0xFF});
    return out;
}

TEST_F(ZirpaDll, EachPortWriteIsOneOutputInstructionOfItsWidth) {
    const PortCase cases[] = {
        {"silence", "SetIO_Byte", 0x61, 0xFC, {0x61, 0xFC, 1, true}, {{0x61, 0xFC}}},
        {"upper bits ignored", "SetIO_Byte", 0xFFFF0061, 0x1FC, {0x61, 0xFC, 1, true}, {{0x61, 0xFC}}},
        {"word to 42h reaches 43h",
         "SetIO_Integer",
         0x42,
         0x0090,
         {0x42, 0x0090, 2, true},
         {{0x42, 0x90}, {0x43, 0x00}}},
        {"word, upper bits ignored",
         "SetIO_Integer",
         0x10042,
         0xABCD0A90,
         {0x42, 0x0A90, 2, true},
         {{0x42, 0x90}, {0x43, 0x0A}}},
        {"double word",
         "SetIO_Long",
         0x40,
         0x89ABCDEF,
         {0x40, 0x89ABCDEF, 4, true},
         {{0x40, 0xEF}, {0x41, 0xCD}, {0x42, 0xAB}, {0x43, 0x89}}},
    };
    for (const PortCase& c : cases) {
        const std::uint32_t slots[2] = {c.port, c.value};
        CallStdcall(Export(c.function), slots, 2);
        const std::vector<PortAccess> log = port_trap::take();
        EXPECT_EQ(log, std::vector<PortAccess>{c.output}) << c.function << ": " << c.name;
        EXPECT_EQ(Bytes(log), c.bytes) << c.function << ": " << c.name;
    }
}

TEST_F(ZirpaDll, ProgrammingTimerChannel2IsThreeByteWrites) {
    // Control word B6h to 43h, then the divisor 2704 (0A90h) to 42h, low byte first.
    using SetIO = void(WINAPI*)(std::uint32_t, std::uint32_t);
    auto setByte = reinterpret_cast<SetIO>(reinterpret_cast<void*>(Export("SetIO_Byte")));
    setByte(0x43, 0xB6);
    setByte(0x42, 2704 & 0xFF);
    setByte(0x42, 2704 >> 8);
    EXPECT_EQ(port_trap::take(),
              (std::vector<PortAccess>{{0x43, 0xB6, 1, true}, {0x42, 0x90, 1, true}, {0x42, 0x0A, 1, true}}));
}

}  // namespace
}  // namespace zirpa_win32
