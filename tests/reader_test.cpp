// The song file reader: kinds of line, fixed columns, line ends, and what a failed read leaves.
#include <string>
#include <vector>

#include "support/song_fixture.h"

namespace zirpa::testing {
namespace {

using ReaderTest = SongTest;

struct Expected {
    const char* key;
    int oct, len;
};

void ExpectEvent(const MmlEvent& e, const Expected& want, const std::string& where) {
    EXPECT_EQ(e.key.view(), want.key) << where;
    EXPECT_EQ(e.oct, want.oct) << where;
    EXPECT_EQ(e.len, want.len) << where;
}

TEST_F(ReaderTest, ReadsTwoChannelsAndLeavesTheThirdAlone) {
    Src(2, 0).key = MmlKey("G");
    const ReadReport r = Read({"##", "t  120", "C  4 4", ".", "R  0 8", "END", "##", "E  4 2", "OFF"});
    ASSERT_TRUE(r.completed) << r.reason;
    const Expected ch0[] = {{"T", 0, 120}, {"C", 4, 4}, {".", 0, 0}, {"R", 0, 8}, {"END", 0, 0}};
    for (int i = 0; i < 5; ++i)
        ExpectEvent(Src(0, i), ch0[i], "channel 0 index " + std::to_string(i));
    ExpectEvent(Src(1, 0), {"E", 4, 2}, "channel 1 index 0");
    ExpectEvent(Src(1, 1), {"OFF", 0, 0}, "channel 1 index 1");
    EXPECT_EQ(Src(2, 0).key, "G");
    EXPECT_EQ(r.written, (std::array<std::int32_t, 3>{5, 2, 0}));
    EXPECT_EQ(r.lineOf[1], (std::vector<std::int32_t>{8, 9}));
}

// Each line as written in the file, with the event it gives; kKept: field not written (the
// entry is pre-filled with oct 77 and len 777 to tell).
constexpr int kKept = 100000;
TEST_F(ReaderTest, TurnsEachKindOfLineIntoItsEvent) {
    struct Case {
        const char* line;
        Expected want;
    } cases[] = {
        {"t  120", {"T", kKept, 120}},
        {"T 120", {"T", kKept, 20}},  // columns 4 to 8 hold 20
        {"c# 4 16", {"C#", 4, 16}},
        {"C  4 4", {"C", 4, 4}},
        {"R  0 8", {"R", 0, 8}},
        {"Q  1 3", {"Q", 1, 3}},
        {"lp 5", {"LP", kKept, 5}},
        {"RE 0 1", {"RE", 0, 1}},
        {"C  4 256", {"C", 4, 25}},  // columns 6 and 7 hold 25
        {"T  -5", {"T", kKept, -5}},
        {"T  12345 and text", {"T", kKept, 12345}},
        {"C#?4 4", {"C#", 4, 4}},     // column 3 is never read
        {"C  4 4 xyz", {"C", 4, 4}},  // columns after 7 are ignored
        {"C  4 2.5", {"C", 4, 2}},    // a fraction rounds half to even
        {"end", {"END", kKept, kKept}},
        {"Off", {"OFF", kKept, kKept}},
        {".", {".", kKept, kKept}},
        {"", {"", kKept, kKept}},
        {"ZZ 1 2", {"ZZ", 1, 2}},  // unknown commands are the compiler's business
        {"\xE9"
         "a 1 2",
         {"\xE9"
          "A",
          1, 2}},                    // only a to z are upper-cased
        {"A\n 1 2", {"A\n", 1, 2}},  // a lone LF is an ordinary character
    };
    for (const auto& c : cases) {
        MmlEvent& entry = src->at(0, 0);
        entry = MmlEvent{};
        entry.oct = 77;
        entry.len = 777;
        const ReadReport r = Read(std::string("##\r\n") + c.line);
        ASSERT_TRUE(r.completed) << "line \"" << c.line << "\": " << r.reason;
        const Expected want{c.want.key, c.want.oct == kKept ? 77 : c.want.oct,
                            c.want.len == kKept ? 777 : c.want.len};
        ExpectEvent(Src(0, 0), want, std::string("line \"") + c.line + "\"");
    }
}

TEST_F(ReaderTest, LineEndsAtCarriageReturns) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> keys;  // channel 0's events
    } cases[] = {
        {"CR LF", "##\r\nC  4 4\r\nD  4 4\r\n", {"C", "D"}},
        {"CR alone", "##\rC  4 4\rD  4 4", {"C", "D"}},
        {"no line end on the last line", "##\r\nC  4 4\r\nD  4 4", {"C", "D"}},
        {"CR CR LF gives an empty line", "##\r\nC  4 4\r\r\nD  4 4\r\n", {"C", "", "D"}},
        {"LF CR is a line feed in the next line", "##\r\nC  4 4\r\n\rD  4 4\r\n", {"C", "", "D"}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i)
            src->at(0, i) = MmlEvent{};
        src->at(0, 3).key = MmlKey("X");
        const ReadReport r = Read(c.bytes);
        ASSERT_TRUE(r.completed) << c.name << ": " << r.reason;
        ASSERT_EQ(r.written[0], static_cast<std::int32_t>(c.keys.size())) << c.name;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(Src(0, i).key.view(), c.keys[i]) << c.name;
    }
}

