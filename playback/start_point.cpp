/*
 * Turns a request to start at a song line or at a tick into a pass number and the seconds that
 * come before it. A line is mapped to a source entry, then to the compiled ticks that entry made,
 * and the sequencer is walked from the top until a pass touches them; a tick only needs its passes
 * counted off. Both searches are bounded by a number of passes taken from the plan or from the
 * song's shape, so a looping song is not walked for ever. A sink wrapper that drops leading
 * samples completes the set.
 */
#include "playback/start_point.h"

#include <array>
#include <cmath>

#include "player/compiler.h"
#include "player/sequencer.h"

namespace zirpa::playback {
namespace {

// A control tick: passed over by the walk within a pass.
bool PassedOver(const MmlKey& key) {
    return key == "T" || key == "Q" || key == "LP" || key.empty();
}

// The ticks [first, last] of channel c that entry `index` of the song made, as the compiler
// lays the channel out: a control entry one tick, a "." none (it marks the tick before it), a
// note or rest as many as its length covers. An entry that makes no tick: first > last.
struct TickRange {
    std::int32_t first = 1, last = 0;
};
// The count must agree with CompileSong, or the range would point at other notes. A note of length
// 4 takes 16 / 4 = 4 ticks; one of length 3 takes 6, since 5.33 is still above 5. The loop ends
// only on reaching index, so that must be an entry of the channel.
TickRange TicksOfEntry(const LoadedSong& song, int c, std::int32_t index) {
    std::int32_t tick = 1;
    for (std::int32_t i = 0;; ++i) {
        const MmlEvent& e = song.src->at(c, i);
        std::int32_t ticks = 1;
        if (e.key == ".")
            ticks = 0;
        else if (e.key == "R" || !(PassedOver(e.key) || e.key == "RE" || e.key == "OFF" || e.key == "END"))
            ticks = RepetitionCount(e.len);
        if (i == index) {
            if (ticks == 0) return {tick - 1, tick - 1};  // the "." sounds as the tick before it
            TickRange r{tick, tick + ticks - 1};
            // A control line sounds with the tick its walk goes on to.
            if (PassedOver(e.key)) {
                // Looked up in the compiled table because r.last is a tick, not an entry. With T
                // on tick 5, Q on 6 and a note from 7, the range of T grows to 5..7; endTick keeps
                // it inside what was compiled.
                const std::int32_t end = song.compiled->endTick[static_cast<std::size_t>(c)];
                while (r.last < end && PassedOver(song.code->at(c, r.last).key))
                    ++r.last;
            }
            return r;
        }
        tick += ticks;
    }
}

std::string Where(const LoadedSong& song, int line) {
    return song.name + ":" + std::to_string(line) + ": ";
}

}  // namespace

std::int64_t StartPoint::SampleAt(int rate_hz) const {
    return std::llround(start_s * rate_hz);
}

// Upper limit, in passes, for the searches. A loop that starts at call 10 and makes 40 calls in 2
// seconds, with a cap of 60 seconds, gives 10 + 40 + 20 x 60 = 1250.
std::int64_t StartCallsWithin(const LoadedSong& song, const SongSettings& settings,
                              const std::optional<PlaybackPlan>& plan, double cap_s) {
    if (plan) return plan->calls;
    const SongShape shape = FollowSong(*song.code, settings, cap_s);
    if (shape.end == SongShape::End::kLoop) {
        // Every place of the loop comes by its first time round; a later tick is one of them
        // again, so a start at a tick may lie as far as the cap reaches.
        const double per_s = shape.loop->seconds > 0 ? shape.loop->calls / shape.loop->seconds : 0;
        // The 9.0e15 ceiling keeps the product within what the cast to 64 bits can hold.
        return shape.loop->startCall + shape.loop->calls +
               static_cast<std::int64_t>(std::min(per_s * cap_s, 9.0e15));
    }
    return shape.endCall;
}

std::optional<LineTicks> TicksOfLine(const LoadedSong& song, int line) {
    std::optional<LineTicks> found;
    for (int c = 0; c < kChannels; ++c) {
        const auto& lineOf = song.read.lineOf[static_cast<std::size_t>(c)];
        for (std::size_t i = 0; i < lineOf.size(); ++i)
            if (lineOf[i] >= line) {
                // The strict comparison leaves a tie with the lower channel.
                if (!found || lineOf[i] < found->line)
                    found = LineTicks{lineOf[i], c, static_cast<std::int32_t>(i)};
                // Stopping at the first match relies on line numbers not falling as the entries go
                // on.
                break;
            }
    }
    if (found) {
        const TickRange r = TicksOfEntry(song, found->channel, found->index);
        found->first = r.first;
        found->last = r.last;
    }
    return found;
}

// Replays the passes from the top, so the cost grows with calls; 0 gives the state before the
// first pass. A song that ends on the way has no such state.
std::optional<SequencerState> StateAt(IntermediateTable& code, const SongSettings& settings,
                                      std::int64_t calls) {
    std::array<std::int32_t, kChannels> positions{};
    Sequencer walk(code, positions, settings.rate);
    for (std::int64_t call = 0; call < calls; ++call)
        if (walk.Next(settings.lengthSlider).ended) return std::nullopt;
    return walk.state();
}

StartOrError StartAtLine(const LoadedSong& song, int line, const SongSettings& settings,
                         std::int64_t within) {
    const int lines = static_cast<int>(song.lines.size());
    if (line < 1 || line > lines)
        return {std::nullopt, Where(song, line) + "--start-at " + std::to_string(line) + ": the song has " +
                                  std::to_string(lines) + (lines == 1 ? " line" : " lines")};
    const std::optional<LineTicks> ticks = TicksOfLine(song, line);
    if (!ticks)
        return {std::nullopt, Where(song, line) + "--start-at " + std::to_string(line) +
                                  ": no note or command on this line or after it"};
    // atLine may lie after the line asked for. Messages are placed at atLine but quote the option
    // as it was given.
    const int channel = ticks->channel, atLine = ticks->line;
    const std::int32_t index = ticks->index;
    const TickRange range{ticks->first, ticks->last};
    const MmlKey& key = song.src->at(channel, index).key;
    const auto said = [&](const std::string& why) {
        return StartOrError{std::nullopt,
                            Where(song, atLine) + "--start-at " + std::to_string(line) + ": " + why};
    };
    // T, Q and empty entries are let through, since TicksOfEntry stretches their range to the tick
    // that follows them.
    if (key == "RE" || key == "LP" || key == "OFF" || key == "END")
        return said(KeyText(key) + " makes no sound of its own; start at a line with a note or rest");
    if (range.first > range.last) return said("this line plays no tick");
    // The compiler stops a channel at its OFF or END, while TicksOfEntry counts on past it, so a
    // later entry gets a tick above endTick.
    if (range.first > song.compiled->endTick[static_cast<std::size_t>(channel)])
        return said("this line comes after the end of channel " + std::to_string(channel + 1) +
                    "; it is never played");

    // The first pass whose walk of the channel stops within the line's ticks.
    IntermediateTable& code = *song.code;
    std::array<std::int32_t, kChannels> positions{};
    Sequencer walk(code, positions, settings.rate, /*writesPeriods=*/false);
    double t = 0;
    for (std::int64_t call = 0; call < within; ++call) {
        const Pass pass = walk.Next(settings.lengthSlider);
        if (pass.ended) break;
        for (int r = 0; r < pass.rowCount; ++r) {
            const GridRow& row = pass.rows[static_cast<std::size_t>(r)];
            if (row.channel == channel && row.tick >= range.first && row.tick <= range.last)
                return {StartPoint{call, t, atLine, channel}, {}};
        }
        // Added only after the rows were checked, so a match returns the time at which its own
        // pass begins. With 0.0 as the first argument, a NaN length counts as 0 just as a negative
        // one does.
        t += std::max(0.0, settings.seconds(pass.loopCount, pass.timerRate));
    }
    return said("the song never reaches this line when it plays from its start" +
                std::string(within > 0 ? " (within " + std::to_string(within) + " ticks)" : ""));
}

// Ticks count from 1 and calls from 0: tick 3 walks calls 0 and 1 and returns call 2. Tick 1 walks
// nothing and starts at 0 seconds.
StartOrError StartAtTick(const LoadedSong& song, std::int64_t tick, const SongSettings& settings,
                         std::int64_t within) {
    if (tick < 1 || tick > within)
        return {
            std::nullopt,
            song.name + ": --start-tick " + std::to_string(tick) + ": beyond the end: the " +
                (within == 1 ? "playback has 1 tick" : "playback has " + std::to_string(within) + " ticks")};
    std::array<std::int32_t, kChannels> positions{};
    Sequencer walk(*song.code, positions, settings.rate, /*writesPeriods=*/false);
    double t = 0;
    for (std::int64_t call = 0; call + 1 < tick; ++call) {
        const Pass pass = walk.Next(settings.lengthSlider);
        if (pass.ended)
            return {std::nullopt, song.name + ": --start-tick " + std::to_string(tick) +
                                      ": beyond the song's END, which comes after " + std::to_string(call) +
                                      " ticks"};
        t += std::max(0.0, settings.seconds(pass.loopCount, pass.timerRate));
    }
    return {StartPoint{tick - 1, t, 0, -1}, {}};
}

// The lambda holds a reference to the speaker, so the result must not outlive it. The counter mode
// is copied and stays as it was at this call.
SongSettings FollowedSettings(Playback& playback) {
    Speaker& speaker = playback.speaker();
    const bool counterMode = playback.counterMode();
    return {playback.rate(), playback.settings().length,
            [&speaker, counterMode](std::int32_t loopCount, std::int32_t timerRate) {
                return speaker.CallSeconds(loopCount, timerRate, counterMode);
            }};
}

// With neither option the result is empty, holding no start and no error; with both, the line
// wins.
StartOrError FindStart(Playback& playback, std::optional<int> line, std::optional<std::int64_t> tick) {
    if (!line && !tick) return {};
    const SongSettings followed = FollowedSettings(playback);
    // An infinite cap is replaced by a finite one, because infinity times a rate of 0 in
    // StartCallsWithin would be NaN, which cannot be cast to an integer.
    const double cap_s = playback.limits().cap_s;
    const std::int64_t within = StartCallsWithin(playback.song(), followed, playback.plan(),
                                                 std::isfinite(cap_s) ? cap_s : kLongestDuration_s);
    return line ? StartAtLine(playback.song(), *line, followed, within)
                : StartAtTick(playback.song(), *tick, followed, within);
}

namespace {

// Swallows the first skip samples, however they are split between writes. With skip 100 and writes
// of 64, the first is dropped whole and the second loses 36 and passes on 28.
class Skipping final : public emulator::Sink {
public:
    Skipping(std::unique_ptr<emulator::Sink> inner, std::int64_t skip)
        : inner_(std::move(inner)), skip_(skip) {}
    int rate_hz() const override { return inner_->rate_hz(); }
    emulator::Status Write(std::span<const float> samples) override {
        if (skip_ > 0) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(skip_, static_cast<std::int64_t>(samples.size())));
            skip_ -= static_cast<std::int64_t>(n);
            samples = samples.subspan(n);
            // A write used up by the skip reports the default status without reaching the inner
            // sink.
            if (samples.empty()) return {};
        }
        return inner_->Write(samples);
    }
    emulator::Status Finish() override { return inner_->Finish(); }

private:
    std::unique_ptr<emulator::Sink> inner_;
    std::int64_t skip_;
};

}  // namespace

// Takes ownership of inner, and hands it back unwrapped when there is nothing to skip.
std::unique_ptr<emulator::Sink> SkippingSink(std::unique_ptr<emulator::Sink> inner, std::int64_t skip) {
    if (skip <= 0) return inner;
    return std::make_unique<Skipping>(std::move(inner), skip);
}

}  // namespace zirpa::playback
