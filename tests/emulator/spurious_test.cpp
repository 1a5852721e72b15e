// A held three-note chord, rendered at the designed settings: every line in the audible band
// must be a harmonic of one of the three voices. In counting mode each voice's wave repeats
// exactly every (on + off) * max(1, ceil(period)) iterations, and the line is the sum of each
// voice times its third of every iteration, so all true components are harmonics of
// timerRate / ((on + off) * max(1, ceil(period))). Anything else (the 40 kHz multiplex carrier
// folded down, images the band-limiting lets through, DC-blocker or rounding artefacts) is
// spurious.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support.h"

namespace emulator {
namespace {

constexpr std::size_t kWindow = 1 << 17;  // 2.7 s at 48 kHz

struct Voice {
    const char* note;
    double period;  // as the player computes it at timer rate 40000, counts 1 and 1
};
constexpr Voice kChord[3] = {{"C4", 76.3359}, {"E4", 60.6752}, {"G4", 51.0204}};

// At timer rate `rate` the player's periods scale with it (they are in iterations).
double Period(const Voice& v, std::int32_t rate) {
    return v.period * rate / 40000.0;
}
double VoiceHz(const Voice& v, std::int32_t rate) {
    return rate / (2.0 * std::ceil(Period(v, rate)));
}

struct Result {
    double weakest_fundamental_db;
    double worst_spur_db;  // relative to the weakest fundamental
    double worst_spur_hz;
};

Result MeasureChord(int rate_hz, bool cone_lowpass, std::int32_t timer_rate) {
    const double settle_s = 0.5;  // the DC blocker's start-up step, 16 ms time constant, is gone
    const double seconds = settle_s + static_cast<double>(kWindow) / rate_hz + 0.1;
    const support::Tick chord{
        {Period(kChord[0], timer_rate), Period(kChord[1], timer_rate), Period(kChord[2], timer_rate)},
        {1, 1, 1},
        {1, 1, 1},
        static_cast<std::int32_t>(seconds * timer_rate),
        timer_rate};
    Settings settings;
    settings.cone_lowpass = cone_lowpass;
    const std::vector<float> out = support::Render(settings, rate_hz, {&chord, 1});
    const auto from = static_cast<std::size_t>(settle_s * rate_hz);
    const support::Spectrum s = support::Analyse({out.data() + from, kWindow}, rate_hz);

    std::vector<bool> harmonic(s.power.size(), false);
    Result r{1e9, -1e9, 0};
    for (const Voice& v : kChord) {
        const double f = VoiceHz(v, timer_rate);
        r.weakest_fundamental_db = std::min(r.weakest_fundamental_db, s.Db(s.Bin(f)));
        for (double h = f; h < rate_hz / 2.0; h += f) {
            const std::size_t bin = s.Bin(h);
            for (std::size_t k = bin - std::min(bin, support::kLobeBins);
                 k <= std::min(bin + support::kLobeBins, s.power.size() - 1); ++k)
                harmonic[k] = true;
        }
    }
    for (std::size_t k = s.Bin(20.0); k <= s.Bin(20000.0); ++k) {
        if (harmonic[k]) continue;
        if (s.Db(k) - r.weakest_fundamental_db > r.worst_spur_db) {
            r.worst_spur_db = s.Db(k) - r.weakest_fundamental_db;
            r.worst_spur_hz = static_cast<double>(k) * s.bin_hz;
        }
    }
    return r;
}

TEST(Spurious, AHeldChordHasNothingButHarmonicsInTheAudibleBand) {
    // The designed timer rate, whose visits (120000 a second) the output stage takes as three
    // slots; half of it, whose slots (at 20 kHz) it takes step by step; and visits of 1 us.
    struct Case {
        int rate_hz;
        bool cone_lowpass;
        std::int32_t timer_rate;
    };
    for (const Case c : {Case{48000, false, 40000}, Case{44100, false, 40000}, Case{48000, true, 40000},
                         Case{48000, false, 20000}, Case{44100, true, 333333}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.rate_hz << " Hz, cone low-pass " << (c.cone_lowpass ? "on" : "off")
                     << ", timer rate " << c.timer_rate);
        const Result r = MeasureChord(c.rate_hz, c.cone_lowpass, c.timer_rate);
        std::printf(
            "chord at %d Hz, cone %s, timer rate %d: fundamentals >= %.1f dB, strongest "
            "spur %.1f dBc at %.1f Hz\n",
            c.rate_hz, c.cone_lowpass ? "on" : "off", c.timer_rate, r.weakest_fundamental_db, r.worst_spur_db,
            r.worst_spur_hz);
        EXPECT_GT(r.weakest_fundamental_db, -40.0);  // the chord is there at all
        EXPECT_LT(r.worst_spur_db, -120.0) << "at " << r.worst_spur_hz << " Hz";
    }
}

}  // namespace
}  // namespace emulator
