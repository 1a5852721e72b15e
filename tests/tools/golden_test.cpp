// zirpa-play's dumps of every fixture song against the golden files beside it: the source
// table, the compiled code and the port writes of a short playback, compared field by field.
//
// The same for check --json over the songs with mistakes in fixtures/check, and the bytes of
// renders in every timing mode and format, by their SHA-256 (renders.sha256): a faster sound
// path must make exactly the same files.
//
// Regenerate the golden files (after a change that is meant to change them) with
//   bash scripts/update-golden.sh
// which runs these tests with ZIRPA_UPDATE_GOLDEN=1: they then write the files instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "support/run_program.h"

namespace {

using zirpa::testing::Lines;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

namespace fs = std::filesystem;

// The dumps kept for each fixture, and the options they are made with. The port writes are
// those of the first 16 ticks at the shortest tick length, so that the files stay small.
struct Dump {
    const char* kind;
    const char* options;
} const kDumps[] = {
    {"source", "--dump=source"},
    {"code", "--dump=code --timer-frequency 400"},
    {"ports", "--dump=ports --timer-frequency 400 --length 1 --max-ticks 16"},
};

// The fields of one flat JSON object of the dumps, in order: name and value as written.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t i = 1;  // past "{"
    while (i < line.size() && line[i] == '"') {
        const std::size_t nameEnd = line.find('"', i + 1);
        std::string name = line.substr(i + 1, nameEnd - i - 1);
        std::size_t v = nameEnd + 2;  // past '":'
        std::size_t end = v;
        if (line[v] == '"') {
            for (end = v + 1; end < line.size() && line[end] != '"'; ++end)
                if (line[end] == '\\') ++end;
            ++end;
        } else {
            while (end < line.size() && line[end] != ',' && line[end] != '}')
                ++end;
        }
        fields.emplace_back(std::move(name), line.substr(v, end - v));
        i = end + 1;
    }
    return fields;
}

// The first difference between two dumps, in words; empty when they are the same.
std::string Difference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    for (std::size_t n = 0; n < std::min(want.size(), got.size()); ++n) {
        if (want[n] == got[n]) continue;
        const auto w = Fields(want[n]), g = Fields(got[n]);
        for (std::size_t f = 0; f < std::min(w.size(), g.size()); ++f)
            if (w[f] != g[f])
                return "line " + std::to_string(n + 1) + ", field \"" + w[f].first + "\": expected " +
                       w[f].first + "=" + w[f].second + ", got " + g[f].first + "=" + g[f].second;
        return "line " + std::to_string(n + 1) + ": expected " + want[n] + ", got " + got[n];
    }
    if (want.size() != got.size())
        return std::to_string(want.size()) + " lines expected, " + std::to_string(got.size()) + " got";
    return {};
}

struct Output {
    int status;
    std::string out, err;
};

// Runs a command in the fixtures' folder (zirpa-play with args, unless it names its own
// program), so that messages name the song as "name.mml".
Output Play(const std::string& args) {
    const std::string program = args.rfind("cd ", 0) == 0 ? "" : ZIRPA_PLAY " ";
    const zirpa::testing::RunResult r = zirpa::testing::RunShell(program + args, {FIXTURES});
    return {r.status, r.out, r.err};
}

TEST(Golden, EveryFixtureDumpsAsItsGoldenFiles) {
    const bool update = std::getenv("ZIRPA_UPDATE_GOLDEN") != nullptr;
    const fs::path fixtures = FIXTURES, expected = fixtures / "expected";
    if (update) fs::create_directories(expected);
    int songs = 0;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        if (entry.path().extension() != ".mml") continue;
        ++songs;
        const std::string song = entry.path().filename().string();
        for (const Dump& dump : kDumps) {
            SCOPED_TRACE(song + ", --dump=" + dump.kind);
            const Output r = Play(std::string(dump.options) + " " + song);
            // The golden file: the dump, then, for a song that does not dump, its exit status and
            // message after a line "# exit N".
            std::string got = r.out;
            if (r.status != 0) got += "# exit " + std::to_string(r.status) + "\n" + r.err;
            const fs::path file = expected / (entry.path().stem().string() + "." + dump.kind + ".jsonl");
            if (update) {
                Write(file, got);
                continue;
            }
            ASSERT_TRUE(fs::exists(file)) << file << " is missing: run scripts/update-golden.sh";
            const std::string difference = Difference(Lines(Slurp(file)), Lines(got));
            EXPECT_TRUE(difference.empty()) << file.string() << ": " << difference;
        }
    }
    EXPECT_GE(songs, 6);
}

