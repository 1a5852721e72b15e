#include "emulator/emulated_pc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "private/output_stage.h"
#include "private/speaker_line.h"
#include "private/voice_edges.h"

namespace emulator {

namespace {

constexpr std::size_t kVisitBlock = 4096;  // visits gathered before they reach the line
// The clock counts line samples of at least this rate: slower visits last several of them, so
// that a wait or a step between visits is placed to a few microseconds. (The sound is exact in
// time whatever the rate: the output stage places each step where it falls.)
constexpr double kMinLineRateHz = 96000.0;

constexpr std::int64_t kMaxCounterHz = 2147483647;  // the player hands the rate on as int32
constexpr double kMinVisitNs = 10.0;
constexpr double kMaxVisitNs = 1e9;

// Visits per second at the counter mode's visit cost. 1e9 / (1e9 / 120000) is not exactly
// 120000 in floating point; a whole rate is the line rate of counting mode at 40000, so that a
// song switching between the modes at the designed settings keeps one stretch.
double CostVisitRate(const Settings& settings) {
    const double rate = 1e9 / settings.visit_ns;
    const double whole = std::nearbyint(rate);
    return std::fabs(rate - whole) <= 1e-9 * rate ? whole : rate;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

class EmulatedPc::Impl {
public:
    explicit Impl(const Settings& s) : visit_block(kVisitBlock) {
        Configure(s);
        Reset();
    }

    Status Configure(const Settings& s) {
        const Settings defaults;
        Settings checked = s;
        std::string complaints;
        if (s.counter_hz < 1 || s.counter_hz > kMaxCounterHz) {
            checked.counter_hz = defaults.counter_hz;
            complaints += "invalid counter frequency " + std::to_string(s.counter_hz) + " Hz (1 to " +
                          std::to_string(kMaxCounterHz) + "), using " + std::to_string(defaults.counter_hz) +
                          " Hz";
        }
        if (!(s.visit_ns >= kMinVisitNs && s.visit_ns <= kMaxVisitNs)) {
            checked.visit_ns = defaults.visit_ns;
            if (!complaints.empty()) complaints += "; ";
            complaints += "invalid visit cost " + Number(s.visit_ns) + " ns (" + Number(kMinVisitNs) +
                          " ns to 1 s), using " + Number(defaults.visit_ns) + " ns";
        }
        Rebase();  // the counter keeps its reading; its new rate counts from now
        settings = checked;
        if (complaints.empty()) return Status::Ok();
        return Status::Error(Status::Code::kBadSetting, complaints);
    }

    void Reset() {
        call.active = false;
        output.Detach();
        line = SpeakerLine{};
        stretch_start_s = 0.0;
        stretch_samples = 0;
        stretch_counter = 0.0;
        visit_rate_hz = 0.0;
        SetVisitRate(CostVisitRate());
    }

    double CostVisitRate() const { return emulator::CostVisitRate(settings); }

    double Now() const { return stretch_start_s + static_cast<double>(stretch_samples) / sample_rate_hz; }
    double CounterAt(std::int64_t samples) const {
        return stretch_counter +
               static_cast<double>(samples) * static_cast<double>(settings.counter_hz) / sample_rate_hz;
    }

    // Starts a new stretch of the clock from now.
    void Rebase() {
        if (sample_rate_hz <= 0.0) return;
        stretch_counter = CounterAt(stretch_samples);
        stretch_start_s = Now();
        stretch_samples = 0;
    }

    void SetVisitRate(double rate_hz) {
        if (rate_hz == visit_rate_hz) return;
        Rebase();
        visit_rate_hz = rate_hz;
        hold = std::max(1, static_cast<int>(std::ceil(kMinLineRateHz / rate_hz - 1e-9)));
        sample_rate_hz = rate_hz * hold;
        output.SetLineRate(sample_rate_hz);
    }

    void Out8(std::uint16_t port, std::uint8_t value) {
        line.Write(port, value, Now());
        if (output.attached()) output.StepAt(0.0, line.Level(Now()));
    }

    // The tone routine's visits of the current block (tone_block) reach the line: by their
    // levels' changes where the line follows the visits' data bit and the output stage takes
    // them as slots, otherwise each visit's value from visit_block.
    void ProcessBlock() {
        const std::size_t visits = block.visits;
        if (visits == 0) return;
        // A stop asked for while the call runs ends the render here; the rest of the call,
        // however long its tick, passes without a sound.
        if (stop_request && output.attached() && !std::isfinite(end_s) && stop_request())
            EndAt(Now() - attached_at_s);
        const std::int64_t samples = static_cast<std::int64_t>(visits) * hold;
        if (HeardSamples(samples) == 0) {
            stretch_samples += samples;
        } else if (!line.visits_follow_data_bit()) {
            // Counter 2 plays a part: every visit is written, and the line's steps within it found.
            ExpandBlock();
            for (std::size_t k = 0; k < visits; ++k) {
                Out8(speakerio::kSpeakerPort, static_cast<std::uint8_t>(visit_block[k]));
                RenderWait(hold);
            }
        } else {
            const BlockLevels levels = Levels();
            line.FollowLevels(visits, Now(), hold / sample_rate_hz, levels.last_high, levels.last_high_visit);
            if (output.attached()) {
                if (output.PrepareSlots(hold)) {
                    output.VisitChanges(visits, hold, levels.first, changes.data(), changes.size());
                } else {
                    ExpandBlock();
                    output.Visits(visit_block.data(), visits, hold);
                }
            }
            stretch_samples += samples;
        }
        for (int v = 0; v < speakerio::kVoices; ++v) {
            block.before[v] = block.before[v] != (block.flips[v].size() % 2 == 1);
            block.flips[v].clear();
        }
        block.start += static_cast<std::int64_t>(visits);
        block.visits = 0;
    }

    // samples line samples pass with the ports as they are.
    void RenderWait(std::int64_t samples) {
        if (output.attached()) {
            const double t0 = Now();
            line.Steps(t0, t0 + static_cast<double>(samples) / sample_rate_hz,
                       [&](double t, float level) { output.StepAt((t - t0) * sample_rate_hz, level); });
            output.Advance(samples);
        }
        stretch_samples += samples;
    }

    float LineLevelNow() const { return line.Level(Now()); }

    // The render ends end_s seconds after Attach, or sooner if an end was set before.
    void EndAt(double end_s) {
        if (!output.attached()) return;
        const double end = std::min(std::max(0.0, end_s), this->end_s - attached_at_s);
        this->end_s = attached_at_s + end;
        // An end beyond 2^62 samples (millions of years) is no end: llround cannot give so many.
        const double samples = end * output.out_rate_hz();
        output.LimitLength(samples < 0x1p62 ? static_cast<std::int64_t>(std::llround(samples))
                                            : std::numeric_limits<std::int64_t>::max());
    }

    // Nothing after the render's end is heard, so nothing after it is rendered: of `samples`
    // line samples from now, those that reach the end (and the output stage's look-ahead beyond
    // it, so that the sound before the end is exactly what it would be without the cut).
    std::int64_t HeardSamples(std::int64_t samples) const {
        if (!std::isfinite(end_s)) return samples;
        const double left = std::ceil((end_s + output.lookahead_s() + 1e-3 - Now()) * sample_rate_hz);
        return left >= static_cast<double>(samples)
                   ? samples
                   : std::max<std::int64_t>(0, static_cast<std::int64_t>(left));
    }

    Settings settings;
    SpeakerLine line;
    OutputStage output;
    // The clock runs in stretches of one visit rate; time and counter are counted in line
    // samples from the start of the stretch, so that they never drift within it.
    double visit_rate_hz = 0.0;
    int hold = 1;                 // line samples per visit
    double sample_rate_hz = 0.0;  // line samples per second
    double stretch_start_s = 0.0;
    std::int64_t stretch_samples = 0;
    double stretch_counter = 0.0;  // counter reading (with its fraction) at the stretch's start
    double fade_end_s = -1.0;
    double attached_at_s = 0.0;                              // when the sink was attached
    double end_s = std::numeric_limits<double>::infinity();  // the render's end (EndAt), in PC time
    std::function<bool()> stop_request;
    // The current block's visits as port 61h values, where they are taken one by one.
    std::vector<std::uint16_t> visit_block;
    // The tone-routine call in progress (BeginToneRoutine): the routine's own state, the
    // caller's voice state, and where its visits stand.
    struct ToneCallInProgress {
        bool active = false;
        speakerio::ToneRun run;
        speakerio::VoiceState (*voices)[speakerio::kVoices] = nullptr;
        std::int64_t skipped = 0;       // iterations past the render's end, passed over at the call's end
        double counter_start = 0.0;     // the counter's reading, with its fraction, at its start
        double counts_per_visit = 0.0;  // the counter's advance per visit
        std::int64_t iterations = 0;    // made so far
    } call;
    std::uint8_t voices_heard = kAllVoices;  // bit v: voice v reaches the line

    // The visits since the block began, by voice: the level each wrote at its visit before
    // the block (the call begins low), and the iterations within the block at which that
    // changes. Visit j of the call is voice j % 3's, in iteration j / 3; a block is kVisitBlock
    // visits, or fewer where a piece of the call hands its sound on.
    struct ToneBlock {
        std::int64_t start = 0;  // the call's visit that the block begins with
        std::size_t visits = 0;
        bool before[speakerio::kVoices] = {};
        std::vector<std::int64_t> flips[speakerio::kVoices];
    } block;
    std::vector<std::pair<std::int64_t, std::uint8_t>> changes;  // Levels' list, by visit

    // The block's visits as the line sees them. The voices not heard write the line low at
    // their visits, as a resting voice does (the mask in force when the block reaches the line).
    struct BlockLevels {
        std::uint8_t first[3] = {0, 0, 0};  // the level of the block's visits 0, 1 and 2
        bool last_high = false;             // the last visit's level
        std::int64_t last_high_visit = -1;  // the last visit before it that is high; -1: none
    };
    bool Heard(int v) const { return (voices_heard >> v & 1u) != 0; }
    // The block's first visit of voice v.
    std::int64_t FirstVisit(int v) const {
        return ((v - block.start) % speakerio::kVoices + speakerio::kVoices) % speakerio::kVoices;
    }
    // Fills `changes` with the visits (k >= 3, from the block's start) whose level differs from
    // the one three before, in order, and works out the rest of BlockLevels.
    BlockLevels Levels() {
        BlockLevels out;
        changes.clear();
        std::size_t merged[speakerio::kVoices] = {0, 0, 0};  // where each voice's changes end
        const auto count = static_cast<std::int64_t>(block.visits);
        for (int v = 0; v < speakerio::kVoices; ++v) {
            merged[v] = changes.size();
            const std::int64_t first = FirstVisit(v);
            if (first >= count) continue;
            const std::int64_t last = first + (count - 1 - first) / 3 * 3;
            bool level = false;
            std::int64_t last_high = -1;
            if (Heard(v)) {
                const std::vector<std::int64_t>& flips = block.flips[v];
                std::size_t f = 0;
                level = block.before[v];
                if (f < flips.size() && 3 * flips[f] + v - block.start == first) {
                    level = !level;
                    ++f;
                }
                out.first[first] = level;
                for (; f < flips.size(); ++f) {
                    const std::int64_t k = 3 * flips[f] + v - block.start;
                    if (level) last_high = k - 3;  // it falls here
                    level = !level;
                    changes.emplace_back(k, static_cast<std::uint8_t>(level));
                }
                if (level) last_high = last;
            }
            out.last_high_visit = std::max(out.last_high_visit, last_high);
            if (last == count - 1) out.last_high = level;
            merged[v] = changes.size();
        }
        // Each voice's changes are in order: the three runs merged in place into one order.
        const auto run_end = [&](int v) { return changes.begin() + static_cast<std::ptrdiff_t>(merged[v]); };
        std::inplace_merge(changes.begin(), run_end(0), run_end(1));
        std::inplace_merge(changes.begin(), run_end(1), changes.end());
        return out;
    }
    // The block's visits as the port values that the routine writes, into visit_block.
    void ExpandBlock() {
        const auto count = static_cast<std::int64_t>(block.visits);
        for (int v = 0; v < speakerio::kVoices; ++v) {
            bool level = Heard(v) && block.before[v];
            const std::vector<std::int64_t>& flips = block.flips[v];
            std::size_t f = 0;
            for (std::int64_t k = FirstVisit(v); k < count; k += 3) {
                if (f < flips.size() && 3 * flips[f] + v - block.start == k) {
                    level = Heard(v) && !level;
                    ++f;
                }
                visit_block[static_cast<std::size_t>(k)] = level ? speakerio::kLineHigh : speakerio::kLineLow;
            }
        }
    }

    // Goes on with the call in progress for `iterations` more (at most those left): each
    // voice's levels by arithmetic (voice_edges.h), a block at a time.
    void RunTone(std::uint32_t iterations, bool deliver) {
        speakerio::ToneRun& run = call.run;
        const VisitCounter counter{run.counter_mode(), call.counter_start, call.counts_per_visit,
                                   run.threshold()};
        speakerio::ToneRun::Voice state[speakerio::kVoices];
        for (int v = 0; v < speakerio::kVoices; ++v)
            state[v] = run.voice(v);
        const std::int64_t end = 3 * (call.iterations + iterations);
        std::int64_t visit = block.start + static_cast<std::int64_t>(block.visits);
        while (visit < end) {
            const std::int64_t to =
                std::min<std::int64_t>(end, visit + static_cast<std::int64_t>(kVisitBlock - block.visits));
            for (int v = 0; v < speakerio::kVoices; ++v)
                AdvanceVoice(state[v], v, (visit - v + 2) / 3, (to - v + 2) / 3, counter, block.flips[v]);
            block.visits += static_cast<std::size_t>(to - visit);
            visit = to;
            if (block.visits == kVisitBlock) ProcessBlock();
        }
        if (deliver) ProcessBlock();
        for (int v = 0; v < speakerio::kVoices; ++v)
            run.set_voice(v, state[v]);
        run.Passed(*call.voices, iterations);
        call.iterations += iterations;
    }
};

EmulatedPc::EmulatedPc(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}
EmulatedPc::~EmulatedPc() = default;

Status EmulatedPc::Configure(const Settings& settings) {
    return impl_->Configure(settings);
}
const Settings& EmulatedPc::settings() const {
    return impl_->settings;
}
void EmulatedPc::Reset() {
    impl_->Reset();
}
void EmulatedPc::SetVoiceMask(std::uint8_t heard) {
    impl_->voices_heard = heard & kAllVoices;
}
std::uint8_t EmulatedPc::voice_mask() const {
    return impl_->voices_heard;
}

Status EmulatedPc::Attach(std::unique_ptr<Sink> sink) {
    impl_->fade_end_s = -1.0;
    impl_->end_s = std::numeric_limits<double>::infinity();
    impl_->attached_at_s = impl_->Now();
    return impl_->output.Attach(std::move(sink), impl_->sample_rate_hz, impl_->settings.cone_lowpass,
                                impl_->LineLevelNow(), impl_->Now());
}

void EmulatedPc::Flush() {
    impl_->output.Flush();
}
Status EmulatedPc::Finish() {
    return impl_->output.Finish();
}
void EmulatedPc::EndAt(double end_s) {
    impl_->EndAt(end_s);
}
void EmulatedPc::SetStopRequest(std::function<bool()> stop) {
    impl_->stop_request = std::move(stop);
}
const Status& EmulatedPc::status() const {
    return impl_->output.status();
}

void EmulatedPc::Out8(std::uint16_t port, std::uint8_t value) {
    impl_->Out8(port, value);
}

void EmulatedPc::RunToneRoutine(speakerio::VoiceState (&voices)[speakerio::kVoices],
                                const speakerio::ToneCall& call) {
    BeginToneRoutine(voices, call);
    while (!ContinueToneRoutine(UINT32_MAX)) {
    }
}

void EmulatedPc::BeginToneRoutine(speakerio::VoiceState (&voices)[speakerio::kVoices],
                                  const speakerio::ToneCall& call) {
    Impl& pc = *impl_;
    if (pc.call.active) EndToneRoutine();
    const bool counting = call.useHighResTimer == 0 && call.timerRate > 0;
    pc.SetVisitRate(counting ? 3.0 * static_cast<double>(call.timerRate) : pc.CostVisitRate());
    if (call.useHighResTimer != 0) {
        // The voices' state outlives a PC (the speaker library keeps it): a reading taken on
        // another PC, or before a Reset, can lie ahead of this counter, and the routine would
        // wait for the counter to catch up with it, silent for as long as that PC had run. A
        // PC's counter never goes back; a stamp ahead of it is taken as now.
        const std::int64_t now = counter();
        for (speakerio::VoiceState& v : voices)
            v.lastStamp = std::min(v.lastStamp, now);
    }
    // A call that goes on past the render's end (a long last tick) makes only the iterations
    // that are heard; the clock passes over the rest at once. So a render's work follows the
    // sound it keeps, however long its last tick.
    speakerio::ToneCall heard = call;
    std::int64_t skipped = 0;  // iterations
    if (call.loopCount >= 0) {
        const std::int64_t perIteration = 3 * std::int64_t{pc.hold};
        const std::int64_t iterations = std::int64_t{call.loopCount} + 1;
        const std::int64_t samples = pc.HeardSamples(iterations * perIteration);
        skipped = iterations - (samples + perIteration - 1) / perIteration;
        heard.loopCount = static_cast<std::int32_t>(iterations - skipped - 1);
    }
    Impl::ToneCallInProgress& c = pc.call;
    c.active = true;
    c.run.Start(voices, heard);
    c.voices = &voices;
    c.skipped = skipped;
    c.counter_start = pc.CounterAt(pc.stretch_samples);
    c.counts_per_visit = static_cast<double>(pc.settings.counter_hz) / pc.visit_rate_hz;
    c.iterations = 0;
    pc.block.start = 0;
    pc.block.visits = 0;
    for (int v = 0; v < speakerio::kVoices; ++v) {
        pc.block.before[v] = false;  // the routine begins every call low
        pc.block.flips[v].clear();
    }
}

bool EmulatedPc::ContinueToneRoutine(std::uint32_t iterations, bool deliver) {
    Impl::ToneCallInProgress& c = impl_->call;
    if (!c.active) return true;
    if (!c.run.done()) impl_->RunTone(std::min(iterations, c.run.left()), deliver);
    if (!c.run.done()) return false;
    EndToneRoutine();
    return true;
}

bool EmulatedPc::tone_routine_running() const {
    return impl_->call.active;
}

void EmulatedPc::AbandonToneRoutine() {
    impl_->call.active = false;
}

void EmulatedPc::EndToneRoutine() {
    Impl& pc = *impl_;
    pc.ProcessBlock();
    pc.stretch_samples += pc.call.skipped * 3 * pc.hold;
    pc.call.active = false;
}

void EmulatedPc::Wait(double seconds) {
    if (!(seconds > 0.0)) return;
    const auto samples = static_cast<std::int64_t>(std::llround(seconds * impl_->sample_rate_hz));
    const std::int64_t heard = impl_->HeardSamples(samples);
    impl_->RenderWait(heard);
    impl_->stretch_samples += samples - heard;  // past the render's end: the clock only
}

void EmulatedPc::BeginFadeOut(double length_s) {
    FadeOut(render_s(), length_s);
}

void EmulatedPc::FadeOut(double start_s, double length_s) {
    const double start = impl_->attached_at_s + std::max(start_s, render_s());
    impl_->fade_end_s = start + std::max(0.0, length_s);
    impl_->output.BeginFadeOut(start, length_s);
}

double EmulatedPc::CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
    return ToneCallSeconds(impl_->settings, loopCount, timerRate, counterMode);
}

double ToneCallSeconds(const Settings& settings, std::int32_t loopCount, std::int32_t timerRate,
                       bool counterMode) {
    if (loopCount < 0) return 0.0;
    const double iterations = static_cast<double>(loopCount) + 1.0;
    // As RunToneRoutine sets the visit rate: counting mode at three visits per 1 / timerRate
    // s; a rate of 0 or less describes no speed, and such calls run at the visit cost.
    const bool counting = !counterMode && timerRate > 0;
    const double visits_per_s = counting ? 3.0 * static_cast<double>(timerRate) : CostVisitRate(settings);
    return iterations * 3.0 / visits_per_s;
}

bool EmulatedPc::fade_complete() const {
    return impl_->fade_end_s >= 0.0 && impl_->Now() >= impl_->fade_end_s;
}

double EmulatedPc::now_s() const {
    return impl_->Now();
}
double EmulatedPc::render_s() const {
    return impl_->Now() - impl_->attached_at_s;
}
double EmulatedPc::end_s() const {
    return impl_->end_s - impl_->attached_at_s;
}
std::int64_t EmulatedPc::counter() const {
    return static_cast<std::int64_t>(impl_->CounterAt(impl_->stretch_samples));
}
std::int64_t EmulatedPc::samples_written() const {
    return impl_->output.written();
}

}  // namespace emulator
