#include "dumps.h"

#include <charconv>

namespace zirpa::cli {

std::string JsonKey(const MmlKey& key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : key.view()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

void DumpSource(std::FILE* out, const SongState& song, const ReadReport& read) {
    for (int c = 0; c < kChannels; ++c) {
        for (std::int32_t i = 0; i < read.written[c]; ++i) {
            const MmlEvent& e = song.SrcTable.at(c, i);
            std::fprintf(out, "{\"channel\":%d,\"index\":%d,\"key\":%s,\"oct\":%d,\"len\":%d}\n", c, i,
                         JsonKey(e.key).c_str(), e.oct, e.len);
        }
    }
}

void DumpCode(std::FILE* out, const SongState& song, const CompileReport& compiled) {
    for (int c = 0; c < kChannels; ++c) {
        for (std::int32_t t = 0; t <= compiled.endTick[c]; ++t) {
            const MmlEvent& e = song.CodeTable.at(c, t);
            std::fprintf(out, "{\"channel\":%d,\"tick\":%d,\"key\":%s,\"oct\":%d,\"len\":%d,\"period\":%s}\n",
                         c, t, JsonKey(e.key).c_str(), e.oct, e.len, JsonNumber(e.period).c_str());
        }
    }
}

bool PortDumpLink::ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
                         const std::uint8_t*, std::int32_t loopCount, std::int16_t thresholdScale,
                         std::int32_t timerRate, std::uint32_t useHighResTimer) {
    const speakerio::ToneCall call{voicePeriod,    onCount,   offCount,       loopCount,
                                   thresholdScale, timerRate, useHighResTimer};
    speakerio::RunToneRoutine(*this, voices_, call);
    ++calls_;
    if (afterToneCall) afterToneCall(calls_);
    return true;
}

void PortDumpLink::Flush() {
    if (count_ == 0) return;
    std::fprintf(out_, "{\"port\":%u,\"value\":%u,\"count\":%llu}\n", static_cast<unsigned>(port_),
                 static_cast<unsigned>(value_), static_cast<unsigned long long>(count_));
    count_ = 0;
}

}  // namespace zirpa::cli
