#include "playback/playback.h"

#include <algorithm>
#include <cmath>

namespace zirpa::playback {

double RateOf(const Settings& settings, std::int64_t counter_hz) {
    return TimerRateFor(settings.timerFrequency.has_value(), settings.timerFrequency.value_or(0), counter_hz)
        .as_double();
}

Playback::Playback(TextFileReader& file, std::string name, const Settings& settings,
                   std::unique_ptr<Speaker> speaker)
    : settings_(settings), speaker_(std::move(speaker)) {
    if (!speaker_) speaker_ = std::make_unique<EmulatedSpeaker>(settings.machine, settings.voices);
    emulated_ = dynamic_cast<EmulatedSpeaker*>(speaker_.get());
    // The PC's settings as it has them, after a setting out of range fell back.
    if (emulated_) settings_.machine = emulated_->settings();
    song_ = LoadSong(file, std::move(name), RateOf(settings_, speaker_->counter_hz()));
    limits_ = LimitsFor(settings_.limits, settings_.render);
}

// The sinks are finished while the engine still lives: a pulled mix's sink writes into the
// engine's FIFO, which goes before the speaker does.
Playback::~Playback() {
    if (emulated_) emulated_->Finish();
}

emulator::Status Playback::settings_status() const {
    return emulated_ ? emulated_->settings_status() : emulator::Status::Ok();
}

const std::optional<PlaybackPlan>& Playback::Plan(const StopRequest& progress) {
    if (planned_ || !playable()) return plan_;
    planned_ = true;
    if (!HasPlan(settings_.limits, settings_.render)) return plan_;
    const SongSettings followed{rate(), settings_.length,
                                [this](std::int32_t loopCount, std::int32_t timerRate) {
                                    return speaker_->CallSeconds(loopCount, timerRate, counterMode());
                                }};
    plan_ = PlanPlayback(*song_.code, followed, limits_, progress);
    return plan_;
}

emulator::Status Playback::Start(std::optional<int> pullRate_hz) {
    using emulator::Status;
    engine_.reset();
    if (!playable()) return Status::Error(Status::Code::kBadSetting, song_.name + ": the song does not play");
    if (pullRate_hz && !emulated_)
        return Status::Error(Status::Code::kBadSetting, "only the emulated PC's sound can be pulled");
    Plan();
    auto engine = std::make_unique<Engine>(*song_.code, *speaker_,
                                           EngineSettings{rate(), settings_.length, counterMode()});
    if (pullRate_hz)
        if (Status pulled = engine->UsePull(*emulated_, *pullRate_hz); !pulled.ok()) return pulled;
    // The plan's end: Stop pressed, as a user would, in the yield before its last tick. A song
    // that reaches its END stops by itself.
    if (plan_ && plan_->end != PlaybackPlan::End::kEnd) {
        engine->StopAfterCall(std::max<std::int64_t>(0, plan_->calls - 1));
        if (emulated_) emulated_->EndAt(plan_->end_s, plan_->fadeStart_s, plan_->fade_s);
    }
    engine_ = std::move(engine);
    return Status::Ok();
}

double Playback::played_s() const {
    const double made = speaker_->elapsed_s();
    return plan_ ? std::min(made, plan_->end_s) : made;
}

std::string Playback::EndingText() const {
    if (engine_ && engine_->end() == EngineEnd::kTimeless) return TimelessText(engine_->timelessFrom());
    if (plan_) return playback::EndingText(*plan_, settings_.limits, limits_);
    return "the song reached its END";
}

emulator::Status Playback::Finish() {
    return emulated_ ? emulated_->Finish() : emulator::Status::Ok();
}

}  // namespace zirpa::playback
