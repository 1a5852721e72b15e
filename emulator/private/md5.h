// MD5 (RFC 1321), for the signature of a FLAC stream's samples in its STREAMINFO block, which
// lets a decoder (flac -t) verify that it gets back exactly what was encoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace emulator {

class Md5 {
public:
    void Update(const unsigned char* bytes, std::size_t size);
    // The digest of everything given; the object is spent afterwards.
    std::array<std::uint8_t, 16> Finish();

private:
    void Blocks(const unsigned char* p, std::size_t blocks);  // 64 bytes each

    std::uint32_t state_[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    std::uint64_t length_ = 0;  // bytes given
    unsigned char buffer_[64] = {};
    std::size_t buffered_ = 0;
};

}  // namespace emulator
