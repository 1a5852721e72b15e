// What no song, option, file-system fault or signal may do to zirpa-play: hang, grow without
// bound, lose a file or report a failure as success. One row per class of fault, each with its
// exit status and message, bounds on its time and memory, and the proof that nothing was lost
// (the song and any earlier output byte for byte).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "support/run_program.h"

namespace {

using zirpa::testing::Lines;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The sanitizers make every process several times slower and larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlower = 6;
#else
constexpr double kSlower = 1;
#endif

// Three channels that each go round a loop of a different length: together they repeat only
// after some 6 x 10^10 ticks.
std::string SlowToRepeat() {
    std::vector<std::string> lines;
    for (int length : {4001, 4003, 4007}) {
        lines.push_back("##");
        lines.insert(lines.end(), static_cast<std::size_t>(length), "C  4 16");
        lines.push_back("LP 0");
    }
    return Song(lines);
}

// Frames of a mono WAV file by its data chunk (24-bit unless said), -1 when it is no such file.
long WavFrames(const std::string& bytes, int bytesPerFrame = 3) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return -1;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0)
            return at + 8 + size <= bytes.size() ? static_cast<long>(size / bytesPerFrame) : -1;
        at += 8 + size + (size & 1);
    }
    return -1;
}

// Frames that a WAV file's header says it holds, read from its first few kilobytes only.
long HeaderFrames(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    for (std::size_t at = 12; at + 8 <= head.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, head.data() + at + 4, 4);
        if (head.compare(at, 4, "data") == 0) return static_cast<long>(size / 3);
        at += 8 + size + (size & 1);
    }
    return -1;
}

using Outcome = zirpa::testing::RunResult;

// Runs zirpa-play with args (through the shell, in `dir`), giving it up to `limit_s` seconds.
// `during`, when set, runs while it plays and may signal it; a file-size limit, when set,
// makes writes beyond it fail as on a full disk.
Outcome Play(const fs::path& dir, const std::string& args, double limit_s,
             const std::function<void(pid_t)>& during = {}, std::optional<rlim_t> fileSizeLimit = {}) {
    return zirpa::testing::RunShell("exec " ZIRPA_PLAY " " + args, {dir, limit_s, during, fileSizeLimit});
}

// Waits, with a deadline, until the process has opened `path` or written `bytes` into it.
bool WaitFor(const std::function<bool()>& condition, double limit_s = 20 * kSlower) {
    const auto end = Clock::now() + std::chrono::duration<double>(limit_s);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    return false;
}

bool HasOpen(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(fd.path(), ec2) == fs::absolute(file)) return true;
    }
    return false;
}

// Whether the process is blocked in the given system call (after it has become zirpa-play:
// the shell before it opens files too).
bool InSystemCall(pid_t pid, long number) {
    std::error_code ec;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (fs::read_symlink(proc + "/exe", ec).filename() != "zirpa-play") return false;
    std::istringstream in(Slurp(proc + "/syscall"));
    long current = -1;
    return in >> current && current == number;
}

std::uintmax_t SizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// A named pipe in the run's folder whose reader never reads: a writer to it is blocked once it is
// full (64 KiB), as with `| sleep 30`. Opened for reading before the run, so that the shell's
// redirection to it does not wait; closed after it.
struct StuckPipe {
    int reader = -1;
    void Make(const fs::path& path) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    // Fills it to the brim from here, so that the run's first write to it blocks.
    void Fill(const fs::path& path) const {
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::string junk(4096, 'x');
        while (write(writer, junk.data(), junk.size()) > 0) {
        }
        close(writer);
    }
    // Bytes in it: nearly 64 KiB once the writer is blocked (a write of PIPE_BUF bytes that has
    // no page left).
    int held() const {
        int n = 0;
        ioctl(reader, FIONREAD, &n);
        return n;
    }
    bool full() const { return held() >= 60000; }
    void Close() {
        if (reader >= 0) close(reader);
        reader = -1;
    }
};
StuckPipe stuckOut, stuckErr;

// Whether `signal` is no longer waiting to be handled by the process (its handler has run).
bool Handled(pid_t pid, int signal) {
    std::istringstream in(Slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (signal - 1))) return false;
    return true;
}

