// Where a playback's port writes and tone-routine calls go: the emulated PC (with its sinks), or
// the speaker library and with it, in a build with real ports, the machine's own speaker.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "emulator/emulated_pc.h"
#include "emulator/sink.h"
#include "speakerio/tone_routine.h"

namespace zirpa::playback {

class Speaker {
public:
    virtual ~Speaker() = default;
    // One 8-bit port write, at the current moment of the sound.
    virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
    // Starts one call of the tone routine; the arrays of `call` are read here, not kept.
    virtual void BeginTone(const speakerio::ToneCall& call) = 0;
    // Runs at most `iterations` more of the call begun last (a speaker that cannot stop inside
    // a call runs all of it); true once the call has ended. `deliver`: what the piece made
    // reaches the sinks at once (for a host that takes the sound as it is made), rather than in
    // the emulated PC's blocks of a few thousand visits.
    virtual bool ContinueTone(std::uint32_t iterations, bool deliver) = 0;
    // Counts per second of the counter that the tone routine's counter mode reads: what the
    // window takes as the performance-counter frequency.
    virtual std::int64_t counter_hz() const = 0;
    // Seconds that a tone-routine call of loopCount lasts at timerRate on this speaker.
    virtual double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const = 0;
    // The first failure of the sound since the playback began (a full disk, a lost device).
    virtual emulator::Status status() const { return {}; }
    // Seconds of sound made so far, and the samples per second of its mix (0: a speaker that
    // makes no samples, whose sound is the machine's own).
    virtual double elapsed_s() const { return 0; }
    virtual int rate_hz() const { return 0; }
    // Ends the sound at once, where it is.
    virtual void EndNow() {}
    // Drops the tone-routine call in progress where it stands (the engine goes back to an
    // earlier tick); the sound goes on with the next call. A speaker that runs a call whole has
    // none in progress.
    virtual void AbandonTone() {}
};

// The emulated PC's sound of a playback: the mix through the voice mask, and, for a listener
// who wants each voice on its own, a PC for each such voice beside the mix's. Every port write
// and tone-routine call reaches all of them, each PC with its own copy of the tone routine's
// voice state, so that they go through the same states and each renders exactly its voice of the
// same playback. The PCs live as long as this object; each sink is finished by Finish (or when
// this object goes). The voices' PCs make their sound on threads of their own, beside the mix's
// on the caller's: each call of the tone routine runs on all of them at once and returns when
// every one has made it.
class EmulatedSpeaker final : public Speaker {
public:
    // `heard`: the voices of the mix (bit v for voice v).
    EmulatedSpeaker(const emulator::Settings& settings, std::uint8_t heard = emulator::kAllVoices);
    ~EmulatedSpeaker() override;

    // What an out-of-range setting fell back to (emulator::EmulatedPc::Configure).
    const emulator::Status& settings_status() const { return settingsStatus_; }
    const emulator::Settings& settings() const { return mix_.pc.settings(); }

    // The mix's sink, and the sink of voice v (0 to 2) alone; each renders from the moment it is
    // attached. Without a sink the sound is discarded.
    emulator::Status AttachMix(std::unique_ptr<emulator::Sink> sink);
    emulator::Status AttachVoice(int voice, std::unique_ptr<emulator::Sink> sink);
    // The voices that the mix sounds, from now on (a muted voice writes the line low, as a
    // resting voice does).
    void SetMixVoices(std::uint8_t heard);

    // The sound ends end_s seconds after it began, fading out from fadeStart_s over fade_s
    // (0: no fade): for a playback cut by a limit.
    void EndAt(double end_s, double fadeStart_s = 0, double fade_s = 0);
    // Samples written to the mix's sink since it was attached.
    std::int64_t mix_samples_written() const;
    // Finishes every sink: the first failure, if any.
    emulator::Status Finish();

    void EndNow() override;
    void AbandonTone() override;
    // Seconds of sound since the mix's sink was attached (up to its end, once one is set).
    double elapsed_s() const override;
    int rate_hz() const override { return mixRate_; }

    void Out8(std::uint16_t port, std::uint8_t value) override;
    void BeginTone(const speakerio::ToneCall& call) override;
    bool ContinueTone(std::uint32_t iterations, bool deliver) override;
    std::int64_t counter_hz() const override { return settings().counter_hz; }
    double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const override;
    emulator::Status status() const override;

private:
    struct Pc {
        explicit Pc(const emulator::Settings& s) : pc(s) {}
        emulator::EmulatedPc pc;
        speakerio::VoiceState voices[speakerio::kVoices]{};
        bool attached = false;
    };
    class Workers;
    Pc mix_;
    std::array<std::unique_ptr<Pc>, speakerio::kVoices> alone_;
    std::unique_ptr<Workers> workers_;  // one thread for each voice's PC, from the first call on
    emulator::Status settingsStatus_;
    int mixRate_ = 0;
};

// The speaker library (libzirpa's six functions): in a build with real ports, the machine's own
// speaker. Holds the right to the ports while it lives: StartIO when made, StopIO when it goes.
class LibrarySpeaker final : public Speaker {
public:
    ~LibrarySpeaker() override;
    // Asks for the right to the ports (StartIO): true when they may be written; otherwise the
    // library has said why not on stderr.
    bool Acquire();

    void Out8(std::uint16_t port, std::uint8_t value) override;
    void BeginTone(const speakerio::ToneCall& call) override;
    bool ContinueTone(std::uint32_t iterations, bool deliver) override;
    std::int64_t counter_hz() const override;
    double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const override;

private:
    bool acquired_ = false;
    double period_[speakerio::kVoices]{};
    std::uint8_t on_[speakerio::kVoices]{}, off_[speakerio::kVoices]{};
    speakerio::ToneCall call_{};
    bool pending_ = false;
};

}  // namespace zirpa::playback
