#include "voice_edges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace emulator {

namespace {

using Voice = speakerio::ToneRun::Voice;

// Whole numbers up to this are exact in a double, with room for the sums below.
constexpr double kExact = 0x1p52;

// A step of the voice ends, as in the routine's loop: true when the level changes.
inline bool StepEnds(Voice& s) {
    s.elapsed = 0;
    if (s.high) {
        if (++s.onSteps >= s.onCount) {
            s.high = false;
            s.onSteps = 0;
            return true;
        }
    } else {
        if (++s.offSteps >= s.offCount) {
            s.high = true;
            s.offSteps = 0;
            return true;
        }
    }
    return false;
}

// The routine's own loop for one voice.
void VisitByVisit(Voice& s, int v, std::int64_t from, std::int64_t to, const VisitCounter& c,
                  std::vector<std::int64_t>& flips) {
    for (std::int64_t i = from; i < to; ++i) {
        if (c.counter_mode) {
            const std::int64_t now = c.Reading(3 * i + v);
            const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                                     static_cast<std::uint64_t>(s.stamp));
            if (d >= c.threshold) {
                s.elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(s.elapsed) +
                                                      static_cast<std::uint64_t>(d));
                s.stamp = now;
            }
        } else {
            ++s.elapsed;
        }
        if (static_cast<double>(s.elapsed) >= s.period && StepEnds(s)) flips.push_back(i);
    }
}

// Counting mode: a step ends at every `every`-th iteration, double(elapsed) >= period being
// elapsed >= ceil(period) for whole numbers below 2^53 (and every iteration for a period of 1
// or less). Needs 0 <= elapsed <= 2^52 and period <= 2^52.
void Counting(Voice& s, std::int64_t from, std::int64_t to, std::vector<std::int64_t>& flips) {
    const double up = std::ceil(s.period);
    const std::int64_t every = up < 1.0 ? 1 : static_cast<std::int64_t>(up);
    std::int64_t next = from + std::max<std::int64_t>(0, every - s.elapsed - 1);  // the next step's end
    std::int64_t last = -1;                                                       // the last one's
    while (next < to) {
        const int count = s.high ? s.onCount : s.offCount;
        const int steps = s.high ? s.onSteps : s.offSteps;
        // The steps this half of the wave still takes (a count of 0 acts as 1).
        const std::int64_t left = std::max(1, count - steps);
        const std::int64_t change = next + (left - 1) * every;
        if (change >= to) {
            const std::int64_t ends = (to - 1 - next) / every + 1;  // fewer than left
            if (s.high)
                s.onSteps = static_cast<std::uint8_t>(s.onSteps + ends);
            else
                s.offSteps = static_cast<std::uint8_t>(s.offSteps + ends);
            last = next + (ends - 1) * every;
            break;
        }
        if (s.high) {
            s.high = false;
            s.onSteps = 0;
        } else {
            s.high = true;
            s.offSteps = 0;
        }
        flips.push_back(change);
        last = change;
        next = change + every;
    }
    s.elapsed = last >= 0 ? to - 1 - last : s.elapsed + (to - from);
}

// The smallest n in [lo, hi] at which the reading of iteration base + m n reaches target; hi + 1
// when none does. Readings never decrease with the visit: each operation of the reading rounds
// monotonically. A first guess from the reading's inverse, then doubling steps to bracket the
// answer and halving to find it, so that a guess off by any amount costs a few readings more.
std::int64_t FirstReaching(const VisitCounter& c, int v, std::int64_t base, std::int64_t m, std::int64_t lo,
                           std::int64_t hi, std::int64_t target) {
    if (lo > hi) return hi + 1;
    const auto at = [&](std::int64_t n) { return c.Reading(3 * (base + m * n) + v); };
    const double visit = (static_cast<double>(target) - c.start) / c.per_visit;
    const double guess = std::ceil(((visit - v) / 3.0 - static_cast<double>(base)) / static_cast<double>(m));
    std::int64_t n = lo;
    if (guess > static_cast<double>(hi))
        n = hi;
    else if (guess > static_cast<double>(lo))
        n = static_cast<std::int64_t>(guess);
    std::int64_t low, high;  // the answer lies in [low, high]; high == hi + 1: none
    if (at(n) >= target) {
        low = high = n;
        for (std::int64_t step = 1;; step *= 2) {
            const std::int64_t a = low - step;
            if (a < lo) {
                low = lo;
                break;
            }
            if (at(a) < target) {
                low = a + 1;
                break;
            }
            low = high = a;
        }
    } else {
        low = n + 1;
        high = n;
        for (std::int64_t step = 1;; step *= 2) {
            const std::int64_t b = high + step;
            if (b > hi) {
                high = hi + 1;
                break;
            }
            if (at(b) >= target) {
                high = b;
                break;
            }
            low = b + 1;
            high = b;
        }
    }
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (at(mid) >= target)
            high = mid;
        else
            low = mid + 1;
    }
    return high;
}

