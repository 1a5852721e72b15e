#include "playback_plan.h"

#include <array>
#include <cmath>
#include <functional>
#include <unordered_set>
#include <vector>

#include "silent_link.h"

namespace zirpa::cli {
namespace {

// What decides how the song goes on from a tick: the three positions, the duty counts and the
// tick's length. The song has come back to a state it played before exactly when it has
// jumped back (by RE, or LP in every channel still moving).
struct SongState3 {
    std::array<std::int32_t, kChannels> pos;
    std::array<std::uint8_t, kChannels> on, off;
    std::int32_t loopCount;
    friend bool operator==(const SongState3&, const SongState3&) = default;
};

struct StateHash {
    std::size_t operator()(const SongState3& s) const {
        std::size_t h = static_cast<std::size_t>(s.loopCount) * 0x9E3779B97F4A7C15ull;
        for (int c = 0; c < kChannels; ++c) {
            h = (h ^ static_cast<std::uint32_t>(s.pos[c])) * 0x100000001B3ull;
            h = (h ^ (s.on[c] << 8 | s.off[c])) * 0x100000001B3ull;
        }
        return h;
    }
};

}  // namespace

double CallTiming::Seconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
    if (loopCount < 0) return 0.0;
    const double iterations = static_cast<double>(loopCount) + 1.0;
    // Counting mode: an iteration is 1 / timerRate s; a rate of 0 or less describes no speed,
    // and the emulated PC runs such calls at the visit cost.
    if (!counterMode && timerRate > 0) return iterations / timerRate;
    return iterations * 3.0 * visit_s;
}

PlaybackPlan PlanPlayback(Form1& form, SilentLink& link, const CallTiming& timing, const Limits& limits,
                          double safety_s) {
    PlaybackPlan plan;
    std::unordered_set<SongState3, StateHash> seen;
    std::optional<SongState3> loopStart;  // the first state met twice: where the song's loop begins
    int loops = 0;
    std::int64_t calls = 0;
    double seconds = 0;
    bool limitHit = false;  // a limit cuts the song: fade, then stop
    double fadeEnd_s = 0;
    const double fade = std::max(0.0, limits.fade_s);

    // Each limit is checked at the start of a tick, against the sound so far: a limit met
    // there begins the fade-out with that tick (or, with no fade, ends before it), and the
    // playback ends with the tick in which the fade is complete.
    bool stopped = false;
    link.onTick = [&](const std::uint8_t* on, const std::uint8_t* off, std::int32_t loopCount,
                      std::int32_t timerRate, bool counterMode) {
        if (stopped) return;
        const SongState3 state{
            form.song().ChannelPos, {on[0], on[1], on[2]}, {off[0], off[1], off[2]}, loopCount};
        if (!limitHit) {
            bool looped = false;
            if (loopStart) {
                looped = state == *loopStart;
            } else if (!seen.insert(state).second) {
                loopStart = state;
                looped = true;
            }
            if (looped) ++loops;
            std::string why;
            if (limits.loops && looped && loops >= *limits.loops)
                why = std::to_string(loops) + (loops == 1 ? " loop" : " loops");
            if (limits.duration_s && seconds >= std::max(0.0, *limits.duration_s - fade))
                why = "--duration " + std::to_string(*limits.duration_s);
            if (!limits.loops && !limits.duration_s && seconds >= safety_s)
                why = "the safety limit of " + std::to_string(static_cast<int>(safety_s)) + " s";
            if (!why.empty()) {
                limitHit = true;
                plan.fadeStartCall = calls;
                plan.fade_s = fade;
                plan.endReason = why;
                fadeEnd_s = seconds + fade;
            }
        }
        if (limitHit && seconds >= fadeEnd_s) {  // no fade: this tick is not played
            stopped = true;
            form.song().StopFlag = true;
            return;
        }
        seconds += timing.Seconds(loopCount, timerRate, counterMode);
        ++calls;
        const bool fadeDone = limitHit && seconds >= fadeEnd_s;
        const bool tickLimit = limits.maxTicks && calls >= *limits.maxTicks;
        if (tickLimit && plan.endReason.empty())
            plan.endReason = "--max-ticks " + std::to_string(*limits.maxTicks);
        if (fadeDone || tickLimit) {
            stopped = true;
            form.song().StopFlag = true;
        }
    };
    form.Command1_Click();
    link.onTick = nullptr;
    plan.calls = calls;
    plan.seconds = seconds;
    plan.ends = !limitHit;
    if (plan.endReason.empty()) plan.endReason = "END";
    return plan;
}

}  // namespace zirpa::cli
