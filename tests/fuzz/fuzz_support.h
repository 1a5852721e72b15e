// What the fuzz targets share: taking values from the fuzzer's bytes, and the checks on what
// the user is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zirpa::fuzz {

// A fault the sanitizers cannot see: said on stderr, then the process aborts, which libFuzzer
// reports as a crash and keeps the input of.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Values taken from the front of the fuzzer's bytes; 0 once they run out.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::uint8_t U8() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
    std::uint32_t U32() {
        return static_cast<std::uint32_t>(U16()) | static_cast<std::uint32_t>(U16()) << 16;
    }
    std::uint64_t U64() {
        return static_cast<std::uint64_t>(U32()) | static_cast<std::uint64_t>(U32()) << 32;
    }
    // Any double, NaN and infinities included.
    double AnyDouble() {
        const std::uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // The rest of the bytes.
    std::string_view Rest() {
        std::string_view rest(reinterpret_cast<const char*>(data_), size_);
        data_ += size_;
        size_ = 0;
        return rest;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// What the user reads is text: valid UTF-8 (the Japanese texts are), no control character but
// the line feed (a song's bytes are shown escaped, never as themselves), and every line ended.
inline std::string TextProblem(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n') || c == 0x7F)
                return "control byte " + std::to_string(c) + " at " + std::to_string(i);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return "a byte that begins no UTF-8 character at " + std::to_string(i);
        if (text.size() - i <= extra) return "a UTF-8 character cut off at " + std::to_string(i);
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return "a broken UTF-8 character at " + std::to_string(i);
        i += extra + 1;
    }
    if (!text.empty() && text.back() != '\n') return "the last line has no line end";
    return {};
}

}  // namespace zirpa::fuzz
