#include <algorithm>
#include <cmath>

#include "playback/speaker.h"

namespace zirpa::playback {

EmulatedSpeaker::EmulatedSpeaker(const emulator::Settings& settings, std::uint8_t heard) : mix_(settings) {
    settingsStatus_ = mix_.pc.Configure(settings);
    mix_.pc.SetVoiceMask(heard);
}

EmulatedSpeaker::~EmulatedSpeaker() {
    Finish();
}

emulator::Status EmulatedSpeaker::AttachMix(std::unique_ptr<emulator::Sink> sink) {
    mix_.attached = sink != nullptr;
    mixRate_ = sink ? sink->rate_hz() : 0;
    return mix_.pc.Attach(std::move(sink));
}

emulator::Status EmulatedSpeaker::AttachVoice(int voice, std::unique_ptr<emulator::Sink> sink) {
    auto& alone = alone_[static_cast<std::size_t>(voice)];
    if (!alone) {
        alone = std::make_unique<Pc>(mix_.pc.settings());
        alone->pc.SetVoiceMask(static_cast<std::uint8_t>(1u << voice));
    }
    alone->attached = sink != nullptr;
    return alone->pc.Attach(std::move(sink));
}

void EmulatedSpeaker::SetMixVoices(std::uint8_t heard) {
    mix_.pc.SetVoiceMask(heard);
}

void EmulatedSpeaker::EndAt(double end_s, double fadeStart_s, double fade_s) {
    const auto end = [&](emulator::EmulatedPc& pc) {
        pc.EndAt(end_s);
        if (fade_s > 0) pc.FadeOut(fadeStart_s, fade_s);
    };
    end(mix_.pc);
    for (auto& a : alone_)
        if (a) end(a->pc);
}

void EmulatedSpeaker::EndNow() {
    const auto end = [](emulator::EmulatedPc& pc) {
        pc.EndAt(pc.render_s());
        pc.AbandonToneRoutine();
    };
    end(mix_.pc);
    for (auto& a : alone_)
        if (a) end(a->pc);
}

double EmulatedSpeaker::elapsed_s() const {
    return std::min(mix_.pc.render_s(), mix_.pc.end_s());
}

std::int64_t EmulatedSpeaker::mix_samples_written() const {
    return mix_.pc.samples_written();
}

emulator::Status EmulatedSpeaker::Finish() {
    emulator::Status first;
    const auto finish = [&](Pc& p) {
        if (!p.attached) return;
        p.attached = false;
        const emulator::Status s = p.pc.Finish();
        if (first.ok() && !s.ok()) first = s;
    };
    finish(mix_);
    for (auto& a : alone_)
        if (a) finish(*a);
    return first;
}

void EmulatedSpeaker::Out8(std::uint16_t port, std::uint8_t value) {
    mix_.pc.Out8(port, value);
    for (auto& a : alone_)
        if (a) a->pc.Out8(port, value);
}

void EmulatedSpeaker::BeginTone(const speakerio::ToneCall& call) {
    for (auto& a : alone_)
        if (a) a->pc.BeginToneRoutine(a->voices, call);
    mix_.pc.BeginToneRoutine(mix_.voices, call);
}

bool EmulatedSpeaker::ContinueTone(std::uint32_t iterations, bool deliver) {
    deliver = deliver || deliverAlways_;
    bool done = mix_.pc.ContinueToneRoutine(iterations, deliver);
    for (auto& a : alone_)
        if (a) done = a->pc.ContinueToneRoutine(iterations, deliver) && done;
    return done;
}

double EmulatedSpeaker::CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
    return mix_.pc.CallSeconds(loopCount, timerRate, counterMode);
}

emulator::Status EmulatedSpeaker::status() const {
    if (!mix_.pc.status().ok()) return mix_.pc.status();
    for (const auto& a : alone_)
        if (a && !a->pc.status().ok()) return a->pc.status();
    return {};
}

}  // namespace zirpa::playback
