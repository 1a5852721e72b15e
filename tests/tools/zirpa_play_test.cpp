// zirpa-play run as a user runs it: dumps of small songs compared line by line, the messages of
// songs that do not read or compile, and exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "support/run_program.h"

namespace {

using zirpa::testing::Lines;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

// One finished run: stdout is split into lines because the dumps are compared line by line, while
// stderr stays one string because the error tests match it whole or search it.
struct Result {
    int status;
    std::vector<std::string> out;  // stdout, line by line
    std::string err;
};

// args is pasted unquoted behind the program's path, so one string can hold several options and
// file names, and an empty string runs the player with no arguments.
Result RunPlayer(const std::string& args) {
    const zirpa::testing::RunResult r = zirpa::testing::RunShell(std::string(ZIRPA_PLAY) + " " + args);
    return {r.status, Lines(r.out), r.err};
}

std::string Fixture(const char* name) {
    return std::string(FIXTURES) + "/" + name;
}

// Compares field by field: the first differing line is reported with both texts.
void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // The loop stops at the shorter list, so neither vector is read past its end. ASSERT_EQ leaves
    // only this helper: after the first difference the size check is skipped, but the calling test
    // goes on.
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    // Reached only when the shared lines agree, so a failure here means that lines are missing
    // from the end or that extra ones follow.
    EXPECT_EQ(got.size(), want.size());
}

// Entries are numbered afresh in each channel, and a field that an entry does not use prints as 0.
// T has no octave, for instance, and carries its tempo of 120 in len.
TEST(ZirpaPlayDump, SourceOfTheReaderExample) {
    const Result r = RunPlayer("--dump=source " + Fixture("reader_example.mml"));
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectLines(r.out, {
                           R"({"channel":0,"index":0,"key":"T","oct":0,"len":120})",
                           R"({"channel":0,"index":1,"key":"C","oct":4,"len":4})",
                           R"({"channel":0,"index":2,"key":".","oct":0,"len":0})",
                           R"({"channel":0,"index":3,"key":"R","oct":0,"len":8})",
                           R"({"channel":0,"index":4,"key":"END","oct":0,"len":0})",
                           R"({"channel":1,"index":0,"key":"E","oct":4,"len":2})",
                           R"({"channel":1,"index":1,"key":"OFF","oct":0,"len":0})",
                           R"({"channel":2,"index":0,"key":"OFF","oct":0,"len":0})",
                       });
}

TEST(ZirpaPlayDump, CodeOfEveryKindOfEvent) {
    const Result r = RunPlayer("--dump=code --timer-frequency 400 " + Fixture("compiler_example.mml"));
    // An assertion that stops the test, so that a failed run shows its error message and not a
    // list of differing lines as well.
    ASSERT_EQ(r.status, 0) << r.err;
    // Channel 0: LP, R (1 tick), T, Q (on 1, off 3), C quarter with its last tick turned into
    // ".", A sixteenth, RE, OFF. Channel 1 is END at once; channel 2 a "." on tick 0, then OFF.
    const std::string c4 = "38.16793893129771";  // 40000 / (786 + 262 + 0)
    // Periods are kept as text because whole lines are compared: a change in how many digits the
    // dump prints fails here just as a changed value does.
    const std::string a4 = "22.706247237830528";
    std::vector<std::string> want = {
        R"({"channel":0,"tick":0,"key":"","oct":0,"len":0,"period":0})",
        R"({"channel":0,"tick":1,"key":"LP","oct":0,"len":3,"period":40000})",
        R"({"channel":0,"tick":2,"key":"R","oct":0,"len":16,"period":40000})",
        R"({"channel":0,"tick":3,"key":"T","oct":0,"len":90,"period":40000})",
        R"({"channel":0,"tick":4,"key":"Q","oct":1,"len":3,"period":40000})",
    };
    // A quarter lasts 16 / 4 = 4 ticks, here 5 to 8. Only the first three carry the note, since
    // tick 8 is the "." pushed below.
    for (int t = 5; t <= 7; ++t)
        want.push_back(R"({"channel":0,"tick":)" + std::to_string(t) +
                       R"(,"key":"C","oct":4,"len":4,"period":)" + c4 + "}");
    want.push_back(R"({"channel":0,"tick":8,"key":".","oct":0,"len":0,"period":40000})");
    // A sixteenth is 16 / 16 = 1 tick, so the A takes tick 9 alone and has no tick left over to
    // turn into a ".".
    want.push_back(R"({"channel":0,"tick":9,"key":"A","oct":4,"len":16,"period":)" + a4 + "}");
    want.push_back(R"({"channel":0,"tick":10,"key":"RE","oct":0,"len":1,"period":40000})");
    want.push_back(R"({"channel":0,"tick":11,"key":"OFF","oct":0,"len":0,"period":40000})");
    want.push_back(R"({"channel":1,"tick":0,"key":"","oct":0,"len":0,"period":0})");
    want.push_back(R"({"channel":1,"tick":1,"key":"END","oct":0,"len":0,"period":40000})");
    // Unlike the other two channels, this one has an entry of its own on tick 0, so the row shows
    // period 40000 where their blank rows show 0.
    want.push_back(R"({"channel":2,"tick":0,"key":".","oct":0,"len":0,"period":40000})");
    want.push_back(R"({"channel":2,"tick":1,"key":"OFF","oct":0,"len":0,"period":40000})");
    ExpectLines(r.out, want);
}

