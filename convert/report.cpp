// The report's words and places, and the score's clock and bars.
#include <algorithm>
#include <cmath>

#include "private/score.h"

namespace zirpa::convert {

// A field counts as given only when above zero; a bar wins over a line and a line over a voice,
// and a place with none of them gives an empty text.
std::string PlaceText(const Place& place) {
    if (place.bar > 0) return "bar " + std::to_string(place.bar) + " beat " + std::to_string(place.beat);
    if (place.line > 0)
        return "line " + std::to_string(place.line) + " column " + std::to_string(place.column);
    if (place.voice > 0)
        return "voice " + std::to_string(place.voice) + " column " + std::to_string(place.column);
    return {};
}

// Channels are stored from 0 and shown from 1, and a negative one, for the song as a whole, is
// left out: "bar 2 beat 1 to bar 4 beat 3: channel 1: ...".
std::string ChangeText(const Change& change) {
    std::string text = PlaceText(change.first);
    if (change.count > 1 && !(change.last == change.first)) text += " to " + PlaceText(change.last);
    if (!text.empty()) text += ": ";
    if (change.channel >= 0) text += "channel " + std::to_string(change.channel + 1) + ": ";
    return text + change.what;
}

namespace detail {

ImportResult Failed(ImportError::Kind kind, std::string message) {
    ImportResult r;
    r.error.kind = kind;
    r.error.message = std::move(message);
    return r;
}

TimeMap::TimeMap(const Score& score) {
    // This first point keeps the list from ever being empty, so Seconds always has an entry to
    // read; a tempo given at 0 overwrites its length.
    tempi_.push_back({0, 0.5});
    for (const TempoPoint& t : score.tempi) {
        // Written as !(x > 0) so that a NaN is turned away too.
        if (!(t.quarter_s > 0) || !std::isfinite(t.quarter_s) || t.q < 0) continue;
        if (t.q <= tempi_.back().q)
            tempi_.back().quarter_s = t.quarter_s;  // at the same place, the later one holds
        else
            tempi_.push_back(t);
    }
    seconds_.push_back(0);
    // With 0.5 s a quarter up to q 4 and 0.25 s from there, the second entry is 2 s, and
    // Seconds(6) gives 2 + 2 * 0.25 = 2.5 s.
    for (std::size_t i = 1; i < tempi_.size(); ++i)
        seconds_.push_back(seconds_[i - 1] + (tempi_[i].q - tempi_[i - 1].q) * tempi_[i - 1].quarter_s);

    // A time signature begins a bar: one that comes in the middle of a bar ends that bar there.
    bars_.push_back({0, 4, 4, 1});
    for (const MeterPoint& m : score.meters) {
        if (m.numerator <= 0 || m.denominator <= 0 || m.q < 0) continue;
        Bars& last = bars_.back();
        if (m.q <= last.q) {
            last.numerator = m.numerator;
            last.denominator = m.denominator;
            continue;
        }
        const double barLength = last.numerator * 4.0 / last.denominator;
        // A bar cut short still takes a number: 4/4 from bar 1 with a change at q 6 gives 1.5,
        // rounded up to 2, so the new signature starts bar 3. The 1e-9 keeps a rounding error from
        // adding a bar.
        const double bars = std::ceil((m.q - last.q) / barLength - 1e-9);
        bars_.push_back(
            {m.q, m.numerator, m.denominator, last.firstBar + static_cast<int>(std::min(bars, 1e9))});
    }
}

double TimeMap::Seconds(double q) const {
    const auto after = std::upper_bound(tempi_.begin(), tempi_.end(), q,
                                        [](double x, const TempoPoint& t) { return x < t.q; });
    // A q before the first point uses that point's tempo.
    const std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - tempi_.begin() - 1));
    return seconds_[i] + (q - tempi_[i].q) * tempi_[i].quarter_s;
}

// In 6/8 from bar 1, q 4 is 8 eighths on: one full bar and two beats, so bar 2 beat 3.
Place TimeMap::PlaceOf(double q) const {
    const auto after =
        std::upper_bound(bars_.begin(), bars_.end(), q, [](double x, const Bars& b) { return x < b.q; });
    const Bars& b = after == bars_.begin() ? bars_.front() : *(after - 1);
    const double beatLength = 4.0 / b.denominator;
    // A small allowance, so that a place a rounding error short of a beat counts as on it.
    const double beats = std::floor(std::max(0.0, q - b.q) / beatLength + 1e-9);
    const double bar = std::floor(beats / b.numerator);
    Place p;
    p.bar = b.firstBar + static_cast<int>(std::min(bar, 1e9));
    p.beat = 1 + static_cast<int>(beats - bar * b.numerator);
    return p;
}

}  // namespace detail
}  // namespace zirpa::convert
