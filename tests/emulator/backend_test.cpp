// EmulatedBackend: the speaker library's port writes and tone routine on an emulated PC. 16- and
// 32-bit writes reach the 8-bit ports a byte at a time, lowest first.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "emulator/emulated_backend.h"
#include "support.h"

namespace emulator {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kWindow = 1 << 16;
constexpr double kDivisor2704Hz = 1193182.0 / 2704.0;

class Backend : public ::testing::Test {
protected:
    EmulatedPc pc_;
    EmulatedBackend backend{pc_};
    EmulatedPc& Pc() { return pc_; }
    void SetUp() override {
        Pc().Configure({});
        Pc().Reset();
        Pc().Attach(std::make_unique<support::MemorySink>(kRate, &recording_));
    }
    void TearDown() override { Pc().Reset(); }
    support::Recording recording_;
};

TEST_F(Backend, WideWritesReachThePortsAByteAtATime) {
    struct Case {
        const char* name;
        std::function<void(EmulatedBackend&)> writes;
        double tone_hz;  // 0: silent
    };
    const std::vector<Case> cases = {
        {"8-bit writes: the player's set-up and 03h",
         [](EmulatedBackend& backend) {
             backend.Out8(0x43, 0xB6);
             backend.Out8(0x42, 0x90);
             backend.Out8(0x42, 0x0A);
             backend.Out8(0x61, 0x03);
         },
         kDivisor2704Hz},
        // 90h to 42h (the low byte), 6Ch to 43h: a control word for counter 1, which leaves
        // counter 2 waiting for its high byte. Both bytes to 42h would make the divisor 6C90h.
        {"16-bit: the high byte goes to the next port",
         [](EmulatedBackend& backend) {
             backend.Out8(0x43, 0xB6);
             backend.Out16(0x42, 0x6C90);
             backend.Out8(0x42, 0x0A);
             backend.Out8(0x61, 0x03);
         },
         kDivisor2704Hz},
        // Bytes to 60h, 61h, 62h and 63h: only the second one is port 61h.
        {"32-bit: four ports, lowest byte first",
         [](EmulatedBackend& backend) {
             backend.Out8(0x43, 0xB6);
             backend.Out8(0x42, 0x90);
             backend.Out8(0x42, 0x0A);
             backend.Out32(0x60, 0x00000300);
         },
         kDivisor2704Hz},
        {"32-bit: a value whose byte for 61h is FCh is silent",
         [](EmulatedBackend& backend) {
             backend.Out8(0x43, 0xB6);
             backend.Out8(0x42, 0x90);
             backend.Out8(0x42, 0x0A);
             backend.Out32(0x60, 0x0303FC03);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pc().Reset();
        recording_ = {};
        Pc().Attach(std::make_unique<support::MemorySink>(kRate, &recording_));
        c.writes(backend);
        Pc().Wait(2.0);
        Pc().Finish();
        const std::span<const float> tail(recording_.samples.data() + recording_.samples.size() - kWindow,
                                          kWindow);
        if (c.tone_hz == 0) {
            EXPECT_LT(support::Peak(tail), 1e-6);
        } else {
            EXPECT_NEAR(support::StrongestHz(support::Analyse(tail, kRate), 10, 20000), c.tone_hz, 0.5);
        }
    }
}

TEST_F(Backend, CounterFrequencyIsTheSetting) {
    EXPECT_EQ(backend.CounterFrequency(), 3579545);
    Settings s;
    s.counter_hz = 10000000;
    Pc().Configure(s);
    EXPECT_EQ(backend.CounterFrequency(), 10000000);
}

TEST_F(Backend, RunZirpaPlaysATickOnTheProcesssPc) {
    speakerio::VoiceState voices[3]{};
    const double period[3] = {45.422, 40000, 40000};
    const std::uint8_t counts[3] = {1, 1, 1};
    backend.RunZirpa(voices, {period, counts, counts, 8000, 1000, 40000, 0});
    EXPECT_DOUBLE_EQ(Pc().now_s(), 8001.0 / 40000.0);
    // voice 0's step clock carried out of the call: 8001 iterations of steps of 46
    EXPECT_EQ(voices[0].elapsed, 8001 % 46);
    Pc().Finish();
    EXPECT_EQ(recording_.samples.size(), 9601u);  // 0.200025 s at 48 kHz
}

}  // namespace
}  // namespace emulator
