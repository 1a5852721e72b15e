// The file a render writes: under a partial name, put in place only when complete, an earlier
// file of the target's name giving way in the same step (swapped, then removed).
#include "playback/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using zirpa::playback::OutputFile;

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream is closed at the end of the statement, so the bytes can be read back by the
// next one. An existing file is emptied first.
void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The process id in the folder's name keeps test processes that run side by side apart; clearing
// it in SetUp drops what an earlier run under the same id may have left.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("zirpa-output-file-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(OutputFileTest, ACommitReplacesWhatWasThereAndAFailureOrStopLeavesIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;     // what the folder holds first
        std::function<void(const fs::path&)> meanwhile;  // what changes while the render runs
        bool commit;                                     // the render completes (else it fails)
        bool committed;                                  // Commit's result
        std::string target;                              // out.wav afterwards ("" none; "<folder>" a folder)
    };
    const auto earlier = [](const fs::path& d) { Write(d / "out.wav", "earlier"); };
    const Case cases[] = {
        {"no earlier file", {}, {}, true, true, "sound"},
        {"an earlier file is replaced", earlier, {}, true, true, "sound"},
        {"an earlier file made while the render ran", {}, earlier, true, true, "sound"},
        {"a failed render leaves the earlier file", earlier, {}, false, false, "earlier"},
        {"a failed render leaves no file", {}, {}, false, false, ""},
        {"a folder made while the render ran is left as it was",
         {},
         [](const fs::path& d) {
             fs::create_directory(d / "out.wav");
             Write(d / "out.wav" / "inside", "kept");
         },
         true,
         false,
         "<folder>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once a case, so each case empties the folder
        // itself.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.before) c.before(dir);
        bool result = false;
        std::string error;
        {
            // The inner block ends this object's life before the folder is looked at, so the
            // checks below also cover what its destructor does when Commit was not called.
            OutputFile file((dir / "out.wav").string());
            ASSERT_TRUE(file.Claim(error)) << error;
            EXPECT_EQ(file.partial(), (dir / "out.partial.wav").string());
            Write(file.partial(), "sound");
            // Runs between Claim and Commit, so the target changes after the name was claimed and
            // only Commit can meet it.
            if (c.meanwhile) c.meanwhile(dir);
            if (c.commit) result = file.Commit(error);
        }  // a render that does not commit is discarded
        EXPECT_EQ(result, c.committed) << error;
        // A case that never calls Commit also has a false result, but no message to look for.
        if (!c.committed && c.commit) {
            EXPECT_NE(error.find("cannot put the sound in"), std::string::npos) << error;
        }
        EXPECT_FALSE(fs::exists(dir / "out.partial.wav"));
        if (c.target.empty()) {
            EXPECT_FALSE(fs::exists(dir / "out.wav"));
        } else if (c.target == "<folder>") {
            EXPECT_TRUE(fs::is_directory(dir / "out.wav"));
            EXPECT_EQ(Slurp(dir / "out.wav" / "inside"), "kept");
        } else {
            EXPECT_EQ(Slurp(dir / "out.wav"), c.target);
        }
    }
}

TEST_F(OutputFileTest, ALinkToAFileReplacesTheFileAndKeepsTheLink) {
    Write(dir / "real.wav", "earlier");
    fs::create_symlink(dir / "real.wav", dir / "out.wav");
    std::string error;
    OutputFile file((dir / "out.wav").string());
    ASSERT_TRUE(file.Claim(error)) << error;
    Write(file.partial(), "sound");
    ASSERT_TRUE(file.Commit(error)) << error;
    // is_symlink looks at the entry itself; exists would also pass if a plain file had taken the
    // link's place.
    EXPECT_TRUE(fs::is_symlink(dir / "out.wav"));
    EXPECT_EQ(Slurp(dir / "real.wav"), "sound");
    // The OutputFile is still alive here, so it is Commit, not the destructor, that must have left
    // no partial file beside the real one.
    EXPECT_FALSE(fs::exists(dir / "real.partial.wav"));
}

}  // namespace
