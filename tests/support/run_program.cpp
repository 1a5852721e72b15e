/*
 * Runs a shell command in a forked child and gathers its exit status, output, time and peak
 * memory. Both output streams go to temporary files, so the parent can wait for the process first
 * and read the text afterwards, with no pipe that could fill up and block the command. The parent
 * closes its copies of the files, calls the caller's hook, waits, reaps the child, then reads and
 * deletes the files.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zirpa::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAndRemove(const std::string& path) {
    std::string text;
    {
        // The inner scope closes the stream before the file is removed.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    std::remove(path.c_str());
    return text;
}

}  // namespace

RunResult RunShell(const std::string& command, const RunOptions& options) {
    // Unique per process and call: ctest runs the cases of a program in parallel processes.
    static std::atomic<int> calls = 0;
    const std::string base =
        ::testing::TempDir() + "/zirpa-run." + std::to_string(getpid()) + "." + std::to_string(++calls);
    const std::string outPath = base + ".out", errPath = base + ".err";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RunResult result;
    if (out < 0 || err < 0) {
        ADD_FAILURE() << "cannot create " << base << ".out or .err";
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        return result;
    }
    // Built before the fork, since making a string may allocate and the child must not.
    const std::string dir = options.dir.string();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (options.fileSizeLimit) {
            // An ignored signal stays ignored across exec, so the shell and the programs it starts
            // inherit this.
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out);
    close(err);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << command;
        return result;
    }
    // The hook runs to its end before the wait starts, and its time counts towards the limit: with
    // limit_s 5 and a hook of 2 s, poll gets about 3000 ms.
    if (options.during) options.during(pid);
    // Waits on the process itself, with the deadline when there is one.
    bool exited = true;
    if (options.limit_s > 0) {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd p{pidfd, POLLIN, 0};
        const double left_ms =
            options.limit_s * 1000 - std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        exited = poll(&p, 1, static_cast<int>(std::max(0.0, left_ms))) == 1;
        if (!exited) kill(pid, SIGKILL);
        close(pidfd);
    }
    int raw = 0;
    rusage usage{};
    while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A run past its deadline gives -1 even if the process managed to exit just before the
    // SIGKILL.
    result.status = exited && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.peakKiB = usage.ru_maxrss;
    result.out = ReadAndRemove(outPath);
    result.err = ReadAndRemove(errPath);
    return result;
}

}  // namespace zirpa::testing
