// Port writes as they sound: port 61h's gate and data bits over counter 2 of the 8254, on the
// emulated PC, heard through the whole sound path at 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace emulator {
namespace {

using support::Analyse;
using support::MemorySink;
using support::Peak;
using support::Recording;
using support::StrongestHz;

constexpr int kRate = 48000;
constexpr std::size_t kWindow = 1 << 16;  // 1.37 s

struct Write {
    std::uint16_t port;
    std::uint8_t value;
};

// The player's timer set-up: counter 2, low byte then high byte, mode 3, divisor 2704 (0A90h).
const std::vector<Write> kPlayerSetUp = {{0x43, 0xB6}, {0x42, 0x90}, {0x42, 0x0A}};

std::vector<Write> Then(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes, then two seconds with the line as they left it; the second second is kept.
std::vector<float> Hear(const std::vector<Write>& writes) {
    EmulatedPc pc;
    Recording rec;
    pc.Attach(std::make_unique<MemorySink>(kRate, &rec));
    for (const Write& w : writes)
        pc.Out8(w.port, w.value);
    pc.Wait(2.5);
    pc.Finish();
    return std::vector<float>(rec.samples.end() - kWindow, rec.samples.end());
}

struct Case {
    const char* name;
    std::vector<Write> writes;
    double tone_hz;  // 0: silent
};

// The PIT counts at 1193182 Hz (14.31818 MHz / 12), whatever constant the player's divisor
// came from.
constexpr double kPitClockHz = 1193182.0;
constexpr double kDivisor2704Hz = kPitClockHz / 2704.0;  // 441.27 Hz

TEST(Ports, GateAndDataBitsSoundAsOnAPc) {
    const std::vector<Case> cases = {
        {"03h: gate and data set, the programmed tone", Then(kPlayerSetUp, {{0x61, 0x03}}), kDivisor2704Hz},
        {"FFh: bits 2 to 7 do not matter", Then(kPlayerSetUp, {{0x61, 0xFF}}), kDivisor2704Hz},
        {"FCh: the player's silence", Then(kPlayerSetUp, {{0x61, 0x03}, {0x61, 0xFC}}), 0},
        {"02h: line held high, a level and no tone", Then(kPlayerSetUp, {{0x61, 0x02}}), 0},
        {"FDh: counter running, data bit clear", Then(kPlayerSetUp, {{0x61, 0xFD}}), 0},
        {"01h: counter running, data bit clear", Then(kPlayerSetUp, {{0x61, 0x01}}), 0},
        {"low byte only: divisor 144", {{0x43, 0x96}, {0x42, 0x90}, {0x61, 0x03}}, kPitClockHz / 144.0},
        {"a control word for counter 0 leaves counter 2 alone",
         Then(kPlayerSetUp, {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x10}, {0x61, 0x03}}), kDivisor2704Hz},
        {"the divisor's high byte missing: the old count goes on",
         Then(kPlayerSetUp, {{0x61, 0x03}, {0x42, 0x20}}), kDivisor2704Hz},
        {"before any programming: the power-on count of 65536", {{0x61, 0x03}}, kPitClockHz / 65536.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> heard = Hear(c.writes);
        if (c.tone_hz == 0) {
            EXPECT_LT(Peak(heard), 1e-6);
            continue;
        }
        EXPECT_GT(Peak(heard), 0.3);
        const support::Spectrum s = Analyse(heard, kRate);
        EXPECT_NEAR(StrongestHz(s, 10, 20000), c.tone_hz, 0.5);
    }
}

TEST(Ports, TheToneRoutinesWritesLeaveTheCounterReadyForAHostWrite) {
    // After a tick of 02h and FDh (the gate toggling at every visit), a host's 03h still finds
    // counter 2 in mode 3 with its divisor, and the wave starts afresh.
    EmulatedPc pc;
    Recording rec;
    pc.Attach(std::make_unique<MemorySink>(kRate, &rec));
    for (const Write& w : kPlayerSetUp)
        pc.Out8(w.port, w.value);
    speakerio::VoiceState voices[3]{};
    support::Play(pc, voices, support::Held(30.0, 1, 1, 8000, 40000));
    pc.Out8(0x61, 0x03);
    pc.Wait(2.0);
    pc.Finish();
    const std::vector<float> tail(rec.samples.end() - kWindow, rec.samples.end());
    EXPECT_NEAR(StrongestHz(Analyse(tail, kRate), 10, 20000), kDivisor2704Hz, 0.5);
}

}  // namespace
}  // namespace emulator
