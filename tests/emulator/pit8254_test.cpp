// Counter 2 of the 8254 as a pure model: OUT over time for each mode, from the data sheet's
// waveforms. Times are PIT clocks; a write or gate edge acts at the next clock edge.
#include "private/pit8254.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace emulator {
namespace {

struct Event {
    enum Kind { kControl, kCount, kGate } kind;
    double t;
    int value;  // control word, count byte, or gate level
};
struct Probe {
    double t0, t1;
    double high;  // clocks of OUT high in [t0, t1); for t0 == t1, OUT at t0 (1 or 0)
};
struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<Probe> probes;
};

Event Control(double t, int word) {
    return {Event::kControl, t, word};
}
Event Count(double t, int byte) {
    return {Event::kCount, t, byte};
}
Event Gate(double t, bool high) {
    return {Event::kGate, t, high ? 1 : 0};
}
Probe OutAt(double t, bool high) {
    return {t, t, high ? 1.0 : 0.0};
}
Probe HighIn(double t0, double t1, double high) {
    return {t0, t1, high};
}

// B6h: counter 2, low byte then high byte, mode 3, binary. Gate high from t = 0.
std::vector<Event> Square(int count, double t = 0.25) {
    return {Gate(0, true), Control(t, 0xB6), Count(t, count & 0xFF), Count(t, count >> 8)};
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Case> kCases = {
    // Mode 3, loaded at edge 1: high for N/2, low for N/2; odd N is high one clock longer.
    {"mode 3, even count",
     Square(4),
     {OutAt(1.5, true), OutAt(2.9, true), OutAt(3.0, false), OutAt(4.9, false), OutAt(5.0, true),
      HighIn(1, 401, 200)}},
    {"mode 3, odd count",
     Square(5),
     {OutAt(3.9, true), OutAt(4.0, false), OutAt(5.9, false), OutAt(6.0, true), HighIn(1, 501, 300)}},
    {"mode 3, the divisor 2704", Square(2704), {HighIn(1, 1 + 2704 * 10, 1352 * 10)}},
    {"mode 3, count 0 is 65536",
     Square(0),
     {OutAt(32768.5, true), OutAt(32769.5, false), HighIn(1, 65537, 32768)}},
    {"mode 3, a low gate forces OUT high and stops the wave",
     Square(100) + std::vector<Event>{Gate(60.5, false)},
     {OutAt(60.5, true), HighIn(61, 1061, 1000)}},
    {"mode 3, a rising gate restarts the wave from the top",
     Square(100) + std::vector<Event>{Gate(60.5, false), Gate(70.5, true)},
     // reloaded at edge 71: high 71..121, low 121..171
     {OutAt(120.9, true), OutAt(121.0, false), OutAt(170.9, false), OutAt(171.0, true)}},
    {"mode 3, a gate that was low when the count came starts the wave when it rises",
     {Control(0.25, 0xB6), Count(0.25, 10), Count(0.25, 0), Gate(20.5, true)},
     {OutAt(21.5, true), OutAt(26.0, false), HighIn(21, 121, 50)}},
    {"mode 3, a new count waits for the end of the half-cycle",
     Square(100) + std::vector<Event>{Count(20.5, 10), Count(20.5, 0)},
     // old wave high until 51; the new count's low half is 51..56, then 56..61 high
     {OutAt(50.9, true), OutAt(51.0, false), OutAt(55.9, false), OutAt(56.0, true), OutAt(61.0, false),
      HighIn(51, 151, 50)}},
    {"mode 3, a BCD count counts in decimal",
     {Gate(0, true), Control(0.25, 0xB7), Count(0.25, 0x00), Count(0.25, 0x01)},
     {HighIn(1, 1001, 500), OutAt(50.9, true), OutAt(51.0, false)}},
    {"mode 3, low byte only",
     {Gate(0, true), Control(0.25, 0x96), Count(0.25, 8)},
     {OutAt(4.9, true), OutAt(5.0, false), HighIn(1, 81, 40)}},
    {"mode 3, high byte only",
     {Gate(0, true), Control(0.25, 0xA6), Count(0.25, 1)},
     {OutAt(128.9, true), OutAt(129.0, false), HighIn(1, 257, 128)}},
    {"a control word stops the counter with OUT high until the next count",
     Square(10) + std::vector<Event>{Control(7.5, 0xB6)},
     {OutAt(7.5, true), HighIn(8, 108, 100)}},
    {"the counter latch command leaves the wave alone",
     Square(10) + std::vector<Event>{Control(7.5, 0x80)},
     {OutAt(7.5, false), HighIn(11, 111, 50)}},
    // Mode 2: high, low for the last clock of every period.
    {"mode 2, rate generator",
     {Gate(0, true), Control(0.25, 0xB4), Count(0.25, 10), Count(0.25, 0)},
     {OutAt(9.9, true), OutAt(10.0, false), OutAt(11.0, true), HighIn(1, 101, 90)}},
    {"modes 6 and 7 are modes 2 and 3",
     {Gate(0, true), Control(0.25, 0xBE), Count(0.25, 4), Count(0.25, 0)},
     {HighIn(1, 401, 200)}},
    // Mode 0: OUT low, high at the terminal count N clocks after the load; a low gate pauses.
    {"mode 0, interrupt on terminal count",
     {Gate(0, true), Control(0.25, 0xB0), Count(0.25, 10), Count(0.25, 0)},
     {OutAt(10.9, false), OutAt(11.0, true), HighIn(0.25, 100.25, 89.25)}},
    {"mode 0, a low gate suspends the count",
     {Gate(0, true), Control(0.25, 0xB0), Count(0.25, 10), Count(0.25, 0), Gate(5, false), Gate(25, true)},
     {OutAt(30.9, false), OutAt(31.0, true)}},
    {"mode 0, the first of two count bytes drops OUT at once",
     {Gate(0, true), Control(0.25, 0xB0), Count(0.25, 2), Count(0.25, 0), Count(10, 5)},
     {OutAt(10, false), OutAt(100, false)}},
    // Mode 1: a rising gate starts a low pulse of N clocks; retriggerable.
    {"mode 1, one-shot on a rising gate",
     {Control(0.25, 0xB2), Count(0.25, 10), Count(0.25, 0), Gate(5.5, true)},
     {OutAt(5.9, true), OutAt(6.0, false), OutAt(15.9, false), OutAt(16.0, true)}},
    {"mode 1, retriggered before the end",
     {Control(0.25, 0xB2), Count(0.25, 10), Count(0.25, 0), Gate(5.5, true), Gate(8.5, false),
      Gate(10.5, true)},
     {OutAt(16.5, false), OutAt(21.0, true)}},
    // Mode 4: high, one clock low N clocks after the load. Mode 5: the same from a rising gate.
    {"mode 4, software strobe",
     {Gate(0, true), Control(0.25, 0xB8), Count(0.25, 10), Count(0.25, 0)},
     {OutAt(10.9, true), OutAt(11.0, false), OutAt(12.0, true), HighIn(0.25, 100.25, 99)}},
    {"mode 5, hardware strobe",
     {Control(0.25, 0xBA), Count(0.25, 10), Count(0.25, 0), Gate(5.5, true)},
     {OutAt(15.9, true), OutAt(16.0, false), OutAt(17.0, true)}},
};

void Apply(PitChannel& pit, const std::vector<Event>& events) {
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::kControl:
                pit.WriteControl(static_cast<std::uint8_t>(e.value), e.t);
                break;
            case Event::kCount:
                pit.WriteCount(static_cast<std::uint8_t>(e.value), e.t);
                break;
            case Event::kGate:
                pit.SetGate(e.value != 0, e.t);
                break;
        }
    }
}

