// Measures a player that plays live into the PulseAudio null sink "nullsink", from the sink's
// monitor recorded meanwhile (see monitor_recording.h):
//   live_probe play [--min-gap MS] [--raw FILE] -- COMMAND...
//     runs COMMAND to its end and counts the gaps of MS (default 1) or more in the sound
//     recorded; prints them, and the processor time COMMAND took. Exit 1 where nothing was
//     heard, 3 where there were gaps.
//   live_probe stop [--runs N] [--signal INT|TERM] [--bound MS] -- COMMAND...
//     N times (default 10): runs COMMAND, sends it the signal once its sound is heard, at a
//     moment that falls anywhere within its ticks, and measures the time from the signal to
//     silence. Prints each and their median. Exit 3 where one took longer than MS.
//   live_probe edit --song SONG --old FILE --new FILE --old-hz F --new-hz F [--runs N] [--bound MS]
//                   -- COMMAND...
//     N times (default 5): puts FILE --old in SONG's place, runs COMMAND (which watches SONG),
//     saves FILE --new over it once the sound is heard (a new file renamed over the song, as
//     editors save), at a moment anywhere within its ticks, and measures the time from the save
//     to the moment the recording's pitch is the new one. Prints each and their median. Exit 3
//     where one took longer than MS.
//   live_probe grid [--bound MS] -- COMMAND...
//     runs COMMAND on a terminal (a pty), stamps what it writes and compares the moments at
//     which its grid shows a note in channel 1 after a rest with the onsets of the notes heard.
//     Exit 3 where one is further than MS (default 20) from its sound.
// Exit 2 for a wrong command line or a recorder that does not run.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "monitor_recording.h"

namespace {

using live::Clock;
using live::Ms;

// The recording goes on this long after a player's end or a stop: the device's own latency and
// the recorder's.
constexpr auto kAfter = std::chrono::milliseconds(400);
// Sound: a sample above this (of 32768). A held chord's samples lie well above it.
constexpr int kHeardLevel = 1000;

struct Args {
    std::string mode;
    std::map<std::string, std::string> options;
    std::vector<char*> command;  // null-terminated
};

bool Parse(int argc, char** argv, Args& a) {
    if (argc < 2) return false;
    a.mode = argv[1];
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc) return false;
        a.options[argv[i]] = argv[i + 1];
    }
    for (++i; i < argc; ++i)
        a.command.push_back(argv[i]);
    if (a.command.empty()) return false;
    a.command.push_back(nullptr);
    return true;
}

double Option(const Args& a, const std::string& name, double otherwise) {
    const auto it = a.options.find(name);
    return it == a.options.end() ? otherwise : live::NumberArgument<double>(it->second, name.c_str());
}

// In the child: the signals a player stops at, as they are in an interactive shell.
[[noreturn]] void Exec(std::vector<char*>& command, bool quietOutput) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (quietOutput) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    execvp(command[0], command.data());
    std::perror(command[0]);
    _exit(127);
}

pid_t Spawn(std::vector<char*>& command) {
    const pid_t pid = fork();
    if (pid == 0) Exec(command, true);
    return pid;
}

// Starts `command` as `pid` and waits until `recorder` hears it: the first sample heard, or -1
// (the player killed and reaped) when nothing is heard within 20 s.
std::int64_t SpawnHeard(live::Recorder& recorder, std::vector<char*>& command, pid_t& pid) {
    const std::size_t from = recorder.size();
    pid = Spawn(command);
    const std::int64_t heard = recorder.WaitForSound(from, kHeardLevel, std::chrono::seconds(20));
    if (heard < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return heard;
}

// The processor time that a process's threads have taken so far, in seconds (the scheduler's
// count, to the nanosecond); negative once the process is gone.
double ThreadsCpu_s(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    double total = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns) total += ns * 1e-9;
    }
    closedir(dir);
    return total;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int Play(Args& a) {
    live::Recorder recorder;
    if (!recorder.Start()) return 2;
    const Clock::time_point began = Clock::now();
    const pid_t pid = Spawn(a.command);
    // While it plays: its processor time from a second after its start (when it has read the
    // song and opened the device) to its last moments, read every 50 ms.
    std::pair<Clock::time_point, double> steadyFrom{}, steadyTo{};
    int status = 0;
    rusage usage{};
    for (;;) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
        const double cpu = ThreadsCpu_s(pid);
        const Clock::time_point now = Clock::now();
        if (cpu >= 0 && now - began >= std::chrono::seconds(1)) {
            if (steadyFrom.second == 0) steadyFrom = {now, cpu};
            steadyTo = {now, cpu};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Clock::time_point ended = Clock::now();
    recorder.WaitUntilRecorded(ended + kAfter);
    const std::vector<std::int16_t> x = recorder.Samples();
    recorder.Stop();
    if (const auto raw = a.options.find("--raw"); raw != a.options.end())
        std::ofstream(raw->second, std::ios::binary)
            .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * 2));

    const live::Span span = live::Sounding(x, 0, x.size());
    const double cpu_s = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    const double wall_s = Ms(ended - began) / 1000;
    if (!span.found) {
        std::printf("nothing heard (exit status %d)\n", WEXITSTATUS(status));
        return 1;
    }
    const live::Gaps g = live::SilentStretches(x, span, Option(a, "--min-gap", 1) / 1000);
    live::PrintGapsAndCpu(g, span, cpu_s, wall_s);
    const double steady_s = Ms(steadyTo.first - steadyFrom.first) / 1000;
    if (steady_s > 1)
        std::printf(" (playing: %.1f ms in %.2f s, %.2f %%)", 1000 * (steadyTo.second - steadyFrom.second),
                    steady_s, 100 * (steadyTo.second - steadyFrom.second) / steady_s);
    std::printf("\n");
    return g.count > 0 ? 3 : 0;
}

