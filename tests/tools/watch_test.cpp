// The edit-and-hear loop: zirpa-play --watch playing a song into a WAV stream on a pipe while the
// song is edited in place, replaced by a rename, broken, removed, emptied, saved again and again,
// made a named pipe, its folder removed and made again, and reached through a symbolic link.
// The test reads the stream as a sound card would, at the pace it is heard, around each edit (and
// as fast as it can elsewhere: the player waits on the pipe), so what it hears is measured in
// samples: the stream is the sound, and the player's messages say where each version takes over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "files.h"

namespace {

namespace fs = std::filesystem;
using zirpa::testing::Song;
using zirpa::testing::Write;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// What the stream holds beyond what its reader has read: the pipe's 64 KiB (3 bytes a sample),
// and less than a piece of PIPE_BUF bytes in the stream sink and one in the emulated PC's output
// stage (its kernels' few taps).
constexpr std::int64_t kBuffered = 65536 / 3 + 2 * (4096 / 3);
// A tick of the songs here: a whole note of 16 ticks of 0.2 s, 9601 samples each.
constexpr std::int64_t kTick = 9601;
// How far past what had been heard at an edit the new version may take over, the reader going
// on at the pace of the sound meanwhile: what the stream holds, the tick that is being made when
// the edit is seen and the one in which it comes, and a quarter of a second for the settling of
// the save (20 ms) and for a loaded machine.
constexpr std::int64_t kAhead = kBuffered + 2 * kTick + kRate / 4;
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
        deadline_ = Clock::now() + kGiveUp;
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
    // The messages from the `from`th character on.
    std::string MessagesSince(std::size_t from) const {
        return messages_.substr(std::min(from, messages_.size()));
    }

    // From now on the stream is read as a sound card reads it, at the pace of the sound; or as
    // fast as the player makes it.
    void Paced(bool paced) {
        paced_ = paced;
        paceStart_ = Clock::now();
        paceFrom_ = heard();
    }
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
            heardAtMatch_ = heard();
            return true;
        });
        return found;
    }
    // Samples heard when the last WaitFor found its message.
    std::int64_t heardAtMatch() const { return heardAtMatch_; }
    // Stops it with `signal`; its exit status.
    int Stop(int signal = SIGINT) {
        kill(pid_, signal);
        int status = 0;
        // It may be waiting to write: drain the stream while it finishes.
        bool reaped = false;
        paced_ = false;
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
            const auto now = Clock::now();
            if (now > deadline_) return false;
            // Paced: no more than the sound that has had time to be heard, and 20 ms of a card's
            // buffer.
            const std::int64_t due =
                paced_ ? paceFrom_ + kRate / 50 +
                             static_cast<std::int64_t>(
                                 std::chrono::duration<double>(now - paceStart_).count() * kRate)
                       : INT64_MAX;
            const bool take = heard() < due;
            pollfd fds[2] = {{err_, POLLIN, 0}, {take ? out_ : -1, POLLIN, 0}};
            if (poll(fds, 2, take ? 1000 : 5) < 0) return false;
            char buffer[65536];
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = read(err_, buffer, sizeof buffer);
                if (n > 0) messages_.append(buffer, static_cast<std::size_t>(n));
            }
            if (take && fds[1].revents & (POLLIN | POLLHUP)) {
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::int64_t>(sizeof buffer, paced_ ? (due - heard()) * 3 + 3 : sizeof buffer));
                const ssize_t n = read(out_, buffer, want);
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
    Clock::time_point deadline_;
    bool paced_ = false;
    Clock::time_point paceStart_;
    std::int64_t paceFrom_ = 0, heardAtMatch_ = 0;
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

// No gap at all over samples [from, to): every 5 ms at the level of the square waves, as it is
// where a note changes.
void ExpectNoGap(const Player& p, std::int64_t from, std::int64_t to, const char* what) {
    const std::int64_t window = kRate / 200;
    const double steady = p.Level(from, kRate / 10);
    int quiet = 0;
    for (std::int64_t at = from; at + window <= to; at += window)
        if (p.Level(at, window) < 0.7 * steady && ++quiet <= 3)
            ADD_FAILURE() << what << ": a gap at samples " << at << " + " << window << "\n" << p.messages();
}

// Waits for a version to take over, the stream read at the pace of the sound from the edit on:
// where it takes over, after checking that the edit was heard at once (within kAhead of what had
// been heard at the edit, and within what the stream holds of what had been heard when it was
// told). -1 when it never does.
std::int64_t TakesOver(Player& p, const std::string& line, const char* what) {
    const std::int64_t editedAt = p.heard();
    p.Paced(true);
    const auto m = p.WaitFor("changed at line " + line + ": the new version plays from .*at sample ([0-9]+)");
    p.Paced(false);
    EXPECT_TRUE(m) << what << ": " << p.messages();
    if (!m) return -1;
    const std::int64_t at = std::stoll((*m)[1]);
    EXPECT_LE(at, editedAt + kAhead) << what;
    EXPECT_LE(at, p.heardAtMatch() + kBuffered) << what << ": more than the stream holds was made before it";
    EXPECT_TRUE(p.ReadUntil(at + kRate));
    return at;
}