TEST(PitChannel, ModesGateAndCountsAsOnTheDataSheet) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PitChannel pit;
        Apply(pit, c.events);
        for (const Probe& p : c.probes) {
            if (p.t0 == p.t1)
                EXPECT_EQ(pit.Output(p.t0), p.high != 0.0) << "OUT at " << p.t0;
            else
                EXPECT_NEAR(pit.HighClocks(p.t0, p.t1), p.high, 1e-9)
                    << "high clocks in [" << p.t0 << ", " << p.t1 << ")";
        }
    }
}

TEST(PitChannel, PowerOnIsMode3WithTheLongestCount) {
    PitChannel pit;
    EXPECT_TRUE(pit.Output(0.0));  // gate low: OUT high
    pit.SetGate(true, 0.5);
    EXPECT_NEAR(pit.HighClocks(1, 1 + 65536.0 * 3), 32768.0 * 3, 1e-9);
}

TEST(PitChannel, StaysExactFarFromPowerOn) {
    // Ten hours of clocks: the wave still has its exact duty and phase.
    const double ten_hours = 10 * 3600 * kPitClockHz;
    PitChannel pit;
    Apply(pit, Square(2704, ten_hours + 0.25));
    const double edge = ten_hours + 1;
    EXPECT_NEAR(pit.HighClocks(edge, edge + 2704 * 1000), 1352.0 * 1000, 1e-3);
    EXPECT_FALSE(pit.Output(edge + 2704 * 7 + 1352.5));
}

}  // namespace
}  // namespace emulator
