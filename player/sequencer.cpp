#include "player/sequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zirpa {
namespace {

// A song that loops meets one "RE" a pass; one that meets more than kMaxRestarts in a pass goes
// round a cycle of them (an "RE" reached again before every channel has been walked). The
// channel whose "RE" passes the bound rests for the pass, positioned before its "RE", so that
// the next pass meets the cycle again; Stop is still seen at the next pass.
constexpr int kMaxRestarts = 16;

std::int32_t Wrapped(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace

std::int32_t LoopCount(std::int32_t tempo, std::int16_t lengthSlider) {
    if (tempo == 0) return 0;
    const double count = std::floor(2400.0 / tempo + 0.4) * lengthSlider;
    // |count| <= 2400.4 * 32767 fits; the clamp only guards the conversion.
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::clamp(count, kMin, kMax));
}

// Where a channel's walk from a tick ends, remembered per tick.
//
// Within a pass a channel passes over control ticks ("T", "Q", "LP" and empty ones) until it
// reaches a tick that ends the walk: a sounding tick, "OFF", "END" or "RE". Which tick that is,
// and the last "T" and "Q" on the way, depend only on the tick the walk starts from: the
// control ticks move nothing but the channel's own position, and CodeTable's keys do not change
// during playback. So each tick's outcome is worked out once, and every later walk from it
// takes one step whatever lies between: a song whose jumps lead over thousands of control
// ticks costs no more per pass than one without. A walk that comes back to a tick it passed
// goes round a cycle of control ticks for ever (an "LP" to itself, or through control ticks
// back to itself); it is remembered as such, and the channel rests for the pass where it stands.
//
// Memory: 16 bytes per tick of each channel, 6.3 MB in all, taken once per playback.
struct Sequencer::Walk {
    enum class Kind : std::uint8_t { kUnknown, kInProgress, kSound, kOff, kEnd, kRe, kCycle };
    struct Outcome {
        std::int32_t tick = 0;   // the tick that ends the walk (kOff: may lie outside the table)
        std::int32_t tempo = 0;  // the last "T" on the way, when setsTempo
        Kind kind = Kind::kUnknown;
        bool setsTempo = false, setsCounts = false;
        std::uint8_t onCount = 0, offCount = 0;  // the last "Q" on the way, when setsCounts
    };

    explicit Walk(const IntermediateTable& table) : code(table) {
        for (auto& m : memo)
            m = MakeZeroed<Outcome>(static_cast<std::size_t>(kCodeTicks));  // all kUnknown
    }

    // The outcome of a walk of channel c that reads tick t first.
    Outcome From(int c, std::int32_t t) {
        if (!IntermediateTable::contains(c, t)) return {t, 0, Kind::kOff};
        if (const Outcome& known = memo[c][t]; Final(known.kind)) return known;
        path.clear();
        Outcome end;
        for (std::int32_t cur = t;;) {
            if (!IntermediateTable::contains(c, cur)) {  // a position outside holds an "OFF"
                end = {cur, 0, Kind::kOff};
                break;
            }
            Outcome& m = memo[c][cur];
            if (m.kind == Kind::kInProgress) {
                end.kind = Kind::kCycle;
                break;
            }
            if (Final(m.kind)) {
                end = m;
                break;
            }
            const MmlEvent& e = code.at(c, cur);
            const MmlKey& key = e.key;
            if (key == "LP" || key == "Q" || key == "T" || key.empty()) {
                m.kind = Kind::kInProgress;
                path.push_back(cur);
                cur = key == "LP" ? std::int32_t{e.len} + 1 : cur + 1;
                continue;
            }
            m.tick = cur;
            m.kind = key == "OFF"   ? Kind::kOff
                     : key == "END" ? Kind::kEnd
                     : key == "RE"  ? Kind::kRe
                                    : Kind::kSound;
            end = m;
            break;
        }
        // Every tick on the way ends where the next one does, with its own "T" or "Q" taking
        // effect unless a later one on the way overrides it.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const MmlEvent& e = code.at(c, *it);
            if (end.kind != Kind::kCycle) {
                if (e.key == "Q" && !end.setsCounts) {
                    end.setsCounts = true;
                    end.onCount = e.oct;
                    end.offCount = static_cast<std::uint8_t>(e.len & 0xFF);
                }
                if (e.key == "T" && !end.setsTempo) {
                    end.setsTempo = true;
                    end.tempo = e.len;
                }
            }
            memo[c][*it] = end;
        }
        return IntermediateTable::contains(c, t) ? memo[c][t] : end;
    }

    static bool Final(Kind k) { return k != Kind::kUnknown && k != Kind::kInProgress; }