// A folder of the test's own.
fs::path Folder(const char* name) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / (std::string(name) + "." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(ZirpaPlayWatch, EditsAreHeardBadOnesAreToldAndTheSoundGoesOn) {
    const fs::path dir = Folder("zirpa-watch");
    const fs::path song = dir / "song.mml";
    Write(song, Note("A  4"));
    Player p({"--watch", song.string(), "-o", "-"});
    ASSERT_TRUE(p.ReadUntil(kRate)) << p.messages();
    ExpectNote(p, kRate / 2, kA4, "the first version");

    // An edit in place: the new note takes over within a tick plus what the output holds.
    Write(song, Note("C  5"));
    std::int64_t at = TakesOver(p, "2", "written in place");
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
    at = TakesOver(p, "2", "renamed over it");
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

    EXPECT_EQ(p.Stop(), 130) << p.messages();
    fs::remove_all(dir);
}

TEST(ZirpaPlayWatch, AnEditAheadOfWhatPlaysTakesOverAtTheSameTick) {
    const fs::path dir = Folder("zirpa-watch-ahead");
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
    constexpr std::int64_t kAheadOfSecondTicks = kBuffered + 2 * kRate + kRate / 4;

    // The note that plays is changed: the new one starts over from its line.
    std::int64_t editedAt = p.heard();
    Write(song, twoNotes("B  4", "C  5"));
    p.Paced(true);
    const auto restart = p.WaitFor(
        R"(changed at line 2: the new version plays from its line 2 \(tick 1\), at sample ([0-9]+))");
    p.Paced(false);
    ASSERT_TRUE(restart) << p.messages();
    const std::int64_t lineAt = std::stoll((*restart)[1]);
    EXPECT_LE(lineAt, editedAt + kAheadOfSecondTicks);
    EXPECT_LE(lineAt, p.heardAtMatch() + kBuffered) << "more than the stream holds was made before it";
    ASSERT_TRUE(p.ReadUntil(lineAt + kRate)) << p.messages();

    // The next note is changed while the first plays: the first goes on, and the new second
    // note comes where the second note begins, 16 ticks after the restart.
    editedAt = p.heard();
    Write(song, twoNotes("B  4", "G  4"));
    p.Paced(true);
    const auto m = p.WaitFor(
        R"(changed at line 3: the new version plays from the same tick \(its tick ([0-9]+)\), at sample ([0-9]+))");
    p.Paced(false);
    ASSERT_TRUE(m) << p.messages();
    const std::int64_t tick = std::stoll((*m)[1]), at = std::stoll((*m)[2]);
    EXPECT_LE(at, editedAt + kAheadOfSecondTicks);
    EXPECT_LE(at, p.heardAtMatch() + kBuffered) << "more than the stream holds was made before it";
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
    EXPECT_EQ(p.Stop(), 130) << p.messages();
    fs::remove_all(dir);
}

// A song whose note is on line 2 and whose last line comes after 4000 blank lines (which make
// ticks of no length): a copy cut anywhere before its end lacks the RE, and so reads as a song
// that differs from the whole one after line 2, with a warning that its channel has no end.
std::string Padded(const char* note) {
    std::vector<std::string> lines{"##", std::string(note) + " 1"};
    lines.insert(lines.end(), 4000, "");
    lines.insert(lines.end(), {"RE 0 0", "OFF", "##", "OFF", "##", "OFF"});
    return Song(lines);
}

// Writes `text` in place as an editor that saves in pieces does: truncated, then written in two
// writes, then closed.
void WriteInTwo(const fs::path& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::size_t half = text.size() / 2;
    ASSERT_EQ(write(fd, text.data(), half), static_cast<ssize_t>(half));
    ASSERT_EQ(write(fd, text.data() + half, text.size() - half), static_cast<ssize_t>(text.size() - half));
    close(fd);
}

TEST(ZirpaPlayWatch, NeitherAnEmptyNorAHalfWrittenVersionTakesOver) {
    const fs::path dir = Folder("zirpa-watch-whole");
    const fs::path song = dir / "song.mml";
    Write(song, Padded("A  4"));
    Player p({"--watch", song.string(), "-o", "-"});
    ASSERT_TRUE(p.ReadUntil(kRate)) << p.messages();

    // An editor's truncate, its write a good while later (a quarter of a second of sound at the
    // pace it is heard): the song plays on through the empty file.
    std::size_t told = p.messages().size();
    const std::int64_t emptied = p.heard();
    Write(song, "");
    p.Paced(true);
    ASSERT_TRUE(p.ReadUntil(emptied + kRate / 4));
    WriteInTwo(song, Padded("C  5"));
    std::int64_t at = TakesOver(p, "2", "written after its truncate");
    ASSERT_GE(at, 0);
    EXPECT_EQ(p.MessagesSince(told).find("empty"), std::string::npos) << p.messages();
    ExpectNoGap(p, emptied, at + kRate, "through the empty file");
    ExpectNote(p, at + kRate / 100, kC5, "after the write");

    // Saved 100 times a second for a second, in pieces, A and G in turn: whatever takes over is a
    // whole version, and so is the last, which plays on.
    told = p.messages().size();
    const std::int64_t savingFrom = p.heard();
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        auto next = Clock::now();
        for (int i = 0; i < 100; ++i) {
            WriteInTwo(song, Padded(i % 2 == 0 ? "A  4" : "G  4"));
            std::this_thread::sleep_until(next += std::chrono::milliseconds(10));
        }
        saving = false;
    });
    p.Paced(true);
    while (saving && p.ReadUntil(p.heard() + kRate / 10)) {
    }
    saver.join();
    // The last save (G) takes over within half a second, if it has not already.
    ASSERT_TRUE(p.ReadUntil(p.heard() + kRate / 2));
    p.Paced(false);
    ASSERT_TRUE(p.ReadUntil(p.heard() + kRate)) << p.messages();
    const std::int64_t last = p.heard() - kRate / 2;
    const std::string said = p.MessagesSince(told);
    for (const char* wrong : {"warning", "error", "does not play", "changed at line 1:", "changed at line 3",
                              "changed at line 4", "empty"})
        EXPECT_EQ(said.find(wrong), std::string::npos) << wrong << " in:\n" << said;
    ExpectNoGap(p, savingFrom, last, "while it was saved 100 times a second");
    ExpectNote(p, last, kG4, "after the last save");
    EXPECT_EQ(p.Stop(), 130) << p.messages();
    fs::remove_all(dir);
}

