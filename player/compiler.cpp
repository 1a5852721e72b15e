#include "player/compiler.h"

#include <cmath>

#include "player/song_format.h"

namespace zirpa {
namespace {

// A term of the step period's divisor: count x f rounded down. The window's original terms
// are signed 16-bit; a product of 32768 or more (off-count 8 with "C" of octave 8) does not
// fit there. The term is what sets the pitch, so it is kept whole instead of wrapping or
// failing: below 32768 this is the 16-bit value exactly, above it the note still sounds at f.
double DivisorTerm(double count, double f) {
    return std::floor(count * f);
}

// The step period of a note of `semitone` in `octave`; see StepPeriod.
double NoteStepPeriod(int semitone, int octave, std::uint8_t Dyu, std::uint8_t Dyu2, double rate) {
    const double f = NotePitch_hz(semitone, octave);
    const double offTerm = Dyu == 0 ? 0.0 : DivisorTerm(Dyu, f);
    const double onTerm = Dyu2 >= 2 ? DivisorTerm(Dyu2 - 1, f) : 0.0;
    const double divisor = offTerm + f + onTerm;
    return rate / divisor;
}

// One channel's pass: from tick 1 up to its end tick, or to the fault that stops it.
class ChannelPass {
public:
    ChannelPass(const SourceTable& src, IntermediateTable& code, int channel, double restRate,
                double noteRate, CompileReport& report)
        : src_(src),
          code_(code),
          channel_(channel),
          restRate_(restRate),
          noteRate_(noteRate),
          report_(report) {}

    // False when a fault stopped it; the report says which.
    bool Run() {
        for (;;) {
            // A channel that meets no end marker by the last entry of SrcTable ends there as if
            // an "OFF" followed it: a song of one or two channels leaves the others empty.
            if (index_ >= kSrcEvents) {
                MmlEvent off;
                off.key = MmlKey(WordOf(Command::kOff));
                if (tick_ > kLastTick) return Fail(CompileFault::kTooManyTicks, index_ - 1, off);
                off.period = restRate_;
                At(tick_) = off;
                report_.endTick[channel_] = tick_;
                return true;
            }
            const MmlEvent& event = src_.at(channel_, index_);
            const KeyCommand what = CommandOf(event.key.view());
            switch (what.command) {
                case Command::kOff:
                case Command::kEnd:
                    if (tick_ > kLastTick) return Fail(CompileFault::kTooManyTicks, index_, event);
                    Control(event);
                    At(tick_).oct = 0;
                    At(tick_).len = 0;
                    report_.endTick[channel_] = tick_;
                    return true;
                case Command::kTempo:
                case Command::kLoop:
                case Command::kJump:
                case Command::kDuty:
                case Command::kEmpty:
                    if (tick_ > kLastTick) return Fail(CompileFault::kTooManyTicks, index_, event);
                    Control(event);
                    if (what.command == Command::kDuty) {
                        offCount_ = static_cast<std::uint8_t>(event.len & 0xFF);
                        onCount_ = event.oct;
                    }
                    ++tick_;
                    break;
                case Command::kDot: {
                    // Takes no tick of its own: silences the last tick of what came before it.
                    MmlEvent& t = At(tick_ - 1);
                    t.key = event.key;
                    t.oct = 0;
                    t.len = 0;
                    t.period = restRate_;
                    break;
                }
                case Command::kRest:
                case Command::kNote:
                    if (!Sounding(event, what)) return false;
                    break;
                case Command::kUnknown:
                    return Fail(CompileFault::kBadCommand, index_, event);
            }
            ++index_;
        }
    }

private:
    MmlEvent& At(std::int32_t tick) { return code_.at(channel_, tick); }

    // A control tick: a copy of the event with the stored rate as its period.
    void Control(const MmlEvent& event) {
        MmlEvent& t = At(tick_);
        t.key = event.key;
        t.oct = event.oct;
        t.len = event.len;
        t.period = restRate_;
    }

    // A rest or note: as many ticks as its length covers.
    bool Sounding(const MmlEvent& event, const KeyCommand& what) {
        // A length of 0 would repeat for ever: a mistake in the song, reported as such.
        if (event.len == 0) return Fail(CompileFault::kZeroLength, index_, event);
        const std::int32_t ticks = RepetitionCount(event.len);
        if (ticks > kLastTick - tick_ + 1) return Fail(CompileFault::kTooManyTicks, index_, event);
        MmlEvent filled;
        filled.key = event.key;
        filled.len = event.len;
        if (what.command == Command::kRest) {
            filled.period = restRate_;
        } else {
            filled.oct = event.oct;
            filled.period = NoteStepPeriod(what.semitone, event.oct, offCount_, onCount_, noteRate_);
        }
        for (std::int32_t i = 0; i < ticks; ++i)
            At(tick_ + i) = filled;
        tick_ += ticks;
        return true;
    }

    // Stops the compilation at event `index` of the channel.
    bool Fail(CompileFault fault, std::int32_t index, const MmlEvent& event) {
        report_.result = 1;
        report_.fault = fault;
        report_.channel = channel_;
        report_.eventIndex = index;
        report_.event = event;
        return false;
    }

    const SourceTable& src_;
    IntermediateTable& code_;
    const int channel_;
    const double restRate_, noteRate_;
    CompileReport& report_;
    std::int32_t tick_ = 1;
    std::int32_t index_ = 0;
    // The counts in force for the step periods of the channel's next notes, in source order.
    std::uint8_t onCount_ = 1, offCount_ = 1;
};

}  // namespace

// One tick, then one more each time 16 / len (single precision, from the constant 16) is still
// greater than the ticks written so far.
std::int32_t RepetitionCount(std::int16_t len) {
    const float quotient = 16.0f / static_cast<float>(len);
    std::int32_t ticks = 1;
    while (quotient > static_cast<float>(ticks))
        ++ticks;
    return ticks;
}

std::string BadCommandMessage(const MmlEvent& event) {
    std::string text = "不正な命令が発見されました。\r\n";
    text += "ｷｰ\u3000\u3000：\"" + KeyText(event.key) + "\"\r\n";
    text += "ｵｸﾀｰﾌﾞ：\"" + std::to_string(event.oct) + "\"\r\n";
    text += "ﾚﾝｼﾞ  ：\"" + std::to_string(event.len) + "\"\r\n";
    text += "再生を中断します。";
    return text;
}

double StepPeriod(const MmlEvent& event, std::uint8_t Dyu, std::uint8_t Dyu2, double rate) {
    return NoteStepPeriod(PitchSemitone(event.key.view()), event.oct, Dyu, Dyu2, rate);
}

CompileReport CompileSong(const SourceTable& src, IntermediateTable& code, double restRate, double noteRate) {
    CompileReport report;
    for (int channel = 0; channel < kChannels; ++channel)
        if (!ChannelPass(src, code, channel, restRate, noteRate, report).Run()) break;
    return report;
}

}  // namespace zirpa
