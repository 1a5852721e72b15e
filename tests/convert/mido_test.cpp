// Songs in and out as a user brings them, through zirpa-play, against MIDI files that another
// program makes and reads: Debian's python3-mido (mido_tool.py). Files made by mido (with its
// running status) become the expected song and report; songs written as MIDI files read back in
// mido with their notes at their ticks; broken files are refused with the byte of the fault,
// and nothing is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using zirpa::testing::Lines;
using zirpa::testing::RunShell;
using zirpa::testing::Slurp;
using zirpa::testing::Song;
using zirpa::testing::Write;

// Debian's own Python, where python3-mido is installed (another python3 may come first on PATH).
constexpr const char* kPython = "/usr/bin/python3";

// Each test gets a directory of its own, and the helpers meet there. MakeMidi has mido write a
// file into it, Play runs zirpa-play with it as the current directory, and ReadMidi has mido list
// what a file holds. So a test can make "good.mid" with MakeMidi, name it just so in the arguments
// of Play, and look at the outcome through At.
class Mido : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps two test programs running at once apart, and the test's name
        // keeps the tests of one program apart, so that neither deletes or reads the other's
        // files.
        dir_ = fs::temp_directory_path() / ("zirpa-mido-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed never reached TearDown, and process numbers come round again, so old
        // files may lie here. Tests that check that a file does not exist need an empty start. A
        // directory that is not there is no error for remove_all.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // gtest calls this even when an ASSERT has ended the test early, so the files of a failed test
    // are gone too; what a failure needs to show must be in its message.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path At(const std::string& name) const { return dir_ / name; }

    // A MIDI file that mido makes of `layout` (mido_tool.py's lines).
    fs::path MakeMidi(const std::string& name, const std::string& layout) {
        const fs::path path = At(name);
        // The layout goes through a file beside the MIDI file and into the tool's standard input,
        // so its many lines need no quoting for the shell. The paths stand in single quotes, which
        // lets them hold spaces but not a single quote.
        Write(At(name + ".txt"), layout);
        const auto r = RunShell(std::string(kPython) + " " + MIDO_TOOL + " write '" + path.string() +
                                "' < '" + At(name + ".txt").string() + "'");
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not
        // compile in a function that returns a path. The test therefore goes on after a failure
        // here, and the later steps fail as well.
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    // The file as mido reads it: its JSON lines.
    std::vector<std::string> ReadMidi(const fs::path& path) {
        const auto r = RunShell(std::string(kPython) + " " + MIDO_TOOL + " read '" + path.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return Lines(r.out);
    }
    // The shell splits `args` into words, so a caller can pass quoted strings such as --play 'O4
    // C'. Because of the cd, bare names suffice, and the messages the tests compare name
    // "case1.mid" without the temporary directory's path.
    zirpa::testing::RunResult Play(const std::string& args) {
        return RunShell("cd '" + dir_.string() + "' && " + ZIRPA_PLAY + " " + args);
    }

    fs::path dir_;
};

// Splits a song into lines and takes the CR off each, so the expected lines can be written
// plainly. A line that lacks its CR is a failure, but it is kept as it stands, so that the
// comparison that follows still shows the whole song.
std::vector<std::string> SongLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string line : Lines(text)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "a line without CR LF: " << line;
        // The check above does not stop the function, so the condition is asked again: pop_back on
        // an empty string is undefined.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The report line of any file here that runs at 120 BPM. The T of a song line works out as 24000
// divided by the milliseconds of a sixteenth: 120 BPM asks for 125 ms, the song plays 130 ms, and
// 24000 / 130 is 184.6, hence T 185. Four sixteenths of 130 ms make a beat of 520 ms, which is
// 115.4 BPM.
const std::string kTempo120 =
    "bar 1 beat 1: tempo 120.0 BPM played at 115.4 BPM (T 185: a sixteenth of 130 ms for 125 ms)";

struct ImportCase {
    const char* what;
    const char* layout;
    // The whole song, CR removed. A note line holds name, octave and length, where 1 is a whole
    // note, 2 a half, 4 a quarter, 8 an eighth, 16 a sixteenth, and 3 is six sixteenths, a dotted
    // quarter.
    std::vector<std::string> song;
    std::vector<std::string> report;  // what follows "zirpa-play: NAME.mid: " on each line, in order
};

TEST_F(Mido, FilesMadeByMidoBecomeTheExpectedSongAndReport) {
    // Worked from the last case: at ppq 96 a sixteenth is 24 ticks. The second note starts at tick
    // 100 and goes to 96, 4 ticks or 21 ms away at 120 BPM. The pair on the other channel starts
    // at 196, which goes to 192, the eighth sixteenth, hence the rest "R  0 2" before it. It lasts
    // 5 ticks, so it becomes a full sixteenth. The song is then nine sixteenths long, and channel
    // 1, whose notes fill eight, ends with "R  0 16".
    const ImportCase cases[] = {
        {"tempo changes: a tempo line where each begins, the file's 120 BPM rounded",
         "ppq 96\ntrack\nset_tempo tempo=500000\nset_tempo time=384 tempo=400000\nset_tempo time=384 "
         "tempo=1000000\n"
         "track\nnote_on note=72 velocity=90\nnote_off time=192 note=72\nnote_on note=74 velocity=90\n"
         "note_off time=192 note=74\nnote_on note=76 velocity=90\nnote_off time=384 note=76\n"
         "note_on note=77 velocity=90\nnote_off time=192 note=77\n",
         {"##", "T  185", "C  5 2", "D  5 2", "T  240", "E  5 1", "T  96", "F  5 2", "END", "##", "OFF", "##",
          "OFF"},
         {"channel 1: track 2, MIDI channel 1 (4 notes)", "channel 2: empty", "channel 3: empty", kTempo120}},
        {"chords: the highest note of the tune's, the lowest of the bass's",
         "track\ntrack_name name=Piano\nnote_on note=60 velocity=80\nnote_on note=64 velocity=80\n"
         "note_on note=67 velocity=80\nnote_off time=960 note=60\nnote_off note=64\nnote_off note=67\n"
         "note_on note=65 velocity=80\nnote_on note=69 velocity=80\nnote_on note=72 velocity=80 time=480\n"
         "note_off time=480 note=72\nnote_off note=65\nnote_off note=69\n"
         "track\ntrack_name name=Bass\nnote_on channel=1 note=36 velocity=80\nnote_on channel=1 note=48 "
         "velocity=80\n"
         "note_off channel=1 time=1920 note=36\nnote_off channel=1 note=48\n",
         {"##", "T  185", "G  4 2", "A  4 4", "C  5 4", "END", "##", "C  2 1", "OFF", "##", "OFF"},
         {"channel 1: track 1 \"Piano\", MIDI channel 1 (6 notes)",
          "channel 2: track 2 \"Bass\", MIDI channel 2 (2 notes), the bass: its chords give their lowest "
          "note",
          "channel 3: empty",
          "bar 1 beat 1 to bar 1 beat 3: channel 1: 3 notes dropped: a higher note (or the same one struck "
          "later) "
          "sounded instead",
          "bar 1 beat 1: channel 2: a note dropped: a lower note (or the same one struck later) sounded "
          "instead",
          kTempo120,
          "bar 1 beat 3: channel 1: a note cut short under a higher note (or the same one struck later)"}},
        {"more than three parts and a drum part: the three that sound longest, in the file's order",
         "ppq 96\ntrack\ntrack_name name=Lead\nnote_on note=79 velocity=90\nnote_off time=384 note=79\n"
         "track\ntrack_name name=Pad\nnote_on channel=1 note=64 velocity=90\nnote_off channel=1 time=768 "
         "note=64\n"
         "track\ntrack_name name=Kick\nnote_on channel=9 note=36 velocity=90\nnote_off channel=9 time=768 "
         "note=36\n"
         "track\ntrack_name name=Bass\nnote_on channel=2 note=40 velocity=90\nnote_off channel=2 time=768 "
         "note=40\n"
         "track\ntrack_name name=Bell\nnote_on channel=3 note=96 velocity=90\nnote_off channel=3 time=96 "
         "note=96\n",
         {"##", "T  185", "G  5 1", "R  0 1", "END", "##", "E  4 1", "E  4 1", "OFF", "##", "E  2 1",
          "E  2 1", "OFF"},
         {"channel 1: track 1 \"Lead\", MIDI channel 1 (1 note)",
          "channel 2: track 2 \"Pad\", MIDI channel 2 (1 note)",
          "channel 3: track 4 \"Bass\", MIDI channel 3 (1 note), the bass: its chords give their lowest note",
          "track 3 \"Kick\", MIDI channel 10 (percussion): left out, 1 note (--parts picks the parts to "
          "bring in)",
          "track 5 \"Bell\", MIDI channel 4: left out, 1 note (--parts picks the parts to bring in)",
          kTempo120}},
        {"format 0, notes off the grid and out of range, running status throughout",
         "format 0\nppq 96\ntrack\nnote_on note=60 velocity=90\nnote_off time=90 note=60\n"
         "note_on note=62 velocity=90 time=10\nnote_off time=96 note=62\nnote_on channel=1 note=5 "
         "velocity=90\n"
         "note_on channel=1 note=127 velocity=90\nnote_off channel=1 time=5 note=5\nnote_off channel=1 "
         "note=127\n",
         {"##", "T  185", "C  4 4", "D  4 4", "R  0 16", "END", "##", "R  0 2", "G  9 16", "OFF", "##",
          "OFF"},
         {"channel 1: track 1, MIDI channel 1 (2 notes), the bass: its chords give their lowest note",
          "channel 2: track 1, MIDI channel 2 (2 notes)", "channel 3: empty", kTempo120,
          "bar 1 beat 2: channel 1: 2 of 3 notes moved onto the grid of sixteenths, by at most 21 ms (this "
          "one)",
          "bar 1 beat 3: channel 2: a note dropped: a higher note (or the same one struck later) sounded "
          "instead",
          "bar 1 beat 3: channel 2: 2 notes shorter than a sixteenth lengthened to one",
          "bar 1 beat 3: channel 2: a note moved up 1 octave, below octave 0"}},
    };
    int n = 0;
    for (const ImportCase& c : cases) {
        const std::string name = "case" + std::to_string(++n);
        MakeMidi(name + ".mid", c.layout);
        const auto r = Play("import " + name + ".mid -o " + name + ".mml");
        // ASSERT, because without a song and a report the checks below have nothing to compare; it
        // ends the test, so the cases after a refused one do not run.
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(SongLines(Slurp(At(name + ".mml"))), c.song) << c.what;
        std::vector<std::string> report = Lines(r.err);
        // back() and pop_back() on an empty vector are undefined, so this must stop the test
        // before they are reached.
        ASSERT_FALSE(report.empty()) << c.what;
        // rfind with position 0 looks for the text at the start of the line only. The closing line
        // is compared by its beginning and then removed, as c.report does not list it.
        EXPECT_EQ(report.back().rfind("zirpa-play: wrote " + name + ".mml: ", 0), 0u) << report.back();
        report.pop_back();
        std::vector<std::string> want;
        for (const std::string& line : c.report)
            want.push_back("zirpa-play: " + name + ".mid: " + line);
        // Compares the complete list in order, so an additional report line fails the test just as
        // a missing one does.
        EXPECT_EQ(report, want) << c.what;
        // What import wrote is a song that plays without a warning.
        const auto check = Play("check " + name + ".mml");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("no mistakes found"), std::string::npos) << check.out;
    }
}

TEST_F(Mido, PartsArePickedByTrackOrChannelAndRefusedWhenTheFileHasNone) {
    MakeMidi("parts.mid",
             "track\nnote_on note=72 velocity=90\nnote_off time=480 note=72\n"
             "track\nnote_on channel=9 note=38 velocity=90\nnote_off channel=9 time=480 note=38\n"
             "track\nnote_on channel=4 note=48 velocity=90\nnote_off channel=4 time=960 note=48\n");
    // The order of the picks decides the song's channels: "3,c10" puts track 3 in channel 1 and
    // MIDI channel 10 in channel 2. A plain number is a track, counted from 1; with c it is a MIDI
    // channel, also from 1, while the layout above counts channels from 0, so c10 is its
    // channel=9. In "c1,1" both picks find the same note, and channel 1 gets a rest up to the end
    // of track 3, though that track is not picked.
    const struct {
        const char* parts;
        int status;
        std::vector<std::string> song;
        const char* message;
    } cases[] = {
        {"3,c10",
         0,
         {"##", "T  185", "C  3 2", "END", "##", "D  2 4", "OFF", "##", "OFF"},
         "channel 2: MIDI channel 10"},
        {"c1,1",
         0,
         {"##", "T  185", "C  5 4", "R  0 4", "END", "##", "C  5 4", "OFF", "##", "OFF"},
         "channel 2: track 1"},
        {"4", 64, {}, "there is no track 4: the file has 3 tracks; nothing was written"},
        {"c16",
         64,
         {},
         "MIDI channel 16 has no notes; the parts with notes are: track 1, MIDI channel 1; track 2"},
        {"1,2,3,4", 64, {}, "--parts must be up to three parts"},
        {"x2", 64, {}, "--parts must be up to three parts"},
    };
    for (const auto& c : cases) {
        // The cases share one output name. Without this, the song of an earlier case would still
        // be there when a refused case checks that no file exists.
        fs::remove(At("parts.mml"));
        const auto r = Play(std::string("import --parts ") + c.parts + " parts.mid -o parts.mml");
        EXPECT_EQ(r.status, c.status) << c.parts << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.parts << "\n" << r.err;
        if (c.status == 0)
            EXPECT_EQ(SongLines(Slurp(At("parts.mml"))), c.song) << c.parts;
        else
            EXPECT_FALSE(fs::exists(At("parts.mml"))) << c.parts;
    }
}

// One song, the options it is played with and the complete listing mido gives of the resulting
// file: the header, then the tempi, then the notes.
struct ExportCase {
    const char* what;
    std::vector<std::string> song;
    std::string options;
    std::vector<std::string> mido;  // what mido reads of the file
};

TEST_F(Mido, SongsWrittenAsMidiFilesReadBackInMidoWithTheirNotesAndTicks) {
    // At ppq 480 a sixteenth is 120 ticks. In the first case the dot silences the last sixteenth
    // of its note: C 4 4 fills ticks 0 to 480 but ends at 360, so the next C is struck anew at
    // 480. The two E eighths have no dot between them and become one note from 960 to 1440. C# in
    // octave 10 would be note 133, above MIDI's 127, and comes out an octave lower as 121. T 100
    // follows an eighth rest in channel 2, so the tempo changes at tick 240.
    const ExportCase cases[] = {
        {"tempo changes from any channel, a dot, the same note twice running as one, octave 10 moved",
         {"##", "T  150", "Q  1 3", "C  4 4", ".", "C  4 4", "E  4 8", "E  4 8", "R  0 4", "C# 10 4", "END",
          "##", "R  0 8", "T  100", "G  3 2", "OFF", "##", "OFF"},
         "",
         {R"({"format": 1, "ppq": 480, "tracks": 4})", R"({"tempo": 640100, "tick": 0})",
          R"({"tempo": 960100, "tick": 240})",
          R"({"track": 1, "channel": 0, "note": 60, "start": 0, "end": 360})",
          R"({"track": 1, "channel": 0, "note": 60, "start": 480, "end": 960})",
          R"({"track": 1, "channel": 0, "note": 64, "start": 960, "end": 1440})",
          R"({"track": 1, "channel": 0, "note": 121, "start": 1920, "end": 2400})",
          R"({"track": 2, "channel": 1, "note": 55, "start": 240, "end": 1200})"}},
        {"a loop written out as often as --loops says, a voice muted",
         {"##", "T  120", "C  4 8", "D  4 8", "LP 0", "END", "##", "E  4 8", "LP 0", "OFF", "##", "OFF"},
         "--loops 2 --mute 2",
         {R"({"format": 1, "ppq": 480, "tracks": 4})", R"({"tempo": 800100, "tick": 0})",
          R"({"track": 1, "channel": 0, "note": 60, "start": 0, "end": 240})",
          R"({"track": 1, "channel": 0, "note": 62, "start": 240, "end": 480})",
          R"({"track": 1, "channel": 0, "note": 60, "start": 480, "end": 720})",
          R"({"track": 1, "channel": 0, "note": 62, "start": 720, "end": 960})"}},
        {"the length slider: each tick's tempo at --length 300",
         {"##", "T  120", "C  4 4", "END", "##", "OFF", "##", "OFF"},
         "--length 300",
         {R"({"format": 1, "ppq": 480, "tracks": 4})", R"({"tempo": 600100, "tick": 0})",
          R"({"track": 1, "channel": 0, "note": 60, "start": 0, "end": 480})"}},
    };
    int n = 0;
    for (const ExportCase& c : cases) {
        const std::string name = "song" + std::to_string(++n);
        Write(At(name + ".mml"), Song(c.song));
        // The options stand after the song's name and may be empty; the ending of the -o name,
        // .mid, asks for a MIDI file.
        const auto r = Play(name + ".mml " + c.options + " -o " + name + ".mid");
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(ReadMidi(At(name + ".mid")), c.mido) << c.what;
        // And back: the song brought in plays as the MIDI file reads.
        const auto back = Play("import -q " + name + ".mid -o " + name + ".back.mml");
        ASSERT_EQ(back.status, 0) << back.err;
        // No c.options this time: the repeats, the muted voice and the tempo of --length are
        // already part of the MIDI file, so giving them again would apply them twice. The same
        // expected listing therefore serves for both files.
        const auto again = Play("-q " + name + ".back.mml -o " + name + ".back.mid");
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(ReadMidi(At(name + ".back.mid")), c.mido) << c.what;
    }
}

TEST_F(Mido, BrokenFilesAreRefusedWithTheByteOfTheFaultAndNothingIsWritten) {
    const fs::path good =
        MakeMidi("good.mid", "track\nnote_on note=60 velocity=90\nnote_on time=480 note=60 velocity=0\n");
    // The faulty files are made from these bytes, and the expected messages name byte positions in
    // them, so a change to the layout above moves the numbers below. The track holds 12 bytes,
    // from 22 to 33; cut after 30 bytes, 8 of them are left, as the first message says.
    const std::string bytes = Slurp(good);
    // mido's file: header (14), track header (8), the note-on at 22 (delta, 90, 3C, 5A), the
    // note-on of velocity 0 under running status at 26 (delta 83 60, 3C, 00), end of track.
    std::string acrossMeta = bytes;
    // The length 4 is given because the text holds zero bytes, at which a plain C string would
    // end. The insertion puts the meta event's FF at byte 27 and moves the two delta bytes to 30
    // and 31, so the data byte 3C without a status stands at 32, the byte the message names.
    acrossMeta.insert(26, std::string("\x00\xFF\x01\x00", 4));  // a text event before the running status
    // Byte 21 is the lowest of the length's four bytes, which MIDI stores highest first; 12
    // becomes 16, with no carry into the next byte. Left at 12, the length would no longer cover
    // the whole track, and the file would have a second fault.
    acrossMeta[21] = static_cast<char>(acrossMeta[21] + 4);     // the track's length
    const struct {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"cut short", bytes.substr(0, 30),
         "byte 30: the file ends inside the chunk \"MTrk\" at byte 14: it says 12 bytes, 8 are there"},
        {"running status across a meta event", acrossMeta,
         "byte 32: a data byte (3C) where an event's status belongs: running status does not carry across "
         "the meta "
         "event at byte 27"},
        {"a song, named as a MIDI file", Song({"##", "C  4 4", "END"}),
         "byte 0: not a MIDI file: it begins with 23 23 0D 0A, where a MIDI file begins with \"MThd\""},
    };
    for (const auto& c : cases) {
        Write(At("bad.mid"), c.file);
        // The output exists beforehand, so the test proves more than that no file appears: a
        // refused import must leave an older song of that name as it was.
        Write(At("out.mml"), "what was there before");
        const auto r = Play("import bad.mid -o out.mml");
        EXPECT_EQ(r.status, 65) << c.what;
        EXPECT_NE(r.err.find("zirpa-play: bad.mid: " + std::string(c.message) + "; nothing was written"),
                  std::string::npos)
            << c.what << "\n"
            << r.err;
        EXPECT_EQ(Slurp(At("out.mml")), "what was there before") << c.what;
        // Without -o the song would go to standard output, and there too nothing may come out, not
        // even the part read before the fault.
        const auto stdoutRun = Play("import bad.mid");
        EXPECT_EQ(stdoutRun.status, 65) << c.what;
        EXPECT_EQ(stdoutRun.out, "") << c.what;
    }
    // No unfinished output may stay behind under a name with "partial" in it. The whole path is
    // searched, so the directory's name, and with it this test's name, must not contain that word.
    for (const auto& f : fs::directory_iterator(dir_))
        EXPECT_EQ(f.path().string().find("partial"), std::string::npos) << f.path();
}

