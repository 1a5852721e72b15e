/*
 * Turns the user's limits into the ones a plan is made with, and a plan's end into a sentence.
 * EndingText takes both the limits as asked and as LimitsFor filled them in, so its wording can
 * tell a user's choice from a default.
 */
#include "playback/limits.h"

#include "playback/durations.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace zirpa::playback {

// Tests presence, not value: a limit of 0 still counts, while the cap alone gives live playback no
// plan.
bool HasPlan(const Limits& asked, bool render) {
    return render || asked.loops || asked.duration_s || asked.maxTicks;
}

PlaybackLimits LimitsFor(const Limits& asked, bool render) {
    PlaybackLimits limits;
    limits.loops = asked.loops;
    limits.duration_s = asked.duration_s;
    limits.fade_s = asked.fade_s;
    limits.maxCalls = asked.maxTicks;
    // No cap becomes infinity so that the min below still works: 0 gives a defaulted render 3600
    // s, 600 stays 600.
    limits.cap_s = asked.maxDuration_s > 0 ? asked.maxDuration_s : std::numeric_limits<double>::infinity();
    // maxTicks does not prevent this default: a render given only ticks may end sooner at its
    // loop.
    if (render && !limits.loops && !limits.duration_s) {
        limits.loops = 1;
        limits.cap_s = std::min(limits.cap_s, kSafetyLimit_s);
    }
    return limits;
}

std::string EndingText(const PlaybackPlan& plan, const Limits& asked, const PlaybackLimits& used) {
    using End = PlaybackPlan::End;
    char fade[64] = "";
    if (plan.fade_s > 0) std::snprintf(fade, sizeof fade, " with a %.1f s fade-out", plan.fade_s);
    switch (plan.end) {
        case End::kLoops: {
            const int n = used.loops.value_or(1);
            return "the song loops: cut after " + std::to_string(n) + (n == 1 ? " loop" : " loops") + fade;
        }
        case End::kDuration: {
            char text[64];
            std::snprintf(text, sizeof text, "cut at --duration %g", asked.duration_s.value_or(0));
            return text + std::string(fade);
        }
        case End::kCap:
            // Looks at asked, since used.loops already holds the default 1 here.
            if (!asked.loops && !asked.duration_s && plan.shape.end == SongShape::End::kUnknown)
                return "the song neither ended nor looped within " + Duration(used.cap_s) + ": cut there" +
                       fade;
            return "cut at the limit of " + Duration(used.cap_s) + " (--max-duration)" + fade;
        case End::kMaxCalls:
            return "stopped after " + std::to_string(plan.calls) + " ticks (--max-ticks)";
        case End::kTimeless:
            // plan.calls counts from 0 and ticks are named from 1: 0 calls reads "from tick 1".
            return "from tick " + std::to_string(plan.calls + 1) +
                   " on the song plays only ticks of no length (a negative tempo), which make no sound: it "
                   "ends there";
        default:
            return "the song reached its END";
    }
}

std::string TimelessText(std::int64_t from) {
    return "from tick " + std::to_string(from + 1) +
           " on the song played only ticks of no length (a negative tempo), which make no sound: stopped "
           "there";
}

}  // namespace zirpa::playback
