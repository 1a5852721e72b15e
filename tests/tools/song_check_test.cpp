// The song's diagnostics: every mistake that the window plays without a word, or that stops the
// reader or the compiler, with the place it names and the words it must say.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "playback/song.h"
#include "player/compiler.h"
#include "player/reader.h"
#include "player/song_check.h"
#include "player/text_file.h"
#include "song_source.h"

namespace {

using zirpa::Severity;
using zirpa::SongDiagnostic;

// Owns its contents outright: Check moves both vectors in, so a result stays usable after the
// loaded song and the text file behind it are gone. A pointer to one of its diagnostics, such as
// the table test takes, lasts only as long as this object.
struct Checked {
    std::vector<SongDiagnostic> diagnostics;
    std::vector<std::string> lines;
};

// Reads and compiles `text` as the window would (counting mode at 40000), then checks it.
Checked Check(const std::string& text) {
    // The text is handed over byte for byte, so line ends, byte-order marks and zero bytes in a
    // case reach the reader as the case wrote them.
    auto file = zirpa::MemoryTextFile(text);
    // One call does the reading, the compiling and the checking. A song that fails to load still
    // comes back as a LoadedSong with its error among the diagnostics, which is why error cases
    // and warning cases can share this helper.
    zirpa::playback::LoadedSong song = zirpa::playback::LoadSong(*file, "song.mml", 40000);
    return {std::move(song.diagnostics), std::move(song.lines)};
}

// Ends every line with CR LF, the last one included. The reader reports LF alone as an error, so a
// song built with plain "\n" would fail for its line ends before the mistake under test was
// reached. An empty string in the list becomes an empty line.
std::string Song(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// The three channels of a song whose first channel is `body`, the others silent.
std::string ThreeChannels(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"##"};
    lines.insert(lines.end(), body.begin(), body.end());
    // Both silent channels end with OFF, so the song has an END only if `body` brings one.
    lines.insert(lines.end(), {"##", "OFF", "##", "OFF"});
    return Song(lines);
}

// `text` as UTF-16 (each byte a character), after `mark`, big-endian or little-endian.
std::string Utf16(const std::string& mark, const std::string& text, bool bigEndian) {
    // The mark is copied as it is and not widened, so the caller must pass it already in the byte
    // order that `bigEndian` selects.
    std::string out = mark;
    // "C" (0x43) becomes 00 43 in big-endian order and 43 00 in little-endian. The braces build a
    // string of exactly two characters; one built from a C string would stop at the zero byte.
    // This is right for ASCII text only.
    for (char c : text)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

const char* Name(Severity s) {
    return s == Severity::kError ? "error" : "warning";
}

struct Case {
    const char* name;
    // A std::string and not a C string, because the UTF-16 songs contain zero bytes and other
    // songs are assembled at run time.
    std::string song;
    Severity severity;
    // Both count from 1. Column 0 means the line as a whole, as for a channel without its end, and
    // 0 for both means the song as a whole, as for an empty file.
    int line, column;
    // Fragments, each searched for separately, so their order and the text between them are free
    // to change.
    std::vector<const char*> words;  // in the message or the hint
};

// A case passes when a diagnostic has the expected severity, line and column, contains all the
// words, and the number of errors fits the severity. Further warnings beside the expected one are
// tolerated.
TEST(SongCheck, EachMistakeIsToldAtItsColumn) {
    const Case cases[] = {
        // Fields that straddle their columns are read as the columns say.
        {"tempo a column early",
         ThreeChannels({"T 120", "C  4 4", "END"}),
         Severity::kWarning,
         2,
         3,
         {"\"1\" in column 3 is not read", "tempo 20", "probably meant \"T  120\""}},
        {"tempo without a blank",
         ThreeChannels({"T120", "C  4 4", "END"}),
         Severity::kWarning,
         2,
         2,
         {"\"12\" in columns 2-3", "tempo 0", "probably meant \"T  120\""}},
        {"octave cut by column 3",
         ThreeChannels({"C 300 4", "END"}),
         Severity::kWarning,
         2,
         3,
         {"\"3\" in column 3 is not read", "octave 0, length 4", "octave in 4-5"}},
        {"a sign in column 3",
         ThreeChannels({"C -1 4", "END"}),
         Severity::kWarning,
         2,
         3,
         {"\"-\" in column 3", "octave 1, length 4"}},
        {"length cut by column 8",
         ThreeChannels({"C  4 256", "END"}),
         Severity::kWarning,
         2,
         8,
         {"length 25", "\"6\" in column 8 is not part of it"}},
        {"tempo cut by column 9",
         ThreeChannels({"T  1200000", "C  4 4", "END"}),
         Severity::kWarning,
         2,
         9,
         {"tempo 12000", "\"00\" in columns 9-10"}},
        // What the speaker cannot sound, or the tempo silences.
        {"octave 12",
         ThreeChannels({"C  124", "END"}),
         Severity::kWarning,
         2,
         4,
         {"octave 12 is above what the speaker can sound", "67072 Hz"}},
        {"a negative tempo",
         ThreeChannels({"T  -5", "C  4 4", "END"}),
         Severity::kWarning,
         2,
         4,
         {"tempo -5", "no time"}},
        {"tempo 0",
         ThreeChannels({"T  0", "C  4 4", "END"}),
         Severity::kWarning,
         2,
         4,
         {"tempo 0", "too short to hear"}},
        // The song as a whole.
        {"no END", ThreeChannels({"C  4 4", "OFF"}), Severity::kWarning, 7, 1, {"no channel ends with END"}},
        {"an empty file", "", Severity::kWarning, 0, 0, {"the file is empty"}},
        {"no notes", ThreeChannels({"END"}), Severity::kWarning, 0, 0, {"no notes or rests"}},
        {"a channel without its end",
         Song({"##", "C  4 4", "END", "##", "E  4 4", "##", "OFF"}),
         Severity::kWarning,
         5,
         0,
         {"channel 2 does not end with OFF or END"}},
        {"a line after the end",
         ThreeChannels({"C  4 4", "END", "D  4 4"}),
         Severity::kWarning,
         4,
         1,
         {"after the channel's \"END\" on line 3", "never played"}},
        // What stops the reader: the column to look at, and what was meant.
        {"fields a column early",
         ThreeChannels({"C 4 4", "END"}),
         Severity::kError,
         2,
         3,
         {"\"4\" in column 3 is not read", "the length (columns 6-7) is empty", "probably meant \"C  4 4\""}},
        {"a blank after END",
         ThreeChannels({"C  4 4", "END "}),
         Severity::kError,
         3,
         4,
         {"the blank after \"END\"", "key \"EN\"", "remove the blanks"}},
        {"text after OFF",
         ThreeChannels({"C  4 4", "OFF channel done", "END"}),
         Severity::kError,
         3,
         4,
         {"the text after \"OFF\"", "stands alone"}},
        {"a blank after ##",
         Song({"## ", "C  4 4", "END"}),
         Severity::kError,
         1,
         3,
         {"the blank after \"##\""}},
        {"a byte-order mark",
         "\xEF\xBB\xBF" + ThreeChannels({"C  4 4", "END"}),
         Severity::kError,
         1,
         1,
         {"byte-order mark", "without a byte-order mark"}},
        {"LF line ends", "##\nC  4 4\nEND\n", Severity::kError, 1, 1, {"LF only", "CR LF"}},
        // Saved as "Unicode" by an editor on Windows: little-endian with its mark, or either
        // order without one.
        {"UTF-16 with its byte-order mark",
         Utf16("\xFF\xFE", ThreeChannels({"C  4 4", "END"}), false),
         Severity::kError,
         1,
         1,
         {"UTF-16 text", "byte-order mark FF FE", "one byte a character"}},
        {"UTF-16, big-endian, without a mark",
         Utf16("", ThreeChannels({"C  4 4", "END"}), true),
         Severity::kError,
         1,
         1,
         {"UTF-16 text (every other byte is 0)", "Shift JIS"}},
        {"more events than a channel holds",
         [] {
             std::vector<std::string> body(65537, "C  4 16");
             return ThreeChannels(body);
         }(),
         Severity::kError,
         65538,
         0,
         {"more than 65536 events in channel 1"}},
        {"a rest without its octave",
         ThreeChannels({"R    16", "END"}),
         Severity::kError,
         2,
         4,
         {"the octave (columns 4-5) holds only blanks", "probably meant \"R  0 16\""}},
        {"a tab", ThreeChannels({"C\t4\t4", "END"}), Severity::kError, 2, 3, {"tab"}},
        {"a tempo out of range",
         ThreeChannels({"T  99999", "END"}),
         Severity::kError,
         2,
         4,
         {"\"99999\", out of its range -32768 to 32767"}},
        {"a fourth channel",
         Song({"##", "OFF", "##", "OFF", "##", "END", "##"}),
         Severity::kError,
         7,
         1,
         {"a fourth \"##\""}},
        // What stops the compiler.
        {"a flat",
         ThreeChannels({"Bb 4 4", "END"}),
         Severity::kError,
         2,
         1,
         {"unknown command \"Bb\" in channel 1", "no flats: write A#"}},
        {"an unknown command",
         ThreeChannels({"H  3 4", "END"}),
         Severity::kError,
         2,
         1,
         {"unknown command \"H\""}},
        {"length 0",
         ThreeChannels({"C  4 0", "END"}),
         Severity::kError,
         2,
         6,
         {"a note of length 0", "for ever"}},
        {"length 0 from a long octave",
         ThreeChannels({"C  100 4", "END"}),
         Severity::kError,
         2,
         6,
         {"a note of length 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked checked = Check(c.song);
        const SongDiagnostic* found = nullptr;
        // All three of severity, line and column must match; if several diagnostics do, the last
        // one is kept. The pointer refers into `checked`, which lives until the end of this pass.
        for (const SongDiagnostic& d : checked.diagnostics)
            if (d.severity == c.severity && d.line == c.line && d.column == c.column) found = &d;
        // Everything that was reported, one diagnostic a line, so that a failure shows what came
        // instead of the expected one.
        std::string all;
        for (const SongDiagnostic& d : checked.diagnostics)
            all += std::string(Name(d.severity)) + " " + std::to_string(d.line) + ":" +
                   std::to_string(d.column) + " " + d.message + " / " + d.hint + "\n";
        // Has to be an ASSERT, since `found` is dereferenced below. It leaves the whole test, so
        // the cases after a missing diagnostic are not run.
        ASSERT_NE(found, nullptr) << "no " << Name(c.severity) << " at " << c.line << ":" << c.column
                                  << "; got:\n"
                                  << all;
        for (const char* w : c.words)
            EXPECT_NE((found->message + " / " + found->hint).find(w), std::string::npos)
                << "\"" << w << "\" missing from: " << found->message << " / " << found->hint;
        // A read or compilation that fails gives exactly one error.
        int errors = 0;
        for (const SongDiagnostic& d : checked.diagnostics)
            errors += d.severity == Severity::kError;
        // A warning case must give no error at all: the song still has to load and compile despite
        // its mistake.
        EXPECT_EQ(errors, c.severity == Severity::kError ? 1 : 0) << all;
    }
}

// A key that is no command gets the hint that names the note probably meant: a flat as its
// sharp, the missing E# and B# as the notes they are, an octave written into the key where it
// goes, and otherwise every command there is.
TEST(SongCheck, AWrongNoteNameIsToldTheNoteItProbablyMeant) {
    // Each line has its octave in column 4 and its length in column 6, so the key in columns 1-2
    // is the only thing wrong with it.
    const struct {
        const char* line;
        // The whole hint, compared for equality, unlike the fragments of the table above.
        const char* hint;
    } cases[] = {
        {"Db 4 4", "the song format has no flats: write C# for \"Db\""},
        {"eb 4 4", "the song format has no flats: write D# for \"eb\""},
        {"Gb 4 4", "the song format has no flats: write F# for \"Gb\""},
        {"Ab 4 4", "the song format has no flats: write G# for \"Ab\""},
        {"Bb 4 4", "the song format has no flats: write A# for \"Bb\""},
        {"E# 4 4", "there is no E#: write F"},
        {"B# 4 4", "there is no B#: write C of the next octave"},
        {"C5 4 4", "probably meant \"C  5 4 4\" (the octave goes in columns 4-5)"},
        {"Cb 4 4",
         "the commands are the notes C C# D D# E F F# G G# A A# B, R, Q, T, LP, RE, \".\", OFF and END"},
        {"Fb 4 4",
         "the commands are the notes C C# D D# E F F# G G# A A# B, R, Q, T, LP, RE, \".\", OFF and END"},
    };
    for (const auto& c : cases) {
        const Checked checked = Check(ThreeChannels({c.line, "END"}));
        // Exactly one diagnostic is allowed, and the check must stop the test because element 0 is
        // read next.
        ASSERT_EQ(checked.diagnostics.size(), 1u) << c.line;
        EXPECT_EQ(checked.diagnostics[0].hint, c.hint) << c.line;
    }
}

// The counterpart of the mistakes: a check that grows too eager fails here. Several lines sit
// close to a warning. In "C  4 4 and one" column 7 is blank, so the text from column 8 is a
// comment, whereas the digits of "C  4 256" run on into column 8. The tempo's comment likewise
// starts in column 9, just past its field.
TEST(SongCheck, SongsWrittenAsTheFormatWantsGiveNoWord) {
    const std::string songs[] = {
        ThreeChannels({"T  120", "Q  1 3", "C  4 4", "C# 5 16", ".", "R  0 8", "B  9 4", "END"}),
        ThreeChannels({"T  90   a comment after the tempo", "C  4 4 and one after a note", "END"}),
        Song({"##", "C  4 8", "D  4 8", "RE 0 0", "OFF", "##", "E  4 4", "LP 0", "OFF", "##", "OFF"}),
        ThreeChannels({"C  4 4", "END", ""}),  // an empty line after the end is no line to play
    };
    for (const std::string& song : songs) {
        const Checked checked = Check(song);
        // One failure is added for each unwanted diagnostic without stopping, so a single run
        // lists them all for every song.
        for (const SongDiagnostic& d : checked.diagnostics)
            ADD_FAILURE() << song << ": " << Name(d.severity) << " " << d.line << ":" << d.column << " "
                          << d.message;
    }
}

TEST(SongCheck, TheBundledSongsGiveNoWord) {
    for (const char* name : {"frere_jacques.mml", "twinkle.mml", "ode_to_joy.mml"}) {
        int error = 0;
        auto file = zirpa::cli::OpenSongFile(std::string(EXAMPLES) + "/" + name, error);
        // Stops the test when a song cannot be opened, as `file` is dereferenced below.
        ASSERT_TRUE(file) << name;
        std::string text;
        // Rebuilds the song as one string with CR LF after each line, the form Check needs. The
        // loop ends at the end of the file or at the first read that fails.
        for (std::string line; !file->AtEnd() && file->ReadLine(line);)
            text += line + "\r\n";
        // The temporary Checked lives until the loop is over, because the range is directly a
        // member of it. Going through a function that returned a reference to the vector would not
        // extend its life in the same way.
        for (const SongDiagnostic& d : Check(text).diagnostics)
            ADD_FAILURE() << name << ": " << Name(d.severity) << " " << d.line << ":" << d.column << " "
                          << d.message;
    }
}

}  // namespace