// A failed read is abandoned: what was written stands, and the report names the line and the
// field.
TEST_F(ReaderTest, AbandonsTheReadAtABadLine) {
    struct Fail {
        const char* line;
        Expected left;       // the failing line's entry afterwards (pre-filled with "?", 77, 777)
        const char* reason;  // the start of the report's reason
        int firstColumn;     // of the failing field
    } fails[] = {
        {"END ", {"EN", 77, 777}, "oct (columns 4-5): found only blanks", 4},
        {"C",
         {"C", 77, 777},
         "oct (columns 4-5): found nothing (the line ends before them); expected a number from 0 to 255",
         4},
        {"R    16", {"R", 77, 777}, "oct (columns 4-5): found only blanks", 4},
        {"TEMPO",
         {"T", 77, 777},
         "len (columns 4-8): found \"PO\", which is not a decimal number; expected a number from -32768 to "
         "32767",
         4},
        {"C  4", {"C", 4, 777}, "len (columns 6-7): found nothing", 6},
        {"C  4 -1", {"C", 4, 777}, "len (columns 6-7): found \"-1\", which is out of range", 6},
        {"LP 40000", {"LP", 77, 777}, "len (columns 4-8): found \"40000\", which is out of range", 4},
        {"C  x 4", {"C", 77, 777}, "oct (columns 4-5): found \"X \"", 4},
        {"C  \t4 4", {"C", 77, 777}, "oct (columns 4-5): found \"\\x094\"", 4},
    };
    for (const auto& f : fails) {
        src->at(0, 0) = MmlEvent{MmlKey("Q"), 9, 9, 0.0};
        MmlEvent& entry = src->at(0, 1);
        entry = MmlEvent{MmlKey("?"), 77, 777, 0.0};
        const ReadReport r = Read(SongText({"##", "D  5 8", f.line, "E  5 8"}));
        EXPECT_FALSE(r.completed) << f.line;
        EXPECT_EQ(r.failedLine, 3) << f.line;
        EXPECT_EQ(r.reason.rfind(f.reason, 0), 0u) << "line \"" << f.line << "\": " << r.reason;
        ExpectEvent(Src(0, 0), {"D", 5, 8}, std::string("line before \"") + f.line + "\"");
        ExpectEvent(Src(0, 1), f.left, std::string("failing line \"") + f.line + "\"");
        EXPECT_EQ(r.written[0], 2) << f.line;
        EXPECT_EQ(r.failedFirstColumn, f.firstColumn) << f.line;
    }
}

// Song files that do not fit the three channels of the tables are reported, not guessed at.
TEST_F(ReaderTest, RefusesLinesOutsideTheThreeChannels) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t line;
        const char* reason;
    } cases[] = {
        {"a line before the first ##", SongText({"C  4 4", "##"}), 1, "a line before the first \"##\""},
        {"an empty line before the first ##", SongText({"", "##"}), 1, "a line before the first \"##\""},
        {"a fourth ##", SongText({"##", "##", "##", "##", "C  4 4"}), 4, "a fourth \"##\""},
        {"LF line ends make one long line", "##\nC  4 4\n", 1, "a line before the first \"##\""},
    };
    for (const auto& c : cases) {
        const ReadReport r = Read(c.bytes);
        EXPECT_FALSE(r.completed) << c.name;
        EXPECT_EQ(r.failedLine, c.line) << c.name;
        EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << c.name << ": " << r.reason;
    }
}

TEST_F(ReaderTest, RefusesMoreEventsThanAChannelHolds) {
    std::string bytes = "##\r\n";
    for (std::int32_t i = 0; i < kSrcEvents; ++i)
        bytes += "C  4 4\r\n";
    ReadReport r = Read(bytes);
    ASSERT_TRUE(r.completed) << r.reason;
    EXPECT_EQ(r.written[0], kSrcEvents);
    r = Read(bytes + "D  4 4\r\n##\r\nE  4 4\r\n");
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.failedLine, kSrcEvents + 2);
    EXPECT_EQ(r.reason, "more than 65536 events in channel 1");
    EXPECT_EQ(Src(1, 0).key, "");
}