TEST(ZirpaPlayDump, CodeUsesTheCounterFrequencyWithoutATimerFrequency) {
    // At 1048000 the period of this C comes out as a whole 2000, so the expected line has no
    // decimals to match.
    const Result r = RunPlayer("--dump=code --counter-frequency 1048000 " + Fixture("reader_example.mml"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Guards the index below: a shorter dump stops the test here and is not read out of range.
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_EQ(r.out[2], R"({"channel":0,"tick":2,"key":"C","oct":4,"len":4,"period":2000})");
}

TEST(ZirpaPlayDump, PortsOfAShortPlayback) {
    // Tempo 120 and length 1: 20 iterations + 1 per tick, three writes each.
    const Result r = RunPlayer("--dump=ports --timer-frequency 400 --length 1 --max-ticks 2 " +
                               Fixture("reader_example.mml"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Three setup writes, at least one line of voice writes and the closing write make five lines.
    ASSERT_GE(r.out.size(), 5u);
    // Ports 67 and 66 are 43h and 42h, the PC timer's command port and its channel 2. The command
    // 182 announces a low byte and then a high byte, so the order of the next two lines matters:
    // 144 + 10 * 256 = 2704.
    EXPECT_EQ(r.out[0], R"({"port":67,"value":182,"count":1})");
    EXPECT_EQ(r.out[1], R"({"port":66,"value":144,"count":1})");
    EXPECT_EQ(r.out[2], R"({"port":66,"value":10,"count":1})");
    // 97 is port 61h, and 252 (FCh) has bits 0 and 1 clear, which turns the speaker off at the end
    // of playback.
    EXPECT_EQ(r.out.back(), R"({"port":97,"value":252,"count":1})");
    long writes = 0;
    // Starts after the three setup writes and stops before the last line, which was checked above,
    // so only the voices' writes are added up.
    for (std::size_t i = 3; i + 1 < r.out.size(); ++i) {
        unsigned port = 0, value = 0;
        long count = 0;
        // sscanf returns how many numbers it converted; 3 means that port, value and count were
        // all read, so no zero from the initialisers is taken for output.
        ASSERT_EQ(
            std::sscanf(r.out[i].c_str(), R"({"port":%u,"value":%u,"count":%ld})", &port, &value, &count), 3)
            << r.out[i];
        EXPECT_EQ(port, 0x61u);
        // The two levels differ in bit 1 of port 61h, the speaker data bit: 02h has it set and FDh
        // has it clear.
        EXPECT_TRUE(value == 0x02 || value == 0xFD) << value;
        // One line can stand for several equal writes in a row, so the counts are summed and the
        // lines are not counted.
        writes += count;
    }
    // 2 ticks of 20 + 1 iterations with 3 writes each make 126.
    EXPECT_EQ(writes, 2 * 21 * 3);
}

TEST(ZirpaPlayDump, EveryBundledSongPlaysToItsEnd) {
    for (const char* song : {"frere_jacques.mml", "twinkle.mml", "ode_to_joy.mml"}) {
        // --max-ticks bounds the run as it does in the test above, and --length 1 keeps each tick
        // to few iterations.
        const Result r = RunPlayer("--dump=ports --timer-frequency 400 --length 1 --max-ticks 600 " +
                                   std::string(EXAMPLES) + "/" + song);
        EXPECT_EQ(r.status, 0) << song << ": " << r.err;
        // Has to come before back(), which is undefined on an empty vector.
        ASSERT_FALSE(r.out.empty()) << song;
        EXPECT_EQ(r.out.back(), R"({"port":97,"value":252,"count":1})") << song;
    }
}

// Frames of a mono 24-bit WAV file: the size of its data chunk over 3 bytes.
long WavFrames(const std::string& path) {
    const std::string bytes = Slurp(path);
    // Chunks start after the 12-byte RIFF header. Each has a 4-byte name and a 4-byte size, and
    // the condition makes sure that both lie inside the file before they are read.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) return static_cast<long>(size / 3);
        // Chunks are padded to an even length and the size leaves out the pad byte: a chunk of 5
        // bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    // No data chunk was found; -1 matches none of the expected lengths, so the test that asked
    // fails.
    return -1;
}

TEST(ZirpaPlayRender, LastsAsLongAsItsTicks) {
    // Six ticks before the END, each of 8000 + 1 iterations at 40000 iterations per second.
    const std::string wav = ::testing::TempDir() + "/zirpa-play-render-" + std::to_string(getpid()) + ".wav";
    const Result r = RunPlayer("--timer-frequency 400 -o " + wav + " " + Fixture("reader_example.mml"));
    ASSERT_EQ(r.status, 0) << r.err;
    // 6 * 8001 / 40000 is 1.20015 s, which at 48000 frames per second is 57607.2 and rounds to
    // 57607.
    EXPECT_EQ(WavFrames(wav), std::lround(6 * 8001 / 40000.0 * 48000));
    std::remove(wav.c_str());
}

// A song that loops for ever (four ticks of 0.200025 s, then RE) renders until a limit: once
// round its loop and then a fade-out, or exactly the duration asked for, its fade inside it.
TEST(ZirpaPlayRender, LoopingSongsEndAtALimit) {
    struct Case {
        const char* limits;
        double seconds;
    } cases[] = {
        {"", 4 * 0.200025 + 2},                        // one loop, then the default fade of 2 s
        {"--loops 2 --fade 0.5", 8 * 0.200025 + 0.5},  // the ninth tick begins the second loop
        {"--duration 1 --fade 0.5", 1.0},              // the fade ends at 1.0 s
        {"--duration 1 --fade 0", 1.0},                // cut inside the fifth tick
    };
    // The first two cases come to 2.8001 s and 2.1002 s, or 134405 and 100810 frames. In the last
    // two, 1 s falls inside the fifth tick, which runs from 0.8001 s to 1.000125 s, and gives
    // 48000 frames.
    for (const Case& c : cases) {
        const std::string wav =
            ::testing::TempDir() + "/zirpa-play-loop-" + std::to_string(getpid()) + ".wav";
        const Result r = RunPlayer("--timer-frequency 400 " + std::string(c.limits) + " -o " + wav + " " +
                                   Fixture("loop.mml"));
        ASSERT_EQ(r.status, 0) << c.limits << ": " << r.err;
        EXPECT_EQ(WavFrames(wav), std::lround(c.seconds * 48000)) << c.limits;
        // Every case uses the same file name within one process, so removing the file keeps a
        // later case from measuring an earlier case's output.
        std::remove(wav.c_str());
    }
}

TEST(ZirpaPlayRender, ReportsFilesItCannotWrite) {
    const Result bad = RunPlayer("-o /nonexistent/dir/song.wav " + Fixture("reader_example.mml"));
    // 73 is EX_CANTCREAT in sysexits.h; the 64 expected below for an unknown file type is
    // EX_USAGE, as for a bad option.
    EXPECT_EQ(bad.status, 73);
    EXPECT_NE(bad.err.find("/nonexistent/dir/song.wav"), std::string::npos) << bad.err;
    const Result type = RunPlayer("-o song.mp3 " + Fixture("reader_example.mml"));
    EXPECT_EQ(type.status, 64);
    EXPECT_NE(type.err.find("use .wav or .flac"), std::string::npos) << type.err;
}

// One failing run. name only labels a failed expectation; out and err are the complete output
// expected, so an empty out demands that nothing was printed before the error.
struct Failure {
    const char* name;
    std::string args;
    std::vector<std::string> out;
    std::string err;
};

TEST(ZirpaPlayErrors, BadSongsAreReportedWithFileLineAndColumn) {
    const std::string bad = Fixture("bad_command.mml"), field = Fixture("bad_field.mml"),
                      lf = Fixture("lf_line_ends.mml");
    // The message starts with the path exactly as it was passed, and the caret line is part of the
    // expected text. The code, ports and play runs must all give this same message.
    const std::string badCommand =
        bad +
        ":3:1: error: unknown command \"H\" in channel 1\n"
        " 3 | H  3 -0\n"
        "   | ^\n"
        "   hint: the commands are the notes C C# D D# E F F# G G# A A# B, R, Q, T, LP, "
        "RE, \".\", OFF and END\n";
    const std::string badField =
        field +
        ":3:4: error: the octave (columns 4-5) holds only blanks\n"
        " 3 | R    16\n"
        "   |    ^~\n"
        "   hint: probably meant \"R  0 16\" (a rest needs a number in columns 4-5 too, 0 "
        "for instance)\n";
    // The source dump prints entries as it reads them, so lines before the error still appear,
    // while a code dump of the same song prints none. In the LF case the doubled backslashes
    // expect the four characters \x0A in the message, not a real line feed.
    const Failure cases[] = {
        {"bad command, code", "--dump=code " + bad, {}, badCommand},
        {"bad command, ports", "--dump=ports --timer-frequency 400 " + bad, {}, badCommand},
        {"bad command, play", "-o out.wav " + bad, {}, badCommand},
        {"bad field, source: the entries written so far, the failing line's key included",
         "--dump=source " + field,
         {R"({"channel":0,"index":0,"key":"C","oct":4,"len":4})",
          R"({"channel":0,"index":1,"key":"R","oct":0,"len":0})"},
         badField},
        {"bad field, code", "--dump=code " + field, {}, badField},
        {"LF line ends",
         "--dump=source " + lf,
         {},
         lf + ":1:1: error: the file ends its lines with LF only, so it is read as one line, which does not "
              "begin "
              "with \"##\"\n"
              " 1 | ##\\x0AC  4 4\\x0AEND\\x0A\n"
              "   | ^\n"
              "   hint: song lines end with CR LF (or CR), and a lone LF is part of the line; convert the "
              "file, for "
              "instance with unix2dos\n"},
        {"missing file",
         "--dump=code /nonexistent/song.mml",
         {},
         "/nonexistent/song.mml: error: cannot open the song: No such file or directory\n"},
        {"a folder", "--dump=code /", {}, "/: error: is a folder, not a song file\n"},
    };
    for (const Failure& c : cases) {
        const Result r = RunPlayer(c.args);
        // 65 is EX_DATAERR, expected for a missing file and a folder as well as for songs with
        // mistakes.
        EXPECT_EQ(r.status, 65) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(ZirpaPlayErrors, BadOptionsExitWith64) {
    // Status 64, not the 65 of an unreadable song, shows that the options are judged first, so
    // x.mml need not exist. The ports case lacks the --timer-frequency that the ports runs above
    // pass, and the last case has no arguments at all.
    for (const char* args : {"--dump=tables x.mml", "--timer-frequency 10001 --dump=code x.mml",
                             "--length -1 x.mml", "--dump=ports x.mml", "--no-such-option x.mml", ""}) {
        const Result r = RunPlayer(args);
        EXPECT_EQ(r.status, 64) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

TEST(ZirpaPlayHelp, DescribesEveryOption) {
    // Help that was asked for goes to stdout with status 0, whereas bad options are expected to
    // write to stderr.
    const Result r = RunPlayer("--help");
    EXPECT_EQ(r.status, 0);
    std::string text;
    // Joined into one text because an option may stand on any line; only its presence is checked,
    // not its description.
    for (const auto& line : r.out)
        text += line + "\n";
    for (const char* option : {"SONG", "--dump", "--timer-frequency", "--length", "--max-ticks",
                               "--counter-frequency", "--priority"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
