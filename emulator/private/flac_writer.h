// A FLAC stream of one channel, written as it comes: blocks of 4096 samples, each coded with the
// best of the fixed polynomial predictors (orders 0 to 4) and Rice codes for the residual,
// partitioned as suits it. No LPC: the speaker's band-limited square waves gain little from it
// (libFLAC's levels 0 to 8 differ by under 1 % on them) and it costs several times the time.
// The STREAMINFO block is completed at the end: the sample count, the frame sizes and the MD5
// signature of the samples (as signed little-endian whole bytes, what a decoder gives back),
// so that a decoder can verify the file (flac -t). The signature is worked out on a thread of
// its own where one can be started, alongside the encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/sinks.h"

namespace emulator {

class SampleSignature;

class FlacWriter {
public:
    static constexpr std::size_t kBlock = 4096;

    // A stream into file (opened for binary writing, positioned at its start), rate_hz samples
    // a second of bits bits (16 or 24). A loop adds a VORBIS_COMMENT block after STREAMINFO with
    // LOOPSTART and LOOPLENGTH in samples; without one STREAMINFO is the only metadata.
    FlacWriter(std::FILE* file, int rate_hz, int bits, const std::optional<LoopPoints>& loop = std::nullopt);

    // Appends samples (each within bits, signed). False when the file cannot be written.
    bool Write(const std::int32_t* samples, std::size_t count);
    // Codes the last samples and completes STREAMINFO. False when the file cannot be written.
    bool Finish();
    ~FlacWriter();

private:
    void EncodeBlock(const std::int32_t* x, std::size_t n);
    void StreamInfo(std::uint8_t (&out)[34]) const;
    void LoopComments(const LoopPoints& loop);
    bool Drain();

    std::FILE* file_;
    int rate_hz_;
    int bits_;
    bool ok_ = true;
    std::vector<std::int32_t> pending_;  // samples not yet in a block
    std::vector<std::uint8_t> out_;      // coded bytes not yet written
    std::vector<std::uint32_t> folded_;  // the current block's residual, zigzag-folded
    std::uint64_t samples_ = 0;
    std::uint32_t frames_ = 0;
    std::size_t min_frame_ = 0, max_frame_ = 0;
    std::unique_ptr<SampleSignature> signature_;
    std::uint8_t md5_[16] = {};  // zero until Finish: "not computed"
};

}  // namespace emulator
