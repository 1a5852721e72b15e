#include "player/song_length.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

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

// A state the walk was in after call `at`, `t_s` seconds into the song.
struct Checkpoint {
    CallState state;
    std::int64_t at = 0;
    double t_s = 0;
};

// Checkpoints found by their state: an open-addressing table of their hashes, which one look
// answers in the usual case of a state never kept.
class Checkpoints {
public:
    Checkpoints() : slots_(kSlots, 0) {}
    const Checkpoint* Find(const CallState& s) const {
        for (std::size_t at = Hash(s) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
            const std::uint32_t k = slots_[at];
            if (k == 0) return nullptr;
            if (kept_[k - 1].state == s) return &kept_[k - 1];
        }
    }
    void Add(const Checkpoint& c) {
        if (kept_.size() * 2 >= kSlots) return;  // some 10^100 calls: never
        kept_.push_back(c);
        std::size_t at = Hash(c.state) & (kSlots - 1);
        while (slots_[at] != 0)
            at = (at + 1) & (kSlots - 1);
        slots_[at] = static_cast<std::uint32_t>(kept_.size());
    }

private:
    static constexpr std::size_t kSlots = 2048;
    static std::size_t Hash(const CallState& s) {
        std::uint64_t h = static_cast<std::uint32_t>(s.loopCount);
        for (int c = 0; c < kChannels; ++c) {
            h = h * 0x9E3779B97F4A7C15ull +
                static_cast<std::uint32_t>(s.position[static_cast<std::size_t>(c)]);
            h = h * 0x9E3779B97F4A7C15ull + (std::uint64_t{s.onCount[static_cast<std::size_t>(c)]} << 8 |
                                             s.offCount[static_cast<std::size_t>(c)]);
        }
        return static_cast<std::size_t>(h ^ h >> 29);
    }
    std::vector<Checkpoint> kept_;
    std::vector<std::uint32_t> slots_;  // 1 + the index in kept_; 0: empty
};

}  // namespace

SongShape FollowSong(IntermediateTable& code, const SongSettings& settings, double horizon_s,
                     const StopRequest& stop) {
    SongShape shape;
    Follower song(code, settings);
    // The state after calls 0, 1, 2, 3, 4, 5, 7, 9, 12, ... (each a quarter later than the one
    // before) is kept, found again by its hash: the first call whose state is a kept one's has
    // gone round the loop once from it, `lambda` calls. The first kept call at or after the loop's
    // start lies at most a quarter beyond it, so a loop is found within its first time round and a
    // quarter of the way to it, where Brent's method could take three times round: a loop of
    // hours is found within a day of sound. Kept: some 5 log(calls) states, a few kilobytes.
    Checkpoints kept;
    std::int64_t keptAt = 0, lambda = 0, nextKept = 0;
    double kept_s = 0;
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
        if (const Checkpoint* seen = kept.Find(song.state())) {
            keptAt = seen->at;
            kept_s = seen->t_s;
            lambda = i - seen->at;
            break;
        }
        if (i == nextKept) {
            kept.Add({song.state(), i, t});
            nextKept = std::max(i + 1, i + i / 4);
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

    // Calls keptAt .. i - 1 are one time round the loop, both ends inside it.
    SongLoop loop;
    loop.calls = lambda;
    loop.seconds = t - kept_s;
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
    while (song.state() != lead && start <= keptAt) {  // it begins by the kept call at the latest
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