class Hardening : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("zirpa-hardening-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

struct Case {
    const char* name;
    std::function<void(const fs::path&)> setUp;  // files in the run's folder
    std::string args;
    int status;
    std::string message;  // a part of stderr
    double limit_s;       // bound on the whole run
    long limitMiB;        // bound on its memory
    std::function<void(pid_t, const fs::path&)> during = {};
    std::optional<rlim_t> fileSizeLimit = {};
    std::vector<std::string> unchanged = {};  // files that must be byte for byte as they were
    std::function<void(const fs::path&, const Outcome&)> check = {};  // what else must hold
};

const std::string kEarlier = "an earlier file of the user's\n";

TEST_F(Hardening, NoFaultOfAnyClassHangsLosesAFileOrPassesAsSuccess) {
    const std::string loop = Song({"##", "C  4 8", "D  4 8", "RE 0 0"});
    const std::string quietLoop = Song({"##", "C  4 8", "D  4 8", "RE 0 0", "OFF", "##", "OFF", "##", "OFF"});
    const auto long_song = [](const fs::path& d) { Write(d / "long.mml", Song({"##", "C  4 1", "LP 0"})); };
    // A song that loops, its stream going to a pipe that nobody reads; and its messages too.
    const auto stuckStream = [&](const fs::path& d) {
        Write(d / "loop.mml", quietLoop);
        stuckOut.Make(d / "out.fifo");
    };
    const auto stuckStreamAndMessages = [&](const fs::path& d) {
        stuckStream(d);
        stuckErr.Make(d / "err.fifo");
        stuckErr.Fill(d / "err.fifo");
    };
    const auto unstick = [](const fs::path&, const Outcome&) {
        stuckOut.Close();
        stuckErr.Close();
    };
    // Once the stream's pipe is full: the signals, each after the one before has been handled.
    const auto whenFull = [](std::vector<int> signals) {
        return [signals](pid_t pid, const fs::path&) {
            ASSERT_TRUE(WaitFor([] { return stuckOut.full(); }));
            for (std::size_t i = 0; i < signals.size(); ++i) {
                if (i > 0) {
                    ASSERT_TRUE(WaitFor([&] { return Handled(pid, signals[i - 1]); }));
                }
                kill(pid, signals[i]);
            }
        };
    };
    // Once the reader has taken something, it goes away.
    const auto readerGoes = [](pid_t, const fs::path&) {
        ASSERT_TRUE(WaitFor([] { return stuckOut.held() > 0; }));
        stuckOut.Close();
    };
    const Case cases[] = {
        // 1. Renders that never end: the default of one loop still has a cap.
        {"a song that takes ages to repeat is cut by the cap",
         [](const fs::path& d) { Write(d / "slow.mml", SlowToRepeat()); },
         "slow.mml -o out.wav --max-duration 20",
         0,
         "",
         30,
         300,
         {},
         {},
         {},
         [](const fs::path& d, const Outcome&) { EXPECT_EQ(WavFrames(Slurp(d / "out.wav")), 20 * 48000); }},
        // 2. Unbounded reading, deaf to signals.
        {"a file without line ends",
         {},
         "/dev/zero -o out.wav",
         65,
         "a line longer than 4096 bytes",
         10,
         200},
        {"a pipe that never ends, stopped by SIGTERM",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "pipe.mml").c_str(), 0600), 0); },
         "pipe.mml -o out.wav", 143, "", 20, 200,
         [](pid_t pid, const fs::path& d) {
             // A writer that keeps the pipe open and sends half a song.
             const int fd = open((d / "pipe.mml").c_str(), O_RDWR);
             ASSERT_GE(write(fd, "##\r\nC  4 4\r\n", 12), 0);
             ASSERT_TRUE(WaitFor([&] { return HasOpen(pid, d / "pipe.mml"); }));
             kill(pid, SIGTERM);
             close(fd);
         }},
        {"a pipe without a writer, stopped by SIGTERM while it is opened",
         [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "pipe.mml").c_str(), 0600), 0); },
         "pipe.mml -o out.wav", 143, "", 20, 200,
         [](pid_t pid, const fs::path&) {
             ASSERT_TRUE(WaitFor([&] { return InSystemCall(pid, SYS_openat); }));
             kill(pid, SIGTERM);
         }},
        // 3. Ticks of no length.
        {"a negative tempo with a jump back",
         [](const fs::path& d) {
             Write(d / "neg.mml", Song({"##", "C  4 16", "T  -5", "D  4 16", "RE 0 0"}));
         },
         "neg.mml -o out.wav --loops 3", 0, "only ticks of no length", 10, 200},
        {"ticks of 25 us over 60000 control ticks each",
         [](const fs::path& d) {
             std::vector<std::string> lines = {"##", "T  32767", "C  4 16"};
             lines.insert(lines.end(), 60000, "");
             lines.push_back("LP 1");
             Write(d / "tiny.mml", Song(lines));
         },
         "tiny.mml -o out.wav --duration 2 --fade 0",
         0,
         "",
         20,
         300,
         {},
         {},
         {},
         [](const fs::path& d, const Outcome&) { EXPECT_EQ(WavFrames(Slurp(d / "out.wav")), 2 * 48000); }},
        // 4. Failures reported as success.
        {"a dump to a full disk", [&](const fs::path& d) { Write(d / "loop.mml", loop); },
         "--dump=code --timer-frequency 400 loop.mml >/dev/full", 73, "No space left on device", 10, 200},
        {"Ctrl-C during a dump of port writes", long_song, "--dump=ports --timer-frequency 400 long.mml", 130,
         "", 20, 300,
         [](pid_t pid, const fs::path&) {
             // its standard output: a file that the runner opened
             const fs::path out = "/proc/" + std::to_string(pid) + "/fd/1";
             ASSERT_TRUE(WaitFor([&] { return SizeOf(out) > 100000; }));
             kill(pid, SIGINT);
         }},
        // 5. The user's files destroyed.
        {"an output that is a hard link to the song",
         [&](const fs::path& d) {
             Write(d / "song.mml", loop);
             fs::create_hard_link(d / "song.mml", d / "out.wav");
         },
         "song.mml -o out.wav",
         64,
         "is the song itself",
         10,
         200,
         {},
         {},
         {"song.mml", "out.wav"}},
        {"a disk that fills up part way",
         [&](const fs::path& d) {
             long_song(d);
             Write(d / "out.wav", kEarlier);
         },
         "long.mml -o out.wav --duration 60",
         73,
         "nothing was written; the earlier file is as it was",
         20,
         300,
         {},
         200000,
         {"out.wav"},
         [](const fs::path& d, const Outcome&) { EXPECT_FALSE(fs::exists(d / "out.partial.wav")); }},
        {"a render stopped by SIGHUP keeps its partial file",
         [&](const fs::path& d) {
             long_song(d);
             Write(d / "out.wav", kEarlier);
         },
         "long.mml -o out.wav --duration 3000",
         129,
         "are in out.partial.wav",
         30,
         300,
         [](pid_t pid, const fs::path& d) {
             ASSERT_TRUE(WaitFor([&] { return SizeOf(d / "out.partial.wav") > 200000; }));
             kill(pid, SIGHUP);
         },
         {},
         {"out.wav"},
         [](const fs::path& d, const Outcome&) { EXPECT_GT(WavFrames(Slurp(d / "out.partial.wav")), 0); }},
        {"a complete render takes an earlier file's place and leaves nothing beside it",
         [&](const fs::path& d) {
             Write(d / "loop.mml", loop);
             Write(d / "out.wav", kEarlier);
         },
         "loop.mml -o out.wav --loops 1 --fade 0",
         0,
         "wrote out.wav",
         10,
         200,
         {},
         {},
         {},
         [](const fs::path& d, const Outcome&) {
             EXPECT_GT(WavFrames(Slurp(d / "out.wav")), 0);
             EXPECT_FALSE(fs::exists(d / "out.partial.wav"));
         }},
        {"an output that is a folder gets the song's file, the folder's files as they were",
         [&](const fs::path& d) {
             Write(d / "loop.mml", loop);
             fs::create_directory(d / "out.wav");
             Write(d / "out.wav" / "inside", kEarlier);
         },
         "loop.mml -o out.wav",
         0,
         "wrote out.wav/loop.wav",
         10,
         200,
         {},
         {},
         {"out.wav/inside"},
         [](const fs::path& d, const Outcome&) {
             EXPECT_GT(WavFrames(Slurp(d / "out.wav" / "loop.wav")), 0);
             EXPECT_FALSE(fs::exists(d / "out.partial.wav"));
         }},
        {"a render killed outright leaves a partial file that plays",
         [&](const fs::path& d) {
             long_song(d);
             Write(d / "out.wav", kEarlier);
         },
         // Visits of 10 ns make the render slow, so that the file grows slowly.
         "long.mml -o out.wav --duration 600 --visit-ns 10",
         -1,
         "",
         60,
         300,
         [](pid_t pid, const fs::path& d) {
             // The header is brought up to date about once a second while the render runs.
             ASSERT_TRUE(WaitFor([&] { return HeaderFrames(d / "out.partial.wav") > 0; }));
             kill(pid, SIGKILL);
         },
         {},
         {"out.wav"},
         [](const fs::path& d, const Outcome&) { EXPECT_GT(WavFrames(Slurp(d / "out.partial.wav")), 0); }},
        // 6. Errors found late.
        {"an unknown output type, before a long planning pass",
         [](const fs::path& d) { Write(d / "slow.mml", SlowToRepeat()); }, "slow.mml -o out.mp3 --loops 1",
         64, "unknown sound file type", 5, 200},
        {"a duration that is not a number", [&](const fs::path& d) { Write(d / "loop.mml", loop); },
         "loop.mml -o out.wav --duration nan", 64, "--duration must be", 5, 200},
        // 7. Length limits that do not hold.
        {"a duration shorter than the fade",
         [&](const fs::path& d) { Write(d / "loop.mml", loop); },
         "loop.mml -o out.wav --duration 1 --fade 10",
         0,
         "",
         10,
         200,
         {},
         {},
         {},
         [](const fs::path& d, const Outcome&) { EXPECT_EQ(WavFrames(Slurp(d / "out.wav")), 48000); }},
        // 5b. A writer that a stop must end whatever it is blocked in: a stream that its reader
        // has stopped reading, messages that nobody reads; and a reader that goes away.
        {"SIGINT to a stream blocked on a full pipe",
         stuckStream,
         "loop.mml --loops 50 -o - >out.fifo",
         130,
         "zirpa-play: stopped by Ctrl-C (SIGINT); standard output has the first 0:00.4 of sound as a 48000 "
         "Hz "
         "24-bit mono WAV stream\n",
         20,
         200,
         whenFull({SIGINT}),
         {},
         {},
         unstick},
        {"SIGTERM to a watched song's stream blocked on a full pipe",
         stuckStream,
         "--watch loop.mml -o - >out.fifo",
         143,
         "zirpa-play: stopped by SIGTERM; standard output has the first",
         20,
         200,
         whenFull({SIGTERM}),
         {},
         {},
         unstick},
        {"a stop whose messages nobody reads ends all the same",
         stuckStreamAndMessages,
         "loop.mml --loops 50 -o - >out.fifo 2>err.fifo",
         130,
         "",
         20,
         200,
         whenFull({SIGINT}),
         {},
         {},
         unstick},
        // SIGTERM's status, not the first signal's: the second one ended it.
        {"a second stop signal ends it at once",
         stuckStreamAndMessages,
         "loop.mml --loops 50 -o - >out.fifo 2>err.fifo",
         143,
         "",
         20,
         200,
         whenFull({SIGINT, SIGTERM}),
         {},
         {},
         unstick},
        {"a second SIGINT ends it at once",
         stuckStreamAndMessages,
         "--watch loop.mml -o - >out.fifo 2>err.fifo",
         130,
         "",
         20,
         200,
         whenFull({SIGINT, SIGINT}),
         {},
         {},
         [&](const fs::path& d, const Outcome& r) {
             unstick(d, r);
             EXPECT_LT(r.seconds, 2.5 * kSlower) << "not at once";
         }},
        {"a stream whose reader goes away ends quietly",
         stuckStream,
         "loop.mml --loops 50 -o - >out.fifo",
         141,
         "",
         20,
         200,
         readerGoes,
         {},
         {},
         [](const fs::path&, const Outcome& r) { EXPECT_EQ(r.err, ""); }},
        {"a dump of a song that loops for ever into a reader that goes away ends quietly",
         stuckStream,
         "--dump=ports --timer-frequency 400 loop.mml >out.fifo",
         141,
         "",
         20,
         200,
         readerGoes,
         {},
         {},
         [](const fs::path&, const Outcome& r) { EXPECT_EQ(r.err, ""); }},
        // 8. Real-time priority for a render.
        {"a render asked for at real-time priority", [&](const fs::path& d) { Write(d / "loop.mml", loop); },
         "loop.mml -o out.wav --priority realtime", 0, "is for live playback", 10, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.setUp) c.setUp(dir);
        std::vector<std::string> before;
        for (const std::string& f : c.unchanged)
            before.push_back(Slurp(dir / f));
        const Outcome r = Play(dir, c.args, c.limit_s * kSlower,
                               c.during ? std::function<void(pid_t)>([&](pid_t pid) { c.during(pid, dir); })
                                        : std::function<void(pid_t)>(),
                               c.fileSizeLimit);
        EXPECT_EQ(r.status, c.status) << "stderr: " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
        EXPECT_LT(r.peakKiB, c.limitMiB * 1024 * kSlower) << "peak memory";
        for (std::size_t i = 0; i < c.unchanged.size(); ++i)
            EXPECT_EQ(Slurp(dir / c.unchanged[i]), before[i]) << c.unchanged[i] << " changed";
        if (c.check) c.check(dir, r);
    }
}

}  // namespace
