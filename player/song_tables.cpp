/*
 * Cuts song keys to a fixed capacity and makes raw bytes printable.
 */
#include "player/song_tables.h"

namespace zirpa {

MmlKey::MmlKey(std::string_view text) {
    // Longer text is cut to kCapacity bytes, not refused.
    size_ = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
    std::copy_n(text.data(), size_, bytes_.data());
}

std::string EscapedText(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            // High four bits first: byte 0x0A becomes \x0A.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace zirpa
