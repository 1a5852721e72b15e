// PLAY strings and BASIC listings brought in: the song each makes, line by line, and what the
// report tells, with the line and column of the string's text.
#include <gtest/gtest.h>

#include "convert/song_import.h"

namespace {

using namespace zirpa::convert;

// The song's lines, CR LF removed; the channels begin with "##".
std::vector<std::string> SongLines(const std::string& song) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each step cuts at the next CR LF and goes on behind it. A lone LF does not split, so it
    // stays inside a line and makes the comparison with the expected song fail.
    for (std::size_t end; (end = song.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(song.substr(start, end - start));
    // After the loop `start` is behind the last CR LF, so it equals the size only when nothing
    // follows. "##\r\nEND\r\n" has 9 bytes and ends with start at 9; without the last CR LF it
    // would stay at 4, and "END" would be missing from the lines.
    EXPECT_EQ(start, song.size()) << "every line ends with CR LF";
    return lines;
}

// Turns the report's changes into their text, in the order the import holds them, so the tests
// check the words a user reads.
std::vector<std::string> Report(const ImportResult& r) {
    std::vector<std::string> lines;
    for (const Change& c : r.report.changes)
        lines.push_back(ChangeText(c));
    return lines;
}

// Passes as soon as one line has `wanted` anywhere in it. Otherwise it adds a failure that lists
// all the lines, and the test goes on.
void ExpectContains(const std::vector<std::string>& lines, const std::string& wanted,
                    const std::string& what) {
    for (const std::string& l : lines)
        if (l.find(wanted) != std::string::npos) return;
    std::string all;
    for (const std::string& l : lines)
        all += "\n  " + l;
    ADD_FAILURE() << what << ": no line with \"" << wanted << "\" in" << all;
}

// GW unless a test asks for MSX. Only the dialect and the rate are set; the other options keep
// their defaults.
PlayImportOptions Options(BasicDialect dialect = BasicDialect::kGw) {
    PlayImportOptions o;
    o.dialect = dialect;
    o.timing.rate = 40000;
    return o;
}

// One set of voices, one string for each, and what they become. The song is compared in full, but
// each entry of `report` need only be part of some line, so further report lines do not fail a
// case.
struct StringCase {
    const char* what;
    std::vector<std::string> voices;
    BasicDialect dialect;
    std::vector<std::string> song;    // the song's lines, without the "##" and the end markers' channels
    std::vector<std::string> report;  // lines the report has (besides the tempo's rounding)
};

TEST(PlayStrings, MakeTheSongsOfTheirNotesLengthsAndOctaves) {
    using D = BasicDialect;
    // Lengths are worked in sixteenths, and normal music sounds 7/8 of a note. A quarter sounds
    // 3.5, rounded to 4, so two equal quarters would run together; the first gets a dot, which
    // silences its last sixteenth. F4. sounds 5.25 of 6, hence "F  5 3" with a dot. In the triplet
    // case a note of L3 takes 5.33: the notes start at 0, 5.33 and 10.67, which go to 0, 5 and 11.
    // A whole note sounds 14 of 16, written as a half and a dotted quarter, 8 + 6.
    const StringCase cases[] = {
        {"a scale in eighths, GW octaves (O4 is the octave above middle C)",
         {"T120 O4 L8 CDEFG"},
         D::kGw,
         {"##", "T  185", "C  5 8", "D  5 8", "E  5 8", "F  5 8", "G  5 8", "END", "##", "OFF", "##", "OFF"},
         {"bar 1 beat 1: tempo 120.0 BPM played at 115.4 BPM (T 185: a sixteenth of 130 ms for 125 ms)"}},
        {"the same in MSX octaves (O4 begins at middle C)",
         {"T120 O4 L8 CDEFG"},
         D::kMsx,
         {"##", "T  185", "C  4 8", "D  4 8", "E  4 8", "F  4 8", "G  4 8", "END", "##", "OFF", "##", "OFF"},
         {}},
        {"sharps, flats, a dotted note and one of two dots; music normal (7/8) separates the same note",
         {"L4 C# D- E+ F4. G8.."},
         D::kGw,
         {"##", "T  185", "C# 5 4", ".", "C# 5 4", "F  5 4", ".", "F  5 3", ".", "G  5 4", ".", "END", "##",
          "OFF", "##", "OFF"},
         {"bar 1 beat 2 to bar 1 beat 4: channel 1: 2 notes shortened by a tick so that the same note after "
          "it is "
          "struck again"}},
        {"legato and staccato: legato notes run together but for the same note struck again",
         {"ML L4 CD MS CC"},
         D::kGw,
         {"##", "T  185", "C  5 4", "D  5 4", "C  5 4", ".", "C  5 4", ".", "END", "##", "OFF", "##", "OFF"},
         {}},
        {"note numbers and a rest by number, a tempo out of range",
         {"T300 N37 N0 N1"},
         D::kGw,
         {"##", "T  400", "C  4 4", "R  0 4", "C  1 4", "END", "##", "OFF", "##", "OFF"},
         {"voice 1 column 1: T300 is outside 32-255: taken as T255"}},
        {"octaves stop at the BASIC's own",
         {"O6 > > C O0 < C"},
         D::kGw,
         {"##", "T  185", "C  7 4", "C  1 4", "END", "##", "OFF", "##", "OFF"},
         {}},
        {"triplets and a note shorter than a tick",
         {"L3 CDE L32 C"},
         D::kGw,
         {"##", "T  185", "C  5 4", "C  5 16", "D  5 3", ".", "E  5 4", "R  0 16", "C  5 16", "END", "##",
          "OFF", "##", "OFF"},
         {"bar 2 beat 1: channel 1: a note shorter than a sixteenth lengthened to one",
          "notes moved onto the grid of sixteenths, by at most"}},
        {"letters of other BASICs are told with their column and left out",
         {"CDZ E V15"},
         D::kGw,
         {"##", "T  185", "C  5 4", "D  5 4", "E  5 4", "END", "##", "OFF", "##", "OFF"},
         {"voice 1 column 3: \"Z\" is not a PLAY command: left out",
          "voice 1 column 7: \"V\" is not a PLAY command: left out"}},
        {"three voices, the bass in whole notes; P and R rests",
         {"T150 O4 L8 CDEC P4", "O3 L4 C R4 G", "O2 L1 C"},
         D::kGw,
         {"##", "T  240", "C  5 8", "D  5 8", "E  5 8", "C  5 8", "R  0 2", "END",  //
          "##", "C  4 4", "R  0 4", "G  4 4", "OFF",                                //
          "##", "C  3 2", "C  3 3", "OFF"},
         {}},
        {"voices that set different tempi at once: the first voice's holds",
         {"T120 C", "T200 C"},
         D::kGw,
         {"##", "T  185", "C  5 4", "END", "##", "C  5 4", "OFF", "##", "OFF"},
         {"voice 2 column 1: T200 of voice 2 is not the tempo another voice sets at the same time"}},
    };
    for (const StringCase& c : cases) {
        const ImportResult r = ImportPlayStrings(c.voices, Options(c.dialect));
        // Stops the test, since a refused import has no song to compare; the message tells which
        // case it was and why.
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.message;
        EXPECT_EQ(SongLines(r.song), c.song) << c.what << "\n" << r.song;
        for (const std::string& line : c.report)
            ExpectContains(Report(r), line, c.what);
    }
}

// As StringCase, but with the text of a whole listing in place of the voices; one PLAY statement
// may hold several voices.
struct ListingCase {
    const char* what;
    const char* listing;
    BasicDialect dialect;
    std::vector<std::string> song;
    std::vector<std::string> report;
};

TEST(BasicListings, PlayTheirStatementsInTheListingsOrder) {
    using D = BasicDialect;
    const ListingCase cases[] = {
        {"a GW-BASIC program with string variables, a loop and a comment",
         "10 REM ** ROBOT MARCH ** FOR THE PC SPEAKER\r\n"
         "20 CLS : PRINT \"PLAYING...\"\r\n"
         "30 A$ = \"T150 O3 L8 CEGE\"\r\n"
         "40 B$ = A$ + \"FAG4\"\r\n"
         "50 PLAY A$\r\n"
         "60 PLAY B$ : REM ONCE MORE, WITH A TAIL\r\n"
         "70 FOR I=1 TO 2: PLAY \"MS L16 CDEF\" : NEXT I\r\n"
         "80 END\r\n",
         D::kGw,
         {"##",      "T  240", "C  4 8", "E  4 8", "G  4 8", "E  4 8",  "C  4 8",  "E  4 8",
          "G  4 8",  "E  4 8", "F  4 8", "A  4 8", "G  4 4", "C  4 16", "D  4 16", "E  4 16",
          "F  4 16", "END",    "##",     "OFF",    "##",     "OFF"},
         {"line 7 column 4: GOTO, GOSUB and FOR are not followed"}},
        {"the three-voice form of the Tandy 1000, each statement after the longest voice of the last",
         "100 ' THREE VOICES\n"
         "110 PLAY \"T120O3L4CDEC\",\"O2L2CG\",\"O1L1C\"\n"
         "120 PLAY \"EFG2\",\"O2L4CC\",\"O1L2C\"\n",
         D::kGw,
         {"##", "T  185", "C  4 4", "D  4 4", "E  4 4", "C  4 4",  "E  4 4", "F  4 4", "G  4 2",
          ".",  "END",                                                                         //
          "##", "C  3 2", ".",      "G  3 2", ".",      "C  3 4",  ".",      "C  3 4", "OFF",  //
          "##", "C  2 2", "C  2 3", "R  0 8", "C  2 3", "C  2 16", "OFF"},
         {}},
        {"MSX BASIC, statements glued together, a volume it has and we have not",
         "10 PLAY\"T150O4L8CDEC\",\"O3L4C<G\":PLAY\"EFG4\",\"O3CV15C\"",
         D::kMsx,
         {"##", "T  240", "C  4 8", "D  4 8", "E  4 8", "C  4 8", "E  4 8", "F  4 8", "G  4 4", "END",  //
          "##", "C  3 4", "G  2 4", "C  3 4", ".", "C  3 4", "OFF", "##", "OFF"},
         {"line 1 column 48: \"V\" is not a PLAY command: left out"}},
        {"what a listing cannot tell without running: a variable's value, X, an unknown variable",
         "10 PLAY \"O=I;C\"\r\n20 PLAY \"XA$;D\"\r\n30 PLAY Q$ + \"E\"\r\n",
         D::kGw,
         {"##", "T  185", "C  5 4", "D  5 4", "E  5 4", "END", "##", "OFF", "##", "OFF"},
         {"line 1 column 11: \"=I;\": a variable's value cannot be known",
          "line 2 column 10: X (play another string)",
          "line 3 column 9: Q$ has no string assigned before this line"}},
    };
    for (const ListingCase& c : cases) {
        const ImportResult r = ImportBasicListing(c.listing, Options(c.dialect));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.message;
        // The complete song is compared, so a statement played twice, left out or out of turn
        // shows here; the raw song follows in the message.
        EXPECT_EQ(SongLines(r.song), c.song) << c.what << "\n" << r.song;
        for (const std::string& line : c.report)
            ExpectContains(Report(r), line, c.what);
    }
}

TEST(BasicListings, RefuseWhatHoldsNoPlayStringAndTokenizedPrograms) {
    // Two kinds of refusal: a listing that can be read but yields nothing to play, and a file that
    // is not text. The second listing does have a PLAY with a string, but "MB" holds no note, so
    // its message differs from that of a listing without PLAY.
    const struct {
        std::string listing;
        ImportError::Kind kind;
        const char* message;
    } cases[] = {
        {"10 PRINT \"HELLO\"\r\n20 END\r\n", ImportError::Kind::kNothing, "no PLAY statement"},
        {"10 PLAY ON\r\n20 PLAY \"MB\"\r\n", ImportError::Kind::kNothing, "no notes"},
        {std::string("\xFF\x12\x34\x0A\x00\x8F", 6), ImportError::Kind::kBadFile, "save it as text"},
    };
    for (const auto& c : cases) {
        const ImportResult r = ImportBasicListing(c.listing, Options());
        // r.error only has something to compare when the import failed, so a listing taken by
        // mistake ends the test here.
        ASSERT_FALSE(r.ok) << c.listing;
        EXPECT_EQ(r.error.kind, c.kind) << c.listing;
        EXPECT_NE(r.error.message.find(c.message), std::string::npos) << r.error.message;
    }
}

}  // namespace
