// The playback sequencer: walks CodeTable one tick (a sixteenth note) per pass and hands the
// three voices of each tick to the tone routine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "player/form1.h"
#include "player/os_services.h"
#include "player/speaker_link.h"

namespace zirpa {
namespace {

// Timer channel 2 as a square wave: counter 2, low byte then high byte, mode 3, binary.
constexpr std::uint8_t kTimerControlPort = 0x43;
constexpr std::uint8_t kTimer2DataPort = 0x42;
constexpr std::uint8_t kSpeakerPort = 0x61;
constexpr std::uint8_t kTimer2SquareWave = 0xB6;
// floor(1190000 / 440) = 2704 (0A90h), written low byte first.
constexpr std::uint16_t kTimer2Divisor = 1190000 / 440;
// Gate and data bit cleared, bits 2 to 7 set: the speaker is silent.
constexpr std::uint8_t kSpeakerOff = 0xFC;
constexpr std::int16_t kThresholdScale = 1000;
constexpr std::int32_t kStartTempo = 120;

// Bounds of one pass's walk. Within a pass a channel's walk passes over control ticks, and a
// cycle of them (an "LP" to itself, an "RE" met again) would never reach a sounding tick. A
// channel's walk that takes more steps than CodeTable has ticks has necessarily come back to
// a tick it passed, so it is a cycle. A song that loops meets one "RE" a pass; one that meets
// more than kMaxRestarts in a pass goes round a cycle of them. A walk that hits a bound ends
// for this pass on the rest marker, so a song with such a cycle plays that channel silent
// instead of hanging, and Stop is still seen at the next pass. The bounds are far above what a
// song needs: the 65536 empty ticks of a missing channel are one walk of 65537 steps.
constexpr std::int64_t kMaxChannelSteps = kCodeTicks + 1;
constexpr std::int64_t kMaxPassSteps = 4 * kMaxChannelSteps;
constexpr int kMaxRestarts = 16;

// How a channel's walk ended.
enum class WalkEnd {
    kSounding,  // on a sounding tick, or parked on the tick before an "OFF"
    kBounded,   // at a bound: the channel rests this pass
    kRestart,   // an "RE" moved every channel: walk again from channel 0
    kEnd,       // an "END": the pass ends at once
};

// The state of one playback and the walk steps that change it.
class Walker {
public:
    Walker(SongState& song, double rate) : song_(song), rate_(rate) {
        for (int c = 0; c < kChannels; ++c) {
            offCount[c] = 1;
            onCount[c] = 1;
            voiceReserved[c] = 3;
        }
    }

    std::uint8_t onCount[kChannels], offCount[kChannels], voiceReserved[kChannels];
    std::int32_t tempo = kStartTempo;

    void BeginPass() {
        passSteps_ = 0;
        restarts_ = 0;
    }

    // A position outside CodeTable (after a jump below -1, or a walk past the last tick)
    // holds no tick: it reads as "OFF" with the rest marker, so the channel parks there,
    // silent, until an "RE" moves it.
    MmlEvent& TickAt(int c, std::int32_t pos) {
        if (IntermediateTable::contains(c, pos)) return song_.CodeTable.at(c, pos);
        outside_ = MmlEvent{MmlKey("OFF"), 0, 0, rate_};
        return outside_;
    }

    // Advances channel c to its next sounding tick, carrying out the control ticks on the way.
    WalkEnd Walk(int c) {
        std::int32_t& pos = song_.ChannelPos[c];
        for (std::int64_t steps = 0;; ++steps) {
            if (steps >= kMaxChannelSteps || passSteps_++ >= kMaxPassSteps) return WalkEnd::kBounded;
            // Positions wrap rather than overflow: past the table they read as "OFF".
            pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + 1u);
            MmlEvent& t = TickAt(c, pos);
            const MmlKey& key = t.key;
            if (key == "OFF") {
                onCount[c] = 0;
                offCount[c] = 0;
                pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) - 1u);
                if (IntermediateTable::contains(c, pos)) song_.CodeTable.at(c, pos).period = rate_;
                return WalkEnd::kSounding;
            }
            if (key == "END") {
                song_.StopFlag = true;
                return WalkEnd::kEnd;
            }
            if (key == "RE") {
                if (++restarts_ > kMaxRestarts) {
                    // Stay before the "RE", so that the next pass meets the cycle again.
                    pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) - 1u);
                    return WalkEnd::kBounded;
                }
                const std::int32_t v = t.len;
                song_.ChannelPos = {v, v, v};
                for (int k = 0; k < kChannels; ++k) {
                    if (onCount[k] == 0) onCount[k] = 1;
                    if (offCount[k] == 0) offCount[k] = 1;
                }
                return WalkEnd::kRestart;
            }
            if (key == "LP") {
                pos = t.len;
            } else if (key == "Q") {
                offCount[c] = static_cast<std::uint8_t>(t.len & 0xFF);
                onCount[c] = t.oct;
            } else if (key == "T") {
                tempo = t.len;
            } else if (!key.empty()) {
                if (key == ".") t.period = rate_;
                return WalkEnd::kSounding;  // "R", "." and the notes
            }
        }
    }

