// libzirpa's six functions over the recording backend: what reaches the ports, and that the
// tone routine's arguments and state get through the exported function.
#include <gtest/gtest.h>

#include <vector>

#include "speakerio/backend.h"
#include "speakerio/speakerio.h"
#include "tone_test_support.h"

namespace speakerio::testing {
namespace {

struct ByteWrite {
    std::uint16_t port;
    std::uint8_t value;
    friend bool operator==(const ByteWrite&, const ByteWrite&) = default;
};

std::ostream& operator<<(std::ostream& os, const ByteWrite& w) {
    return os << std::hex << "{" << w.port << "h: " << unsigned(w.value) << "h}" << std::dec;
}

// The bytes that the recorded writes put on the ports: a 16- or 32-bit output writes its low
// byte to the port and each higher byte to the next port.
std::vector<ByteWrite> Bytes(const RecordingMachine& m) {
    std::vector<ByteWrite> out;
    for (const PortRun& r : m.runs)
        for (std::uint64_t n = 0; n < r.count; ++n)
            for (int b = 0; b < r.width; ++b)
                out.push_back(
                    {static_cast<std::uint16_t>(r.port + b), static_cast<std::uint8_t>(r.value >> (8 * b))});
    return out;
}

class Exports : public ::testing::Test {
protected:
    void SetUp() override { Machine().Clear(); }
    static RecordingMachine& Machine() { return RecordedMachine(); }
};

TEST_F(Exports, EachPortWriteIsOneOutputOfItsWidth) {
    struct Case {
        const char* name;
        void (*fn)(std::uint32_t, std::uint32_t);
        std::uint32_t port, value;
        PortRun output;
        std::vector<ByteWrite> bytes;
    } cases[] = {
        {"SetIO_Byte silence", SetIO_Byte, 0x61, 0xFC, {0x61, 0xFC, 1, 1}, {{0x61, 0xFC}}},
        {"SetIO_Byte upper bits", SetIO_Byte, 0xABCD0061, 0x1FC, {0x61, 0xFC, 1, 1}, {{0x61, 0xFC}}},
        {"SetIO_Integer", SetIO_Integer, 0x42, 0x0090, {0x42, 0x0090, 2, 1}, {{0x42, 0x90}, {0x43, 0x00}}},
        {"SetIO_Integer upper bits",
         SetIO_Integer,
         0x10042,
         0xFFFF0A90,
         {0x42, 0x0A90, 2, 1},
         {{0x42, 0x90}, {0x43, 0x0A}}},
        {"SetIO_Long",
         SetIO_Long,
         0x40,
         0x89ABCDEF,
         {0x40, 0x89ABCDEF, 4, 1},
         {{0x40, 0xEF}, {0x41, 0xCD}, {0x42, 0xAB}, {0x43, 0x89}}},
    };
    for (const Case& c : cases) {
        Machine().Clear();
        c.fn(c.port, c.value);
        EXPECT_EQ(Machine().runs, std::vector<PortRun>{c.output}) << c.name;
        EXPECT_EQ(Bytes(Machine()), c.bytes) << c.name;
    }
}

TEST_F(Exports, ProgrammingTimerChannel2) {
    // Control word B6h, then the divisor 2704 (0A90h), low byte first.
    SetIO_Byte(0x43, 0xB6);
    SetIO_Byte(0x42, 2704 & 0xFF);
    SetIO_Byte(0x42, 2704 >> 8);
    EXPECT_EQ(Bytes(Machine()), (std::vector<ByteWrite>{{0x43, 0xB6}, {0x42, 0x90}, {0x42, 0x0A}}));
}

TEST_F(Exports, ZirpaPassesEveryArgumentAndKeepsTheVoiceStateBetweenCalls) {
    // Periods that no other test uses, so that the library's state starts every voice from 0.
    const double period[3] = {4.25, 3.25, 1e9};
    const std::uint8_t on[3] = {1, 1, 1}, off[3] = {1, 2, 1};
    // voiceReserved is never read: a null pointer is fine. thresholdScale's upper half and
    // useHighResTimer's upper half are looked at as specified.
    ZIRPA(period, on, off, nullptr, 1, 0x7FFF03E8, 1000000, 0);  // 2 iterations
    ZIRPA(period, on, off, nullptr, 9, 0x7FFF03E8, 1000000, 0);  // 10 more
    const auto got = Levels(Machine());
    // Voice 0 steps every 5 iterations, across the calls; the second call restarts low.
    EXPECT_EQ(got[0],
              "LL"
              "LLHHHHHLLL");
    EXPECT_EQ(got[1],
              "LL"
              "LLLLLHHHHL");
    EXPECT_EQ(got[2],
              "LL"
              "LLLLLLLLLL");
    EXPECT_EQ(Machine().counterReads, 0u);

    Machine().Clear();
    ZIRPA(period, on, off, nullptr, 2, 1000, 1000000, 0x10000);  // counter mode
    EXPECT_EQ(Machine().counterReads, 9u);
    EXPECT_EQ(Machine().writes, 9u);

    Machine().Clear();
    ZIRPA(period, on, off, nullptr, -1, 1000, 1000000, 1);
    EXPECT_EQ(Machine().writes, 0u);
    EXPECT_EQ(Machine().counterReads, 0u);
}

TEST(PortAccess, TheRecordingBuildNeedsNoPrivilege) {
    EXPECT_EQ(StartIO("/nonexistent/giveio.sys", 2), 0);
    EXPECT_NE(StopIO(), 0);
}

TEST(RecordingBackend, BoundsWhatItStores) {
    RecordingMachine m;
    m.maxRuns = 2;
    for (int i = 0; i < 5; ++i)
        m.Out8(0x61, static_cast<std::uint8_t>(i));
    m.Out8(0x61, 1);  // merges into the stored run
    m.Out8(0x61, 2);
    EXPECT_EQ(m.writes, 7u);
    EXPECT_EQ(m.unstoredWrites, 4u);
    EXPECT_EQ(m.runs, (std::vector<PortRun>{{0x61, 0, 1, 1}, {0x61, 1, 1, 2}}));
}

}  // namespace
}  // namespace speakerio::testing
