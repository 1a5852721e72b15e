// zirpa-play: plays a song on the emulated PC speaker, renders it to a file, or prints its
// tables and port writes.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "cli_toolkit.h"
#include "options.h"

namespace zirpa::cli {
namespace {

extern "C" void OnStopSignal(int signal) {
    CliToolkit::interrupted.store(signal);
}

// Ctrl-C, SIGTERM and SIGHUP stop the playback (or the render, or the dump) as the Stop button
// would. A read blocked on a pipe is interrupted too: the handler is installed without
// SA_RESTART.
void CatchStopSignals() {
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

}  // namespace
}  // namespace zirpa::cli

int main(int argc, char** argv) {
    using namespace zirpa::cli;
    Options options;
    CLI::App app{
        "zirpa-play: reads a three-voice song (.MML), compiles it onto its grid of sixteenth-note ticks and "
        "plays it on the emulated PC speaker, renders it to a file, or prints its tables.",
        "zirpa-play"};
    app.add_option("SONG", options.song, "The song file (.MML): fixed columns, CR LF line ends")->required();
    app.add_option("--dump", options.dump,
                   "Print JSON Lines instead of playing: 'source' (the song table as read), 'code' (the "
                   "compiled ticks of each channel, 0 to its end tick) or 'ports' (every port write of a "
                   "playback in counting mode, identical consecutive writes merged)")
        ->check(CLI::IsMember({"source", "code", "ports"}));
    app.add_option("--timer-frequency", options.timerFrequency,
                   "The timer-frequency slider (0-10000): use counting mode, timer rate = N x 100 loop "
                   "iterations per second. Without it the high-resolution counter is used")
        ->check(CLI::Range(0, 10000));
    app.add_option("--length", options.length,
                   "The length slider (0-6000): loop iterations per length unit of a tick; a tick at tempo "
                   "120 lasts 20 units")
        ->check(CLI::Range(0, 6000))
        ->capture_default_str();
    app.add_option("--max-ticks", options.maxTicks, "End playback after M tone-routine calls (ticks)")
        ->check(CLI::PositiveNumber);
    app.add_option("--counter-frequency", options.counterFrequency,
                   "Counts per second of the emulated PC's performance counter (the timer rate without "
                   "--timer-frequency)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{2147483647}))
        ->capture_default_str();
    app.add_option("--priority", options.priority,
                   "Process priority during playback: idle, normal, high or realtime (the last two need "
                   "privilege and otherwise stay normal)")
        ->check(CLI::IsMember({"idle", "normal", "high", "realtime"}))
        ->capture_default_str();
    app.add_option("-o,--output", options.output,
                   "Render to this sound file instead of playing: .wav or .flac, with a progress bar on a "
                   "terminal. A song that loops for ever is rendered until --loops or --duration");
    app.add_option("--loops", options.loops,
                   "End when the song has jumped back (RE, LP) N times, fading out (default for -o: 1)")
        ->check(CLI::PositiveNumber);
    app.add_option("--duration", options.duration,
                   "End after SECONDS of sound, fading out over the last --fade");
    app.add_option("--fade", options.fade, "Length of the fade-out when a limit cuts the song, in seconds (0-60)")
        ->capture_default_str();
    app.add_option("--rate", options.rate, "Sample rate of the sound: 48000 or 44100 Hz")
        ->check(CLI::IsMember({48000, 44100}))
        ->capture_default_str();
    app.add_option("--bits", options.bits, "Bits per sample of a sound file: 24, or 16 (dithered)")
        ->check(CLI::IsMember({24, 16}))
        ->capture_default_str();
    app.add_option("--device", options.device, "The audio device to play on (default: the system's default)");
    app.add_option("--visit-ns", options.visitNs,
                   "Emulated PC: the time one voice visit of the tone routine takes in counter mode, in ns "
                   "(default 8333.33: an iteration of 1/40000 s, the speed the designed timer frequency 400 "
                   "describes)")
        ->capture_default_str();
    app.add_flag("--cone", options.cone, "Emulated PC: pass the sound through the speaker cone's low-pass");
    app.add_option("--max-duration", options.maxDuration,
                   "No render (or playback with a limit) lasts longer than SECONDS of sound; 0: no cap")
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kExitUsage;
    }
    if (options.dump == "ports" && !options.timerFrequency) {
        std::fputs("zirpa-play: --dump=ports plays in counting mode: give --timer-frequency N\n", stderr);
        return kExitUsage;
    }
    if (app.count("--output") > 0 && options.output.empty()) {
        std::fputs("zirpa-play: -o needs the name of the sound file to write\n", stderr);
        return kExitUsage;
    }
    if (const OptionProblem problem = CheckOptions(options); !problem.message.empty()) {
        std::fprintf(stderr, "zirpa-play: %s\n", problem.message.c_str());
        return problem.status;
    }
    CatchStopSignals();
    return options.dump.empty() ? RunPlayback(options) : RunDump(options);
}
