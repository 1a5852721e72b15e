// A fuzz target over the command line's whole path: whatever bytes a song file holds and
// whatever options it is played with, reading, compiling, working out where it ends, the
// limits, the playback into a sink and the messages must not crash, corrupt memory or hang;
// the sound stays finite, within full scale and within its limits; the exit status and the
// messages say what happened. The window's own reading and a bounded playback run on the same
// bytes.
//
// The input is a song file, played with the default options; or, when its first byte is not
// '#' (a song begins with "##"), kHeaderBytes that choose the options, then the song:
//   0      flags: 1 counting mode (--timer-frequency), 2 live playback (no -o), 4 --cone,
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
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "checking_sink.h"
#include "emulator/session.h"
#include "fuzz_support.h"
#include "options.h"
#include "player/form1.h"
#include "player/text_file.h"
#include "support/test_window.h"

namespace {

using zirpa::cli::Options;
using zirpa::fuzz::ByteSource;
using zirpa::fuzz::CheckingSink;
using zirpa::fuzz::Fail;

constexpr std::size_t kHeaderBytes = 12;
constexpr double kMaxSound_s = 4.0;
constexpr double kMaxLineSamples = 1 << 19;
constexpr double kMinLineRate_hz = 96000.0;  // the emulated PC's slowest line rate
constexpr const char* kSongPath = "fuzz.mml";

struct Plan {
    Options options;
    int failAtWrite = -1;
    emulator::Status::Code failure = emulator::Status::Code::kOutputFile;
};

// Where a render would go: never written (the sink is the fuzzer's), but the option checks
// look at its folder.
const std::string& OutputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "zirpa-fuzz-never-written.wav").string();
    return path;
}

