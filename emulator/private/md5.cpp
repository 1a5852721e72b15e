/*
 * Turns a byte stream that arrives in pieces of any size into a 16-byte MD5 digest. Update sends
 * whole 64-byte blocks to Blocks straight from the caller's memory and keeps the remainder in
 * buffer_, so fewer than 64 bytes wait there between calls. Finish pads the message through Update
 * itself and then reads the digest out of state_, which is why it comes last and once.
 */
#include "md5.h"

#include <bit>
#include <cstring>

namespace emulator {

namespace {

// The per-step shift amounts and the sines' constants of RFC 1321.
constexpr std::uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void Md5::Blocks(const unsigned char* p, std::size_t blocks) {
    std::uint32_t a0 = state_[0], b0 = state_[1], c0 = state_[2], d0 = state_[3];
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = Le32(p + 4 * i);
        std::uint32_t a = a0, b = b0, c = c0, d = d0;
#pragma GCC unroll 64
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                // Picks c's bit where b has a one and d's where it has a zero, without needing ~b.
                f = d ^ (b & (c ^ d));
                g = i;
            } else if (i < 32) {
                f = c ^ (d & (b ^ c));
                // The message words in another order each round: here i = 16 takes word 1, i = 17
                // word 6.
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const std::uint32_t rotated = std::rotl(a + f + kSine[i] + m[g], static_cast<int>(kShift[i]));
            a = d;
            d = c;
            c = b;
            b = b + rotated;
        }
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state_[0] = a0;
    state_[1] = b0;
    state_[2] = c0;
    state_[3] = d0;
}

void Md5::Update(const unsigned char* bytes, std::size_t size) {
    length_ += size;
    if (buffered_ > 0) {
        const std::size_t n = std::min<std::size_t>(64 - buffered_, size);
        std::memcpy(buffer_ + buffered_, bytes, n);
        buffered_ += n;
        bytes += n;
        size -= n;
        // Still short of a block: the bytes wait, and nothing is left of the input.
        if (buffered_ < 64) return;
        Blocks(buffer_, 1);
        buffered_ = 0;
    }
    Blocks(bytes, size / 64);
    bytes += size / 64 * 64;
    size %= 64;
    std::memcpy(buffer_, bytes, size);
    buffered_ = size;
}

std::array<std::uint8_t, 16> Md5::Finish() {
    // Taken before the padding, since Update adds the padding to length_ too.
    const std::uint64_t bits = length_ * 8;
    unsigned char pad[72] = {0x80};
    // Pads to 8 bytes short of a block's end, leaving room for the length. With 55 bytes buffered
    // that is 1 byte; with 56 it is 64, running into a second block. It is never 0, so the 0x80
    // marker always goes in, and never above 64, so pad is long enough.
    const std::size_t padding = (buffered_ < 56 ? 56 : 120) - buffered_;
    Update(pad, padding);
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i)
        tail[i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(tail, 8);
    std::array<std::uint8_t, 16> digest{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
    return digest;
}

}  // namespace emulator
