// The PC's speaker hardware as this system drives it, defined once: counter 2 of the 8254
// programmable interval timer (ports 42h and 43h) and the PC/AT system control port 61h; and the
// rate of the performance counter that the tone routine's counter mode reads on a typical PC.
#pragma once

#include <cstdint>

namespace speakerio {

// --- Port numbers ---
constexpr std::uint16_t kTimer2DataPort = 0x42;    // 8254 counter 2: the divisor, low byte first
constexpr std::uint16_t kTimerControlPort = 0x43;  // 8254 control word register
constexpr std::uint16_t kSpeakerPort = 0x61;       // bit 0: gate of counter 2; bit 1: speaker data

// --- Port 61h: the three values ever written; the port is never read ---
// Gate low (counter 2 in mode 3 then holds its output high), data bit set: the line is high.
constexpr std::uint8_t kLineHigh = 0x02;
// Gate high, data bit clear: counter 2 counts, but its output does not reach the line.
constexpr std::uint8_t kLineLow = 0xFD;
// Gate and data bit clear: counter 2 stopped, the line low. Silences the speaker.
constexpr std::uint8_t kSilence = 0xFC;

// --- Counter 2's set-up at the start of every playback ---
// Counter 2, low byte then high byte, mode 3 (square wave), binary count.
constexpr std::uint8_t kTimer2SquareWave = 0xB6;
// The player computes the divisor of 440 Hz from 1190000 Hz, a rounded figure for the 8254's
// input clock (really 14.31818 MHz / 12 = 1193182 Hz, which the emulated timer uses): the
// divisor is floor(1190000 / 440) = 2704 (0A90h), not 2711. Counter 2's own wave never reaches
// the speaker (the data bit is set only while the gate holds the output high), so the
// difference is never heard.
constexpr std::uint32_t kPlayerTimerClockHz = 1190000;
constexpr std::uint16_t kTimer2Divisor = kPlayerTimerClockHz / 440;
static_assert(kTimer2Divisor == 2704);

// --- The performance counter ---
// 14.31818 MHz / 4 = 3579545 Hz: the ACPI power-management timer, the frequency that
// QueryPerformanceFrequency reports on many PCs. The emulated PC's counter and the recording
// backend's run at it unless told otherwise.
constexpr std::int64_t kAcpiTimerHz = 3579545;

}  // namespace speakerio
