// Running a program as a user runs it from a shell, for the tests that drive the command-line
// player from outside: its exit status, what it wrote to standard output and standard error,
// its time and its peak memory.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zirpa::testing {

struct RunOptions {
    std::filesystem::path dir;  // the folder the command runs in; empty: the test's own
    double limit_s = 0;         // killed when it runs longer; 0: no limit
    // Runs while the command runs, with the shell's process id (the program's own when the
    // command starts with `exec`); it may signal the process.
    std::function<void(pid_t)> during = {};
    // Writes beyond this many bytes fail as on a full disk (RLIMIT_FSIZE, SIGXFSZ ignored).
    std::optional<rlim_t> fileSizeLimit = {};
};

struct RunResult {
    int status = -1;     // exit status; -1 when it did not exit (killed by a signal or the limit)
    double seconds = 0;  // wall time
    long peakKiB = 0;    // largest resident set of the process
    std::string out, err;
};

// Runs `command` with /bin/sh -c. Standard output and standard error go to files of their own,
// set up before the command's own redirections, so that one in the command (">/dev/full") wins;
// standard input is the test's.
RunResult RunShell(const std::string& command, const RunOptions& options = {});

}  // namespace zirpa::testing
