// The edit-and-hear loop: zirpa-play --watch playing a song into a WAV stream on a pipe while the
// song is edited in place, replaced by a rename, broken and removed. The test reads the stream at
// its own pace (the player waits on the pipe), so what it hears is measured in samples: the
// stream is the sound, and the player's messages say where each version takes over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "files.h"

namespace {

namespace fs = std::filesystem;
using zirpa::testing::Song;
using zirpa::testing::Write;

constexpr int kRate = 48000;
// How far the player may be ahead of what the test has read: the stream sink's block of 2^16
// samples being converted, one being written, the pipe's 64 KiB (3 bytes a sample), and the
// tick that is playing when the edit comes (a whole note of ticks of 0.2 s here, 9601 samples
// each) with the one after it.
constexpr std::int64_t kAhead = 2 * 65536 + 65536 / 3 + 2 * 9601;
// A bound on the whole test's waiting, for a player that has gone wrong: never reached otherwise.
constexpr auto kGiveUp = std::chrono::seconds(120);

// A song of one note, played over and over.
std::string Note(const char* note) {
    return Song({"##", std::string(note) + " 1", "RE 0 0", "OFF", "##", "OFF", "##", "OFF"});
}

// The player with its stream and its messages on pipes.
class Player {
public:
    explicit Player(const std::vector<std::string>& args) {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            std::vector<char*> argv{const_cast<char*>(ZIRPA_PLAY)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ZIRPA_PLAY, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
        deadline_ = std::chrono::steady_clock::now() + kGiveUp;
    }
    ~Player() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // Samples heard so far (the stream's, after its 44-byte header).
    std::int64_t heard() const { return static_cast<std::int64_t>(samples_.size()); }
    const std::string& messages() const { return messages_; }

    // Reads the stream until it holds `count` samples.
    bool ReadUntil(std::int64_t count) {
        return Pump([&] { return heard() >= count; });
    }
    // Reads the stream and the messages until a message matches `pattern`, from the messages
    // not yet matched; the match.
    std::optional<std::smatch> WaitFor(const std::string& pattern) {
        const std::regex re(pattern);
        std::optional<std::smatch> found;
        Pump([&] {
            std::smatch m;
            const std::string rest = messages_.substr(matched_);
            if (!std::regex_search(rest, m, re)) return false;
            matchedText_ = rest;
            std::smatch again;
            std::regex_search(matchedText_, again, re);
            found = again;
            matched_ += static_cast<std::size_t>(m.position(0) + m.length(0));
            return true;
        });
        return found;
    }
    // Stops it as Ctrl-C does; its exit status.
    int Interrupt() {
        kill(pid_, SIGINT);
        int status = 0;
        // It may be waiting to write: drain the stream while it finishes.
        bool reaped = false;
        Pump([&] { return reaped = waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!reaped) waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The level (RMS) of samples [from, from + count).
    double Level(std::int64_t from, std::int64_t count) const {
        double sum = 0;
        for (std::int64_t i = from; i < from + count; ++i)
            sum += static_cast<double>(samples_[static_cast<std::size_t>(i)]) *
                   samples_[static_cast<std::size_t>(i)];
        return std::sqrt(sum / static_cast<double>(count)) / 8388608.0;
    }

    // The frequency of the sound over samples [from, from + count), from its zero crossings.
    double Frequency(std::int64_t from, std::int64_t count) const {
        int crossings = 0;
        for (std::int64_t i = from + 1; i < from + count; ++i)
            if ((samples_[static_cast<std::size_t>(i - 1)] < 0) !=
                (samples_[static_cast<std::size_t>(i)] < 0))
                ++crossings;
        return crossings / 2.0 * kRate / static_cast<double>(count);
    }

private:
    template <class Done>
    bool Pump(Done done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline_) return false;
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (poll(fds, 2, 1000) < 0) return false;
            char buffer[65536];
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(err_, buffer, sizeof buffer);
                if (n > 0) messages_.append(buffer, static_cast<std::size_t>(n));
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(out_, buffer, sizeof buffer);
                if (n <= 0) return done();
                bytes_.append(buffer, static_cast<std::size_t>(n));
                for (; 44 + 3 * (samples_.size() + 1) <= bytes_.size();) {
                    const std::size_t at = 44 + 3 * samples_.size();
                    const std::int32_t v = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at])) << 8 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + 1])) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + 2])) << 24);
                    samples_.push_back(v >> 8);
                }
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int out_ = -1, err_ = -1;
    std::string bytes_, messages_, matchedText_;
    std::size_t matched_ = 0;
    std::vector<std::int32_t> samples_;
    std::chrono::steady_clock::time_point deadline_;
};

