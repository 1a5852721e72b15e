/*
 * Wraps a one-channel libsoxr stream whose output is pulled in pieces of bounded size: Process and
 * Drain in the header loop over Step, and a failed creation leaves soxr_ null, which Step, delay_s
 * and the destructor check.
 */
#include "resampler.h"

#include <soxr.h>

namespace emulator {

namespace {
constexpr std::size_t kOutChunk = 4096;  // samples handed out per piece
}

Resampler::Resampler(double in_rate_hz, double out_rate_hz, unsigned long quality)
    : in_rate_hz_(in_rate_hz), out_rate_hz_(out_rate_hz), out_(new float[kOutChunk]) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);  // one thread: renders run side by side
    soxr_error_t err = nullptr;
    soxr_ = soxr_create(in_rate_hz, out_rate_hz, 1, &err, &io, &q, &rt);
    if (err != nullptr || soxr_ == nullptr) {
        error_ = std::string("resampler: ") + (err ? err : "cannot be created");
        if (soxr_ != nullptr) soxr_delete(soxr_);
        soxr_ = nullptr;
    }
}

Resampler::~Resampler() {
    if (soxr_ != nullptr) soxr_delete(soxr_);
}

double Resampler::delay_s() const {
    return soxr_ == nullptr ? 0.0 : soxr_delay(soxr_) / out_rate_hz_;
}

std::span<const float> Resampler::Step(const float* in, std::size_t count, std::size_t* used) {
    if (soxr_ == nullptr) {
        if (used != nullptr) *used = count;  // no resampler: the input is dropped
        return {};
    }
    std::size_t in_done = 0, out_done = 0;
    // A null in marks the end of input; repeated calls then flush the filter until out_done is 0.
    // A full output buffer can leave input unconsumed, so in_done may be below count.
    soxr_process(soxr_, in, count, used != nullptr ? &in_done : nullptr, out_.get(), kOutChunk,
                 &out_done);
    if (used != nullptr) *used = in_done;
    // The span points into out_, so the next Step overwrites it.
    return {out_.get(), out_done};
}

}  // namespace emulator
