// The line rate to the output rate, through libsoxr: single-threaded, float in and out.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

struct soxr;

namespace emulator {

class Resampler {
public:
    // quality: a libsoxr recipe (SOXR_HQ, SOXR_VHQ, ...).
    Resampler(double in_rate_hz, double out_rate_hz, unsigned long quality);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Empty when libsoxr accepted the rates.
    const std::string& error() const { return error_; }
    double in_rate_hz() const { return in_rate_hz_; }
    // How far the output lags the input, in seconds: the filter's look-ahead.
    double delay_s() const;

    // Feeds count samples; hands every piece of output to emit(std::span<const float>).
    template <class Emit>
    void Process(const float* in, std::size_t count, Emit&& emit) {
        while (count > 0) {
            std::size_t used = 0;
            const std::span<const float> out = Step(in, count, &used);
            in += used;
            count -= used;
            if (!out.empty()) emit(out);
            if (used == 0 && out.empty()) break;  // cannot happen with a working resampler
        }
    }
    // End of input: hands out everything still inside the filter.
    template <class Emit>
    void Drain(Emit&& emit) {
        for (;;) {
            const std::span<const float> out = Step(nullptr, 0, nullptr);
            if (out.empty()) break;
            emit(out);
        }
    }

private:
    std::span<const float> Step(const float* in, std::size_t count, std::size_t* used);

    double in_rate_hz_;
    double out_rate_hz_;
    std::string error_;
    soxr* soxr_ = nullptr;
    std::unique_ptr<float[]> out_;
};

}  // namespace emulator
