// A fuzz target over the emulated PC and its output stage: whatever port writes, tone-routine
// calls (any periods, counts, rates, loop counts and voice states), waits, fades, ends and
// settings a host sends, the PC must not crash, corrupt memory or hang, and its sound must stay
// finite and within full scale (+-1), last as long as its clock says, and be silent once a
// fade has ended.
//
// The input: the settings (kSettingsBytes), then operations, each an opcode byte and its
// arguments, until the bytes run out (see Step below; ZIRPA_FUZZ_TRACE=1 prints them).
// Budget per input: kSamplesPerByte line samples for each byte of the input (the PC's work is
// one line sample per visit, at least 96000 per second of sound, plus the tone routine's three
// visits per iteration); calls and waits that would go beyond it are shortened. The work is thus
// bounded by the input's size: at the engine's -max_len=1024, 2^21 line samples, a few hundred
// ms under the sanitizers. Calls whose visits are shorter, against the sink's rate, than 100 ns
// against 44.1 kHz are left out: the output stage designs a step kernel for each visit length,
// in a time that grows with the visits per output sample (at -O2 0.25 s for the player's
// shortest, 10 ns, at 44.1 kHz; 1.6 s for 12 ns into an 8 kHz sink with the cone; twenty times
// that under the sanitizers), and the budget would go on it. The song target plays the player's
// shortest visits through the command line.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "checking_sink.h"
#include "emulator/session.h"
#include "fuzz_support.h"

