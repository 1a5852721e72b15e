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

// "smpl": one loop, played for ever. The sample period is in nanoseconds; the MIDI note 60 and
// the zeros are what a file that says nothing of its pitch carries.
constexpr std::uint32_t kSmplBytes = 8 + 36 + 24;
void Sampler(std::vector<unsigned char>& out, int rate_hz, const LoopPoints& loop) {
    Tag(out, "smpl");
    Le32(out, kSmplBytes - 8);
    Le32(out, 0);  // manufacturer
    Le32(out, 0);  // product
    Le32(out, static_cast<std::uint32_t>(1000000000ull / static_cast<unsigned>(rate_hz)));
    Le32(out, 60);  // MIDI unity note
    Le32(out, 0);   // pitch fraction
    Le32(out, 0);   // SMPTE format
    Le32(out, 0);   // SMPTE offset
    Le32(out, 1);   // loops
    Le32(out, 0);   // sampler data
    Le32(out, 0);   // the loop's identifier
    Le32(out, 0);   // forward
    Le32(out, loop.first);
    Le32(out, loop.last);  // inclusive
    Le32(out, 0);          // fraction
    Le32(out, 0);          // play count: for ever
}

}  // namespace

std::vector<unsigned char> WavHeader(int rate_hz, int bits, std::uint64_t data_bytes, bool rf64,
                                     const std::optional<LoopPoints>& loop) {
    std::vector<unsigned char> h;
    h.reserve(80 + kSmplBytes);
    const std::uint64_t padded = data_bytes + (data_bytes & 1);
    const std::uint32_t extra = loop ? kSmplBytes : 0;
    if (!rf64) {
        // 44 bytes: RIFF, fmt, data. The RIFF size counts all after its own 8 bytes.
        Tag(h, "RIFF");
        Le32(h, data_bytes > 0xFFFFFFFFull - 37 - extra ? 0xFFFFFFFFu
                                                        : static_cast<std::uint32_t>(padded + 36 + extra));
        Tag(h, "WAVE");
        Format(h, rate_hz, bits);
        if (loop) Sampler(h, rate_hz, *loop);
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
    Le64(h, padded + 72 + extra);                           // the RF64 size
    Le64(h, data_bytes);                                    // the data size
    Le64(h, data_bytes / static_cast<unsigned>(bits / 8));  // samples of the one channel
    Le32(h, 0);                                             // no table of other sizes
    Format(h, rate_hz, bits);
    if (loop) Sampler(h, rate_hz, *loop);
    Tag(h, "data");
    Le32(h, 0xFFFFFFFFu);
    return h;
}

}  // namespace emulator
