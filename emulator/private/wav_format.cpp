#include "private/wav_format.h"

#include <cstring>

namespace emulator {
namespace {

void Le16(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void Le32(std::vector<unsigned char>& out, std::uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
void Le64(std::vector<unsigned char>& out, std::uint64_t v) {
    Le32(out, static_cast<std::uint32_t>(v));
    Le32(out, static_cast<std::uint32_t>(v >> 32));
}
void Tag(std::vector<unsigned char>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// "fmt ": PCM, one channel.
void Format(std::vector<unsigned char>& out, int rate_hz, int bits) {
    const auto block = static_cast<std::uint32_t>(bits / 8);
    Tag(out, "fmt ");
    Le32(out, 16);
    Le16(out, 1);  // PCM
    Le16(out, 1);  // mono
    Le32(out, static_cast<std::uint32_t>(rate_hz));
    Le32(out, static_cast<std::uint32_t>(rate_hz) * block);
    Le16(out, block);
    Le16(out, static_cast<std::uint32_t>(bits));
}

}  // namespace

std::vector<unsigned char> WavHeader(int rate_hz, int bits, std::uint64_t data_bytes, bool rf64) {
    std::vector<unsigned char> h;
    h.reserve(80);
    const std::uint64_t padded = data_bytes + (data_bytes & 1);
    if (!rf64) {
        // 44 bytes: RIFF, fmt, data. The RIFF size counts all after its own 8 bytes.
        Tag(h, "RIFF");
        Le32(h, data_bytes > 0xFFFFFFFFull - 37 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(padded + 36));
        Tag(h, "WAVE");
        Format(h, rate_hz, bits);
        Tag(h, "data");
        Le32(h, static_cast<std::uint32_t>(data_bytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : data_bytes));
        return h;
    }
    // 80 bytes: RF64 and data say "see ds64", which holds the 64-bit sizes.
    Tag(h, "RF64");
    Le32(h, 0xFFFFFFFFu);
    Tag(h, "WAVE");
    Tag(h, "ds64");
    Le32(h, 28);
    Le64(h, padded + 72);                                   // the RF64 size
    Le64(h, data_bytes);                                    // the data size
    Le64(h, data_bytes / static_cast<unsigned>(bits / 8));  // samples of the one channel
    Le32(h, 0);                                             // no table of other sizes
    Format(h, rate_hz, bits);
    Tag(h, "data");
    Le32(h, 0xFFFFFFFFu);
    return h;
}

}  // namespace emulator
