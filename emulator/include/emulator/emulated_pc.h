// The emulated PC: a virtual clock, a performance counter, counter 2 of the 8254 and port 61h,
// and the speaker. Port writes and tone-routine calls go in; PCM comes out of the attached sink.
//
// Virtual time. It passes only while the tone routine runs and while the host waits:
//   counting mode   one iteration lasts exactly 1 / timerRate s, a voice visit a third of that
//                   (the user's calibration is taken as exact; a rate of 0 or less describes
//                   no speed, and such calls run at the counter mode's visit cost);
//   counter mode    every voice visit costs Settings::visit_ns, and the performance counter
//                   reads floor(counter_hz * t) at the start of each visit, t in seconds since
//                   power-on (the counter reads 0 at power-on).
// A port write from the host outside a tone-routine call takes no virtual time: it acts
// between two samples, so a render lasts exactly the sum of its tone-routine calls (and waits).
//
// The speaker line's steps (at visits, port writes and counter 2's edges) are band-limited
// straight into samples at the sink's rate, through the speaker model (DC blocking, an
// optional cone low-pass). The same calls with the same settings give the same samples. Memory stays bounded:
// samples flow through in blocks of a few thousand. One thread drives it, as the player's one thread does;
// nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "emulator/sink.h"
#include "speakerio/pc_ports.h"
#include "speakerio/tone_routine.h"

namespace emulator {

struct Settings {
    // Counts per second of the performance counter that counter mode reads (what the player
    // learns from QueryPerformanceFrequency); by default the ACPI power-management timer's
    // rate (speakerio/pc_ports.h). 1 to 2^31 - 1.
    std::int64_t counter_hz = speakerio::kAcpiTimerHz;
    // Virtual time a voice visit costs in counter mode, in nanoseconds. 1e9 / 120000: three
    // visits make an iteration of 1/40000 s, the loop speed that the designed timer-frequency
    // setting of 400 (a timer rate of 40000) describes, so that both modes play a song at the
    // same tempo. 10 ns to 1 s.
    double visit_ns = 1e9 / 120000.0;
    // The optional cone low-pass of the speaker model (off: only the DC blocker).
    bool cone_lowpass = false;
};

// Every voice of the tone routine, as a voice mask (EmulatedPc::SetVoiceMask).
constexpr std::uint8_t kAllVoices = (1u << speakerio::kVoices) - 1;

// How long one tone-routine call lasts on a PC with these settings, in seconds: exactly the
// virtual time that EmulatedPc::RunToneRoutine lets pass for it.
double ToneCallSeconds(const Settings& settings, std::int32_t loopCount, std::int32_t timerRate,
                       bool counterMode);

class EmulatedPc {
public:
    // Power-on, with settings checked as Configure does.
    explicit EmulatedPc(const Settings& settings = {});
    ~EmulatedPc();
    EmulatedPc(const EmulatedPc&) = delete;
    EmulatedPc& operator=(const EmulatedPc&) = delete;

    // New settings from now on. An out-of-range value falls back to its default, and the result
    // (Code::kBadSetting) says which and what was used instead.
    Status Configure(const Settings& settings);
    const Settings& settings() const;

    // Power-on again: time 0, the ports and the counter as at start-up; an attached sink is
    // dropped unfinished. Settings and the voice mask are kept.
    void Reset();

    // The voices of the tone routine that reach the speaker line: bit v for voice v (the
    // routine visits voices 0, 1 and 2 in turn, every iteration). A voice left out writes the
    // line low at its visits, as a resting voice does: its sound is gone, and
    // the others' visits are those of the same call with every voice heard. kAllVoices at
    // power-on. For a listener who mutes or solos voices; the tone routine runs as before.
    void SetVoiceMask(std::uint8_t heard);
    std::uint8_t voice_mask() const;