Plan OptionsFrom(ByteSource& header) {
    Plan plan;
    Options& o = plan.options;
    o.song = kSongPath;
    o.output = OutputPath();
    const std::uint8_t flags = header.U8();
    const std::uint16_t timer = header.U16(), length = header.U16();
    const std::uint8_t loopsFade = header.U8(), duration = header.U8();
    const std::uint16_t ticks = header.U16();
    const std::uint8_t machine = header.U8(), sink = header.U8(), cap = header.U8();

    if (flags & 1) o.timerFrequency = static_cast<std::int16_t>(timer % 10001);
    if (flags & 2) o.output.clear();
    o.cone = (flags & 4) != 0;
    o.rate = (flags & 8) ? 44100 : 48000;
    o.bits = (flags & 16) ? 16 : 24;
    if (flags & 32) o.loops = 1 + (loopsFade & 7);
    if (flags & 64) o.duration = duration == 255 ? zirpa::cli::kLongestDuration_s : (duration + 1) * 0.02;
    if (flags & 128) o.maxTicks = std::int64_t{ticks} + 1;
    o.length = static_cast<std::int16_t>(length % 6001);
    const int fade = loopsFade >> 3;
    o.fade = fade == 31 ? 60.0 : fade * 0.1;
    static constexpr std::int64_t kCounters[8] = {3579545,  1,        1000, 1193182,
                                                  10000000, 14318180, 100,  2147483647};
    o.counterFrequency = kCounters[machine & 7];
    if (const int visit = machine >> 3; visit != 0) o.visitNs = 100.0 * std::pow(1e7, (visit - 1) / 30.0);
    if (sink >= 240) {
        plan.failAtWrite = 8 * (sink - 240);
        plan.failure =
            (sink & 1) ? emulator::Status::Code::kAudioDevice : emulator::Status::Code::kOutputFile;
    }
    // Live playback without a limit of its own would play a song that loops for ever.
    if (o.output.empty() && !o.loops && !o.duration && !o.maxTicks) o.loops = 1;

    // The budget: visits per second as the emulated PC makes them (three per iteration of
    // 1 / timer rate in counting mode; otherwise one per visit cost), and a line sample each.
    const double timerRate = o.timerFrequency ? *o.timerFrequency * 100.0 : 0.0;
    const double visits_hz = timerRate > 0 ? 3.0 * timerRate : 1e9 / o.visitNs;
    const double line_hz = std::max(visits_hz, kMinLineRate_hz);
    o.maxDuration =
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

// The messages of one playback, kept in memory.
class Messages {
public:
    Messages() : file_(open_memstream(&text_, &size_)) {
        if (!file_) Fail("open_memstream");
    }
    ~Messages() {
        if (file_) std::fclose(file_);
        std::free(text_);
    }
    std::FILE* file() { return file_; }
    std::string Take() {
        std::fflush(file_);
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

void PlayOnCommandLine(const Plan& plan, std::string_view song) {
    const Options& o = plan.options;
    if (const auto problem = zirpa::cli::CheckOptions(o); !problem.message.empty())
        Fail("options the command line takes were refused: " + problem.message);

    CheckingSink::Record record;
    bool sinkOpened = false;
    Messages messages;
    zirpa::cli::PlaybackHooks hooks;
    hooks.openSong = [&](std::string_view, int& error) {
        error = 0;
        return zirpa::MemoryTextFile(std::string(song));
    };
    hooks.openSink = [&](emulator::Session& session) {
        sinkOpened = true;
        return session.OpenSink(
            std::make_unique<CheckingSink>(o.rate, record, plan.failAtWrite, plan.failure));
    };
    hooks.messages = messages.file();
    const int status = zirpa::cli::RunPlayback(o, hooks);
    const std::string said = messages.Take();

    const auto failWith = [&](const std::string& what) {
        Fail(what + " (exit status " + std::to_string(status) + ", messages: \"" + said + "\")");
    };
    if (const std::string problem = zirpa::fuzz::TextProblem(said); !problem.empty())
        failWith("the messages are not plain text: " + problem);
    if (record.writesAfterFailure > 0) failWith("the sink was written to after it had failed");

    // The sound stays within the limits: at most --duration and --max-duration of it.
    const double limit_s =
        std::min(o.duration.value_or(std::numeric_limits<double>::infinity()), o.maxDuration);
    const auto mostSamples = static_cast<std::int64_t>(std::llround(limit_s * o.rate));
    if (record.samples > mostSamples)
        failWith(std::to_string(record.samples) + " samples, more than the limit of " +
                 std::to_string(limit_s) + " s");

    using zirpa::cli::ExitStatus;
    switch (status) {
        case ExitStatus::kExitOk:
            if (!sinkOpened || !record.finished)
                failWith("a playback that succeeded did not finish its sound");
            if (record.failed) failWith("a sink that failed was reported as success");
            break;
        case ExitStatus::kExitBadSong:
            if (sinkOpened) failWith("a song that does not play opened the sink");
            if (said.rfind(std::string(kSongPath) + ":", 0) != 0)
                failWith("a bad song's message does not begin with where");
            break;
        case ExitStatus::kExitNoDevice:
        case ExitStatus::kExitCannotWrite: {
            const bool expected = record.failed && (plan.failure == emulator::Status::Code::kAudioDevice
                                                        ? status == ExitStatus::kExitNoDevice
                                                        : status == ExitStatus::kExitCannotWrite);
            if (!expected) failWith("an exit status for a sink that did not fail so");
            if (said.find("the fuzz sink fails") == std::string::npos)
                failWith("the sink's failure was not reported");
            break;
        }
        default:
            failWith("an unexpected exit status");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource bytes(data, size);
    Plan plan;
    plan.options.song = kSongPath;
    plan.options.output = OutputPath();
    plan.options.maxDuration = kMaxSound_s;  // the designed settings run at 120000 visits per second
    if (size > 0 && data[0] != '#') {
        if (size < kHeaderBytes) return 0;
        plan = OptionsFrom(bytes);
    }
    const std::string_view song = bytes.Rest();
    PlayInWindow(song, plan.options.timerFrequency.has_value());
    PlayOnCommandLine(plan, song);
    return 0;
}
