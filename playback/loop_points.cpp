#include "playback/loop_points.h"

#include <cmath>

namespace zirpa::playback {

LoopMark MarkLoop(const PlaybackPlan& plan, int rate_hz, std::int64_t fileStart) {
    if (!plan.shape.loop || plan.shape.loop->seconds <= 0 || rate_hz <= 0) return {{}, NoLoopPoints::kNoLoop};
    const SongLoop& loop = *plan.shape.loop;
    const auto sample = [&](double t_s) { return std::llround(t_s * rate_hz) - fileStart; };
    // Its length is the nearest whole number of samples to one time round: a player that repeats
    // it then lands within half a sample of where the sound goes on.
    const std::int64_t first = sample(loop.start_s);
    const std::int64_t last = first + std::llround(loop.seconds * rate_hz) - 1;
    // Heard whole and at full level: in the file, and no later than the last sample before the
    // fade begins (round(first) + round(length) - 1 is at most floor(first + length), so a loop that
    // ends where the fade begins always passes).
    const std::int64_t end = sample(plan.end_s);
    const std::int64_t full = static_cast<std::int64_t>(std::floor(plan.fadeStart_s * rate_hz)) - fileStart;
    if (last >= end || (plan.fade_s > 0 && last > full)) return {{}, NoLoopPoints::kCut};
    if (first < 0) return {{}, NoLoopPoints::kBeforeStart};
    if (last < first) return {{}, NoLoopPoints::kNoLoop};
    if (last > std::int64_t{0xFFFFFFFF}) return {{}, NoLoopPoints::kPast32Bits};
    return {emulator::LoopPoints{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)},
            NoLoopPoints::kNone};
}

std::optional<emulator::LoopPoints> LoopPointsOf(const PlaybackPlan& plan, int rate_hz,
                                                 std::int64_t fileStart) {
    return MarkLoop(plan, rate_hz, fileStart).points;
}

}  // namespace zirpa::playback
