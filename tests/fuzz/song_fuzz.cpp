// A fuzz target over the playback object's whole path: whatever bytes a song file holds and
// whatever settings it is played with, reading, compiling, working out where it ends, the
// limits, the playback into a sink (pushed by ticks, or pulled by samples as an audio device
// pulls) and the words for how it ended must not crash, corrupt memory or hang; the sound stays
// finite, within full scale and within its limits; a failure of the sink is reported. The
// window's own reading and a bounded playback run on the same bytes.
//
// The input is a song file, played with the default options; or, when its first byte is not
// '#' (a song begins with "##"), kHeaderBytes that choose the options, then the song:
//   0      flags: 1 counting mode (--timer-frequency), 2 live playback, pulled by samples
//          (chunks of 1 to 4096 from byte 10), 4 --cone,
//          8 --rate 44100, 16 --bits 16, 32 --loops, 64 --duration, 128 --max-ticks
//   1-2    --timer-frequency (0 to 10000)   3-4  --length (0 to 6000)
//   5      --loops 1 to 8 (low 3 bits); --fade (high 5 bits: 0 to 3 s by 0.1 s, or 60 s)
//   6      --duration: 0.02 to 5.10 s, or 255: a year
//   7-8    --max-ticks 1 to 65536
//   9      --counter-frequency (low 3 bits, from a table); --visit-ns (high 5 bits: 100 ns to
//          1 s, geometric; 0 the default)
//   10     the sink: 0 to 239 never fails; 240 to 255 fails at write 8 x (value - 240), as a
//          full disk (even) or a lost device (odd)
//   11     --max-duration: 0.05 to 4 s
// Budget per input: --max-duration is at most kMaxSound_s of sound, and less where the line
// runs fast: at most kMaxLineSamples line samples (the emulated PC's work is one line sample per
// visit, at least 96000 per second), so that an input finishes within a few hundred ms under
// the sanitizers. Live playback always has a limit (else it would play a looping song for ever).
// Visits shorter than 100 ns are left out: the output stage designs a step kernel for the
// visits' length in a time that grows as they shorten (at -O2 0.8 s for 10 ns, 1.4 s at
// 44.1 kHz with the cone; ten to twenty times that under the sanitizers), longer than the budget.
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "checking_sink.h"
#include "fuzz_support.h"
#include "playback/playback.h"
#include "player/form1.h"
#include "player/text_file.h"
#include "support/test_window.h"