// The notes of the songs, as the emulated PC plays them (within 4 %).
void ExpectNote(const Player& p, std::int64_t from, double hz, const char* what) {
    const double got = p.Frequency(from, kRate / 5);
    EXPECT_NEAR(got, hz, hz * 0.04) << what << " at sample " << from << "\n" << p.messages();
}
constexpr double kA4 = 436, kC5 = 515, kG4 = 394;

// No click and no gap where a version takes over: over every 5 ms from 50 ms before to 50 ms
// after, the sound keeps the level of a square wave at full scale (the speaker line's swing),
// as at any change of note.
void ExpectNoBreak(const Player& p, std::int64_t at, const char* what) {
    const std::int64_t window = kRate / 200;
    const double steady = p.Level(at - kRate / 2, kRate / 4);
    for (std::int64_t from = at - kRate / 20; from < at + kRate / 20; from += window) {
        const double level = p.Level(from, window);
        EXPECT_GT(level, 0.7 * steady) << what << ": samples " << from << " + " << window;
        EXPECT_LT(level, 1.3 * steady) << what << ": samples " << from << " + " << window;
    }
}

TEST(ZirpaPlayWatch, EditsAreHeardBadOnesAreToldAndTheSoundGoesOn) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("zirpa-watch." + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path song = dir / "song.mml";
    Write(song, Note("A  4"));
    Player p({"--watch", song.string(), "-o", "-"});
    ASSERT_TRUE(p.ReadUntil(kRate)) << p.messages();
    ExpectNote(p, kRate / 2, kA4, "the first version");

    // An edit in place: the new note takes over within a tick plus what the output holds.
    const auto takesOver = [&](const char* what) -> std::int64_t {
        const std::int64_t editedAt = p.heard();
        const auto m =
            p.WaitFor(R"(song\.mml changed at line 2: the new version plays from .*at sample ([0-9]+))");
        EXPECT_TRUE(m) << what << ": " << p.messages();
        if (!m) return -1;
        const std::int64_t at = std::stoll((*m)[1]);
        EXPECT_LE(at, editedAt + kAhead) << what;
        EXPECT_TRUE(p.ReadUntil(at + kRate));
        return at;
    };
    Write(song, Note("C  5"));
    std::int64_t at = takesOver("written in place");
    ASSERT_GE(at, 0);
    ExpectNote(p, at - kRate / 4, kA4, "before the edit");
    ExpectNote(p, at + kRate / 100, kC5, "after the edit");
    ExpectNoBreak(p, at, "written in place");

    // A bad edit: told with the file and line; the last good version plays on.
    Write(song, Song({"##", "X  5 1", "RE 0 0", "OFF"}));
    const auto bad = p.WaitFor("the last good version plays on");
    ASSERT_TRUE(bad) << p.messages();
    EXPECT_NE(p.messages().find(song.string() + ":2:"), std::string::npos) << p.messages();
    const std::int64_t afterBad = p.heard();
    ASSERT_TRUE(p.ReadUntil(afterBad + kRate));
    ExpectNote(p, afterBad + kRate / 2, kC5, "after the bad edit");

    // An editor that writes a new file and renames it over the song.
    Write(dir / "song.mml.new", Note("G  4"));
    fs::rename(dir / "song.mml.new", song);
    at = takesOver("renamed over it");
    ASSERT_GE(at, 0);
    ExpectNote(p, at + kRate / 100, kG4, "after the rename");
    ExpectNoBreak(p, at, "renamed over it");

    // The song removed: told, and the sound goes on.
    fs::remove(song);
    ASSERT_TRUE(p.WaitFor(
        R"(song\.mml: cannot read the song now: No such file or directory; the last good version plays on)"))
        << p.messages();
    const std::int64_t afterRemove = p.heard();
    ASSERT_TRUE(p.ReadUntil(afterRemove + kRate));
    ExpectNote(p, afterRemove + kRate / 2, kG4, "after the song was removed");

    // A folder in its place cannot be read either.
    fs::create_directory(song);
    ASSERT_TRUE(
        p.WaitFor(R"(song\.mml: cannot read the song now: Is a directory; the last good version plays on)"))
        << p.messages();
    const std::int64_t afterFolder = p.heard();
    ASSERT_TRUE(p.ReadUntil(afterFolder + kRate));
    ExpectNote(p, afterFolder + kRate / 2, kG4, "with a folder in the song's place");

    EXPECT_EQ(p.Interrupt(), 130) << p.messages();
    fs::remove_all(dir);
}