TEST_F(ReaderTest, ANewSongOverwritesOnlyWhatItSupplies) {
    ASSERT_TRUE(Read({"##", "C  4 4", "D  4 4", "E  4 4", "##", "F  4 4", "G  4 4", "##", "A  4 4", "B  4 4"})
                    .completed);
    ASSERT_TRUE(Read({"##", "end", "##", "G  5 8"}).completed);
    // "END" writes its key only: oct and len of the earlier "C" stay.
    ExpectEvent(Src(0, 0), {"END", 4, 4}, "channel 0 index 0");
    ExpectEvent(Src(0, 1), {"D", 4, 4}, "channel 0 index 1");
    ExpectEvent(Src(0, 2), {"E", 4, 4}, "channel 0 index 2");
    ExpectEvent(Src(1, 0), {"G", 5, 8}, "channel 1 index 0");
    ExpectEvent(Src(1, 1), {"G", 4, 4}, "channel 1 index 1");
    ExpectEvent(Src(2, 0), {"A", 4, 4}, "channel 2 index 0");
    ExpectEvent(Src(2, 1), {"B", 4, 4}, "channel 2 index 1");
}

TEST_F(ReaderTest, AnEmptyFileStillCompletesTheRead) {
    const ReadReport r = Read("");
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.written, (std::array<std::int32_t, 3>{0, 0, 0}));
}

TEST_F(ReaderTest, AGoodReadAfterAFailedOneWorks) {
    EXPECT_FALSE(Read({"##", "C  4 4", "TEMPO"}).completed);
    EXPECT_EQ(Src(0, 1).key, "T");
    EXPECT_TRUE(Read({"##", "D  5 8"}).completed);
    ExpectEvent(Src(0, 0), {"D", 5, 8}, "index 0");
    EXPECT_EQ(Src(0, 1).key, "T");  // what the failed read wrote stays
}

TEST_F(ReaderTest, TellsAFileWrittenWithLfLineEnds) {
    EXPECT_TRUE(Read("##\nC  4 4\n").lineFeedsOnly);
    EXPECT_FALSE(Read("##\r\nC  4\n 4\r\n").lineFeedsOnly);  // a line feed inside a line of a CR file
    EXPECT_FALSE(Read("C  4 4").lineFeedsOnly);
}

// What the reader read each line as is what the table holds: the checker explains a line by
// this record, so it must never tell a different story from the entry that plays.
TEST_F(ReaderTest, RecordsWhatEachLineWasReadAs) {
    const ReadReport r = Read({"##", "t 120", "C 300 4", "end", "", "##", "lp 5", ".  4 4", "C  4"});
    ASSERT_FALSE(r.completed);
    ASSERT_EQ(r.lines.size(), 9u);
    for (int c = 0; c < 2; ++c)
        for (std::int32_t i = 0; i < r.written[c]; ++i) {
            const std::int32_t line = r.lineOf[c][static_cast<std::size_t>(i)];
            const LineRead& read = r.lines[static_cast<std::size_t>(line) - 1].read;
            const std::string where = "line " + std::to_string(line);
            EXPECT_EQ(read.key, Src(c, i).key) << where;
            for (int f = 0; f < read.fieldsRead; ++f) {
                const FieldRead& field = read.fields[static_cast<std::size_t>(f)];
                if (field.error != FieldError::kNone) continue;  // the failing field wrote nothing
                const int stored =
                    read.fieldFormat(f).into == FieldFormat::Into::kOct ? Src(c, i).oct : Src(c, i).len;
                EXPECT_EQ(field.value, stored) << where << " field " << f;
            }
        }
    // Each "##" begins its channel; the failing line is recorded too, with the field that failed.
    std::vector<int> channels;
    for (const LineRecord& record : r.lines)
        channels.push_back(record.channel);
    EXPECT_EQ(channels, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1}));
    const LineRead& failing = r.lines.back().read;
    ASSERT_NE(failing.failed(), nullptr);
    EXPECT_EQ(failing.failed()->error, FieldError::kEmpty);
    EXPECT_EQ(&failing.fieldFormat(failing.fieldsRead - 1), &kLengthField);
    // A line before the first "##" belongs to no channel.
    const ReadReport early = Read({"C  4 4", "##"});
    ASSERT_EQ(early.lines.size(), 1u);
    EXPECT_EQ(early.lines[0].channel, -1);
}

}  // namespace
}  // namespace zirpa::testing