// check --json over the songs of fixtures/check, in the order of their names, against
// fixtures/check/check.jsonl: every diagnostic's file, line, column, severity, message and hint,
// then the exit status.
TEST(Golden, CheckJsonOfTheMistakesAsItsGoldenFile) {
    const bool update = std::getenv("ZIRPA_UPDATE_GOLDEN") != nullptr;
    const fs::path folder = fs::path(FIXTURES) / "check";
    std::vector<std::string> songs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".mml") songs.push_back(entry.path().filename().string());
    std::sort(songs.begin(), songs.end());
    ASSERT_GE(songs.size(), 3u);
    std::string args = "check --json";
    for (const std::string& song : songs)
        args += " " + song;
    const Output r = Play("cd check && " ZIRPA_PLAY " " + args);
    EXPECT_EQ(r.err, "");
    const std::string got = r.out + "# exit " + std::to_string(r.status) + "\n";
    const fs::path file = folder / "check.jsonl";
    if (update) {
        Write(file, got);
        return;
    }
    ASSERT_TRUE(fs::exists(file)) << file << " is missing: run scripts/update-golden.sh";
    const std::string difference = Difference(Lines(Slurp(file)), Lines(got));
    EXPECT_TRUE(difference.empty()) << file.string() << ": " << difference;
}

// Renders of a few seconds each, in every timing mode and sound path (each voice a slot or
// visit by visit, counter 2, the cone, 44.1 kHz, 16-bit dither, FLAC, loops and fades, a start
// point, the voices alone), and the SHA-256 of every file each makes, against renders.sha256.
TEST(Golden, RendersAreTheBytesOfTheirHashes) {
    const bool update = std::getenv("ZIRPA_UPDATE_GOLDEN") != nullptr;
    const fs::path expected = fs::path(FIXTURES) / "expected" / "renders.sha256";
    const fs::path out =
        fs::path(::testing::TempDir()) / ("zirpa-golden-renders-" + std::to_string(getpid()));
    const std::string twinkle = EXAMPLES "/twinkle.mml";
    const struct {
        std::string args;  // the song and its options; the output is added
        const char* extension;
    } cases[] = {
        {"chords.mml", "wav"},
        {"chords.mml --timer-frequency 400", "wav"},
        {"chords.mml --timer-frequency 37 --length 20", "wav"},
        {"chords.mml --visit-ns 1000", "wav"},
        {"chords.mml --visit-ns 50000", "wav"},
        {"chords.mml --counter-frequency 1000", "wav"},
        {"chords.mml -b 16", "wav"},
        {"chords.mml -r 44100 --cone", "wav"},
        {"chords.mml -b 16 --counter-frequency 1193182", "flac"},
        {"loop.mml --loops 2 --fade 0.5", "wav"},
        {"loop.mml --timer-frequency 400 --loops 2", "flac"},
        {"chords.mml --mute 2 --visit-ns 333", "wav"},
        {twinkle + " --max-duration 4 --start-tick 3 -b 16", "wav"},
        {"chords.mml --timer-frequency 400 --voices-to " + (out / "voices").string(), "wav"},
    };
    std::string got;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(out);
        fs::create_directories(out);
        const Output r = Play("-q " + c.args + " -o " + (out / "mix.").string() + c.extension);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), out).string());
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            const Output sum = Play("cd " + out.string() + " && sha256sum " + file);
            ASSERT_EQ(sum.status, 0) << sum.err;
            // The case as written above, with the temporary folder left out.
            std::string args = c.args;
            if (const auto at = args.find(out.string()); at != std::string::npos)
                args.replace(at, out.string().size(), "OUT");
            if (const auto at = args.find(EXAMPLES); at != std::string::npos)
                args.replace(at, std::strlen(EXAMPLES), "examples");
            got += sum.out.substr(0, 64) + "  " + args + ": " + file + "\n";
        }
    }
    fs::remove_all(out);
    if (update) {
        Write(expected, got);
        return;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected << " is missing: run scripts/update-golden.sh";
    const std::vector<std::string> want = Lines(Slurp(expected)), have = Lines(got);
    for (std::size_t i = 0; i < std::max(want.size(), have.size()); ++i)
        EXPECT_EQ(i < have.size() ? have[i] : "(none)", i < want.size() ? want[i] : "(none)")
            << "render " << i + 1 << " of renders.sha256";
}

}  // namespace