    // Sends the sound from now on to sink (null: discard it). A sink attached before is
    // finished first, and that is what the result reports. The render's length counts from here.
    Status Attach(std::unique_ptr<Sink> sink);
    // Everything sounded so far reaches the sink (as if the line held its level from now on);
    // for a host that pauses between playbacks without finishing the sink.
    void Flush();
    // Ends the render: everything reaches the sink, which is finished and detached. The result
    // is the render's first failure, if any. The render lasts round(t * rate) samples, t the
    // virtual time since Attach (or the end set by EndAt, when that is sooner).
    Status Finish();
    // The render ends end_s seconds after Attach at the latest (the sooner end holds when there
    // are two): the sound after it is not made, so a device never plays it either. A
    // tone-routine call or a wait that goes on past it renders only what is heard (up to the
    // end and the output stage's look-ahead), and the clock passes over the rest at once: a
    // render's work follows the sound it keeps, however long its last call.
    void EndAt(double end_s);
    // Asked while a tone-routine call runs, every few thousand visits (some 30 ms of sound at
    // the designed settings): true ends the render there, as EndAt(now) would, and the rest of
    // the call passes without a sound. So a stop is heard at once however long the tick (one
    // can last hours), not when the tick ends. Null: never asked.
    void SetStopRequest(std::function<bool()> stop);
    // The first failure of the attached sink since Attach (a full disk, a lost device).
    const Status& status() const;

    // One 8-bit port write (SetIO_Byte and friends), at the current virtual time.
    void Out8(std::uint16_t port, std::uint8_t value);
    // One call of the tone routine against this machine, with the caller's voice state.
    void RunToneRoutine(speakerio::VoiceState (&voices)[speakerio::kVoices], const speakerio::ToneCall& call);
    // The same call in pieces, for a host that must not do a whole tick's work at once: Begin
    // does the call's set-up, each Continue runs at most `iterations` more of its iterations
    // (three visits each) and is true once the call has ended. The sound is exactly that of
    // RunToneRoutine. Visits reach the line in blocks of a few thousand; `deliver` hands on
    // the piece's last ones too, so that the sink has the samples of all but the output stage's
    // look-ahead (for a host that takes the sound as it is made). `voices` must outlive the
    // call; a new Begin ends a call in progress. Nothing else may drive the PC while a call is
    // in progress but EndAt, the voice mask and the fade.
    void BeginToneRoutine(speakerio::VoiceState (&voices)[speakerio::kVoices],
                          const speakerio::ToneCall& call);
    bool ContinueToneRoutine(std::uint32_t iterations, bool deliver = false);
    bool tone_routine_running() const;
    // Drops the call in progress where it stands: the visits it has not made are never made,
    // nor are those of its last block that have not reached the line. For a stop, after EndAt.
    void AbandonToneRoutine();
    // Lets seconds of virtual time pass with no visits: the line as the ports left it.
    void Wait(double seconds);

    // Fades the sound out over length_s seconds from now (raised cosine), silence after it:
    // for a render cut by a limit, the host keeps playing until fade_complete().
    void BeginFadeOut(double length_s);
    // The same from start_s seconds after Attach, now or later.
    void FadeOut(double start_s, double length_s);
    bool fade_complete() const;

    // How long one tone-routine call lasts on this PC with its settings, in seconds: exactly
    // the virtual time that RunToneRoutine lets pass for it.
    double CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const;

    // Virtual time since power-on, in seconds.
    double now_s() const;
    // Virtual time since Attach, in seconds.
    double render_s() const;
    // Where the render ends, in seconds after Attach (EndAt, or a stop request); infinity while
    // no end is set.
    double end_s() const;
    // The performance counter now.
    std::int64_t counter() const;
    // Samples written to the attached sink since Attach.
    std::int64_t samples_written() const;

    class Impl;

private:
    // The call in progress ends here: its last visits reach the line, and the clock passes
    // over the iterations that no one hears.
    void EndToneRoutine();
    std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