TEST_F(Mido, ListingsAndPlayStringsFromTheCommandLine) {
    Write(At("tune.bas"),
          "10 REM A ROUND FOR THREE VOICES\r\n20 A$=\"T120 O3 L4 CDEC\"\r\n"
          "30 PLAY A$,\"R1\"+A$,\"R1R1\"+A$\r\n");
    const auto r = Play("import tune.bas -o tune.mml");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> tune = {"C  4 4", "D  4 4", "E  4 4", "C  4 4"};
    // Each voice plays the same four quarters, one bar, entering a bar after the voice before it.
    // Channel 1 ends with END and is filled with two whole rests to the length of the longest
    // voice, three bars; the others stop with OFF right after their last note. The listing's O3
    // comes out as octave 4, the GW reading, though no --basic is given.
    std::vector<std::string> want = {"##", "T  185"};
    want.insert(want.end(), tune.begin(), tune.end());
    want.insert(want.end(), {"R  0 1", "R  0 1", "END", "##", "R  0 1"});
    want.insert(want.end(), tune.begin(), tune.end());
    want.insert(want.end(), {"OFF", "##", "R  0 1", "R  0 1"});
    want.insert(want.end(), tune.begin(), tune.end());
    want.push_back("OFF");
    EXPECT_EQ(SongLines(Slurp(At("tune.mml"))), want);
    EXPECT_NE(r.err.find("zirpa-play: tune.bas: channel 3: voice 3 (4 notes)"), std::string::npos) << r.err;

    // Status 64 goes with a fault in the command line and 65 with a file that cannot be opened.
    // The cases use tune.bas and tune.mml from above, so they must come after that import, and the
    // refusal to write tune.bas onto itself also keeps it for the cases that follow.
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"import --basic msx --play 'O4 C' --play 'O4 C'", 0, "wrote standard output: 2 notes"},
        {"import --play C --play D --play E --play F", 64, "--play was given 4 times"},
        {"import --play C tune.bas", 64, "import takes a file or --play strings, not both"},
        {"import", 64, "nothing to import"},
        {"import --basic pc98 --play C", 64, "--basic must be gw or msx"},
        {"import --parts 2 tune.bas", 64, "--parts picks the parts of a MIDI file"},
        {"import tune.bas -o tune.bas", 64, "is the file being imported"},
        {"import missing.mid", 65, "cannot open"},
        {"--parts 2 tune.mml", 64, "--parts does not apply to playing (it is for import)"},
        {"import --loops 2 --play C", 64, "--loops does not apply to import"},
    };
    for (const auto& c : cases) {
        const auto run = Play(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    }
}

}  // namespace
