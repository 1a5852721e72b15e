#include "playback/heard_passes.h"

#include <algorithm>

namespace zirpa::playback {

// Passes within a millisecond of each other are kept as one: far below what a grid shown on a
// screen (a frame every 16 ms) or a listener stopping the sound can tell apart.
constexpr int kMergeMs = 1;

HeardPasses::HeardPasses(int rate_hz)
    : merge_(std::max<std::int64_t>(1, std::int64_t{rate_hz} * kMergeMs / 1000)) {}

void HeardPasses::Add(std::int64_t call, std::int64_t sample, std::span<const ShownTick> rows,
                      const SequencerState& before) {
    if (waiting_.empty() || sample - waiting_.back().sample >= merge_) waiting_.push_back({sample, {}});
    for (const ShownTick& row : rows)
        if (row.channel >= 0 && row.channel < kChannels)
            waiting_.back().rows[static_cast<std::size_t>(row.channel)] = row;
    if (call >= 0 && (boundaries_.empty() || sample - boundaries_.back().sample >= merge_))
        boundaries_.push_back({call, sample, before});
}

std::vector<ShownTick> HeardPasses::Take(std::int64_t heard) {
    std::array<std::optional<ShownTick>, kChannels> latest;
    for (; !waiting_.empty() && waiting_.front().sample < heard; waiting_.pop_front())
        for (std::size_t c = 0; c < latest.size(); ++c)
            if (waiting_.front().rows[c]) latest[c] = std::move(waiting_.front().rows[c]);
    // The call being heard is the latest that began before `heard`: the boundaries before it
    // are no longer needed.
    while (boundaries_.size() >= 2 && boundaries_[1].sample < heard)
        boundaries_.pop_front();
    std::vector<ShownTick> out;
    for (auto& row : latest)
        if (row) out.push_back(std::move(*row));
    return out;
}

std::optional<std::int64_t> HeardPasses::next() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().sample;
}

std::int64_t HeardPasses::CallAt(std::int64_t heard) const {
    std::int64_t call = -1;
    for (const Boundary& b : boundaries_) {
        if (b.sample >= heard) break;
        call = b.call;
    }
    return call;
}

std::optional<HeardPasses::Begun> HeardPasses::ForgetFrom(std::int64_t from) {
    const auto first = std::find_if(boundaries_.begin(), boundaries_.end(),
                                    [&](const Boundary& b) { return b.sample >= from; });
    if (first == boundaries_.end()) return std::nullopt;
    const Begun begun{first->call, first->sample, first->before};
    boundaries_.erase(first, boundaries_.end());
    while (!waiting_.empty() && waiting_.back().sample >= begun.sample)
        waiting_.pop_back();
    return begun;
}

std::optional<std::int64_t> HeardPasses::EndOf(std::int64_t call) const {
    for (const Boundary& b : boundaries_)
        if (b.call > call) return b.sample;
    return std::nullopt;
}

}  // namespace zirpa::playback