// Waits for the process to end, at most `timeout`; its status where it did.
bool Ended(pid_t pid, int& status, std::chrono::milliseconds timeout) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        poll(&ended, 1, static_cast<int>(timeout.count()));
        close(fd);
    }
    return waitpid(pid, &status, fd >= 0 ? WNOHANG : 0) == pid;
}

// Whether `pid` ends within 10 s of a stop signal; where it does not, it is killed and reaped.
bool EndsAfterStop(pid_t pid, int& status) {
    if (Ended(pid, status, std::chrono::seconds(10))) return true;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

int Stop(Args& a) {
    const int runs = static_cast<int>(Option(a, "--runs", 10));
    const std::string name = a.options.count("--signal") ? a.options["--signal"] : "INT";
    const int sig = name == "TERM" ? SIGTERM : SIGINT;
    const double bound_ms = Option(a, "--bound", 1e9);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> after_ms(300, 700);
    std::vector<double> took;
    bool within = true;
    for (int run = 0; run < runs; ++run) {
        live::Recorder recorder;
        if (!recorder.Start()) return 2;
        pid_t pid = 0;
        const std::int64_t heard = SpawnHeard(recorder, a.command, pid);
        if (heard < 0) {
            std::printf("run %d: nothing heard\n", run + 1);
            return 1;
        }
        // A moment anywhere within a tick: the sound is heard, and the player has played for
        // a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms(random)));
        const Clock::time_point signalled = Clock::now();
        kill(pid, sig);
        int status = 0;
        if (!EndsAfterStop(pid, status)) {
            std::printf("run %d: still running 10 s after SIG%s\n", run + 1, name.c_str());
            return 3;
        }
        recorder.WaitUntilRecorded(std::max(Clock::now(), signalled) + kAfter);
        const std::vector<std::int16_t> x = recorder.Samples();
        recorder.Stop();
        const live::Span span = live::Sounding(x, static_cast<std::size_t>(heard), x.size());
        const double ms = Ms(recorder.TimeOf(span.last + 1) - signalled);
        std::printf("run %d: SIG%s to silence %.1f ms (exit status %d)\n", run + 1, name.c_str(), ms,
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        took.push_back(ms);
        within = within && ms <= bound_ms;
    }
    std::printf("median %.1f ms, longest %.1f ms of %d runs\n", live::Median(took),
                *std::max_element(took.begin(), took.end()), runs);
    return within ? 0 : 3;
}

// How strongly `hz` sounds in x[from, from + n): Goertzel's power.
double Power(const std::vector<std::int16_t>& x, std::size_t from, std::size_t n, double hz) {
    const double c = 2 * std::cos(2 * M_PI * hz / live::kRate_hz);
    double q1 = 0, q2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double q0 = c * q1 - q2 + x[from + i];
        q2 = q1;
        q1 = q0;
    }
    return q1 * q1 + q2 * q2 - c * q1 * q2;
}

void CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

int Edit(Args& a) {
    const int runs = static_cast<int>(Option(a, "--runs", 5));
    const double bound_ms = Option(a, "--bound", 1e9);
    const double oldHz = Option(a, "--old-hz", 0), newHz = Option(a, "--new-hz", 0);
    const std::string song = a.options["--song"], oldText = a.options["--old"], newText = a.options["--new"];
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> after_ms(400, 800);
    std::vector<double> took;
    bool within = true;
    for (int run = 0; run < runs; ++run) {
        CopyFile(oldText, song);
        live::Recorder recorder;
        if (!recorder.Start()) return 2;
        pid_t pid = 0;
        const std::int64_t heard = SpawnHeard(recorder, a.command, pid);
        if (heard < 0) {
            std::printf("run %d: nothing heard\n", run + 1);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms(random)));
        CopyFile(newText, song + ".saving");
        const Clock::time_point saved = Clock::now();
        std::rename((song + ".saving").c_str(), song.c_str());
        // A second of the sound after the save recorded, well past the bound, then the end.
        recorder.WaitUntilRecorded(saved + std::chrono::seconds(1));
        kill(pid, SIGINT);
        int status = 0;
        EndsAfterStop(pid, status);
        recorder.WaitUntilRecorded(Clock::now() + kAfter);
        const std::vector<std::int16_t> x = recorder.Samples();
        recorder.Stop();
        if (const auto raw = a.options.find("--raw"); raw != a.options.end())
            std::ofstream(raw->second + std::to_string(run + 1), std::ios::binary)
                .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * 2));
        // The first window of 10 ms after the save in which the new pitch sounds louder than the
        // old one.
        constexpr std::size_t kWindow = live::kRate_hz / 100;
        double ms = -1;
        for (std::size_t i = static_cast<std::size_t>(heard); i + kWindow <= x.size(); i += kWindow / 2) {
            if (recorder.TimeOf(i) < saved) continue;
            if (Power(x, i, kWindow, newHz) > Power(x, i, kWindow, oldHz)) {
                ms = Ms(recorder.TimeOf(i) - saved);
                break;
            }
        }
        if (ms < 0) {
            std::printf("run %d: the new version was never heard\n", run + 1);
            return 3;
        }
        std::printf("run %d: the save heard after %.1f ms\n", run + 1, ms);
        took.push_back(ms);
        within = within && ms <= bound_ms;
    }
    std::printf("median %.1f ms, longest %.1f ms of %d runs\n", live::Median(took),
                *std::max_element(took.begin(), took.end()), runs);
    return within ? 0 : 3;
}

