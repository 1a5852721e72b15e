// zirpa-play: plays a song on the emulated PC speaker, renders it to a file, checks and
// describes songs, or prints their tables and port writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "command_line.h"
#include "devices.h"
#include "help.h"
#include "import.h"
#include "options.h"
#include "stop_signal.h"
#include "subcommands.h"

namespace zirpa::cli {
namespace {

// A stop that has not ended the tool this long after its signal ends it there: whatever it is
// blocked in (a write to a terminal that was paused, messages to a pipe that nobody reads), the
// output so far stays as a stop leaves it (a render's partial file has its header brought up to
// date about once a second). Every wait of the tool's own ends within milliseconds of a stop.
constexpr unsigned kStopGrace_s = 3;

extern "C" void OnStopSignal(int signal) {
    // A second stop signal ends the tool at once, as in the window.
    if (stopSignal.exchange(signal) != 0) _exit(SignalExit(signal));
    if (stopSignalPipe[1] >= 0) {
        const int saved = errno;  // the interrupted code may be about to read it
        const char byte = 1;
        (void)!write(stopSignalPipe[1], &byte, 1);  // a full pipe: a wake is already waiting
        errno = saved;
    }
    alarm(kStopGrace_s);
}

extern "C" void OnStopOverdue(int) {
    _exit(SignalExit(stopSignal.load()));
}

// Ctrl-C, SIGTERM and SIGHUP stop the playback (or the render, or the dump) as the Stop button
// would, a second one at once. A read blocked on a pipe is interrupted too: the handler is
// installed without SA_RESTART. A closed pipe on standard output is a write that fails with
// EPIPE, which ends the tool as quietly as SIGPIPE would end a shell tool, but with its files
// kept as after a stop. The handler also writes to a pipe of its own, for a thread that waits
// for a stop (StopWaker).
void CatchStopSignals() {
    if (pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopSignalPipe[0] = stopSignalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    action.sa_handler = OnStopOverdue;
    sigaction(SIGALRM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace
}  // namespace zirpa::cli

int main(int argc, char** argv) {
    using namespace zirpa::cli;
    CommandLine line = ParseCommandLine(argc, argv, stderr);
    if (line.status >= 0) return line.status;
    const Options& options = line.options;
    // The audio device's variables, where a device is opened.
    const bool live = line.command == Command::kPlay && options.dump.empty() && options.output.empty() &&
                      options.voicesTo.empty();
    if (line.command == Command::kListDevices || live)
        if (const OptionProblem problem = CheckAudioEnvironment(); !problem.message.empty()) {
            std::fprintf(stderr, "zirpa-play: %s\n", problem.message.c_str());
            return problem.status;
        }
    switch (line.command) {
        case Command::kVersion:
            std::printf("zirpa-play %s\n", Version());
            return kExitOk;
        case Command::kListDevices:
            return ListDevices(stdout);
        default:
            break;
    }
    // import checks its own output: a song, not a sound file.
    if (line.command == Command::kImport) return RunImport(line.import, options);
    if (const OptionProblem problem = CheckOptions(options); !problem.message.empty()) {
        std::fprintf(stderr, "zirpa-play: %s\n", problem.message.c_str());
        return problem.status;
    }
    CatchStopSignals();
    switch (line.command) {
        case Command::kCheck:
            return RunCheck(line.songs, options, line.json);
        case Command::kInfo:
            return RunInfo(line.songs, options);
        default:
            return options.dump.empty() ? RunPlayback(options) : RunDump(options);
    }
}
