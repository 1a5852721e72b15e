// The song format's one description: the kinds of line in the reader's order of tests, the
// fields each kind reads, the command words and note names, and the pitch of a note.
#include <gtest/gtest.h>

#include <string>

#include "player/song_format.h"

namespace zirpa {
namespace {

const char* KindName(LineKind kind) {
    static constexpr const char* kNames[] = {"END", "OFF",   "tempo",   "loop",
                                             "dot", "empty", "channel", "event"};
    return kNames[static_cast<std::size_t>(kind)];
}

// A line as read, for a readable comparison: its kind, key and fields ("4", or why it failed).
std::string Described(const LineRead& read) {
    std::string text = std::string(KindName(read.kind)) + " \"" + KeyText(read.key) + "\"";
    for (int i = 0; i < read.fieldsRead; ++i) {
        const FieldRead& f = read.fields[static_cast<std::size_t>(i)];
        text += ' ';
        switch (f.error) {
            case FieldError::kNone:
                text += std::to_string(f.value);
                break;
            case FieldError::kEmpty:
                text += "(empty)";
                break;
            case FieldError::kNotANumber:
                text += "(not a number)";
                break;
            case FieldError::kOutOfRange:
                text += "(out of range)";
                break;
        }
    }
    return text;
}

// Upper-cased lines, each with what it reads as: the first test that fits decides, and a line
// that fits none of the others is an event.
TEST(SongFormat, ReadsEachKindOfLineByTheFirstTestThatFits) {
    struct Case {
        const char* line;
        const char* read;
    } cases[] = {
        {"END", "END \"END\""},
        {"OFF", "OFF \"OFF\""},
        {"END ", "event \"EN\" (empty)"},  // the whole-line tests are exact
        {"ENDE 4", "event \"EN\" (not a number)"},
        {"T  120", "tempo \"T\" 120"},
        {"T 120", "tempo \"T\" 20"},  // columns 4 to 8 hold 20
        {"T", "tempo \"T\" (empty)"},
        {"TEMPO", "tempo \"T\" (not a number)"},
        {"TLP 5", "tempo \"T\" 5"},  // "T" is tested before "LP"
        {"T  12345678", "tempo \"T\" 12345"},
        {"T  40000", "tempo \"T\" (out of range)"},
        {"T  -5", "tempo \"T\" -5"},
        {"LP 5", "loop \"LP\" 5"},
        {"LPX", "loop \"LP\" (empty)"},
        {"L  5 4", "event \"L\" 5 4"},
        {".", "dot \".\""},
        {".  4 4", "event \".\" 4 4"},
        {"", "empty \"\""},
        {"##", "channel \"\""},
        {"## 4 4", "event \"##\" 4 4"},
        {"C#?4 4", "event \"C#\" 4 4"},  // column 3 is never read
        {"C  4 256", "event \"C\" 4 25"},
        {"C  4", "event \"C\" 4 (empty)"},
        {"C  4 -1", "event \"C\" 4 (out of range)"},
        {"C  X 4", "event \"C\" (not a number)"},  // the length is not read after the octave failed
        {"RE 0 1", "event \"RE\" 0 1"},
        {" C 4 4", "event \" C\" 4 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Described(ReadSongLine(c.line)), c.read) << "line \"" << c.line << "\"";
}

TEST(SongFormat, TellsCommandsAndNotesByTheirExactKey) {
    struct Case {
        const char* key;
        Command command;
        int semitone;
    } cases[] = {
        {"C", Command::kNote, 0},      {"C#", Command::kNote, 1},    {"B", Command::kNote, 11},
        {"R", Command::kRest, -1},     {"Q", Command::kDuty, -1},    {"T", Command::kTempo, -1},
        {"LP", Command::kLoop, -1},    {"RE", Command::kJump, -1},   {".", Command::kDot, -1},
        {"OFF", Command::kOff, -1},    {"END", Command::kEnd, -1},   {"", Command::kEmpty, -1},
        {"c", Command::kUnknown, -1},  {"H", Command::kUnknown, -1}, {"BB", Command::kUnknown, -1},
        {"EN", Command::kUnknown, -1},
    };
    for (const Case& c : cases) {
        const KeyCommand what = CommandOf(c.key);
        EXPECT_EQ(what.command, c.command) << "key \"" << c.key << "\"";
        EXPECT_EQ(what.semitone, c.semitone) << "key \"" << c.key << "\"";
    }
    // Every note name is a note at its own semitone, and the pitch lookup's lower-case row stands
    // beside it, without "c".
    for (std::size_t s = 0; s < kNoteNames.size(); ++s) {
        EXPECT_EQ(CommandOf(kNoteNames[s]).semitone, static_cast<int>(s)) << kNoteNames[s];
        EXPECT_EQ(PitchSemitone(kNoteNames[s]), static_cast<int>(s)) << kNoteNames[s];
        if (s > 0) {
            EXPECT_EQ(PitchSemitone(kLowerNoteNames[s]), static_cast<int>(s)) << kLowerNoteNames[s];
        }
    }
    EXPECT_EQ(PitchSemitone("c"), 0);
    EXPECT_EQ(PitchSemitone("b#"), 0);
}

TEST(SongFormat, PitchStartsOctaveFourAt262Hz) {
    EXPECT_EQ(NotePitch_hz(0, 4), 262.0);
    EXPECT_EQ(NotePitch_hz(0, 5), 524.0);
    EXPECT_EQ(NotePitch_hz(0, 0), 262.0 / 16);
    EXPECT_NEAR(NotePitch_hz(9, 4), 440.6297, 5e-5);  // its A is not 440
    EXPECT_NEAR(NotePitch_hz(11, 4), 494.5901, 5e-5);
}

}  // namespace
}  // namespace zirpa