namespace {

using zirpa::fuzz::ByteSource;
using zirpa::fuzz::CheckingSink;
using zirpa::fuzz::Fail;

constexpr std::size_t kHeaderBytes = 12;
constexpr double kMaxSound_s = 4.0;
constexpr double kMaxLineSamples = 1 << 19;
constexpr double kMinLineRate_hz = 96000.0;  // the emulated PC's slowest line rate
constexpr const char* kSongPath = "fuzz.mml";

struct Plan {
    zirpa::playback::Settings settings;
    int rate_hz = 48000;
    int failAtWrite = -1;
    emulator::Status::Code failure = emulator::Status::Code::kOutputFile;
    std::size_t pullChunk = 0;  // 0: pushed by ticks
};

Plan DefaultPlan() {
    Plan plan;
    plan.settings.render = true;
    plan.settings.limits.maxDuration_s = kMaxSound_s;  // the designed settings run at 120000 visits a second
    return plan;
}

Plan PlanFrom(ByteSource& header) {
    Plan plan = DefaultPlan();
    zirpa::playback::Settings& s = plan.settings;
    const std::uint8_t flags = header.U8();
    const std::uint16_t timer = header.U16(), length = header.U16();
    const std::uint8_t loopsFade = header.U8(), duration = header.U8();
    const std::uint16_t ticks = header.U16();
    const std::uint8_t machine = header.U8(), sink = header.U8(), cap = header.U8();

    if (flags & 1) s.timerFrequency = static_cast<std::int16_t>(timer % 10001);
    if (flags & 2) {
        s.render = false;
        plan.pullChunk = 1 + (std::size_t{sink} * 16 + (timer & 15)) % 4096;
    }
    s.machine.cone_lowpass = (flags & 4) != 0;
    plan.rate_hz = (flags & 8) ? 44100 : 48000;
    if (flags & 32) s.limits.loops = 1 + (loopsFade & 7);
    if (flags & 64)
        s.limits.duration_s = duration == 255 ? zirpa::playback::kLongestDuration_s : (duration + 1) * 0.02;
    if (flags & 128) s.limits.maxTicks = std::int64_t{ticks} + 1;
    s.length = static_cast<std::int16_t>(length % 6001);
    const int fade = loopsFade >> 3;
    s.limits.fade_s = fade == 31 ? 60.0 : fade * 0.1;
    static constexpr std::int64_t kCounters[8] = {3579545,  1,        1000, 1193182,
                                                  10000000, 14318180, 100,  2147483647};
    s.machine.counter_hz = kCounters[machine & 7];
    if (const int visit = machine >> 3; visit != 0)
        s.machine.visit_ns = 100.0 * std::pow(1e7, (visit - 1) / 30.0);
    if (sink >= 240) {
        plan.failAtWrite = 8 * (sink - 240);
        plan.failure =
            (sink & 1) ? emulator::Status::Code::kAudioDevice : emulator::Status::Code::kOutputFile;
    }
    // Live playback without a limit of its own would play a song that loops for ever.
    if (!s.render && !s.limits.loops && !s.limits.duration_s && !s.limits.maxTicks) s.limits.loops = 1;

    // The budget: visits per second as the emulated PC makes them (three per iteration of
    // 1 / timer rate in counting mode; otherwise one per visit cost), and a line sample each.
    const double timerRate = s.timerFrequency ? *s.timerFrequency * 100.0 : 0.0;
    const double visits_hz = timerRate > 0 ? 3.0 * timerRate : 1e9 / s.machine.visit_ns;
    const double line_hz = std::max(visits_hz, kMinLineRate_hz);
    s.limits.maxDuration_s =
        std::min({0.05 + (kMaxSound_s - 0.05) * cap / 255.0, kMaxSound_s, kMaxLineSamples / line_hz});
    return plan;
}

// The old target's path: the window reads the bytes itself and plays twelve ticks. The tables
// are large: one window for every input, as a real window keeps one song after another.
struct Window : zirpa::testing::TestWindow {
    Window() {
        toolkit.SetEnabled({zirpa::ControlName::HScroll1, 0}, true);
        toolkit.SetSliderValue(0, 400);
        toolkit.SetSliderValue(1, 1);
        toolkit.SetComboSelectedIndex(1);
    }
};

void PlayInWindow(std::string_view song, bool counting) {
    static Window w;
    w.toolkit.SetEnabled({zirpa::ControlName::HScroll1, 0}, counting);
    w.form.song().UseHighResTimer = !counting;
    w.toolkit.SetFile("/fuzz.mml", std::string(song));
    w.form.OpenFiles("/fuzz.mml");
    w.link.toneCalls.clear();
    w.link.portWrites.clear();
    w.link.onToneCall = [&](std::size_t calls) {
        if (calls >= 12) w.form.Command3_Click();
    };
    w.toolkit.messageBoxes.clear();
    w.toolkit.log.clear();
    w.form.Command1_Click();
}

// Plays the bytes through the playback object into a checking sink, and checks what came out.
void PlayThroughPlayback(const Plan& plan, std::string_view song) {
    auto file = zirpa::MemoryTextFile(std::string(song));
    zirpa::playback::Playback p(*file, kSongPath, plan.settings);
    const auto fail = [&](const std::string& what) { Fail(what + " (song \"" + p.song().name + "\")"); };
    if (!p.playable()) {
        bool error = false;
        for (const zirpa::SongDiagnostic& d : p.song().diagnostics) {
            error = error || d.severity == zirpa::Severity::kError;
            if (d.line < 0 || static_cast<std::size_t>(d.line) > p.song().lines.size() + 1)
                fail("a diagnostic on line " + std::to_string(d.line) + " of " +
                     std::to_string(p.song().lines.size()));
        }
        if (!error) fail("a song that does not play has no error");
        return;
    }
    const auto& planned = p.Plan();
    if (!planned) fail("a playback with a limit has no plan");
    CheckingSink::Record record;
    // Pulled as an audio device pulls, the samples are checked as the device gets them (a
    // device's own failure is the device's to report, not the playback's).
    const bool pulled = plan.pullChunk > 0;
    if (!pulled)
        p.emulated()->AttachMix(
            std::make_unique<CheckingSink>(plan.rate_hz, record, plan.failAtWrite, plan.failure));
    const emulator::Status started = pulled ? p.Start(plan.rate_hz) : p.Start();
    if (!started.ok()) fail("a song that plays did not start: " + started.message);
    zirpa::playback::Engine& engine = *p.engine();
    if (pulled) {
        std::vector<float> chunk(plan.pullChunk);
        CheckingSink check(plan.rate_hz, record);
        for (zirpa::playback::Filled got{chunk.size()}; got.why == zirpa::playback::Filled::Why::kFull;) {
            got = engine.Fill(chunk);
            if (got.why == zirpa::playback::Filled::Why::kNoPull)
                fail("a pulled playback refused to be pulled");
            check.Write(std::span<const float>(chunk.data(), got.samples));
        }
        check.Finish();
    } else {
        engine.Run();
    }
    const emulator::Status failure = p.speaker().status();
    const emulator::Status finished = p.Finish();
    if (const std::string problem = zirpa::fuzz::TextProblem(p.EndingText() + "\n"); !problem.empty())
        fail("the ending's words are not plain text: " + problem);
    if (record.writesAfterFailure > 0) fail("the sink was written to after it had failed");

    // The sound stays within the limits: at most the duration and the cap.
    const auto& limits = plan.settings.limits;
    const double limit_s =
        std::min(limits.duration_s.value_or(std::numeric_limits<double>::infinity()), limits.maxDuration_s);
    const auto mostSamples = static_cast<std::int64_t>(std::llround(limit_s * plan.rate_hz));
    if (record.samples > mostSamples)
        fail(std::to_string(record.samples) + " samples, more than the limit of " + std::to_string(limit_s) +
             " s");
    if (record.failed) {
        if (failure.ok()) fail("a sink that failed was reported as success");
        if (failure.message.find("the fuzz sink fails") == std::string::npos)
            fail("the sink's failure was lost");
    } else if (!failure.ok() || !finished.ok() || !record.finished) {
        fail("a playback that succeeded did not finish its sound");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource bytes(data, size);
    Plan plan = DefaultPlan();
    if (size > 0 && data[0] != '#') {
        if (size < kHeaderBytes) return 0;
        plan = PlanFrom(bytes);
    }
    const std::string_view song = bytes.Rest();
    PlayInWindow(song, plan.settings.timerFrequency.has_value());
    PlayThroughPlayback(plan, song);
    return 0;
}
