// zirpa-play's conventions as a user meets them: option mistakes and exit statuses, the summary
// line, standard input and output, signals, --help, the man page, the completion and the
// installation.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "support/run_program.h"
#include "zirpa_version.h"

namespace {

using zirpa::testing::Lines;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

namespace fs = std::filesystem;

// What one command left behind: Shell copies it from the run's result, and the tests then check
// the exit status, the standard output and the standard error apart from each other.
struct Ran {
    int status;
    std::string out, err;
};

// Gives each test a folder of its own with four small songs in it. Commands run inside that
// folder, so songs and outputs go by bare names, and messages can be matched word for word.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders. The prefix must not contain "zirpa-play": the install test puts this
        // path into a command, where Shell would replace it.
        dir = fs::path(::testing::TempDir()) /
              ("zirpa-cli-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers come round again, and an output left by an earlier run could satisfy a
        // check that a file exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Channel 1 holds two eighth notes, 2 ticks each. The 4 ticks last 0.8 s at
        // --timer-frequency 400, and the times expected below are built on that.
        Write(dir / "song.mml",
              Song({"##", "T  120", "C  4 8", "E  4 8", "END", "##", "G  4 4", "OFF", "##", "OFF"}));
        // Two eighth notes, then a jump back to tick 1: the song never ends by itself and repeats
        // every 4 ticks.
        Write(dir / "loop.mml", Song({"##", "C  4 8", "D  4 8", "RE 0 0", "OFF", "##", "OFF", "##", "OFF"}));
        // The single space after T matters: it puts the "1" in column 3, which is not read, so the
        // tempo becomes 20 and the song compiles with one warning. song.mml has two spaces there
        // and gets none.
        Write(dir / "warned.mml", Song({"##", "T 120", "C  4 8", "END", "##", "OFF", "##", "OFF"}));
        Write(dir / "bad.mml", Song({"##", "Bb 4 4", "END"}));
    }
    // Runs after a failed ASSERT as well, so a test that stops early leaves no folder behind.
    void TearDown() override { fs::remove_all(dir); }

    // Runs `command` in the test's folder through the shell; "zirpa-play" in it is the program.
    Ran Shell(std::string command) const {
        const std::string program = ZIRPA_PLAY;
        // The search goes on after the inserted path, not inside it: the path itself can contain
        // "zirpa-play", and searching it again would never end. The 10 is the length of that name.
        // Every occurrence in the command is replaced, not just the first word.
        for (std::size_t at = 0; (at = command.find("zirpa-play", at)) != std::string::npos;
             at += program.size())
            command.replace(at, 10, program);
        const zirpa::testing::RunResult r = zirpa::testing::RunShell(command, {dir});
        return {r.status, r.out, r.err};
    }

    fs::path dir;
};

// One command line and what it must give. How an empty err is taken depends on the status and on
// -q; see the end of the loop that runs the cases.
struct Case {
    const char* args;
    int status;
    std::string err;  // a part of stderr ("" for none at all)
};

