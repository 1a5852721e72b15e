/*
 * Plays tone-routine calls into memory and measures the sound that comes out. Render runs a list
 * of ticks on a fresh PC whose sink appends to a Recording, then hands the samples back. Analyse
 * turns such samples into a Spectrum, and Bin, Db and StrongestHz read lines from it by frequency.
 */
#include "support.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace emulator::support {

Status MemorySink::Write(std::span<const float> samples) {
    recording_->samples.insert(recording_->samples.end(), samples.begin(), samples.end());
    ++recording_->writes;
    recording_->largest_write = std::max(recording_->largest_write, samples.size());
    return Status::Ok();
}

Status MemorySink::Finish() {
    recording_->finished = true;
    return Status::Ok();
}

Tick Held(double period0, std::uint8_t on0, std::uint8_t off0, std::int32_t loop_count,
          std::int32_t timer_rate, std::uint32_t high_res) {
    // With counts 1 and 1 a period equal to the timer rate repeats only every 2 * timer_rate
    // iterations: 80000 at 40000, or 2 s in counting mode.
    const double rest = static_cast<double>(timer_rate);
    return Tick{{period0, rest, rest}, {on0, 1, 1}, {off0, 1, 1}, loop_count, timer_rate, high_res};
}

void Play(EmulatedPc& pc, speakerio::VoiceState (&voices)[3], const Tick& tick) {
    const speakerio::ToneCall call{tick.period, tick.on,         tick.off,     tick.loop_count,
                                   1000,        tick.timer_rate, tick.high_res};
    pc.RunToneRoutine(voices, call);
}

std::vector<float> Render(const Settings& settings, int rate_hz, std::span<const Tick> ticks) {
    EmulatedPc pc(settings);
    Recording recording;
    pc.Attach(std::make_unique<MemorySink>(rate_hz, &recording));
    // Zeroed once, outside the loop, so each tick continues from the voice state the previous one
    // left.
    speakerio::VoiceState voices[3]{};
    for (const Tick& tick : ticks)
        Play(pc, voices, tick);
    // FCh clears bits 0 and 1 of port 61h, the counter's gate and the speaker's data bit. The
    // write takes no virtual time, so the render's length stays the sum of its ticks.
    pc.Out8(0x61, 0xFC);
    pc.Finish();
    return std::move(recording.samples);
}

namespace {

// In-place radix-2 transform; the length must be a power of two. The first loop steps j through
// the bit-reversed indices, for n = 8: 4, 2, 6, 1, 5, 3, 7.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j moves each pair once; a second swap would undo the first.
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Computed afresh for each k, since a running product would build up rounding
                // error.
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-20 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

}  // namespace

double Spectrum::Db(std::size_t bin) const {
    // The tiny addend keeps an empty bin finite, at -3000 dB.
    return 10.0 * std::log10(power[bin] + 1e-300);
}

std::size_t Spectrum::Bin(double hz) const {
    return std::min(power.size() - 1, static_cast<std::size_t>(std::lround(hz / bin_hz)));
}

Spectrum Analyse(std::span<const float> x, double rate_hz) {
    const std::size_t n = x.size();
    constexpr double kBeta = 20.0;
    std::vector<std::complex<double>> a(n);
    const double norm = BesselI0(kBeta);
    double gain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        const double w = BesselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        // The window's sum is what a constant 1 would read at bin 0, so dividing by it undoes the
        // window's loss.
        gain += w;
        a[i] = x[i] * w;
    }
    Fft(a);
    Spectrum s;
    s.bin_hz = rate_hz / static_cast<double>(n);
    s.power.resize(n / 2 + 1);
    // Scaled so that a sine of amplitude A reads A^2 / 4 at its peak (0 dB for A = 2).
    for (std::size_t k = 0; k <= n / 2; ++k)
        s.power[k] = std::norm(a[k] / gain);
    return s;
}

double StrongestHz(const Spectrum& s, double lo_hz, double hi_hz) {
    std::size_t best = s.Bin(lo_hz);
    for (std::size_t k = s.Bin(lo_hz); k <= s.Bin(hi_hz); ++k)
        if (s.power[k] > s.power[best]) best = k;
    // A peak on the first or last bin lacks a neighbour to fit through.
    if (best == 0 || best + 1 >= s.power.size()) return static_cast<double>(best) * s.bin_hz;
    // A parabola through the peak and its neighbours in dB.
    const double a = s.Db(best - 1), b = s.Db(best), c = s.Db(best + 1);
    // Offset in bins from the peak: levels -3, 0, -1 give 0.5 * -2 / -4 = 0.25, towards the
    // stronger neighbour.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(best) + offset) * s.bin_hz;
}

double Peak(std::span<const float> x) {
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
}

}  // namespace emulator::support