namespace {

using zirpa::fuzz::ByteSource;
using zirpa::fuzz::CheckingSink;
using zirpa::fuzz::Fail;

constexpr double kSamplesPerByte = 2048;
constexpr double kMinLineRate_hz = 96000.0;  // as the emulated PC: slower visits last several line samples
constexpr double kMaxVisitsPerSample = 1e7 / 44100.0;
constexpr int kSinkRates[8] = {48000, 44100, 8000, 384000, 96000, 22050, 11025, 192000};

// A double from the fuzzer: half the time any bit pattern (NaN, infinities, denormals), else a
// value of a sane magnitude around scale.
// ZIRPA_FUZZ_TRACE=1 in the environment: every operation on stderr, to see what an input does.
__attribute__((format(printf, 1, 2))) void Trace(const char* format, ...) {
    static const bool on = std::getenv("ZIRPA_FUZZ_TRACE") != nullptr;
    if (!on) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

double Value(ByteSource& in, double scale) {
    const std::uint8_t how = in.U8();
    if (how & 1) return in.AnyDouble();
    const double sign = (how & 2) ? -1.0 : 1.0;
    return sign * scale * std::pow(2.0, (how >> 2) - 32.0) * (1.0 + in.U8() / 256.0);
}

emulator::Settings SettingsFrom(ByteSource& in) {
    emulator::Settings s;
    const std::uint8_t how = in.U8();
    s.cone_lowpass = (how & 1) != 0;
    const std::uint32_t counter = in.U32();
    // Mostly in range; now and then anything (0, negative, beyond 2^31): Configure falls back.
    s.counter_hz = (how & 2) ? static_cast<std::int64_t>(static_cast<std::int32_t>(counter))
                             : 1 + static_cast<std::int64_t>(counter % 2147483647u);
    const std::uint8_t visit = in.U8();
    s.visit_ns = (how & 4)    ? Value(in, 1e4)
                 : visit == 0 ? emulator::Settings{}.visit_ns
                              : 10.0 * std::pow(1e8, visit / 255.0);
    return s;
}

void CheckStatusText(const emulator::Status& status) {
    if (status.ok() != status.message.empty())
        Fail("a status whose message does not match its code: " + status.message);
    if (const std::string p = zirpa::fuzz::TextProblem(status.message + "\n"); !p.empty())
        Fail("a status message that is not plain text: " + p);
}

class Harness {
public:
    explicit Harness(std::size_t size) : budget_(kSamplesPerByte * static_cast<double>(size)) {}

    void Run(ByteSource& in) {
        const emulator::Settings settings = SettingsFrom(in);
        Trace("Session(counter_hz %lld, visit_ns %.17g, cone %d)",
              static_cast<long long>(settings.counter_hz), settings.visit_ns, settings.cone_lowpass);
        emulator::Session session(settings);
        CheckStatusText(session.settings_status());
        session_ = &session;
        visits_hz_ = CostVisitRate();
        Open(kSinkRates[in.U8() & 7]);
        while (!in.empty())
            Step(in);
        Close();
        session_ = nullptr;
    }

private:
    void Step(ByteSource& in) {
        emulator::EmulatedPc& pc = session_->pc();
        speakerio::Backend& backend = session_->backend();
        switch (in.U8() % 12) {
            case 0: {
                const std::uint16_t port = in.U16();
                const std::uint8_t value = in.U8();
                Trace("Out8(0x%x, 0x%x)", port, value);
                backend.Out8(port, value);
                break;
            }
            case 1: {
                // The ports the speaker lives at, more often than any others.
                static constexpr std::uint16_t kPorts[4] = {0x42, 0x43, 0x61, 0x40};
                const std::uint16_t port = kPorts[in.U8() & 3];
                const std::uint8_t value = in.U8();
                Trace("Out8(0x%x, 0x%x)", port, value);
                backend.Out8(port, value);
                break;
            }
            case 2: {
                const std::uint16_t port = in.U16(), value = in.U16();
                Trace("Out16(0x%x, 0x%x)", port, value);
                backend.Out16(port, value);
                break;
            }
            case 3: {
                const std::uint16_t port = in.U16();
                const std::uint32_t value = in.U32();
                Trace("Out32(0x%x, 0x%x)", port, value);
                backend.Out32(port, value);
                break;
            }
            case 4:
                ToneCall(in);
                break;
            case 5: {
                const double seconds = Bounded(Value(in, 1e-3), LineRate());
                if (seconds > 0) budget_ -= seconds * LineRate();
                Trace("Wait(%.17g)", seconds);
                pc.Wait(seconds);
                break;
            }
            case 6: {
                const double start = Value(in, 1e-2), length = Value(in, 1e-2);
                if (in.U8() & 1) {
                    Trace("BeginFadeOut(%.17g)", length);
                    pc.BeginFadeOut(length);
                    NoteFade(pc.render_s(), length);
                } else {
                    Trace("FadeOut(%.17g, %.17g)", start, length);
                    pc.FadeOut(start, length);
                    NoteFade(std::max(start, pc.render_s()), length);
                }
                break;
            }
            case 7: {
                const double end = Value(in, 1e-2);
                Trace("EndAt(%.17g)", end);
                session_->EndAt(end);
                if (session_->open()) {
                    end_s_ = std::min(std::max(0.0, end), end_s_);             // NaN: 0
                    writtenAtEnd_ = std::max(writtenAtEnd_, record_.samples);  // what a Flush gave stays
                }
                break;
            }
            case 8: {
                const emulator::Settings s = SettingsFrom(in);
                Trace("Configure(counter_hz %lld, visit_ns %.17g, cone %d)",
                      static_cast<long long>(s.counter_hz), s.visit_ns, s.cone_lowpass);
                CheckStatusText(session_->Configure(s));
                break;
            }
            case 9:
                Trace("Flush()");
                pc.Flush();
                break;
            case 10: {
                const int rate = kSinkRates[in.U8() & 7];
                Close();
                Open(rate);
                break;
            }
            case 11: {
                // The library's voice state as it may stand after any earlier call.
                auto& v = voices_[in.U8() % speakerio::kVoices];
                v.lastPeriod = Value(in, 100.0);
                v.elapsed = static_cast<std::int64_t>(in.U64());
                v.lastStamp = static_cast<std::int64_t>(in.U64());
                Trace("voice state (%.17g, %lld, %lld)", v.lastPeriod, static_cast<long long>(v.elapsed),
                      static_cast<long long>(v.lastStamp));
                break;
            }
        }
    }

    void ToneCall(ByteSource& in) {
        double period[3];
        std::uint8_t on[3], off[3];
        for (double& p : period)
            p = Value(in, 100.0);
        for (auto& c : on)
            c = in.U8();
        for (auto& c : off)
            c = in.U8();
        speakerio::ToneCall call{period, on, off, 0, 0, 0, 0};
        call.loopCount = static_cast<std::int32_t>(in.U32());
        call.thresholdScale = static_cast<std::int32_t>(in.U32());
        const std::uint8_t how = in.U8();
        call.timerRate =
            (how & 2) ? static_cast<std::int32_t>(in.U32()) : static_cast<std::int32_t>(in.U16()) * 100;
        call.useHighResTimer = (how & 1) ? 0u : (how & 4) ? in.U32() | 1u : 1u;
        const bool counting = call.useHighResTimer == 0 && call.timerRate > 0;
        const double visits_hz = counting ? 3.0 * static_cast<double>(call.timerRate) : CostVisitRate();
        if (visits_hz > kMaxVisitsPerSample * rate_) {
            Trace("(a call of %.17g visits a second left out)", visits_hz);
            return;
        }
        visits_hz_ = visits_hz;
        // The call's work: three visits an iteration, each at least one line sample.
        const double hold = Hold();
        const double perIteration = 3.0 * hold;
        const double affordable = std::floor(std::max(0.0, budget_) / perIteration) - 1.0;
        if (call.loopCount >= 0 && call.loopCount > affordable)
            call.loopCount = affordable < 0 ? -1 : static_cast<std::int32_t>(affordable);
        if (call.loopCount >= 0) budget_ -= (call.loopCount + 1.0) * perIteration;
        Trace(
            "ZIRPA(periods %.17g %.17g %.17g, on %d %d %d, off %d %d %d, loops %d, scale %d, rate %d, hires "
            "%u)",
            period[0], period[1], period[2], on[0], on[1], on[2], off[0], off[1], off[2], call.loopCount,
            call.thresholdScale, call.timerRate, call.useHighResTimer);
        session_->backend().RunZirpa(voices_, call);
    }

    // Line samples per visit and per second, as the PC chooses them for the last call's rate.
    double Hold() const { return std::max(1.0, std::ceil(kMinLineRate_hz / visits_hz_ - 1e-9)); }
    double LineRate() const { return visits_hz_ * Hold(); }
    double CostVisitRate() const {
        const double rate = 1e9 / session_->settings().visit_ns;
        const double whole = std::nearbyint(rate);
        return std::fabs(rate - whole) <= 1e-9 * rate ? whole : rate;
    }

    // A wait of seconds at rate line samples per second, shortened to what the budget allows.
    double Bounded(double seconds, double rate) const {
        if (!(seconds > 0)) return seconds;
        return std::min(seconds, std::max(0.0, budget_) / rate);
    }

    void NoteFade(double start_s, double length_s) {
        if (!session_->open()) return;
        fadeEnd_s_ = start_s + std::max(0.0, length_s);  // a new fade replaces the one before
    }

    void Open(int rate) {
        Trace("OpenSink(rate %d)", rate);
        record_ = {};
        rate_ = rate;
        end_s_ = std::numeric_limits<double>::infinity();
        writtenAtEnd_ = 0;
        fadeEnd_s_ = std::numeric_limits<double>::infinity();
        const emulator::Status s = session_->OpenSink(std::make_unique<CheckingSink>(rate, record_));
        CheckStatusText(s);
    }

    void Close() {
        if (!session_->open()) return;
        Trace("Close() after %.17g s", session_->elapsed_s());
        const double render_s = session_->elapsed_s();
        const emulator::Status s = session_->Close();
        CheckStatusText(s);
        if (!record_.finished) Fail("the sink was not finished");
        // The render lasts round(t * rate) samples, t its clock's time (or its end, if sooner;
        // what had reached the sink when the end came stays).
        if (s.ok()) {
            const double t = std::min(render_s, end_s_);
            const double expected = std::max(std::nearbyint(t * rate_), static_cast<double>(writtenAtEnd_));
            if (std::fabs(static_cast<double>(record_.samples) - expected) > 1.0)
                Fail(std::to_string(record_.samples) + " samples for a render of " + std::to_string(t) +
                     " s at " + std::to_string(rate_) + " Hz");
        }
        // After the fade, silence.
        const double last_s = static_cast<double>(record_.samples - 1) / rate_;
        if (record_.samples > 0 && last_s >= fadeEnd_s_ + 1e-9 && record_.last != 0.0f)
            Fail("the last sample, " + std::to_string(last_s) + " s into the render, is " +
                 std::to_string(record_.last) + " after a fade that ended at " + std::to_string(fadeEnd_s_) +
                 " s");
    }

    emulator::Session* session_ = nullptr;
    speakerio::VoiceState voices_[speakerio::kVoices] = {};
    double budget_;
    double visits_hz_ = 0;
    CheckingSink::Record record_;
    int rate_ = 48000;
    double end_s_ = 0, fadeEnd_s_ = 0;
    std::int64_t writtenAtEnd_ = 0;  // samples the sink had when the last EndAt came
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource in(data, size);
    Harness harness(size);
    harness.Run(in);
    return 0;
}