private:
    SongState& song_;
    double rate_;
    std::int64_t passSteps_ = 0;
    int restarts_ = 0;
    MmlEvent outside_;
};

// floor(2400 / tempo + 0.4) units of the length slider, as a signed 32-bit count. A tempo of
// 0 would make a tick last for ever; it gives 0 instead, the count of every tempo above 4000,
// so such a song races through its ticks audibly wrong rather than hanging on one of them.
std::int32_t LoopCount(std::int32_t tempo, std::int16_t lengthSlider) {
    if (tempo == 0) return 0;
    const double count = std::floor(2400.0 / tempo + 0.4) * lengthSlider;
    // |count| <= 2400.4 * 32767 fits; the clamp only guards the conversion.
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::clamp(count, kMin, kMax));
}

}  // namespace

void Form1::PrintData(std::int16_t j, std::int32_t point, std::uint8_t freq) {
    if (windowClosed_) return;
    const MmlEvent& tick = IntermediateTable::contains(j, point) ? song_.CodeTable.at(j, point) : MmlEvent{};
    toolkit_.SetLabelText({ControlName::k_key, j}, KeyText(tick.key));
    toolkit_.SetLabelText({ControlName::l_len, j}, std::to_string(tick.len));
    toolkit_.SetLabelText({ControlName::o_oct, j}, std::to_string(tick.oct));
    toolkit_.SetLabelText({ControlName::e_eve, j}, std::to_string(point));
    toolkit_.SetLabelText({ControlName::d_dyu, j}, std::to_string(freq));
}

void Form1::FailureExit() {
    link_.SetIO_Byte(kSpeakerPort, kSpeakerOff);
    toolkit_.Yield();
    os_.EndProgram();
    std::abort();  // not reached: EndProgram does not return
}

void Form1::sound() {
    struct Playing {
        bool& flag;
        explicit Playing(bool& f) : flag(f) { flag = true; }
        ~Playing() { flag = false; }
    } playing{playing_};

    bool ok = false;
    try {
        ok = PlayTicks();
    } catch (...) {
        ok = false;
    }
    if (!ok) FailureExit();
}

// The set-up, the passes and the normal exit; false on a failure, which the caller turns into
// the failure exit.
bool Form1::PlayTicks() {
    if (!link_.SetIO_Byte(kTimerControlPort, kTimer2SquareWave) ||
        !link_.SetIO_Byte(kTimer2DataPort, kTimer2Divisor % 256) ||
        !link_.SetIO_Byte(kTimer2DataPort, kTimer2Divisor / 256))
        return false;

    const FixedRate rate = EvaluateTimerRate();
    const double rateAsPeriod = rate.as_double();
    // The tone routine takes the rate as a signed 32-bit count. A counter faster than that
    // is handed over as the largest such count; rests keep their marker by being handed the
    // same number, while notes keep their periods in true counter units.
    const std::int64_t rateUnits = rate.units();
    const std::int32_t rateForTone = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        rateUnits, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const double restForTone = static_cast<double>(rateForTone);

    os_.SetPriorityClass(static_cast<std::uint32_t>(toolkit_.ComboItemData(toolkit_.ComboSelectedIndex())));

    Walker walker(song_, rateAsPeriod);
    for (int c = 0; c < kChannels; ++c) {
        PrintData(static_cast<std::int16_t>(c), 0, 0);
        song_.ChannelPos[c] = 0;
    }
    double voicePeriod[kChannels] = {0, 0, 0};

    while (!song_.StopFlag) {
        toolkit_.Yield();
        if (windowClosed_) break;  // the close handling has silenced the speaker

        walker.BeginPass();
        bool ended = false;
        for (int c = 0; c < kChannels; ++c) {
            const WalkEnd end = walker.Walk(c);
            if (end == WalkEnd::kEnd) {
                ended = true;  // no later channel is walked, shown or played
                break;
            }
            if (end == WalkEnd::kRestart) {
                c = -1;  // walk again from channel 0, without checking StopFlag or yielding
                continue;
            }
            const std::int32_t pos = song_.ChannelPos[c];
            PrintData(static_cast<std::int16_t>(c), pos, walker.offCount[c]);
            const double period = end == WalkEnd::kBounded ? rateAsPeriod : walker.TickAt(c, pos).period;
            voicePeriod[c] = period == rateAsPeriod ? restForTone : period;
        }
        if (ended) continue;

        const std::int32_t loopCount = LoopCount(walker.tempo, toolkit_.SliderValue(1));
        if (!link_.ZIRPA(voicePeriod, walker.onCount, walker.offCount, walker.voiceReserved, loopCount,
                         kThresholdScale, rateForTone, song_.UseHighResTimer ? 1u : 0u))
            return false;
    }

    // The normal exit. After the window has closed only the speaker is touched.
    if (!link_.SetIO_Byte(kSpeakerPort, kSpeakerOff)) return false;
    if (windowClosed_) return true;
    toolkit_.SetEnabled({ControlName::Command3}, false);
    toolkit_.SetEnabled({ControlName::Command1}, true);
    toolkit_.SetEnabled({ControlName::Command2}, true);
    toolkit_.SetCaption("Zirpa");
    return true;
}

}  // namespace zirpa
