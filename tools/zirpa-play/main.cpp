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

extern "C" void OnStopSignal(int signal) {
    stopSignal.store(signal);
    if (stopSignalPipe[1] >= 0) {
        const int saved = errno;  // the interrupted code may be about to read it
        const char byte = 1;
        (void)!write(stopSignalPipe[1], &byte, 1);  // a full pipe: a wake is already waiting
        errno = saved;
    }
}

// Ctrl-C, SIGTERM and SIGHUP stop the playback (or the render, or the dump) as the Stop button
// would. A read blocked on a pipe is interrupted too: the handler is installed without
// SA_RESTART. A closed pipe on standard output is a write that fails, reported as such. The
// handler also writes to a pipe of its own, for a thread that waits for a stop (StopWaker).
void CatchStopSignals() {
    if (pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopSignalPipe[0] = stopSignalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace
}  // namespace zirpa::cli

int main(int argc, char** argv) {
    using namespace zirpa::cli;
    CommandLine line = ParseCommandLine(argc, argv, stderr);
    if (line.status >= 0) return line.status;
    const Options& options = line.options;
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