TEST_F(CommandLine, OptionMistakesAndSongsGiveTheirExitStatusAndPlainWords) {
    // The statuses fall into groups: 64 for a mistake in the options or in the choice of songs, 65
    // for a song that cannot be opened or compiled or that warns under --strict, 73 for an output
    // that cannot be written, 0 for success. A text that ends in a line break also pins the end of
    // the message, so nothing may follow it on that line.
    const Case cases[] = {
        // The command line.
        {"", 64, "zirpa-play: no song given: zirpa-play SONG plays it"},
        {"--lenght 3 song.mml", 64, "zirpa-play: unknown option --lenght; did you mean --length?\n"},
        {"--solo2 song.mml", 64, "unknown option --solo2; did you mean --solo?"},
        {"-length 3 song.mml", 64, "did you mean --length?"},
        {"--no-such-option", 64, "unknown option --no-such-option; zirpa-play --help lists them"},
        {"--loops 0 song.mml -o out.wav", 64,
         "zirpa-play: --loops must be at least 1 (a whole number of times); it was given \"0\"\n"},
        {"--loops many song.mml", 64, "--loops must be at least 1"},
        {"--length -1 song.mml", 64, "--length must be a whole number from 0 to 6000; it was given \"-1\""},
        {"--length song.mml", 64,
         "--length must be a whole number from 0 to 6000; it was given \"song.mml\""},
        {"song.mml --length", 64, "zirpa-play: --length needs N after it\n"},
        {"--duration nan song.mml", 64, "--duration must be a number of seconds above 0"},
        {"--rate 22050 song.mml", 64, "--rate must be 48000 or 44100"},
        {"--dump=tables song.mml", 64, "--dump must be one of source, code or ports"},
        {"--mute 4 song.mml", 64, "--mute must be a list of voices from 1 to 3, such as 1,3"},
        {"--mute 1,2,3 song.mml", 64, "would silence every voice"},
        {"--mute 1 --solo 2 song.mml", 64, "--mute and --solo cannot be given together"},
        // Several songs: each rendered to a file of its own.
        {"song.mml loop.mml", 64, "several songs are rendered, each to a file of its own, not played"},
        {"song.mml loop.mml -o out.wav", 64, "-o out.wav names one file for several songs"},
        {"song.mml loop.mml -o -", 64, "-o - writes one song to standard output"},
        {"song.mml song.mml -o out/", 64,
         "song.mml and song.mml would be written to the same files (out/song.wav)"},
        {"song.mml loop.mml -o out/ --start-tick 2", 64,
         "--start-at and --start-tick name a place in one song"},
        {"song.mml loop.mml --watch", 64, "--watch plays one song as it is edited"},
        {"- - -o out/", 64, "standard input (-) holds one song: give it once"},
        {"check", 64, "no song given: zirpa-play check SONG..."},
        {"check -o out.wav song.mml", 64, "--output does not apply to check"},
        {"--json song.mml", 64, "--json does not apply to playing"},
        {"-o out.mp3 song.mml", 64, "unknown sound file type; use .wav or .flac"},
        {"--dump=code -o out.wav song.mml", 64, "--dump prints to the terminal"},
        {"-q -v song.mml", 64, "-q and -v cannot be given together"},
        {"--dump=code --solo 1 song.mml", 64, "--mute and --solo do not apply"},
        // The song.
        {"-o out.wav bad.mml", 65, "bad.mml:2:1: error: unknown command \"Bb\" in channel 1"},
        {"-o out.wav missing.mml", 65, "missing.mml: error: cannot open the song"},
        {"-o out.wav .", 65, ".: error: is a folder, not a song file"},
        {"-o out/ song.mml bad.mml", 65, "bad.mml:2:1: error: unknown command \"Bb\" in channel 1"},
        {"--strict -o out.wav warned.mml", 65, "warned.mml: 1 warning, and --strict takes them as errors"},
        {"-q --strict -o out.wav warned.mml", 65, "--strict takes them as errors"},
        {"-o out.wav warned.mml", 0,
         "warned.mml:2:3: warning: \"1\" in column 3 is not read: this line sets tempo 20"},
        {"-q -o out.wav warned.mml", 0, ""},
        {"check song.mml loop.mml", 0, ""},
        {"check song.mml bad.mml", 65, ""},
        {"check --strict warned.mml", 65, ""},
        {"-o /nonexistent/folder/out.wav song.mml", 73, "cannot write there"},
        // Conventions.
        {"--version", 0, ""},
        {"-r 44100 -b 16 -o out.wav song.mml", 0, "44100 Hz 16-bit mono WAV"},
    };
    // The cases share one folder and run in order, so an out.wav from one case is still there for
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = Shell(std::string("zirpa-play ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
        // A failing case with no text checks the status alone, as for "check song.mml bad.mml".
        if (std::string(c.err).empty() && c.status != 0) continue;
        // With -q an empty text means that stderr must be empty. Without it, as for "check
        // song.mml loop.mml", the search below for an empty string succeeds at once and stderr may
        // hold anything.
        if (c.err.empty() && std::string(c.args).find("-q") != std::string::npos)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << "stderr: " << r.err;
    }
    EXPECT_EQ(Shell("zirpa-play --version").out, "zirpa-play " ZIRPA_VERSION "\n");
}

TEST_F(CommandLine, EveryRunEndsWithOneSummaryLine) {
    // The times follow from 0.8 s for the song or for one pass of the loop. One pass and the 2.0 s
    // fade give 2.8 s; two passes with no fade give 2 x 0.8 = 1.6 s; with --duration 1.5 the 2.0 s
    // fade is cut down to 1.5 s.
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"song.mml -o out.wav",
         "zirpa-play: wrote out.wav: 0:00.8 of sound, 48000 Hz 24-bit mono WAV; the song reached its END\n"},
        {"loop.mml -o out.flac",
         "zirpa-play: wrote out.flac: 0:02.8 of sound, 48000 Hz 24-bit mono FLAC; the song loops: cut after "
         "1 loop with a 2.0 s fade-out\n"},
        {"loop.mml -o out.wav --loops 2 --fade 0",
         "zirpa-play: wrote out.wav: 0:01.6 of sound, 48000 Hz 24-bit mono WAV; the song loops: cut after 2 "
         "loops\n"},
        // The fade cannot be longer than the sound.
        {"loop.mml -o out.wav --duration 1.5", "cut at --duration 1.5 with a 1.5 s fade-out"},
        {"song.mml -o out.wav --max-ticks 2", "stopped after 2 ticks (--max-ticks)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The timer frequency is given for all cases because the lengths in the expected lines
        // hold at that setting.
        const Ran r = Shell(std::string("zirpa-play --timer-frequency 400 ") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // stderr is a file here, not a terminal: the line is there all the same, and nothing else.
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(CommandLine, InfoTellsEachChannelTheLoopAndTheLength) {
    const Ran r = Shell("zirpa-play --timer-frequency 400 info song.mml loop.mml");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {
             "song.mml\n",
             "  channel 1: 4 events, ticks 1-6, ends with END on line 5\n",
             "  channel 2: 2 events, ticks 1-5, ends with OFF on line 8\n",
             "  jumps: none\n",
             "  timing: counting loops, 40000 a second (--timer-frequency 400), length 400\n",
             "  length: 0:00.8, 4 ticks, to its END\n",
             "loop.mml\n",
             "  jump: line 4, channel 1: RE makes every channel go on at tick 1\n",
             "  length: it loops for ever: from the start it repeats every 0:00.8 (4 ticks)\n",
             "  a render lasts 0:02.8: the song loops: cut after 1 loop with a 2.0 s fade-out\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
    // A song that does not compile is told on stderr; the others are still described.
    const Ran bad = Shell("zirpa-play info bad.mml song.mml");
    // One bad song decides the status of the whole run, even though song.mml is still described on
    // standard output.
    EXPECT_EQ(bad.status, 65);
    EXPECT_NE(bad.err.find("bad.mml:2:1: error:"), std::string::npos) << bad.err;
    EXPECT_NE(bad.out.find("song.mml\n"), std::string::npos) << bad.out;
}

// The data chunk of a WAV file: its declared size and its bytes.
struct WavData {
    // Both sizes are as the header declares them, which need not agree with the bytes present; the
    // tests compare the two.
    std::uint32_t riffSize = 0, dataSize = 0;
    std::string bytes;
};
// Walks the chunks of a WAV file until it meets "data". Input that is too short or does not begin
// with "RIFF" gives zero sizes and no bytes, so a broken file shows up in the caller's checks
// instead of as a read out of range.
WavData DataOf(const std::string& file) {
    WavData w;
    if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0) return w;
    // WAV sizes are little-endian, so copying the four bytes straight into an integer relies on a
    // little-endian machine.
    std::memcpy(&w.riffSize, file.data() + 4, 4);
    // The first chunk comes after the 12 bytes of "RIFF", size and "WAVE". A chunk opens with a
    // 4-byte name and a 4-byte size, and the condition makes sure that those 8 bytes are there
    // before they are read.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            w.dataSize = size;
            // substr stops at the end of the file, so a declared size that is too large yields
            // fewer bytes than it promises.
            w.bytes = file.substr(at + 8, size);  // a stream's size is "to the end"
            return w;
        }
        // A chunk of odd size is followed by a pad byte that its size does not count: a size of 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

TEST_F(CommandLine, StandardInputAndOutputCarryTheSameSongAndSound) {
    ASSERT_EQ(Shell("zirpa-play --timer-frequency 400 song.mml -o file.wav").status, 0);
    const WavData file = DataOf(Slurp(dir / "file.wav"));
    // Without this, two empty results would compare as equal below. The sound is really about 0.8
    // x 48000 x 3 = 115200 bytes.
    ASSERT_GT(file.bytes.size(), 1000u);
    // To a file through standard output: the header is put right at the end.
    const Ran toFile = Shell("zirpa-play --timer-frequency 400 - -o - < song.mml > stream.wav");
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_NE(toFile.err.find("wrote standard output: 0:00.8 of sound"), std::string::npos) << toFile.err;
    const WavData seekable = DataOf(Slurp(dir / "stream.wav"));
    EXPECT_EQ(seekable.bytes, file.bytes);
    EXPECT_EQ(seekable.dataSize, file.bytes.size());
    // The RIFF size leaves out its own first 8 bytes, so a 44-byte header counts as 36, followed
    // by the sound and a pad byte if the sound has an odd length.
    EXPECT_EQ(seekable.riffSize, 36 + file.bytes.size() + file.bytes.size() % 2);
    // Through pipes: the same sound, with the length a stream gives.
    const Ran piped = Shell("cat song.mml | zirpa-play --timer-frequency 400 - -o - | cat > piped.wav");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const WavData pipe = DataOf(Slurp(dir / "piped.wav"));
    // A pipe cannot be rewound to fill in the size, so the header keeps the largest value and
    // DataOf returns all that follows, pad byte included. Hence the sound is compared as a prefix
    // and the length on its own.
    EXPECT_EQ(pipe.bytes.substr(0, file.bytes.size()), file.bytes);
    EXPECT_EQ(pipe.bytes.size(), file.bytes.size() + file.bytes.size() % 2);  // and the pad byte
    EXPECT_EQ(pipe.dataSize, 0xFFFFFFFFu);
    // The song from standard input reads as from its file, and its messages name it.
    EXPECT_EQ(Shell("zirpa-play --dump=code - < song.mml").out, Shell("zirpa-play --dump=code song.mml").out);
    const Ran bad = Shell("zirpa-play --dump=code - < bad.mml");
    EXPECT_EQ(bad.status, 65);
    // rfind from position 0 can match at the very start only, so this asks that stderr begins with
    // the message.
    EXPECT_EQ(bad.err.rfind("<stdin>:2:1: error: unknown command \"Bb\"", 0), 0u) << bad.err;
    // A reader that goes away is a failure that says so.
    const Ran closed =
        Shell("zirpa-play --timer-frequency 400 loop.mml --duration 600 -o - | head -c 1000 >/dev/null");
    // head leaves after 1000 bytes, while 600 s of sound is far more than a pipe holds, so a later
    // write must fail. The message can appear only if the program outlives SIGPIPE, whose default
    // action would end it without a word.
    EXPECT_NE(closed.err.find("cannot write the sound to standard output: Broken pipe"), std::string::npos)
        << closed.err;
}

TEST_F(CommandLine, AStopSignalGivesItsStatusAndKeepsAValidPartialFile) {
    Write(dir / "long.mml", Song({"##", "C  4 1", "LP 0", "##", "OFF", "##", "OFF"}));
    // The statuses follow the shell's convention of 128 plus the signal's number: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143.
    const struct {
        int signal;
        int status;
        const char* words;
    } cases[] = {{SIGINT, 130, "stopped by Ctrl-C (SIGINT)"}, {SIGTERM, 143, "stopped by SIGTERM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // A partial file from the round before would look like sound already written, and the
        // signal would go out too early.
        fs::remove(dir / "out.partial.wav");
        // Once some sound is in the partial file, the signal.
        const auto signalOnceSoundIsIn = [&](pid_t pid) {
            // The wait is bounded: after 60 s the signal is sent whatever the size, so a render
            // that writes nothing does not hold the test here for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::error_code ec;
            const auto size = [&] {
                const auto n = fs::file_size(dir / "out.partial.wav", ec);
                // On an error, such as the file not being there yet, file_size returns the largest
                // value of its type, which would pass for a file that is big enough. It has to
                // count as 0.
                return ec ? 0 : n;
            };
            // At 48000 samples a second of 3 bytes each, 100000 bytes are about 0.7 s of sound.
            while (std::chrono::steady_clock::now() < deadline && size() < 100000)
                std::this_thread::yield();
            kill(pid, c.signal);
        };
        // exec puts the program in the shell's place, so the process that gets the signal is
        // zirpa-play itself. RunShell is called directly because Shell takes no callback, and so
        // the program's path is written out here.
        const zirpa::testing::RunResult r = zirpa::testing::RunShell(
            "exec " ZIRPA_PLAY " long.mml -o out.wav --duration 3000", {dir, 0, signalOnceSoundIsIn});
        EXPECT_EQ(r.status, c.status);
        const std::string& err = r.err;
        EXPECT_NE(err.find(std::string("zirpa-play: ") + c.words + "; the "), std::string::npos) << err;
        EXPECT_NE(err.find("rendered so far are in out.partial.wav, a valid 48000 Hz 24-bit mono WAV file"),
                  std::string::npos)
            << err;
        const WavData partial = DataOf(Slurp(dir / "out.partial.wav"));
        EXPECT_GT(partial.dataSize, 0u);
        // Equal sizes show that the header was completed when the render stopped: a size left too
        // large would exceed the bytes that DataOf could take.
        EXPECT_EQ(partial.dataSize, partial.bytes.size());
        // The final name must not appear for a render that was cut short.
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(CommandLine, HelpAndManPageTellOfEveryOptionWithin80Columns) {
    const Ran help = Shell("zirpa-play --help");
    ASSERT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    // Each run of spaces and line breaks becomes one space, so a phrase is found even where the
    // help wraps it over two lines.
    std::string words;  // the help with its lines joined
    for (char c : help.out)
        if (c != ' ' && c != '\n')
            words += c;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    for (const char* part :
         {"Playing:", "Output:", "The emulated PC:", "Inspecting:", "Examples:", "Exit status:",
          "[the length slider]", "[tone-routine calls]", "130 stopped by Ctrl-C"})
        EXPECT_NE(words.find(part), std::string::npos) << part;
    const std::string man = Slurp(ZIRPA_PLAY_MAN);
    // Slurp returns an empty string for a file it cannot open, so a wrong path is caught here and
    // not as a series of missing options.
    ASSERT_FALSE(man.empty());
    for (const char* option :
         {"--timer-frequency", "--length", "--loops", "--mute", "--solo", "--voices-to", "--list-devices",
          "--device", "--strict", "--json", "--quiet", "--version", "--output"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
        std::string roff = option;
        // The man page writes a hyphen as a backslash and a hyphen, so "--mute" is looked for as
        // "\-\-mute". The step of 2 passes both characters; a smaller one would find the same
        // hyphen again without end.
        for (std::size_t at = 0; (at = roff.find('-', at)) != std::string::npos; at += 2)
            roff.replace(at, 1, "\\-");
        EXPECT_NE(man.find(roff), std::string::npos) << option;
    }
    EXPECT_EQ(man.rfind(".TH ZIRPA\\-PLAY 1", 0), 0u);
    EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
    EXPECT_NE(man.find(".SH THE SONG FORMAT"), std::string::npos);
    // check and info tell of what they take.
    const Ran check = Shell("zirpa-play check --help");
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("--json"), std::string::npos);
    // --output is refused by check, as the table of mistakes above has it, so its help must not
    // offer it.
    EXPECT_EQ(check.out.find("--output"), std::string::npos);
}

TEST_F(CommandLine, BashCompletesOptionsTheirValuesAndSongs) {
    const struct {
        const char* words;  // the line typed so far, the word to complete last
        const char* want;   // one of the completions
    } cases[] = {
        {"zirpa-play --du", "--dump"},           {"zirpa-play --dump s", "source"},
        {"zirpa-play --priority r", "realtime"}, {"zirpa-play ch", "check"},
        {"zirpa-play so", "song.mml"},           {"zirpa-play --length 4 lo", "loop.mml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // Does by hand what bash does at a Tab: fills COMP_WORDS, sets COMP_CWORD to the last
        // index (2 for "zirpa-play --dump s"), calls the completion function and prints the
        // replies one to a line. It goes into a file because Shell would otherwise replace
        // "zirpa-play" among the typed words.
        const std::string script =
            "source '" ZIRPA_PLAY_COMPLETION "'; COMP_WORDS=(" + std::string(c.words) +
            "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zirpa_play; printf '%s\\n' \"${COMPREPLY[@]}\"";
        Write(dir / "complete.sh", script);
        const Ran r = Shell("bash complete.sh");
        EXPECT_EQ(r.status, 0) << r.err;
        // The line breaks on both sides make the match a whole reply and not a part of a longer
        // one. The one put in front lets the first reply match too.
        EXPECT_NE(("\n" + r.out).find(std::string("\n") + c.want + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(CommandLine, InstallPutsTheProgramItsManPageAndCompletionInPlace) {
    const Ran r =
        Shell("'" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix '" + dir.string() + "/prefix'");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    for (const char* file :
         {"bin/zirpa-play", "share/man/man1/zirpa-play.1", "share/bash-completion/completions/zirpa-play"})
        EXPECT_TRUE(fs::exists(dir / "prefix" / file)) << file;
    // The name is put together by the shell from two parts, so that Shell does not find
    // "zirpa-play" in it and run the built program in place of the installed one.
    EXPECT_EQ(Shell("installed=prefix/bin/zirpa; \"$installed-play\" --version").out,
              "zirpa-play " ZIRPA_VERSION "\n");
}

}  // namespace

// The audio device's libraries are loaded only when a device is opened or listed: a render, a
// check and --version start without them (and the dozens of libraries they pull in).
TEST_F(CommandLine, OnlyTheAudioDeviceLoadsItsLibraries) {
    for (const char* args : {"--version", "check song.mml", "-q song.mml -o out.wav",
                             "-q song.mml -o out.flac", "-q song.mml --voices-to . -o -"}) {
        SCOPED_TRACE(args);
        // The dynamic loader names every library it loads on stderr.
        const Ran r = Shell(std::string("LD_DEBUG=libs zirpa-play ") + args + " >/dev/null");
        EXPECT_EQ(r.status, 0) << r.err;
        // Shows that the loader's trace was really written; with no trace, the two checks for
        // absent libraries would pass without proving anything.
        EXPECT_NE(r.err.find("libstdc++"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libpulse"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libSDL2"), std::string::npos) << r.err;
    }
}

// Several songs on one command line are rendered at once, each as it would be alone, and they
// say what they did in the order they were given, whichever finished first.
TEST_F(CommandLine, SeveralSongsRenderAtOnceAndSpeakInTheirOrder) {
    // A long song first: the short ones finish before it, and are told after it.
    Write(dir / "long.mml", Song({"##", "C  4 1", "D  4 1", "E  4 1", "END", "##", "OFF", "##", "OFF"}));
    struct Case {
        const char* args;
        std::vector<std::string> files;  // in the test's folder, in the songs' order
    };
    const Case cases[] = {
        {"long.mml song.mml loop.mml -o out/", {"out/long.wav", "out/song.wav", "out/loop.wav"}},
        {"long.mml song.mml -o 'flac/*.flac' -b 16", {"flac/long.flac", "flac/song.flac"}},
        {"long.mml loop.mml --voices-to voices --timer-frequency 400",
         {"voices/long.voice1.wav", "voices/long.voice3.wav", "voices/loop.voice2.wav"}},
    };
    // The folder for the pattern is made here, while out/ and voices are left to the program to
    // create.
    fs::create_directory(dir / "flac");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran several = Shell(std::string("zirpa-play ") + c.args);
        ASSERT_EQ(several.status, 0) << several.err;
        // Each file as the song renders alone.
        for (const std::string& file : c.files) {
            const fs::path path = dir / file;
            ASSERT_TRUE(fs::exists(path)) << file;
            const std::string several_bytes = Slurp(path);
            // The song's name is the file's stem up to its first dot: "voices/long.voice1.wav" has
            // the stem "long.voice1" and comes from long.mml.
            const std::string song = path.stem().string().substr(0, path.stem().string().find('.')) + ".mml";
            // Removed so that the comparison below reads what the lone run writes and not the file
            // already there.
            fs::remove(path);
            std::string alone = std::string("zirpa-play -q ") + c.args;
            // The same options for the one song.
            for (const char* name : {"long.mml ", "song.mml ", "loop.mml "})
                if (const auto at = alone.find(name); at != std::string::npos)
                    alone.erase(at, std::strlen(name));
            ASSERT_EQ(Shell(alone.replace(14, 0, song + " ")).status, 0) << alone;
            EXPECT_EQ(Slurp(path), several_bytes) << file << " differs from the song's render alone";
        }
        // Each song's summary, in the songs' order.
        std::vector<std::size_t> at;
        // Notes where stderr names each file; rising positions mean that the songs were told in
        // order. A summary that lists several files has "wrote" before the first alone, so the
        // others are looked for after a comma.
        for (const std::string& file : c.files) {
            at.push_back(several.err.find("wrote " + file));
            if (at.back() == std::string::npos) at.back() = several.err.find(", " + file);
            EXPECT_NE(at.back(), std::string::npos) << file << " not told: " << several.err;
        }
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << several.err;
    }
}
