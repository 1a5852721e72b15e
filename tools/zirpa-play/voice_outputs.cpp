/*
 * Plays one stream of speaker-library calls into several emulator sessions at once, so that the
 * mix and each voice on its own come out of a single playback. The caller drives whatever
 * backend() returns; when voice files are wanted, that is a fan-out which passes each call on to
 * the main session and to one extra session per unmuted voice. The main session belongs to the
 * caller, while the extra sessions and their files are owned here. Nothing here makes Commit wait
 * for Close, so the caller has to keep that order.
 */
#include "voice_outputs.h"

#include <filesystem>

#include "speakerio/tone_routine.h"

namespace zirpa::cli {

// Every output of the speaker library to each session; the tone routine once per session, each
// after the first with a copy of the library's voice state taken at the first call.
class VoiceOutputs::FanOut final : public speakerio::Backend {
public:
    // The list must hold at least the main session, at index 0, because RunZirpa and
    // CounterFrequency index it unchecked. states_ is sized from sessions_ after the move, which
    // relies on sessions_ being declared first.
    explicit FanOut(std::vector<emulator::Session*> sessions)
        : sessions_(std::move(sessions)), states_(sessions_.size()) {}

    std::uint8_t StartIO(const char* driverPath) override {
        std::uint8_t result = 0;
        for (auto* s : sessions_)
            result |= s->backend().StartIO(driverPath);
        // The answers are ORed together, so a nonzero result from one session is not hidden by a
        // zero from another.
        return result;
    }
    std::int32_t StopIO() override {
        std::int32_t result = 1;
        for (auto* s : sessions_)
            result = s->backend().StopIO();
        return result;
    }
    void Out8(std::uint16_t port, std::uint8_t value) override {
        for (auto* s : sessions_)
            s->backend().Out8(port, value);
    }
    void Out16(std::uint16_t port, std::uint16_t value) override {
        for (auto* s : sessions_)
            s->backend().Out16(port, value);
    }
    void Out32(std::uint16_t port, std::uint32_t value) override {
        for (auto* s : sessions_)
            s->backend().Out32(port, value);
    }
    void RunZirpa(speakerio::VoiceState (&voices)[speakerio::kVoices],
                  const speakerio::ToneCall& call) override {
        // The copy has to be made before any session runs: the main session gets the library's own
        // array by reference and may change it. Later calls don't refresh the copies; each session
        // carries on from its own.
        if (!started_) {
            for (auto& state : states_)
                for (int v = 0; v < speakerio::kVoices; ++v)
                    state.voices[v] = voices[v];
            started_ = true;
        }
        for (std::size_t k = 1; k < sessions_.size(); ++k)
            sessions_[k]->backend().RunZirpa(states_[k].voices, call);
        sessions_[0]->backend().RunZirpa(voices, call);
    }
    std::int64_t CounterFrequency() override { return sessions_[0]->backend().CounterFrequency(); }

private:
    struct State {
        speakerio::VoiceState voices[speakerio::kVoices];
    };
    std::vector<emulator::Session*> sessions_;
    std::vector<State> states_;
    bool started_ = false;
};

std::string VoiceOutputs::VoiceFile(const std::string& folder, const std::string& song, int voice,
                                    const std::string& extension) {
    // Only the last extension is dropped: folder "out", song "tunes/a.b.txt", voice 0 and ".wav"
    // give "out/a.b.voice1.wav". Songs with the same stem in different folders get the same name.
    const std::string stem = song == "-" ? "stdin" : std::filesystem::path(song).stem().string();
    return (std::filesystem::path(folder) / (stem + ".voice" + std::to_string(voice + 1) + extension))
        .string();
}

VoiceOutputs::VoiceOutputs(const Options& options, emulator::Session& main, const std::string& extension)
    : main_(main) {
    HearVoices(main_, options.voices);
    // Without a folder voices_ stays empty and fanOut_ null, so the loops below do nothing and
    // backend() is the main session's.
    if (options.voicesTo.empty()) return;
    std::vector<emulator::Session*> sessions{&main_};
    for (int v = 0; v < 3; ++v) {
        if (!options.voices[static_cast<std::size_t>(v)]) continue;
        auto session = std::make_unique<emulator::Session>(main_.settings());
        VoiceMask alone{};
        alone[static_cast<std::size_t>(v)] = true;
        HearVoices(*session, alone);
        // The raw pointer is taken before the move below; it stays valid because moving a
        // unique_ptr leaves the session where it is.
        sessions.push_back(session.get());
        voices_.push_back(
            {v, std::move(session),
             std::make_unique<OutputFile>(VoiceFile(options.voicesTo, options.song, v, extension))});
    }
    fanOut_ = std::make_unique<FanOut>(std::move(sessions));
}

// Defined here because destroying the unique_ptr to FanOut needs the complete class, which the
// header only declares.
VoiceOutputs::~VoiceOutputs() = default;

speakerio::Backend& VoiceOutputs::backend() {
    return fanOut_ ? static_cast<speakerio::Backend&>(*fanOut_) : main_.backend();
}

// Stops at the first failure and leaves the voices before it open. The main session is not opened
// here.
bool VoiceOutputs::Open(const emulator::FileOptions& format, std::string& error) {
    for (Voice& v : voices_) {
        if (!v.file->Claim(error)) return false;
        const emulator::Status opened = v.session->OpenFile(v.file->partial(), format);
        if (!opened.ok()) {
            error = opened.message;
            return false;
        }
    }
    return true;
}

void VoiceOutputs::EndAt(double end_s, double fadeStart_s, double fade_s) {
    main_.EndAt(end_s);
    if (fade_s > 0) main_.FadeOut(fadeStart_s, fade_s);
    for (Voice& v : voices_) {
        v.session->EndAt(end_s);
        if (fade_s > 0) v.session->FadeOut(fadeStart_s, fade_s);
    }
}

emulator::Status VoiceOutputs::status() const {
    if (!main_.status().ok()) return main_.status();
    for (const Voice& v : voices_)
        if (!v.session->status().ok()) return v.session->status();
    return emulator::Status::Ok();
}

emulator::Status VoiceOutputs::Close() {
    emulator::Status first = main_.Close();
    for (Voice& v : voices_) {
        // Each session is closed even after an earlier one failed; only the first error is kept.
        const emulator::Status closed = v.session->Close();
        if (first.ok() && !closed.ok()) first = closed;
    }
    return first;
}

std::vector<std::string> VoiceOutputs::targets() const {
    std::vector<std::string> out;
    for (const Voice& v : voices_)
        out.push_back(v.file->target());
    return out;
}

std::vector<std::string> VoiceOutputs::partials() const {
    std::vector<std::string> out;
    for (const Voice& v : voices_)
        out.push_back(v.file->partial());
    return out;
}

void VoiceOutputs::Discard() {
    for (Voice& v : voices_)
        v.file->Discard();
}

void VoiceOutputs::Keep() {
    for (Voice& v : voices_)
        v.file->Keep();
}

bool VoiceOutputs::Commit(std::string& why) {
    for (Voice& v : voices_) {
        if (!v.file->Commit(why)) {
            // One failure discards the whole set, not just the file that failed.
            Discard();
            return false;
        }
    }
    return true;
}

void HearVoices(emulator::Session& session, const VoiceMask& mask) {
    // Bit v stands for voice v: a mask with voices 0 and 2 set gives 1 | 4 = 5, and an empty mask
    // gives 0.
    std::uint8_t heard = 0;
    for (std::size_t v = 0; v < mask.size(); ++v)
        if (mask[v]) heard |= static_cast<std::uint8_t>(1u << v);
    session.SetVoiceMask(heard);
}

}  // namespace zirpa::cli
