// A WAV stream on a file descriptor (standard output for "-o -"): mono PCM written as it is
// made, for a pipe to another program. The header cannot wait for the length on a pipe, so it
// gives the largest one, as streaming programs expect; when the descriptor can seek (output sent
// to a file) the header is put right at the end, also after a stop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/sink.h"

namespace zirpa::cli {

class WavStreamSink final : public emulator::Sink {
public:
    // Samples quantised as the sound files are: 24-bit rounded, or 16-bit with TPDF dither.
    WavStreamSink(int fd, int rate_hz, int bits);
    ~WavStreamSink() override;

    int rate_hz() const override { return rate_hz_; }
    emulator::Status Write(std::span<const float> samples) override;
    emulator::Status Finish() override;

    // Bytes of sound written so far.
    std::uint64_t data_bytes() const { return data_bytes_; }

private:
    bool Put(const void* bytes, std::size_t size);
    emulator::Status Failed();
    void FixHeader();

    int fd_;
    int rate_hz_;
    int bits_;
    bool header_written_ = false, finished_ = false, padded_ = false;
    int errno_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
    std::vector<unsigned char> buffer_;
};

}  // namespace zirpa::cli
