#include "pit8254.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace emulator {

namespace {

// The counter acts on the next clock pulse after a write or a gate edge.
double NextEdge(double t) {
    return std::floor(t) + 1.0;
}

// Clocks of OUT high per period: mode 3 holds it high for the larger half of an odd count;
// mode 2 drops it for the last clock. A count of 1 is not allowed in either mode on the real
// part; here it never drops OUT.
double HighPerPeriod(bool square, double count) {
    if (count <= 1.0) return count;
    return square ? std::ceil(count / 2.0) : count - 1.0;
}

}  // namespace

PitChannel::PitChannel() = default;

double PitChannel::CountClocks(std::uint32_t value) const {
    if (!bcd_) return value == 0 ? 65536.0 : static_cast<double>(value);
    // A BCD counter steps down one decade digit at a time with borrow, so it takes
    // sum(digit * 10^i) clocks to reach zero even when a digit is above 9.
    double clocks = 0.0, weight = 1.0;
    for (int digit = 0; digit < 4; ++digit, weight *= 10.0)
        clocks += static_cast<double>((value >> (4 * digit)) & 0xF) * weight;
    return clocks == 0.0 ? 10000.0 : clocks;
}

void PitChannel::WriteControl(std::uint8_t word, double t) {
    const int access = (word >> 4) & 3;
    if (access == 0) return;  // counter latch: affects reads only
    Settle(t);
    mode_ = (word >> 1) & 7;
    if (mode_ > 5) mode_ -= 4;  // 6 and 7 are modes 2 and 3
    access_ = access;
    bcd_ = (word & 1) != 0;
    high_byte_next_ = false;
    count_written_ = false;
    pending_ = false;
    counting_ = false;
    wave_ = Constant(mode_ != 0);
}

void PitChannel::WriteCount(std::uint8_t byte, double t) {
    Settle(t);
    switch (access_) {
        case 1:
            CountComplete(byte, t);
            return;
        case 2:
            CountComplete(static_cast<std::uint32_t>(byte) << 8, t);
            return;
        default:
            if (!high_byte_next_) {
                low_byte_ = byte;
                high_byte_next_ = true;
                if (mode_ == 0) {  // the first byte stops the count and drops OUT at once
                    counting_ = false;
                    wave_ = Constant(false);
                }
                return;
            }
            high_byte_next_ = false;
            CountComplete(low_byte_ | (static_cast<std::uint32_t>(byte) << 8), t);
    }
}

void PitChannel::CountComplete(std::uint32_t value, double t) {
    const double clocks = CountClocks(value);
    const double edge = NextEdge(t);
    const bool running = wave_.shape == Wave::Shape::kSquare || wave_.shape == Wave::Shape::kRate;
    count_ = clocks;
    const bool first = !count_written_;
    count_written_ = true;
    switch (mode_) {
        case 0:
        case 4:
            // Loaded on the next clock, then counted down while the gate is high.
            load_edge_ = edge;
            counting_ = true;
            if (gate_) {
                terminal_ = edge + clocks;
                wave_ = mode_ == 0 ? Wave{Wave::Shape::kWindow, true, 0, 0, t, terminal_}
                                   : Wave{Wave::Shape::kWindow, true, 0, 0, terminal_, terminal_ + 1};
            } else {
                remaining_ = clocks;
                wave_ = Constant(mode_ == 4);
            }
            return;
        case 1:
        case 5:
            return;  // waits for a rising gate
        default:
            if (!running || first) {
                if (gate_)
                    StartCounting(edge);
                else
                    wave_ = Constant(true);
                return;
            }
            if (t < wave_.anchor) {  // still within the clock that loads the previous count
                StartCounting(wave_.anchor);
                return;
            }
            if (pending_) return;  // the register is loaded at the reload already found
            // The running wave goes on with its count until its next reload: the end of the
            // period in mode 2, the end of the current half-cycle in mode 3.
            const double period = wave_.count;
            const double high = HighPerPeriod(mode_ == 3, period);
            const double base = wave_.anchor + std::floor((t - wave_.anchor) / period) * period;
            pending_ = true;
            if (mode_ == 3 && high < period && t < base + high) {
                pending_at_ = base + high;
                pending_goes_low_ = true;
            } else {
                pending_at_ = base + period;
                pending_goes_low_ = false;
            }
            return;
    }
}

void PitChannel::StartCounting(double load_edge) {
    wave_ = Wave{mode_ == 3 ? Wave::Shape::kSquare : Wave::Shape::kRate, true, load_edge, count_, 0, 0};
    pending_ = false;
}

