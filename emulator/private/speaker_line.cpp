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
    case kTimer2DataPort: pit_.WriteCount(value, t); return;
    case kTimerControlPort:
        if ((value >> 6) == 2) pit_.WriteControl(value, t);  // bits 7-6 select the counter
        return;
    case kSystemControlPort: WritePort61(value, t); return;
    default: return;
    }
}

void SpeakerLine::WritePort61(std::uint8_t value, double t_clocks) {
    port61_ = value;
    pit_.SetGate((value & kGateBit) != 0, t_clocks);
}

float SpeakerLine::MeanLevel(double t0_clocks, double t1_clocks) const {
    if ((port61_ & kDataBit) == 0) return 0.0f;
    return static_cast<float>(pit_.HighClocks(t0_clocks, t1_clocks) / (t1_clocks - t0_clocks));
}

float SpeakerLine::LevelOver(double t0_s, double t1_s) const {
    return MeanLevel(t0_s * kPitClockHz, t1_s * kPitClockHz);
}

void SpeakerLine::Render(double t0_s, double dt_s, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double a = (t0_s + static_cast<double>(i) * dt_s) * kPitClockHz;
        const double b = (t0_s + static_cast<double>(i + 1) * dt_s) * kPitClockHz;
        out[i] = MeanLevel(a, b);
    }
}

void SpeakerLine::RenderVisits(const std::uint16_t* values, std::size_t visits, int hold,
                               double t0_s, double dt_s, float* out) {
    if (visits == 0) return;
    const double visit_s = dt_s * hold;
    // The common case, the tone routine's 02h and FDh with counter 2 in mode 2 or 3: a write
    // with the data bit set has the gate low, so OUT is forced high and the line is simply the
    // data bit; the gate's toggling leaves nothing behind but the time of its last rise. One
    // pass converts as if that were so and notes whether it was; if not, every visit is
    // written and integrated as it comes.
    static constexpr float kLevel[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // by bits 1 and 0
    unsigned gate_and_data = 0;
    if (pit_.GateLowForcesHigh()) {
        if (hold == 1) {
            for (std::size_t k = 0; k < visits; ++k) {
                const unsigned v = values[k];
                gate_and_data |= v & (v >> 1);
                out[k] = kLevel[v & 3];
            }
        } else {
            for (std::size_t k = 0; k < visits; ++k) {
                const unsigned v = values[k];
                gate_and_data |= v & (v >> 1);
                for (int h = 0; h < hold; ++h) out[k * hold + h] = kLevel[v & 3];
            }
        }
    }
    if (pit_.GateLowForcesHigh() && (gate_and_data & 1) == 0) {
        const auto at = [&](std::size_t k) {
            return (t0_s + static_cast<double>(k) * visit_s) * kPitClockHz;
        };
        const std::size_t last = visits - 1;
        if ((values[last] & kGateBit) == 0) {
            pit_.SetGate(false, at(last));
        } else {
            // The last rise of the gate restarts the wave; find it, if the gate fell at all.
            std::size_t k = last;
            while (k > 0 && (values[k - 1] & kGateBit) != 0) --k;
            if (k > 0 || !pit_.gate()) {
                pit_.SetGate(false, at(k));
                pit_.SetGate(true, at(k));
            }
        }
        port61_ = static_cast<std::uint8_t>(values[last]);
        return;
    }
    for (std::size_t k = 0; k < visits; ++k) {
        const double start_s = t0_s + static_cast<double>(k) * visit_s;
        WritePort61(static_cast<std::uint8_t>(values[k]), start_s * kPitClockHz);
        Render(start_s, dt_s, out + k * hold, static_cast<std::size_t>(hold));
    }
}

}  // namespace emulator
