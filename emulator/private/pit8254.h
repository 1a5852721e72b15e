// Counter 2 of an 8254 programmable interval timer, as far as its OUT pin is concerned: the
// control word, the count register, the gate and the six counting modes. Pure: no clock of its
// own, no side effects. Every call carries the time it happens at, in PIT clocks since power-on
// (kClockHz per second, as a double so that events between clock edges keep their place), and
// calls come in non-decreasing time. Read-back and latch commands only matter for reads, which
// this model has none of.
#pragma once

#include <cstdint>
#include <optional>

namespace emulator {

// The PIT's input clock on a PC: 14.31818 MHz / 12 = 1193181.67 Hz, always quoted as 1193182 Hz.
// The 0.3 ppm between the two is far below anything a pitch test or an ear can tell. (The player
// computes the divisor it writes from a rounded 1190000 Hz, speakerio::kPlayerTimerClockHz; the
// emulated counter runs at the true clock, as a PC's does.)
inline constexpr double kPitClockHz = 1193182.0;

class PitChannel {
public:
    // Power-on state. A real part comes up undefined; a PC's start-up code programs counter 2
    // before anything beeps. We start in mode 3 with the count register at 0 (65536 clocks,
    // 18.2 Hz), so a gate-and-data write before any programming sounds a low square wave.
    PitChannel();

    // A control word addressed to this counter (bits 7-6 = 10). Bits 5-4 = 00 is the counter
    // latch command, which leaves mode and OUT alone; any other access mode resets the counter:
    // OUT goes low in mode 0 and high in every other mode, and counting waits for a new count.
    void WriteControl(std::uint8_t word, double t);
    // One byte to the counter's data port (42h), by the access mode of the last control word.
    void WriteCount(std::uint8_t byte, double t);
    // The gate input (port 61h bit 0).
    void SetGate(bool high, double t);

    bool gate() const { return gate_; }
    int mode() const { return mode_; }

    // OUT at time t (not before the last event).
    bool Output(double t) const;
    // Clocks during which OUT is high in [t0, t1) (t0 not before the last event).
    double HighClocks(double t0, double t1) const;
    // The first time after t (not before the last event) at which OUT may change, with no
    // writes in between; infinity when it stays as it is. OUT is taken to hold its new level
    // from that time on, as Output reads it.
    double NextChange(double t) const;
    // True in modes 2 and 3, whose OUT a low gate forces high and whose wave a rising gate
    // restarts from the count register: while the gate toggles, nothing but the time of its last
    // rise carries forward.
    bool GateLowForcesHigh() const { return mode_ == 2 || mode_ == 3; }

private:
    // OUT over time, valid from the last event on.
    struct Wave {
        enum class Shape : std::uint8_t { kConstant, kSquare, kRate, kWindow };
        Shape shape = Shape::kConstant;
        bool level = true;    // kConstant: OUT; kWindow: OUT outside the window
        double anchor = 0.0;  // kSquare, kRate: clock edge at which the count was loaded
        double count = 0.0;   // kSquare, kRate: clocks per period
        double start = 0.0;   // kWindow: OUT is !level in [start, end)
        double end = 0.0;
    };
    static Wave Constant(bool level) { return Wave{Wave::Shape::kConstant, level, 0, 0, 0, 0}; }
    static bool WaveOutput(const Wave& w, double t);
    static double WaveHighClocks(const Wave& w, double t0, double t1);
    static double WaveNextChange(const Wave& w, double t);
    // Integral of OUT from the anchor to t for the periodic shapes (negative before it).
    static double PeriodicIntegral(const Wave& w, double t);

    double CountClocks(std::uint32_t value) const;
    void CountComplete(std::uint32_t value, double t);
    void StartCounting(double load_edge);
    void Settle(double t);
    Wave WaveAt(double t) const;  // the wave in force at t, a pending reload included

    int mode_ = 3;
    int access_ = 3;  // 1: low byte only, 2: high byte only, 3: low then high
    bool bcd_ = false;
    bool high_byte_next_ = false;  // access 3: the next byte written is the high byte
    std::uint8_t low_byte_ = 0;
    bool count_written_ = true;  // false between a control word and the first complete count
    double count_ = 65536.0;     // the count register, in clocks
    bool gate_ = false;
    Wave wave_ = Constant(true);

    // Modes 2 and 3: a count written while counting is loaded at the next reload.
    bool pending_ = false;
    double pending_at_ = 0.0;        // clock at which it is loaded
    bool pending_goes_low_ = false;  // mode 3: OUT falls at that reload (it begins a low half)

    // Modes 0 and 4: a low gate suspends counting towards the terminal count.
    bool counting_ = false;   // a count is loaded and the terminal count is still ahead
    double load_edge_ = 0.0;  // clock edge at which the count was loaded
    double terminal_ = 0.0;   // clock of the terminal count while the gate is high
    double remaining_ = 0.0;  // clocks still to count while the gate is low
};

}  // namespace emulator
