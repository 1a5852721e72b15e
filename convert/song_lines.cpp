#include <algorithm>
#include <cmath>
#include <limits>

#include "player/compiler.h"
#include "player/sequencer.h"
#include "private/song_lines.h"

namespace zirpa::convert::detail {
namespace {

// The line so far, padded with blanks up to the first column of `field`, then the number.
void PutField(std::string& line, const FieldFormat& field, int value) {
    if (line.size() < static_cast<std::size_t>(field.first - 1)) line.resize(field.first - 1, ' ');
    line += std::to_string(value);
}

// The single lengths, in ticks, longest first.
std::vector<int> SingleLengths() {
    std::vector<int> ticks;
    for (int len = 1; len <= 16; ++len) {
        const int t = RepetitionCount(static_cast<std::int16_t>(len));
        if (std::find(ticks.begin(), ticks.end(), t) == ticks.end()) ticks.push_back(t);
    }
    std::sort(ticks.rbegin(), ticks.rend());
    return ticks;
}

}  // namespace

std::string EventLine(std::string_view key, int octave, int len) {
    std::string line(key);
    PutField(line, kOctaveField, octave);
    PutField(line, kLengthField, len);
    return line;
}

std::string TempoLine(int tempo) {
    std::string line(WordOf(Command::kTempo));
    PutField(line, kWideField, tempo);
    return line;
}

int LengthForTicks(int ticks) {
    for (int len = 1; len <= 16; ++len)
        if (RepetitionCount(static_cast<std::int16_t>(len)) == ticks) return len;
    return 0;
}

std::vector<int> Pieces(int ticks) {
    static const std::vector<int> kSingle = SingleLengths();
    std::vector<int> out;
    for (int t : kSingle)
        for (; ticks >= t; ticks -= t)
            out.push_back(t);
    return out;
}

SongSettings Timed(SongSettings timing) {
    if (!timing.seconds)
        timing.seconds = [](std::int32_t loopCount, std::int32_t rate) {
            return rate > 0 && loopCount >= 0 ? (loopCount + 1.0) / rate : 0.0;
        };
    return timing;
}

TempoChoice::TempoChoice(const SongSettings& timing) : timing_(Timed(timing)) {
    // Every tempo from 1 up to where the tick stops getting shorter (LoopCount's units reach 1 at
    // tempo 2400 and 0 above 4000, which is no length at all): for each length of tick, the tempo
    // nearest to 2400 / its units, the number that a writer of songs would pick.
    struct Candidate {
        int tempo, units;
    };
    std::vector<Candidate> best;
    for (int tempo = 1; tempo <= 2400; ++tempo) {
        const int units = LoopCount(tempo, 1);
        const auto distance = [&](int t) { return std::abs(2400.0 / units - t); };
        auto same =
            std::find_if(best.begin(), best.end(), [&](const Candidate& c) { return c.units == units; });
        if (same == best.end())
            best.push_back({tempo, units});
        else if (distance(tempo) < distance(same->tempo))
            same->tempo = tempo;
    }
    for (const Candidate& c : best)
        tempi_.push_back({c.tempo, TickSeconds(c.tempo)});
    std::sort(tempi_.begin(), tempi_.end(),
              [](const Tempo& a, const Tempo& b) { return a.tick_s < b.tick_s; });
}

double TempoChoice::TickSeconds(int tempo) const {
    const std::int32_t loopCount = LoopCount(tempo, timing_.lengthSlider);
    // The tone routine takes the rate as a signed 32-bit count (the sequencer's Pass::timerRate).
    const auto rate = static_cast<std::int32_t>(std::clamp(
        std::trunc(timing_.rate), 0.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    return timing_.seconds(loopCount, rate);
}

TempoChoice::Tempo TempoChoice::Nearest(double tick_s) const {
    if (tempi_.empty() || !(tick_s > 0)) return tempi_.empty() ? Tempo{} : tempi_.front();
    const auto above = std::lower_bound(tempi_.begin(), tempi_.end(), tick_s,
                                        [](const Tempo& t, double s) { return t.tick_s < s; });
    if (above == tempi_.begin()) return *above;
    if (above == tempi_.end()) return tempi_.back();
    const Tempo& below = *(above - 1);
    // Nearer by ratio: below.tick_s / tick_s against tick_s / above.tick_s.
    return tick_s * tick_s > below.tick_s * above->tick_s ? *above : below;
}

}  // namespace zirpa::convert::detail
