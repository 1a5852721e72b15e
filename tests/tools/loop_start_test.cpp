// Renders that mark the song's loop (a WAV smpl chunk, FLAC LOOPSTART and LOOPLENGTH) and renders
// that begin at a line or a tick, as a user makes them with zirpa-play, read back through
// libsndfile and byte by byte.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "files.h"

namespace {

namespace fs = std::filesystem;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

struct Result {
    int status;
    std::string out, err;
};

// A folder of this test's own (ctest runs the cases in parallel).
fs::path Folder() {
    static int n = 0;
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("zirpa-place." + std::to_string(getpid()) + "." + std::to_string(++n));
    fs::create_directories(dir);
    return dir;
}

Result Player(const fs::path& dir, const std::string& args) {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const std::string command =
        std::string(ZIRPA_PLAY) + " " + args + " >" + out.string() + " 2>" + err.string();
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

// A song that plays an intro once (C), then loops over D and E for ever: the loop starts after
// the first time round, once the silent channels have reached their resting place.
const std::string kIntroLoop =
    Song({"##", "T  120", "C  4 4", "D  4 8", "E  4 8", "RE 0 5", "OFF", "##", "OFF", "##", "OFF"});
// A song that ends: no loop to mark.
const std::string kEnds = Song({"##", "C  4 4", "END", "##", "OFF", "##", "OFF"});

std::vector<float> Samples(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << file << ": " << sf_strerror(nullptr);
    if (!f) return {};
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    return x;
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// The RIFF chunks of a WAV file, by tag: where each one's body begins, and its size.
std::vector<std::pair<std::string, std::pair<std::size_t, std::uint32_t>>> Chunks(const std::string& wav) {
    std::vector<std::pair<std::string, std::pair<std::size_t, std::uint32_t>>> chunks;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::uint32_t size = Le32(wav, at + 4);
        chunks.push_back({wav.substr(at, 4), {at + 8, size}});
        if (wav.compare(at, 4, "data") == 0) break;
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The sound of a WAV file: its data chunk, without a pad byte.
std::string Data(const std::string& wav) {
    for (const auto& [tag, where] : Chunks(wav))
        if (tag == "data") return wav.substr(where.first, where.second);
    return {};
}

// The Vorbis comments of a FLAC file, "NAME=value" each; none when it has no such block.
std::vector<std::string> FlacComments(const std::string& flac) {
    std::vector<std::string> comments;
    for (std::size_t at = 4; at + 4 <= flac.size();) {
        const auto type = static_cast<unsigned char>(flac[at]) & 0x7F;
        const bool last = (static_cast<unsigned char>(flac[at]) & 0x80) != 0;
        const std::size_t size = static_cast<std::size_t>(static_cast<unsigned char>(flac[at + 1])) << 16 |
                                 static_cast<std::size_t>(static_cast<unsigned char>(flac[at + 2])) << 8 |
                                 static_cast<unsigned char>(flac[at + 3]);
        if (type == 4) {
            std::size_t p = at + 4;
            p += 4 + Le32(flac, p);  // the vendor
            const std::uint32_t count = Le32(flac, p);
            p += 4;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t n = Le32(flac, p);
                comments.push_back(flac.substr(p + 4, n));
                p += 4 + n;
            }
        }
        if (last) break;
        at += 4 + size;
    }
    return comments;
}

struct Loop {
    std::int64_t first = -1, last = -1;
};

// What `info` says a render marks.
Loop InfoLoop(const Result& info) {
    std::smatch m;
    const std::regex said("first sample ([0-9]+), last sample ([0-9]+)");
    if (!std::regex_search(info.out, m, said)) return {};
    return {std::stoll(m[1]), std::stoll(m[2])};
}

TEST(ZirpaPlayLoopPoints, FilesMarkTheLoopThatInfoPrintsAndItRepeatsSeamlessly) {
    const fs::path dir = Folder();
    Write(dir / "song.mml", kIntroLoop);
    for (const char* rate : {"48000", "44100"}) {
        SCOPED_TRACE(rate);
        const Result info = Player(dir, "info -r " + std::string(rate) + " " + (dir / "song.mml").string());
        ASSERT_EQ(info.status, 0) << info.err;
        const Loop loop = InfoLoop(info);
        ASSERT_GT(loop.first, 0) << info.out;  // after the intro

        ASSERT_EQ(Player(dir, "-q --loops 3 -r " + std::string(rate) + " " + (dir / "song.mml").string() +
                                  " -o " + (dir / "song.wav").string())
                      .status,
                  0);
        ASSERT_EQ(Player(dir, "-q --loops 3 -r " + std::string(rate) + " " + (dir / "song.mml").string() +
                                  " -o " + (dir / "song.flac").string())
                      .status,
                  0);

        // WAV: libsndfile's reading of the smpl chunk, and the chunk's own bytes.
        SF_INFO sfinfo{};
        SNDFILE* f = sf_open((dir / "song.wav").c_str(), SFM_READ, &sfinfo);
        ASSERT_NE(f, nullptr);
        SF_INSTRUMENT inst{};
        ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
        sf_close(f);
        ASSERT_EQ(inst.loop_count, 1);
        EXPECT_EQ(inst.loops[0].mode, SF_LOOP_FORWARD);
        EXPECT_EQ(inst.loops[0].start, static_cast<unsigned>(loop.first));
        const std::string wav = Slurp(dir / "song.wav");
        bool sawSmpl = false;
        for (const auto& [tag, where] : Chunks(wav)) {
            if (tag != "smpl") continue;
            sawSmpl = true;
            EXPECT_EQ(Le32(wav, where.first + 28), 1u);  // one loop
            EXPECT_EQ(Le32(wav, where.first + 36 + 8), loop.first);
            EXPECT_EQ(Le32(wav, where.first + 36 + 12), loop.last);  // inclusive
        }
        EXPECT_TRUE(sawSmpl);

        // FLAC: the comments.
        const std::vector<std::string> comments = FlacComments(Slurp(dir / "song.flac"));
        EXPECT_NE(std::find(comments.begin(), comments.end(), "LOOPSTART=" + std::to_string(loop.first)),
                  comments.end());
        EXPECT_NE(std::find(comments.begin(), comments.end(),
                            "LOOPLENGTH=" + std::to_string(loop.last - loop.first + 1)),
                  comments.end());

        // Both hold the same sound, and at the loop's end it goes on as at its start: of the
        // nearby places to jump back to, the loop's first sample continues the sound best, and
        // within a small part of the sound's level (a loop of a whole number of samples lands
        // within half a sample of the sound's own repeat).
        const std::vector<float> x = Samples(dir / "song.wav"), y = Samples(dir / "song.flac");
        ASSERT_EQ(x.size(), y.size());
        const auto span = static_cast<std::int64_t>(std::stoi(rate) / 10);
        ASSERT_LT(loop.last + 8 + span, static_cast<std::int64_t>(x.size()));
        const auto mismatch = [&](std::int64_t jumpTo) {
            double e = 0, level = 0;
            for (std::int64_t k = 0; k < span; ++k) {
                const double after = x[static_cast<std::size_t>(loop.last + 1 + k)];
                const double looped = x[static_cast<std::size_t>(jumpTo + k)];
                e += (after - looped) * (after - looped);
                level += after * after;
            }
            return std::sqrt(e / level);
        };
        for (std::int64_t d = -3; d <= 3; ++d)
            if (d != 0) {
                EXPECT_LT(mismatch(loop.first), mismatch(loop.first + d)) << "jump to first + " << d;
            }
        // (0.4 of a sample off at 44100 Hz here gives some 0.11; a sample off, 0.2 and more.)
        EXPECT_LT(mismatch(loop.first), 0.15);
    }
}

TEST(ZirpaPlayLoopPoints, ALoopOfHoursIsMarkedAsOneOfSeconds) {
    // 130 whole notes at tempo 10 (ticks of 240 x 400 loops, 2.4 s): a loop of 1 h 23 min, round
    // once long before the day's cap; and with ticks of 9 s (--length 1500), one of 5 h 12 min.
    const fs::path dir = Folder();
    std::vector<std::string> lines{"##", "T  10"};
    lines.insert(lines.end(), 130, "C  4 1");
    lines.insert(lines.end(), {"RE 0 0", "OFF", "##", "OFF", "##", "OFF"});
    Write(dir / "long.mml", Song(lines));
    const struct {
        const char* options;
        std::int64_t last;  // 2080 ticks of (loop count + 1) / 40000 s, at 48000 Hz, less one
    } cases[] = {{"", 2080LL * (96000 + 1) * 48000 / 40000 - 1},
                 {"--length 1500", 2080LL * (360000 + 1) * 48000 / 40000 - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Result info =
            Player(dir, std::string("info --loops 1 ") + c.options + " " + (dir / "long.mml").string());
        ASSERT_EQ(info.status, 0) << info.err;
        const Loop loop = InfoLoop(info);
        EXPECT_EQ(loop.first, 0) << info.out;
        EXPECT_EQ(loop.last, c.last) << info.out;
    }
}

TEST(ZirpaPlayLoopPoints, RendersWithoutALoopToMarkAreAsBefore) {
    const fs::path dir = Folder();
    Write(dir / "loops.mml", kIntroLoop);
    Write(dir / "ends.mml", kEnds);
    struct Case {
        const char* song;
        const char* options;
    } const cases[] = {
        {"loops.mml", ""},                           // no loop count given
        {"loops.mml", "--duration 1"},               // cut before its loop has gone round
        {"loops.mml", "--loops 2 --start-tick 12"},  // begins after the loop does
        {"ends.mml", "--loops 2"},                   // no loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " " + c.options);
        for (const char* ext : {".wav", ".flac"}) {
            const fs::path out = dir / (std::string("out") + ext);
            ASSERT_EQ(Player(dir, std::string("-q ") + c.options + " " + (dir / c.song).string() + " -o " +
                                      out.string())
                          .status,
                      0);
            const std::string bytes = Slurp(out);
            if (std::string(ext) == ".wav") {
                EXPECT_EQ(bytes.compare(36, 4, "data"), 0);  // the plain 44-byte header
            } else {
                EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x80);  // STREAMINFO is the only block
            }
        }
    }
}

// The verbose line that tells where a started render begins in a render from the start.
std::optional<std::int64_t> StartSample(const Result& r) {
    std::smatch m;
    if (!std::regex_search(r.err, m, std::regex("sample ([0-9]+) of a playback from its start")))
        return std::nullopt;
    return std::stoll(m[1]);
}

TEST(ZirpaPlayStart, AStartedRenderIsTheFullRenderFromThatPlace) {
    const fs::path dir = Folder();
    const std::string ode = std::string(EXAMPLES) + "/ode_to_joy.mml",
                      twinkle = std::string(EXAMPLES) + "/twinkle.mml";
    struct Case {
        std::string song, limits, start;
    } const cases[] = {
        {ode, "", "--start-at 20"},              // a line, first time round
        {ode, "--loops 2", "--start-tick 200"},  // after RE and LP have jumped back
        {twinkle, "", "--start-at 30"},          // after tempo and duty changes
        {twinkle, "--voices-to " + (dir / "v").string(), "--start-tick 1"},  // the start itself
        {twinkle, "-b 16", "--start-at 30"},  // dithered: the same dither from there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song + " " + c.limits + " " + c.start);
        const fs::path full = dir / "full.wav", started = dir / "started.wav";
        ASSERT_EQ(Player(dir, "-q " + c.limits + " " + c.song + " -o " + full.string()).status, 0);
        const Result r =
            Player(dir, "-v " + c.limits + " " + c.start + " " + c.song + " -o " + started.string());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::optional<std::int64_t> skip = StartSample(r);
        ASSERT_TRUE(skip) << r.err;
        // The data chunks (a chunk of an odd size is followed by a pad byte, left out here).
        const std::string a = Slurp(full), b = Slurp(started);
        const std::string da = Data(a), db = Data(b);
        const std::size_t bytesPerSample = c.limits == "-b 16" ? 2 : 3;
        ASSERT_GT(da.size(), *skip * bytesPerSample);
        EXPECT_EQ(da.size() - *skip * bytesPerSample, db.size());
        EXPECT_TRUE(da.compare(*skip * bytesPerSample, std::string::npos, db) == 0)
            << "the samples differ from sample " << *skip;
    }
    // A FLAC render from a place holds the same samples as the WAV one.
    ASSERT_EQ(
        Player(dir, "-q -b 16 --start-at 30 " + twinkle + " -o " + (dir / "started.flac").string()).status,
        0);
    EXPECT_EQ(Samples(dir / "started.flac"), Samples(dir / "started.wav"));
}

TEST(ZirpaPlayStart, PlacesThatDoNotExistAreToldAndNothingIsLost) {
    const fs::path dir = Folder();
    Write(dir / "song.mml", kEnds);  // 7 lines; channel 1 ends on line 3
    Write(dir / "loops.mml", kIntroLoop);
    const std::string song = (dir / "song.mml").string(), loops = (dir / "loops.mml").string();
    struct Case {
        std::string options, message;
    } const cases[] = {
        {"--start-at 99 " + song, song + ":99: --start-at 99: the song has 7 lines"},
        {"--start-at 3 " + song, song + ":3: --start-at 3: END makes no sound of its own"},
        {"--start-at 5 " + song, song + ":5: --start-at 5: OFF makes no sound of its own"},
        {"--start-tick 5 " + song, song + ": --start-tick 5: beyond the end: the playback has 4 ticks"},
        {"--loops 1 --start-tick 100 " + loops,
         loops + ": --start-tick 100: beyond the end: the playback has"},
        {"--start-at 2 --start-tick 2 " + song, "--start-at and --start-tick name one place"},
    };
    const std::string earlier = "an earlier render";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Write(dir / "out.wav", earlier);
        const Result r = Player(dir, c.options + " -o " + (dir / "out.wav").string());
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(dir / "out.wav"), earlier);
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    }
}

}  // namespace