TEST(ZirpaPlayWatch, ANamedPipeARemadeFolderAndASymbolicLinkAreFollowed) {
    const fs::path dir = Folder("zirpa-watch-paths");
    const fs::path folder = dir / "songs", song = folder / "song.mml";
    fs::create_directories(folder / "real");
    Write(folder / "real" / "a.mml", Note("A  4"));
    Write(folder / "real" / "g.mml", Note("G  4"));
    // The song is a link to a link in another folder: edits to the file it leads to are heard.
    fs::create_symlink("real/a.mml", folder / "via.mml");
    fs::create_symlink("via.mml", song);
    Player p({"--watch", song.string(), "-o", "-"});
    ASSERT_TRUE(p.ReadUntil(kRate)) << p.messages();
    ExpectNote(p, kRate / 2, kA4, "the first version");

    Write(folder / "real" / "a.mml", Note("C  5"));
    std::int64_t at = TakesOver(p, "2", "the file the links lead to, written in place");
    ASSERT_GE(at, 0);
    ExpectNote(p, at + kRate / 100, kC5, "the file the links lead to, written in place");

    // The link led elsewhere, as ln -sf does it (a new link renamed over the old one).
    fs::create_symlink("real/g.mml", folder / "via.new");
    fs::rename(folder / "via.new", folder / "via.mml");
    at = TakesOver(p, "2", "the link led elsewhere");
    ASSERT_GE(at, 0);
    ExpectNote(p, at + kRate / 100, kG4, "the link led elsewhere");

    // The file it leads to replaced by a named pipe: refused without waiting for a writer.
    fs::remove(folder / "real" / "g.mml");
    ASSERT_EQ(mkfifo((folder / "real" / "g.mml").c_str(), 0600), 0);
    p.Paced(true);
    ASSERT_TRUE(
        p.WaitFor(R"(song\.mml: cannot read the song now: it is a named pipe, not a file; the last good )"
                  R"(version plays on)"))
        << p.messages();
    std::int64_t from = p.heard();
    ASSERT_TRUE(p.ReadUntil(from + kRate / 2));
    p.Paced(false);
    ExpectNoGap(p, from - kRate, p.heard(), "with a named pipe in the song's place");
    fs::remove(folder / "real" / "g.mml");
    Write(folder / "real" / "g.mml", Note("A  4"));
    at = TakesOver(p, "2", "a file again in the named pipe's place");
    ASSERT_GE(at, 0);
    ExpectNote(p, at + kRate / 100, kA4, "a file again in the named pipe's place");

    // The song's folder removed, and made again with a new song in it.
    fs::remove_all(folder);
    p.Paced(true);
    ASSERT_TRUE(p.WaitFor("song\\.mml: cannot read the song now: its folder " + folder.string() +
                          " is gone; the last good version plays on"))
        << p.messages();
    from = p.heard();
    ASSERT_TRUE(p.ReadUntil(from + kRate / 4));
    p.Paced(false);
    fs::create_directories(folder);
    Write(song, Note("C  5"));
    p.Paced(true);
    ASSERT_TRUE(
        p.WaitFor("song\\.mml: its folder " + folder.string() + " is back; the song is watched again"))
        << p.messages();
    at = TakesOver(p, "2", "in the folder made again");
    ASSERT_GE(at, 0);
    ExpectNoGap(p, from - kRate, at + kRate, "while the folder was gone");
    ExpectNote(p, at + kRate / 100, kC5, "in the folder made again");
    EXPECT_EQ(p.Stop(SIGTERM), 143) << p.messages();
    fs::remove_all(dir);
}

}  // namespace
