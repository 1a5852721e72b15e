// Compares a recording of live playback (raw signed 16-bit mono) with the rendered sound file of
// the same song: the sound must last as long (within the device queue's latency), have the same
// strongest frequency at each of the given moments after its onset, and, for a song that sounds
// without a rest from its first note to its last, have no gap: no stretch of 2 ms or more in
// which the recording falls silent while the song plays.
//   sound_compare RENDERED.wav RECORDING.raw RATE TOLERANCE_S T1 [T2 ...]
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Span {
    std::size_t first = 0, last = 0;
    bool found = false;
};

// Where the sound is: the first and last sample above a tenth of the loudest.
Span Active(const std::vector<float>& x) {
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    Span s;
    const float threshold = 0.1f * peak;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) {
            if (!s.found) s.first = i;
            s.last = i;
            s.found = true;
        }
    return s;
}

// The strongest frequency from 100 to 4000 Hz, 1 Hz apart, over 0.2 s from `at`.
double StrongestHz(const std::vector<float>& x, std::size_t at, double rate) {
    const std::size_t n = static_cast<std::size_t>(0.2 * rate);
    if (at + n > x.size()) return -1;
    double best = 0, bestHz = 0;
    for (double hz = 100; hz <= 4000; hz += 1) {
        const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
        double q1 = 0, q2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
            const double q0 = c * q1 - q2 + hann * x[at + i];
            q2 = q1;
            q1 = q0;
        }
        const double p = q1 * q1 + q2 * q2 - c * q1 * q2;
        if (p > best) best = p, bestHz = hz;
    }
    return bestHz;
}

// Stretches of at least 2 ms below 2 % of the loudest sample, between the first and the last
// sample above a tenth of it. A held chord of three voices never comes near silence.
struct Gaps {
    int count = 0;
    double longest_s = 0, first_at_s = -1;
};
Gaps SilentStretches(const std::vector<float>& x, const Span& span, double rate) {
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    Gaps g;
    const std::size_t minimum = static_cast<std::size_t>(0.002 * rate);
    std::size_t run = 0;
    for (std::size_t i = span.first; i <= span.last; ++i) {
        if (std::fabs(x[i]) < 0.02f * peak) {
            ++run;
            continue;
        }
        if (run >= minimum) {
            if (g.count++ == 0) g.first_at_s = (i - run - span.first) / rate;
            g.longest_s = std::max(g.longest_s, run / rate);
        }
        run = 0;
    }
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: sound_compare RENDERED.wav RECORDING.raw RATE TOLERANCE_S T1 [T2 ...]\n");
        return 2;
    }
    const double rate = std::atof(argv[3]), tolerance = std::atof(argv[4]);

    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f || info.channels != 1 || info.samplerate != static_cast<int>(rate)) {
        std::fprintf(stderr, "sound_compare: %s is not a mono file at %.0f Hz\n", argv[1], rate);
        return 2;
    }
    std::vector<float> rendered(static_cast<std::size_t>(info.frames));
    sf_read_float(f, rendered.data(), info.frames);
    sf_close(f);

    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> recorded(bytes.size() / 2);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        recorded[i] = v / 32768.0f;
    }

    const Span a = Active(rendered), b = Active(recorded);
    if (!a.found || !b.found) {
        std::fprintf(stderr, "sound_compare: no sound in the %s\n", a.found ? "recording" : "rendered file");
        return 1;
    }
    const double lengthA = (a.last - a.first) / rate, lengthB = (b.last - b.first) / rate;
    std::printf("rendered %.3f s, recorded %.3f s (onset at %.3f s of the recording)\n", lengthA, lengthB,
                b.first / rate);
    bool ok = std::fabs(lengthA - lengthB) <= tolerance;
    if (!ok) std::printf("  lengths differ by more than %.3f s\n", tolerance);
    const Gaps rendered_gaps = SilentStretches(rendered, a, rate),
               recorded_gaps = SilentStretches(recorded, b, rate);
    std::printf("gaps: rendered %d, recorded %d", rendered_gaps.count, recorded_gaps.count);
    if (recorded_gaps.count > 0)
        std::printf(" (the first at %.3f s, the longest %.1f ms)", recorded_gaps.first_at_s,
                    1000 * recorded_gaps.longest_s);
    std::printf("\n");
    ok = ok && recorded_gaps.count == rendered_gaps.count;
    for (int i = 5; i < argc; ++i) {
        const double t = std::atof(argv[i]);
        const double fa = StrongestHz(rendered, a.first + static_cast<std::size_t>(t * rate), rate);
        const double fb = StrongestHz(recorded, b.first + static_cast<std::size_t>(t * rate), rate);
        const bool same = fa > 0 && std::fabs(fa - fb) <= 2.0;
        std::printf("  at %.2f s: rendered %.0f Hz, recorded %.0f Hz%s\n", t, fa, fb,
                    same ? "" : "  <- differ");
        ok = ok && same;
    }
    return ok ? 0 : 1;
}