// A channel-1 row of the grid ("  1  C   4  4  1  7": channel, key, length, octave, duty,
// tick), its key; nothing for another line.
std::optional<std::string> ChannelOneKey(std::string line) {
    const std::size_t clear = line.rfind("\x1b[2K");
    if (clear != std::string::npos) line = line.substr(clear + 4);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.size() == 6 && words[0] == "1") return words[1];
    if (words.size() == 5 && words[0] == "1") return std::string();
    return std::nullopt;
}

bool IsNote(const std::string& key) {
    return !key.empty() && key[0] >= 'A' && key[0] <= 'G';
}

int Grid(Args& a) {
    const double bound_ms = Option(a, "--bound", 20);
    live::Recorder recorder;
    if (!recorder.Start()) return 2;
    const std::size_t from = recorder.size();
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        signal(SIGINT, SIG_DFL);
        execvp(a.command[0], a.command.data());
        _exit(127);
    }
    // What the player writes, with the moment each line was complete.
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    std::string line;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the player has ended
        const Clock::time_point now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            lines.emplace_back(now, line);
            line.clear();
        }
    }
    waitpid(pid, nullptr, 0);
    close(master);
    recorder.WaitUntilRecorded(Clock::now() + kAfter);
    const std::vector<std::int16_t> x = recorder.Samples();
    recorder.Stop();

    std::vector<Clock::time_point> shown;
    std::string key;
    for (const auto& [at, text] : lines)
        if (const auto k = ChannelOneKey(text)) {
            if (IsNote(*k) && !IsNote(key)) shown.push_back(at);
            key = *k;
        }
    const double furthest = live::ReportShownAgainstHeard(shown, recorder, x, from);
    if (furthest < 0) return 1;
    return furthest <= bound_ms ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!Parse(argc, argv, a) ||
        (a.mode != "play" && a.mode != "stop" && a.mode != "grid" && a.mode != "edit")) {
        std::fputs("usage: live_probe play|stop|grid|edit [OPTION VALUE]... -- COMMAND...\n", stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const int status = a.mode == "play"   ? Play(a)
                       : a.mode == "stop" ? Stop(a)
                       : a.mode == "edit" ? Edit(a)
                                          : Grid(a);
    if (status == 2)
        std::fputs("live_probe: the recorder (parec of nullsink.monitor) does not run\n", stderr);
    return status;
}
