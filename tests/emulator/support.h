// Helpers for the emulator's tests: a sink that keeps what it gets, tone-routine calls as
// plain values, and a windowed spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/emulated_pc.h"
#include "emulator/sink.h"

namespace emulator::support {

// Keeps every sample; shares them with the test through a pointer that outlives the sink.
struct Recording {
    std::vector<float> samples;
    std::size_t writes = 0;
    std::size_t largest_write = 0;
    bool finished = false;
};

class MemorySink final : public Sink {
public:
    MemorySink(int rate_hz, Recording* recording) : rate_hz_(rate_hz), recording_(recording) {}
    int rate_hz() const override { return rate_hz_; }
    Status Write(std::span<const float> samples) override;
    Status Finish() override;

private:
    int rate_hz_;
    Recording* recording_;
};

// One tone-routine call, with the player's threshold scale of 1000.
struct Tick {
    double period[3];
    std::uint8_t on[3];
    std::uint8_t off[3];
    std::int32_t loop_count;
    std::int32_t timer_rate;
    std::uint32_t high_res = 0;
};

// A voice that rests for the whole call, as the player hands a rest over.
Tick Held(double period0, std::uint8_t on0, std::uint8_t off0, std::int32_t loop_count,
          std::int32_t timer_rate, std::uint32_t high_res = 0);

void Play(EmulatedPc& pc, speakerio::VoiceState (&voices)[3], const Tick& tick);

// Renders ticks on a fresh PC into memory at rate_hz.
std::vector<float> Render(const Settings& settings, int rate_hz, std::span<const Tick> ticks);

// Power spectrum of x (its length a power of two) under a Kaiser window with beta 20, whose
// side lobes lie below -180 dB: a strong line cannot hide a weak one more than a few bins away.
struct Spectrum {
    std::vector<double> power;  // bins 0 .. n/2
    double bin_hz = 0;
    double Db(std::size_t bin) const;
    std::size_t Bin(double hz) const;
};
Spectrum Analyse(std::span<const float> x, double rate_hz);
// Bins either side of a line that its main lobe covers.
inline constexpr std::size_t kLobeBins = 8;

// The frequency of the strongest line between lo_hz and hi_hz, refined between bins.
double StrongestHz(const Spectrum& s, double lo_hz, double hi_hz);
// Largest absolute sample.
double Peak(std::span<const float> x);

}  // namespace emulator::support