// Counter mode, where every take-in comes exactly m iterations after the one before: true, with
// m, when the counter's advance over m - 1 iterations always stays below the threshold and over
// m always reaches it, whatever the rounding of the readings (margin bounds twice its error).
bool TakeInInterval(const VisitCounter& c, double margin, std::int64_t& m) {
    if (c.threshold <= 0) {
        m = 1;  // every visit takes in
        return true;
    }
    const double per_iteration = 3.0 * c.per_visit;
    const auto threshold = static_cast<double>(c.threshold);
    const double guess = std::ceil((threshold + margin) / per_iteration);
    if (!(guess >= 1.0 && guess <= 0x1p30)) return false;
    m = static_cast<std::int64_t>(guess);
    while (std::floor(static_cast<double>(m) * per_iteration - margin) < threshold)
        ++m;
    return m == 1 || std::floor(static_cast<double>(m - 1) * per_iteration + margin) + 1.0 < threshold;
}

// Counter mode from take-in to take-in: a visit takes in once the reading has advanced by the
// threshold since the last take-in, and a step ends at the take-in that brings elapsed to
// `need` (= ceil(period)); elapsed is then what it was at the last step's end plus the reading's
// advance since, so with take-ins every m iterations (m > 0) the one that ends the step is
// found by inverting the reading. Needs 0 <= elapsed < need and stamp <= the first reading.
void ByTakeIns(Voice& s, int v, std::int64_t from, std::int64_t to, const VisitCounter& c, std::int64_t need,
               std::int64_t m, std::vector<std::int64_t>& flips) {
    const std::int64_t threshold = c.threshold;
    std::int64_t i = from;
    std::int64_t next = -1;  // the next take-in, where it is known: m after the last
    while (i < to) {
        // The first take-in from i on.
        const std::int64_t t = next >= 0 ? next
                               : threshold <= 0
                                   ? i
                                   : i + FirstReaching(c, v, i, 1, 0, to - 1 - i, s.stamp + threshold);
        if (t >= to) return;
        const std::int64_t at_t = c.Reading(3 * t + v);
        const std::int64_t elapsed = s.elapsed + (at_t - s.stamp);
        s.stamp = at_t;
        s.elapsed = elapsed;
        if (elapsed >= need) {
            if (StepEnds(s)) flips.push_back(t);
            i = t + 1;
            next = m > 0 ? t + m : -1;
            continue;
        }
        if (m == 0) {  // take-ins at uneven intervals: the next one is looked for as this one was
            i = t + 1;
            continue;
        }
        // The take-ins after t, at t + m n, each bringing elapsed to elapsed + reading - at_t.
        const std::int64_t last = (to - 1 - t) / m;
        if (last == 0) return;
        const std::int64_t n = FirstReaching(c, v, t, m, 1, last, at_t + need - elapsed);
        const std::int64_t taken = t + m * std::min(n, last);
        s.stamp = c.Reading(3 * taken + v);
        s.elapsed = elapsed + (s.stamp - at_t);
        if (n > last) return;
        if (StepEnds(s)) flips.push_back(taken);
        i = taken + 1;
        next = taken + m;
    }
}

}  // namespace

void AdvanceVoice(Voice& s, int v, std::int64_t from, std::int64_t to, const VisitCounter& c,
                  std::vector<std::int64_t>& flips) {
    if (from >= to) return;
    if (!c.counter_mode) {
        if (std::isnan(s.period) || s.period == std::numeric_limits<double>::infinity()) {
            if (s.elapsed >= 0 && s.elapsed <= kExact) {
                s.elapsed += to - from;  // no step ever ends
                return;
            }
        } else if (s.period <= kExact && s.elapsed >= 0 && s.elapsed <= kExact) {
            Counting(s, from, to, flips);
            return;
        }
        VisitByVisit(s, v, from, to, c, flips);
        return;
    }
    const double top = c.start + 3.0 * static_cast<double>(to) * c.per_visit;  // the largest reading
    if (s.period > 0.0 && s.period <= kExact && c.per_visit > 0.0 && c.start >= 0.0 && top < kExact) {
        const auto need = static_cast<std::int64_t>(std::ceil(s.period));
        if (s.elapsed >= 0 && s.elapsed < need && s.stamp >= 0 && s.stamp <= c.Reading(3 * from + v)) {
            // A reading's rounding error is below top * 2^-52; two of them, and the products'
            // own rounding, stay far inside this.
            const double margin = top * 0x1p-50 + 1e-5;
            std::int64_t m = 0;
            if (!TakeInInterval(c, margin, m)) m = 0;
            ByTakeIns(s, v, from, to, c, need, m, flips);
            return;
        }
    }
    VisitByVisit(s, v, from, to, c, flips);
}

}  // namespace emulator
