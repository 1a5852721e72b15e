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
// a tick it passed, so it is a cycle; and the whole pass, with the restarts of "RE", may take
// a few times that. A walk that hits a bound ends for this pass on the rest marker, so a song
// with such a cycle plays that channel silent instead of hanging, and Stop is still seen at the
// next pass. The bounds are far above what a song needs: the 65536 empty ticks of a missing
// channel are one walk of 65537 steps.
constexpr std::int64_t kMaxChannelSteps = kCodeTicks + 1;
constexpr std::int64_t kMaxPassSteps = 4 * kMaxChannelSteps;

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

    double voicePeriod[kChannels] = {0, 0, 0};
    std::uint8_t onCount[kChannels], offCount[kChannels], voiceReserved[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        PrintData(static_cast<std::int16_t>(c), 0, 0);
        offCount[c] = 1;
        onCount[c] = 1;
        voiceReserved[c] = 3;
        song_.ChannelPos[c] = 0;
    }
    std::int32_t tempo = kStartTempo;

    // A position outside CodeTable (after a jump below -1, or a walk past the last tick)
    // holds no tick: it reads as "OFF" with the rest marker, so the channel parks there,
    // silent, until an "RE" moves it.
    MmlEvent outside;
    auto tickAt = [&](int c, std::int32_t pos) -> MmlEvent& {
        if (IntermediateTable::contains(c, pos)) return song_.CodeTable.at(c, pos);
        outside = MmlEvent{MmlKey("OFF"), 0, 0, rateAsPeriod};
        return outside;
    };

    while (!song_.StopFlag) {
        toolkit_.Yield();
        if (windowClosed_) break;  // the close handling has silenced the speaker

        bool ended = false;  // an "END" ends the pass at once
        std::int64_t passSteps = 0;
        for (int c = 0; c < kChannels && !ended; ++c) {
            std::int32_t& pos = song_.ChannelPos[c];
            bool restart = false;
            bool silent = false;  // the walk hit a bound: this pass rests
            for (std::int64_t steps = 0;; ++steps) {
                if (steps >= kMaxChannelSteps || passSteps++ >= kMaxPassSteps) {
                    silent = true;
                    break;
                }
                // Positions wrap rather than overflow: past the table they read as "OFF".
                pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + 1u);
                MmlEvent& t = tickAt(c, pos);
                const MmlKey& key = t.key;
                if (key == "OFF") {
                    onCount[c] = 0;
                    offCount[c] = 0;
                    pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) - 1u);
                    if (IntermediateTable::contains(c, pos)) song_.CodeTable.at(c, pos).period = rateAsPeriod;
                    break;
                }
                if (key == "END") {
                    song_.StopFlag = true;
                    ended = true;
                    break;
                }
                if (key == "RE") {
                    const std::int32_t v = t.len;
                    song_.ChannelPos = {v, v, v};
                    for (int k = 0; k < kChannels; ++k) {
                        if (onCount[k] == 0) onCount[k] = 1;
                        if (offCount[k] == 0) offCount[k] = 1;
                    }
                    restart = true;
                    break;
                }
                if (key == "LP") {
                    pos = t.len;
                    continue;
                }
                if (key == "Q") {
                    offCount[c] = static_cast<std::uint8_t>(t.len & 0xFF);
                    onCount[c] = t.oct;
                    continue;
                }
                if (key == "T") {
                    tempo = t.len;
                    continue;
                }
                if (key.empty()) continue;
                if (key == ".") t.period = rateAsPeriod;
                break;  // a sounding tick: "R", "." and the notes
            }
            if (ended) break;
            if (restart) {
                c = -1;  // walk again from channel 0, without checking StopFlag or yielding
                continue;
            }
            PrintData(static_cast<std::int16_t>(c), pos, offCount[c]);
            const double period = silent ? rateAsPeriod : tickAt(c, pos).period;
            voicePeriod[c] = period == rateAsPeriod ? restForTone : period;
        }
        if (ended) continue;

        const std::int32_t loopCount = LoopCount(tempo, toolkit_.SliderValue(1));
        if (!link_.ZIRPA(voicePeriod, onCount, offCount, voiceReserved, loopCount, kThresholdScale,
                         rateForTone, song_.UseHighResTimer ? 1u : 0u))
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
