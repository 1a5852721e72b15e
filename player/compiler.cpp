#include "player/compiler.h"

#include <cmath>

namespace zirpa {
namespace {

// The lower-case row of the pitch lookup; "c" is missing from it and gives 0 like any unknown.
constexpr std::string_view kLowerNames[12] = {"", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

bool IsNote(const MmlKey& key) {
    for (std::string_view name : kNoteNames)
        if (key == name) return true;
    return false;
}

int Semitone(const MmlKey& key) {
    for (int s = 0; s < 12; ++s)
        if (key == kNoteNames[s] || (s > 0 && key == kLowerNames[s])) return s;
    return 0;
}

// Ticks of a note or rest: one, then one more each time 16 / len (single precision, from the
// constant 16) is still greater than the ticks written so far. len must not be 0.
std::int32_t RepetitionCount(std::int16_t len) {
    const float quotient = 16.0f / static_cast<float>(len);
    std::int32_t ticks = 1;
    while (quotient > static_cast<float>(ticks))
        ++ticks;
    return ticks;
}

// A term of the step period's divisor: count x f rounded down. The window's original terms
// are signed 16-bit; a product of 32768 or more (off-count 8 with "C" of octave 8) does not
// fit there. The term is what sets the pitch, so it is kept whole instead of wrapping or
// failing: below 32768 this is the 16-bit value exactly, above it the note still sounds at f.
double DivisorTerm(double count, double f) {
    return std::floor(count * f);
}

bool IsControl(const MmlKey& key) {
    return key == "T" || key == "LP" || key == "RE" || key == "Q" || key.empty() || key == "OFF" ||
           key == "END";
}

}  // namespace

std::string BadCommandMessage(const MmlEvent& event) {
    std::string text = "不正な命令が発見されました。\r\n";
    text += "ｷｰ\u3000\u3000：\"" + KeyText(event.key) + "\"\r\n";
    text += "ｵｸﾀｰﾌﾞ：\"" + std::to_string(event.oct) + "\"\r\n";
    text += "ﾚﾝｼﾞ  ：\"" + std::to_string(event.len) + "\"\r\n";
    text += "再生を中断します。";
    return text;
}

double PitchHz(int semitone, int octave) {
    return 262.0 * std::pow(2.0, static_cast<double>(octave - 4) + semitone / 12.0);
}

double StepPeriod(const MmlEvent& event, std::uint8_t Dyu, std::uint8_t Dyu2, double rate) {
    const double f = PitchHz(Semitone(event.key), static_cast<int>(event.oct));
    const double offTerm = Dyu == 0 ? 0.0 : DivisorTerm(Dyu, f);
    const double onTerm = Dyu2 >= 2 ? DivisorTerm(Dyu2 - 1, f) : 0.0;
    const double divisor = offTerm + f + onTerm;
    return rate / divisor;
}

CompileReport CompileSong(const SourceTable& src, IntermediateTable& code, double restRate, double noteRate) {
    CompileReport report;

    // Stops the compilation at event (channel, index).
    auto fail = [&](CompileFault fault, int channel, std::int32_t index, const MmlEvent& event) {
        report.result = 1;
        report.fault = fault;
        report.channel = channel;
        report.eventIndex = index;
        report.event = event;
        return report;
    };

    for (int channel = 0; channel < kChannels; ++channel) {
        std::int32_t tick = 1;
        std::int32_t index = 0;
        // The counts in force for the step periods of the channel's next notes, in source order.
        std::uint8_t onCount = 1, offCount = 1;
        auto at = [&](std::int32_t t) -> MmlEvent& { return code.at(channel, t); };
        for (;;) {
            // A channel that meets no end marker by the last entry of SrcTable ends there as if
            // an "OFF" followed it: a song of one or two channels leaves the others empty.
            if (index >= kSrcEvents) {
                MmlEvent off;
                off.key = MmlKey("OFF");
                if (tick > kLastTick) return fail(CompileFault::kTooManyTicks, channel, index - 1, off);
                off.period = restRate;
                at(tick) = off;
                report.endTick[channel] = tick;
                break;
            }
            const MmlEvent& event = src.at(channel, index);
            const MmlKey& key = event.key;
            if (IsControl(key)) {
                if (tick > kLastTick) return fail(CompileFault::kTooManyTicks, channel, index, event);
                MmlEvent& t = at(tick);
                t.key = key;
                t.oct = event.oct;
                t.len = event.len;
                t.period = restRate;
                if (key == "Q") {
                    offCount = static_cast<std::uint8_t>(t.len & 0xFF);
                    onCount = t.oct;
                }
                if (key == "OFF" || key == "END") {
                    t.oct = 0;
                    t.len = 0;
                    report.endTick[channel] = tick;
                    break;
                }
                ++tick;
                ++index;
            } else if (key == ".") {
                // Takes no tick of its own: silences the last tick of what came before it.
                MmlEvent& t = at(tick - 1);
                t.key = key;
                t.oct = 0;
                t.len = 0;
                t.period = restRate;
                ++index;
            } else if (key == "R" || IsNote(key)) {
                // A length of 0 would repeat for ever: a mistake in the song, reported as such.
                if (event.len == 0) return fail(CompileFault::kZeroLength, channel, index, event);
                const std::int32_t ticks = RepetitionCount(event.len);
                if (ticks > kLastTick - tick + 1)
                    return fail(CompileFault::kTooManyTicks, channel, index, event);
                MmlEvent filled;
                filled.key = key;
                filled.len = event.len;
                if (key == "R") {
                    filled.period = restRate;
                } else {
                    filled.oct = event.oct;
                    filled.period = StepPeriod(event, offCount, onCount, noteRate);
                }
                for (std::int32_t i = 0; i < ticks; ++i)
                    at(tick + i) = filled;
                tick += ticks;
                ++index;
            } else {
                return fail(CompileFault::kBadCommand, channel, index, event);
            }
        }
    }
    return report;
}

}  // namespace zirpa