TEST(ZirpaPlayWatch, AnEditAheadOfWhatPlaysTakesOverAtTheSameTick) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("zirpa-watch-ahead." + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path song = dir / "song.mml";
    const auto twoNotes = [](const char* first, const char* second) {
        return Song({"##", std::string(first) + " 1", std::string(second) + " 1", "RE 0 0", "OFF", "##",
                     "OFF", "##", "OFF"});
    };
    Write(song, twoNotes("A  4", "C  5"));
    // Ticks of a second (--length 2000: 40001 loops at 40000 a second): a note lasts 16 of them,
    // far longer than the player can be ahead of the stream.
    Player p({"--watch", "--length", "2000", song.string(), "-o", "-"});
    ASSERT_TRUE(p.ReadUntil(kRate)) << p.messages();

    // The note that plays is changed: the new one starts over from its line.
    Write(song, twoNotes("B  4", "C  5"));
    const auto restart = p.WaitFor(
        R"(changed at line 2: the new version plays from its line 2 \(tick 1\), at sample ([0-9]+))");
    ASSERT_TRUE(restart) << p.messages();
    const std::int64_t lineAt = std::stoll((*restart)[1]);
    ASSERT_TRUE(p.ReadUntil(lineAt + kRate)) << p.messages();

    // The next note is changed while the first plays: the first goes on, and the new second
    // note comes where the second note begins, 16 ticks after the restart.
    const std::int64_t editedAt = p.heard();
    Write(song, twoNotes("B  4", "G  4"));
    const auto m = p.WaitFor(
        R"(changed at line 3: the new version plays from the same tick \(its tick ([0-9]+)\), at sample ([0-9]+))");
    ASSERT_TRUE(m) << p.messages();
    const std::int64_t tick = std::stoll((*m)[1]), at = std::stoll((*m)[2]);
    EXPECT_LE(at, editedAt + kAhead);
    EXPECT_GT(tick, 1);
    EXPECT_LT(tick, 16);  // within the first note
    const std::int64_t secondNote = lineAt + std::llround(16 * 40001.0 / 40000.0 * kRate);
    ASSERT_TRUE(p.ReadUntil(secondNote + kRate)) << p.messages();
    constexpr double kB4 = 490;
    ExpectNote(p, at - kRate / 4, kB4, "the first note before the edit");
    ExpectNote(p, at + kRate / 100, kB4, "the first note after the edit");
    ExpectNoBreak(p, at, "the same tick");
    ExpectNoBreak(p, lineAt, "from its line");
    ExpectNote(p, secondNote - kRate / 4, kB4, "the end of the first note");
    ExpectNote(p, secondNote + kRate / 100, kG4, "the edited second note");
    EXPECT_EQ(p.Interrupt(), 130) << p.messages();
    fs::remove_all(dir);
}

}  // namespace