    const IntermediateTable& code;
    std::array<std::unique_ptr<Outcome[], ZeroedDeleter<Outcome>>, kChannels> memo;
    std::vector<std::int32_t> path;
};

Sequencer::Sequencer(IntermediateTable& code, std::array<std::int32_t, kChannels>& positions, double rate,
                     bool writesPeriods)
    : code_(code),
      pos_(positions),
      rate_(rate),
      writesPeriods_(writesPeriods),
      walk_(std::make_unique<Walk>(code)) {
    // The tone routine takes the rate as a signed 32-bit count. A counter faster than that is
    // handed over as the largest such count; rests keep their marker by being handed the same
    // number, while notes keep their periods in true counter units.
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    rateForTone_ = static_cast<std::int32_t>(std::clamp(std::trunc(rate), kMin, kMax));
    restForTone_ = static_cast<double>(rateForTone_);
    Reset();
}

Sequencer::~Sequencer() = default;

void Sequencer::Reset() {
    pos_ = {0, 0, 0};
    onCount_ = {1, 1, 1};
    offCount_ = {1, 1, 1};
    voiceReserved_ = {3, 3, 3};
    tempo_ = 120;
}

SequencerState Sequencer::state() const {
    return {pos_, onCount_, offCount_, tempo_};
}

void Sequencer::SetState(const SequencerState& state) {
    pos_ = state.position;
    onCount_ = state.onCount;
    offCount_ = state.offCount;
    tempo_ = state.tempo;
}

Sequencer::WalkEnd Sequencer::WalkChannel(int c) {
    using Kind = Walk::Kind;
    std::int32_t& pos = pos_[c];
    // Each walk step adds 1 before it reads: a jump to v continues at tick v + 1. Positions wrap
    // rather than overflow; past the table they read as "OFF".
    const Walk::Outcome m = walk_->From(c, Wrapped(std::int64_t{pos} + 1));
    if (m.kind == Kind::kCycle) return WalkEnd::kBounded;
    if (m.setsCounts) {
        onCount_[c] = m.onCount;
        offCount_[c] = m.offCount;
    }
    if (m.setsTempo) tempo_ = m.tempo;
    switch (m.kind) {
        case Kind::kOff:
            // Parks the channel on the tick before the "OFF", silent.
            onCount_[c] = 0;
            offCount_[c] = 0;
            pos = Wrapped(std::int64_t{m.tick} - 1);
            if (writesPeriods_ && IntermediateTable::contains(c, pos)) code_.at(c, pos).period = rate_;
            return WalkEnd::kSounding;
        case Kind::kEnd:
            pos = m.tick;
            return WalkEnd::kEnd;
        case Kind::kRe: {
            if (++restarts_ > kMaxRestarts) {
                pos = Wrapped(std::int64_t{m.tick} - 1);  // before the "RE": the next pass meets it again
                return WalkEnd::kBounded;
            }
            const std::int32_t v = code_.at(c, m.tick).len;
            pos_ = {v, v, v};
            for (int k = 0; k < kChannels; ++k) {
                if (onCount_[k] == 0) onCount_[k] = 1;
                if (offCount_[k] == 0) offCount_[k] = 1;
            }
            return WalkEnd::kRestart;
        }
        default:  // "R", "." and the notes
            pos = m.tick;
            if (writesPeriods_ && code_.at(c, pos).key == ".") code_.at(c, pos).period = rate_;
            return WalkEnd::kSounding;
    }
}

Pass Sequencer::Next(std::int16_t lengthSlider) {
    Pass pass;
    restarts_ = 0;
    for (int c = 0; c < kChannels; ++c) {
        const WalkEnd end = WalkChannel(c);
        if (end == WalkEnd::kEnd) {
            pass.ended = true;  // no later channel is walked, shown or played
            return pass;
        }
        if (end == WalkEnd::kRestart) {
            c = -1;  // walk again from channel 0
            continue;
        }
        const std::int32_t pos = pos_[c];
        pass.rows[static_cast<std::size_t>(pass.rowCount++)] = {c, pos, offCount_[c]};
        const bool resting = end == WalkEnd::kBounded || !IntermediateTable::contains(c, pos);
        const double period = resting ? rate_ : code_.at(c, pos).period;
        pass.voicePeriod[c] = period == rate_ ? restForTone_ : period;
    }
    pass.onCount = onCount_;
    pass.offCount = offCount_;
    pass.voiceReserved = voiceReserved_;
    pass.loopCount = LoopCount(tempo_, lengthSlider);
    pass.timerRate = rateForTone_;
    return pass;
}

}  // namespace zirpa
