// zirpa-play's dumps of every fixture song against the golden files beside it: the source
// table, the compiled code and the port writes of a short playback, compared field by field.
//
// The same for check --json over the songs with mistakes in fixtures/check.
//
// Regenerate the golden files (after a change that is meant to change them) with
//   bash scripts/update-golden.sh
// which runs these tests with ZIRPA_UPDATE_GOLDEN=1: they then write the files instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

}  // namespace