void PitChannel::SetGate(bool high, double t) {
    if (high == gate_) return;
    Settle(t);
    gate_ = high;
    switch (mode_) {
        case 0:
        case 4:
            if (!counting_) return;
            if (!high) {
                if (t >= terminal_) {  // the terminal count has passed: OUT stays high
                    counting_ = false;
                    wave_ = Constant(true);
                    return;
                }
                remaining_ = terminal_ - std::max(t, load_edge_);
                wave_ = Constant(mode_ == 4);
            } else {
                terminal_ = std::max(t, load_edge_) + remaining_;
                wave_ = mode_ == 0 ? Wave{Wave::Shape::kWindow, true, 0, 0, t, terminal_}
                                   : Wave{Wave::Shape::kWindow, true, 0, 0, terminal_, terminal_ + 1};
            }
            return;
        case 1:
        case 5:
            if (!high || !count_written_) return;
            {
                // A rising gate triggers: the count is loaded on the next clock.
                const double edge = NextEdge(t);
                wave_ = mode_ == 1 ? Wave{Wave::Shape::kWindow, true, 0, 0, edge, edge + count_}
                                   : Wave{Wave::Shape::kWindow, true, 0, 0, edge + count_, edge + count_ + 1};
            }
            return;
        default:
            if (!high) {
                // OUT goes high at once and the counter stops; the register (a pending count
                // included) is what the next rising gate loads.
                pending_ = false;
                wave_ = Constant(true);
            } else if (count_written_) {
                StartCounting(NextEdge(t));
            }
            return;
    }
}

PitChannel::Wave PitChannel::WaveAt(double t) const {
    if (!pending_ || t < pending_at_) return wave_;
    Wave w = wave_;
    w.count = count_;
    // Anchored so that the reload starts a low half (mode 3 at a falling edge) or a period.
    w.anchor = pending_goes_low_ ? pending_at_ - HighPerPeriod(true, count_) : pending_at_;
    return w;
}

void PitChannel::Settle(double t) {
    if (pending_ && t >= pending_at_) {
        wave_ = WaveAt(t);
        pending_ = false;
    }
}

bool PitChannel::WaveOutput(const Wave& w, double t) {
    switch (w.shape) {
        case Wave::Shape::kConstant:
            return w.level;
        case Wave::Shape::kWindow:
            return (t >= w.start && t < w.end) ? !w.level : w.level;
        default: {
            if (t < w.anchor) return true;
            const double x = t - w.anchor;
            const double r = x - std::floor(x / w.count) * w.count;
            return r < HighPerPeriod(w.shape == Wave::Shape::kSquare, w.count);
        }
    }
}

double PitChannel::PeriodicIntegral(const Wave& w, double t) {
    if (t <= w.anchor) return t - w.anchor;  // high before the load
    const double x = t - w.anchor;
    const double periods = std::floor(x / w.count);
    const double r = std::clamp(x - periods * w.count, 0.0, w.count);
    const double high = HighPerPeriod(w.shape == Wave::Shape::kSquare, w.count);
    return periods * high + std::min(r, high);
}

double PitChannel::WaveHighClocks(const Wave& w, double t0, double t1) {
    if (t1 <= t0) return 0.0;
    switch (w.shape) {
        case Wave::Shape::kConstant:
            return w.level ? t1 - t0 : 0.0;
        case Wave::Shape::kWindow: {
            const double overlap = std::max(0.0, std::min(t1, w.end) - std::max(t0, w.start));
            return w.level ? (t1 - t0) - overlap : overlap;
        }
        default:
            return PeriodicIntegral(w, t1) - PeriodicIntegral(w, t0);
    }
}

double PitChannel::WaveNextChange(const Wave& w, double t) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    switch (w.shape) {
        case Wave::Shape::kConstant:
            return kNever;
        case Wave::Shape::kWindow:
            if (t < w.start) return w.start;
            return t < w.end ? w.end : kNever;
        default: {
            const double high = HighPerPeriod(w.shape == Wave::Shape::kSquare, w.count);
            if (high >= w.count || high <= 0.0) return kNever;  // never drops (or never rises)
            if (t < w.anchor) return w.anchor + high;           // high before the load and after it
            // The fall and the rise of the period that holds t and the next one's fall: the first
            // of them after t (rounding may put t's period one off).
            const double base = w.anchor + std::floor((t - w.anchor) / w.count) * w.count;
            for (const double c :
                 {base - w.count + high, base, base + high, base + w.count, base + w.count + high})
                if (c > t) return c;
            return base + 2.0 * w.count;
        }
    }
}

double PitChannel::NextChange(double t) const {
    if (pending_ && t < pending_at_) return std::min(WaveNextChange(wave_, t), pending_at_);
    return WaveNextChange(WaveAt(t), t);
}

bool PitChannel::Output(double t) const {
    return WaveOutput(WaveAt(t), t);
}

double PitChannel::HighClocks(double t0, double t1) const {
    if (pending_ && t0 < pending_at_ && t1 > pending_at_)
        return WaveHighClocks(wave_, t0, pending_at_) + WaveHighClocks(WaveAt(pending_at_), pending_at_, t1);
    return WaveHighClocks(WaveAt(t0), t0, t1);
}

}  // namespace emulator
