#include "player/song_length.h"

#include <algorithm>
#include <array>

namespace zirpa {
namespace {

// What decides how the song goes on after a tone-routine call: the positions and duty counts
// that the walk left, and the call's loop count (the tempo matters only through it).
struct CallState {
    std::array<std::int32_t, kChannels> position;
    std::array<std::uint8_t, kChannels> onCount, offCount;
    std::int32_t loopCount;
    friend bool operator==(const CallState&, const CallState&) = default;
};

// The song without sound, one call at a time.
class Follower {
public:
    Follower(IntermediateTable& code, const SongSettings& settings)
        : settings_(settings), sequencer_(code, positions_, settings.rate, /*writesPeriods=*/false) {}

    // Plays the next pass; false when it met "END" (no call then).
    bool Step() {
        const Pass pass = sequencer_.Next(settings_.lengthSlider);
        if (pass.ended) return false;
        state_ = {positions_, pass.onCount, pass.offCount, pass.loopCount};
        seconds_ = std::max(0.0, settings_.seconds(pass.loopCount, pass.timerRate));
        return true;
    }
    void Restart() { sequencer_.Reset(); }

    const CallState& state() const { return state_; }  // after the last Step
    double seconds() const { return seconds_; }        // of the last Step's call
    SequencerState where() const { return sequencer_.state(); }
    void MoveTo(const SequencerState& s) { sequencer_.SetState(s); }

private:
    const SongSettings& settings_;
    std::array<std::int32_t, kChannels> positions_{};
    Sequencer sequencer_;
    CallState state_{};
    double seconds_ = 0;
};

constexpr std::int64_t kStopCheckEvery = 1 << 14;

}  // namespace

SongShape FollowSong(IntermediateTable& code, const SongSettings& settings, double horizon_s,
                     const StopRequest& stop) {
    SongShape shape;
    Follower song(code, settings);
    // Brent: the tortoise waits at call tortoiseAt while the hare goes up to `power` calls
    // ahead; a hare that meets it has gone round the loop once, `lambda` calls.
    CallState tortoise{};
    std::int64_t tortoiseAt = 0, power = 1, lambda = 0;
    double tortoise_s = 0;
    std::int64_t timeless = 0, timelessFrom = 0;
    double timelessFrom_s = 0;
    double t = 0;
    std::int64_t i = 0;
    for (;; ++i) {
        if (stop && i % kStopCheckEvery == 0 && stop(t)) {
            shape.end = SongShape::End::kStopped;
            return shape;
        }
        if (t >= horizon_s) {
            shape.end = SongShape::End::kUnknown;
            shape.endCall = i;
            shape.end_s = t;
            return shape;
        }
        if (!song.Step()) {
            shape.end = SongShape::End::kEnd;
            shape.endCall = i;
            shape.end_s = t;
            return shape;
        }
        if (i == 0) {
            tortoise = song.state();
        } else if (++lambda, song.state() == tortoise) {
            break;
        } else if (lambda == power) {
            tortoise = song.state();
            tortoiseAt = i;
            tortoise_s = t;
            power *= 2;
            lambda = 0;
        }
        if (song.seconds() == 0) {
            if (timeless++ == 0) {
                timelessFrom = i;
                timelessFrom_s = t;
            }
            if (timeless > kMaxTimelessCalls) {
                shape.end = SongShape::End::kTimeless;
                shape.endCall = timelessFrom;
                shape.end_s = timelessFrom_s;
                return shape;
            }
        } else {
            timeless = 0;
        }
        t += song.seconds();
    }

    // Calls tortoiseAt .. i - 1 are one time round the loop, both ends inside it.
    SongLoop loop;
    loop.calls = lambda;
    loop.seconds = t - tortoise_s;
    // Where the loop begins: the first call whose state comes back `lambda` calls later. A
    // leader `lambda` calls ahead and a follower from the start go on together until they meet.
    song.Restart();
    for (std::int64_t k = 0; k <= lambda; ++k)
        song.Step();
    CallState lead = song.state();
    SequencerState leadAt = song.where();
    song.Restart();
    song.Step();
    double start_s = 0;
    std::int64_t start = 0;
    while (song.state() != lead && start <= tortoiseAt) {  // it begins by the tortoise's call at the latest
        if (stop && start % kStopCheckEvery == 0 && stop(start_s)) {
            shape.end = SongShape::End::kStopped;
            return shape;
        }
        start_s += song.seconds();
        ++start;
        const SequencerState followerAt = song.where();
        song.MoveTo(leadAt);
        song.Step();
        lead = song.state();
        leadAt = song.where();
        song.MoveTo(followerAt);
        song.Step();
    }
    loop.startCall = start;
    loop.start_s = start_s;
    shape.end = SongShape::End::kLoop;
    shape.loop = loop;
    return shape;
}

PlaybackPlan PlanPlayback(IntermediateTable& code, const SongSettings& settings, const PlaybackLimits& limits,
                          const StopRequest& stop) {
    using End = PlaybackPlan::End;
    PlaybackPlan plan;
    // A cut by time: at the sooner of the duration and the cap.
    double endTime = limits.cap_s;
    End timeCut = End::kCap;
    if (limits.duration_s && *limits.duration_s <= endTime) {
        endTime = *limits.duration_s;
        timeCut = End::kDuration;
    }
    plan.shape = FollowSong(code, settings, endTime, stop);
    if (plan.shape.end == SongShape::End::kStopped) {
        plan.end = End::kStopped;
        return plan;
    }

    // Where the song stops on its own, if it does before the cut: its END; the start of a run of
    // ticks of no length; or the start of a loop that takes no time, after which nothing is heard.
    std::int64_t ownEnd = -1;
    End ownReason = End::kEnd;
    if (plan.shape.end == SongShape::End::kEnd) ownEnd = plan.shape.endCall;
    if (plan.shape.end == SongShape::End::kTimeless) {
        ownEnd = plan.shape.endCall;
        ownReason = End::kTimeless;
    }
    std::int64_t loopHit = -1;
    if (plan.shape.loop) {
        const SongLoop& loop = *plan.shape.loop;
        if (loop.seconds == 0) {
            ownEnd = loop.startCall;
            ownReason = End::kTimeless;
        } else if (limits.loops) {
            loopHit = loop.startCall + static_cast<std::int64_t>(std::max(0, *limits.loops)) * loop.calls;
        }
    }
    const double fade = std::max(0.0, limits.fade_s);

    Follower song(code, settings);
    double t = 0;
    for (std::int64_t i = 0;; ++i) {
        if (stop && i % kStopCheckEvery == 0 && stop(t)) {
            plan.end = End::kStopped;
            return plan;
        }
        if (i == loopHit && t + fade < endTime) {
            endTime = t + fade;
            timeCut = End::kLoops;
        }
        if (t >= endTime) {
            plan.end = timeCut;
            plan.calls = i;
            plan.end_s = endTime;
            plan.fade_s = std::min(fade, endTime);
            plan.fadeStart_s = endTime - plan.fade_s;
            return plan;
        }
        if (limits.maxCalls && i >= *limits.maxCalls) {
            plan.end = End::kMaxCalls;
            plan.calls = i;
            plan.end_s = plan.fadeStart_s = t;
            return plan;
        }
        if (i == ownEnd || !song.Step()) {
            plan.end = ownReason;
            plan.calls = i;
            plan.end_s = plan.fadeStart_s = t;
            return plan;
        }
        t += song.seconds();
    }
}

}  // namespace zirpa
