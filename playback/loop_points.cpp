#include "playback/loop_points.h"

#include <cmath>

namespace zirpa::playback {

std::optional<emulator::LoopPoints> LoopPointsOf(const PlaybackPlan& plan, int rate_hz,
                                                 std::int64_t fileStart) {
    if (!plan.shape.loop || plan.shape.loop->seconds <= 0 || rate_hz <= 0) return std::nullopt;
    const SongLoop& loop = *plan.shape.loop;
    const double end_s = loop.start_s + loop.seconds;
    // The time round must be heard whole and at full level: before the fade (or the cut).
    const double heard_s = plan.fade_s > 0 ? plan.fadeStart_s : plan.end_s;
    if (end_s > heard_s + 1e-9) return std::nullopt;
    // Its length is the nearest whole number of samples to one time round: a player that repeats
    // it then lands within half a sample of where the sound goes on.
    const std::int64_t first = std::llround(loop.start_s * rate_hz) - fileStart;
    const std::int64_t last = first + std::llround(loop.seconds * rate_hz) - 1;
    if (first < 0 || last < first || last > std::int64_t{0xFFFFFFFF}) return std::nullopt;
    return emulator::LoopPoints{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

}  // namespace zirpa::playback
