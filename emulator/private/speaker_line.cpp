/*
 * Port writes timed in seconds become events for counter 2 in PIT clocks, and the line reads high
 * only while the stored data bit and the counter's OUT are both high. Write takes one byte at a
 * time, while VisitsFollowDataBit and FollowLevels skip a whole run of visits and replay only its
 * last gate change. Calls must come in time order, as the counter requires.
 */
#include "speaker_line.h"

#include "speakerio/pc_ports.h"

namespace emulator {

namespace {

using speakerio::kTimer2DataPort;
using speakerio::kTimerControlPort;
constexpr std::uint16_t kSystemControlPort = speakerio::kSpeakerPort;
constexpr std::uint8_t kGateBit = 0x01;
constexpr std::uint8_t kDataBit = 0x02;

}  // namespace

void SpeakerLine::Write(std::uint16_t port, std::uint8_t value, double t_s) {
    const double t = t_s * kPitClockHz;
    switch (port) {
        case kTimer2DataPort:
            pit_.WriteCount(value, t);
            return;
        case kTimerControlPort:
            if ((value >> 6) == 2) pit_.WriteControl(value, t);  // bits 7-6 select the counter
            return;
        case kSystemControlPort:
            WritePort61(value, t);
            return;
        default:
            return;
    }
}

void SpeakerLine::WritePort61(std::uint8_t value, double t_clocks) {
    port61_ = value;
    pit_.SetGate((value & kGateBit) != 0, t_clocks);
}

float SpeakerLine::Level(double t_s) const {
    if ((port61_ & kDataBit) == 0) return 0.0f;
    return pit_.Output(t_s * kPitClockHz) ? 1.0f : 0.0f;
}

bool SpeakerLine::VisitsFollowDataBit(const std::uint16_t* values, std::size_t visits, double t0_s,
                                      double visit_s) {
    if (visits == 0) return true;
    if (!pit_.GateLowForcesHigh()) return false;
    // Shifting brings the data bit onto the gate bit, so bit 0 ends up set if some visit has both:
    // 03h gives 1, 02h and FDh give 0. The higher bits are meaningless and masked off below.
    unsigned gate_and_data = 0;
    for (std::size_t k = 0; k < visits; ++k)
        gate_and_data |= values[k] & (values[k] >> 1);
    if ((gate_and_data & 1) != 0) return false;
    const auto at = [&](std::size_t k) { return (t0_s + static_cast<double>(k) * visit_s) * kPitClockHz; };
    const std::size_t last = visits - 1;
    if ((values[last] & kGateBit) == 0) {
        pit_.SetGate(false, at(last));
    } else {
        // The last rise of the gate restarts the wave; find it, if the gate fell at all.
        std::size_t k = last;
        while (k > 0 && (values[k - 1] & kGateBit) != 0)
            --k;
        // For gates 1, 0, 1, 1 the scan stops at k = 2. At k = 0 with the gate already high there
        // was no rise, and the wave must keep its phase.
        if (k > 0 || !pit_.gate()) {
            // The counter may still hold the gate high from before the run, so it is lowered first
            // to make the next call a rise.
            pit_.SetGate(false, at(k));
            pit_.SetGate(true, at(k));
        }
    }
    port61_ = static_cast<std::uint8_t>(values[last]);
    return true;
}

void SpeakerLine::FollowLevels(std::size_t visits, double t0_s, double visit_s, bool last_high,
                               std::int64_t last_high_visit) {
    if (visits == 0) return;
    const auto at = [&](std::size_t k) { return (t0_s + static_cast<double>(k) * visit_s) * kPitClockHz; };
    const std::size_t last = visits - 1;
    if (last_high) {
        pit_.SetGate(false, at(last));  // 02h: the gate low
    } else {
        // FDh sets the gate: its last rise is the visit after the last one that cleared it.
        const auto k = static_cast<std::size_t>(last_high_visit + 1);
        // A last_high_visit of -1 gives k = 0, a rise only if the gate was low beforehand; 4 gives
        // visit 5.
        if (k > 0 || !pit_.gate()) {
            pit_.SetGate(false, at(k));
            pit_.SetGate(true, at(k));
        }
    }
    port61_ = last_high ? speakerio::kLineHigh : speakerio::kLineLow;
}

}  // namespace emulator
