#include "playback/reload.h"

#include <optional>
#include <vector>

#include "playback/start_point.h"
#include "player/text_file.h"

namespace zirpa::playback {

ReloadDecision DecideReload(const LoadedSong& playing, const SequencerState& now, std::int64_t tick,
                            LoadedSong& next, const SongSettings& settings) {
    ReloadDecision d;
    const std::vector<std::string>& before = playing.lines;
    const std::vector<std::string>& after = next.lines;
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same])
        ++same;
    d.changedLine = static_cast<int>(same) + 1;
    if (before == after) return d;
    if (!next.playable()) {
        d.kind = ReloadDecision::Kind::kDoesNotPlay;
        return d;
    }
    d.kind = ReloadDecision::Kind::kTakesOver;

    // Whether the changed line lies in what has played: at or before its channel's place now,
    // in the version that plays.
    bool behind = false;
    if (const auto old = TicksOfLine(playing, d.changedLine);
        old && d.changedLine <= static_cast<int>(before.size()))
        behind = now.position[static_cast<std::size_t>(old->channel)] >= old->first;

    Takeover& t = d.takeover;
    const auto fromLine = [&] {
        // A line that plays long after the place is not looked for past a bound: 2^20 ticks
        // (minutes to hours of sound) beyond it.
        const StartOrError line = StartAtLine(next, d.changedLine, settings, tick + (std::int64_t{1} << 20));
        if (!line.start) return false;
        const auto state = StateAt(*next.code, settings, line.start->call);
        if (!state) return false;
        t = {Takeover::From::kLine, line.start->line, line.start->call, *state};
        return true;
    };
    const auto sameTick = [&] {
        const auto state = StateAt(*next.code, settings, tick);
        if (!state) return false;
        t = {Takeover::From::kSameTick, 0, tick, *state};
        return true;
    };
    if (behind ? !fromLine() && !sameTick() : !sameTick() && !fromLine())
        t = {Takeover::From::kStart, 0, 0, {}};
    return d;
}

std::string ReloadText(const std::string& name, const ReloadDecision& decision, std::int64_t sample) {
    switch (decision.kind) {
        case ReloadDecision::Kind::kUnchanged:
            return {};
        case ReloadDecision::Kind::kDoesNotPlay:
            return name + ": this version does not play; the last good version plays on";
        case ReloadDecision::Kind::kTakesOver:
            break;
    }
    const Takeover& t = decision.takeover;
    std::string where = "its start";
    if (t.from == Takeover::From::kLine)
        where = "its line " + std::to_string(t.line) + " (tick " + std::to_string(t.tick + 1) + ")";
    else if (t.from == Takeover::From::kSameTick)
        where = "the same tick (its tick " + std::to_string(t.tick + 1) + ")";
    return name + " changed at line " + std::to_string(decision.changedLine) +
           ": the new version plays from " + where + ", at sample " + std::to_string(sample) +
           " of the sound";
}

SongReload::SongReload(const LoadedSong& first, SongSettings settings)
    : settings_(std::move(settings)), playing_(&first) {}

SongReload::~SongReload() = default;

ReloadDecision SongReload::Offer(std::unique_ptr<LoadedSong> next, Engine& engine,
                                 const std::function<void()>& goBack) {
    offered_.reset();
    // Only a version that takes over (other lines, and it plays) moves the engine back.
    if (goBack && next->playable() && next->lines != playing_->lines) goBack();
    // The tick of the version that plays which comes next: the engine counts every call since it
    // began, the versions before this one's included. A call still being made (the host pulls by
    // samples) plays to its end in the version it began in: the next pass is the one after it,
    // which is where the engine's walk stands.
    const std::int64_t nextCall = engine.nextCall();
    const ReloadDecision d = DecideReload(*playing_, engine.state(), nextCall - origin_, *next, settings_);
    if (d.kind != ReloadDecision::Kind::kTakesOver) {
        offered_ = std::move(next);
        return d;
    }
    engine.Continue(*next->code, d.takeover.state);
    origin_ = nextCall - d.takeover.tick;
    current_ = std::move(next);  // the engine plays it now; the version before is let go
    playing_ = current_.get();
    return d;
}

ReloadDecision SongReload::Offer(std::string text, std::string name, Engine& engine,
                                 const std::function<void()>& goBack) {
    // The version last offered is let go before this one is read: no more than one version that
    // does not play is held beside those that play.
    offered_.reset();
    const auto file = MemoryTextFile(std::move(text));
    return Offer(std::make_unique<LoadedSong>(LoadSong(*file, std::move(name), settings_.rate)), engine,
                 goBack);
}

}  // namespace zirpa::playback
