#include "wav_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace zirpa::cli {
namespace {

void Le16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Le32(unsigned char* p, std::uint32_t v) {
    Le16(p, v & 0xFFFF);
    Le16(p + 2, v >> 16);
}

// The 44-byte header of a mono PCM WAV file with data_bytes of sound.
std::array<unsigned char, 44> Header(int rate_hz, int bits, std::uint32_t data_bytes) {
    std::array<unsigned char, 44> h{};
    const std::uint32_t block = static_cast<std::uint32_t>(bits / 8);
    std::memcpy(h.data(), "RIFF", 4);
    Le32(h.data() + 4, data_bytes > 0xFFFFFFFFu - 37 ? 0xFFFFFFFFu : data_bytes + 36 + (data_bytes & 1));
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    Le32(h.data() + 16, 16);
    Le16(h.data() + 20, 1);  // PCM
    Le16(h.data() + 22, 1);  // mono
    Le32(h.data() + 24, static_cast<std::uint32_t>(rate_hz));
    Le32(h.data() + 28, static_cast<std::uint32_t>(rate_hz) * block);
    Le16(h.data() + 32, block);
    Le16(h.data() + 34, static_cast<std::uint32_t>(bits));
    std::memcpy(h.data() + 36, "data", 4);
    Le32(h.data() + 40, data_bytes);
    return h;
}

// On a pipe the length is not known: the largest, which readers of a stream take as "until
// the end".
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFFu;

}  // namespace

WavStreamSink::WavStreamSink(int fd, int rate_hz, int bits) : fd_(fd), rate_hz_(rate_hz), bits_(bits) {}

WavStreamSink::~WavStreamSink() {
    if (!finished_) FixHeader();  // a stopped stream is still a valid file where it can seek
}

bool WavStreamSink::Put(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;  // a stop signal: the sound written so far stays whole
        if (n <= 0) {
            errno_ = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

emulator::Status WavStreamSink::Failed() {
    return emulator::Status::Error(
        emulator::Status::Code::kOutputFile,
        std::string("cannot write the sound to standard output: ") + std::strerror(errno_));
}

emulator::Status WavStreamSink::Write(std::span<const float> samples) {
    if (errno_ != 0) return Failed();
    if (!header_written_) {
        header_written_ = true;
        const auto h = Header(rate_hz_, bits_, kUnknownLength);
        if (!Put(h.data(), h.size())) return Failed();
    }
    const std::size_t bytesPerSample = static_cast<std::size_t>(bits_ / 8);
    buffer_.resize(samples.size() * bytesPerSample);
    unsigned char* out = buffer_.data();
    for (float x : samples) {
        if (bits_ == 16) {
            // TPDF dither of +-1 LSB from a fixed-seed generator, as the sound files have.
            const auto uniform = [&] {
                rng_ ^= rng_ >> 12;
                rng_ ^= rng_ << 25;
                rng_ ^= rng_ >> 27;
                return static_cast<double>((rng_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
            };
            const double tpdf = uniform() - uniform();
            const auto v = static_cast<std::int32_t>(
                std::clamp(std::floor(static_cast<double>(x) * 32768.0 + tpdf + 0.5), -32768.0, 32767.0));
            Le16(out, static_cast<std::uint32_t>(v));
            out += 2;
        } else {
            const auto v = static_cast<std::int32_t>(
                std::clamp(std::nearbyint(static_cast<double>(x) * 8388608.0), -8388608.0, 8388607.0));
            const auto u = static_cast<std::uint32_t>(v);
            out[0] = static_cast<unsigned char>(u);
            out[1] = static_cast<unsigned char>(u >> 8);
            out[2] = static_cast<unsigned char>(u >> 16);
            out += 3;
        }
    }
    if (!Put(buffer_.data(), buffer_.size())) return Failed();
    data_bytes_ += buffer_.size();
    return emulator::Status::Ok();
}

emulator::Status WavStreamSink::Finish() {
    if (finished_) return errno_ != 0 ? Failed() : emulator::Status::Ok();
    finished_ = true;
    if (errno_ != 0) return Failed();
    if (!header_written_) {
        // No sound at all: a complete, empty file.
        header_written_ = true;
        const auto h = Header(rate_hz_, bits_, 0);
        if (!Put(h.data(), h.size())) return Failed();
        return emulator::Status::Ok();
    }
    // A chunk of an odd size is followed by a pad byte, which its size does not count.
    if (data_bytes_ % 2 == 1) {
        const unsigned char pad = 0;
        if (!Put(&pad, 1)) return Failed();
        padded_ = true;
    }
    FixHeader();
    return emulator::Status::Ok();
}

void WavStreamSink::FixHeader() {
    if (!header_written_ || errno_ != 0) return;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return;  // a header written now would go to the end
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || data_bytes_ > 0xFFFFFFFFu - 36) return;  // a pipe: the stream ends where it ends
    const auto h = Header(rate_hz_, bits_, static_cast<std::uint32_t>(data_bytes_));
    const off_t start = end - static_cast<off_t>(data_bytes_ + h.size() + (padded_ ? 1 : 0));
    if (start >= 0) (void)!pwrite(fd_, h.data(), h.size(), start);
}

}  // namespace zirpa::cli
