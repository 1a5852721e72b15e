// The song file's format, described once: the command words and note names, the kinds of line
// in the order the reader tells them apart, the columns and ranges of the number fields, and the
// pitch of a note. The reader reads every line by it, the compiler tells commands and notes by
// it, and the checker explains each line by what it says.
//
// A song file holds one event a line in fixed columns, counted from 1; a column beyond the end
// of a line is empty. Every line is upper-cased (a to z only) before it is looked at.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "player/number_field.h"
#include "player/song_tables.h"

namespace zirpa {

// --- Commands and notes ----------------------------------------------------------------------

// What a key makes the compiler do.
enum class Command : std::uint8_t {
    kNote,     // one of kNoteNames: sounds for its length
    kRest,     // "R": silent for its length
    kDuty,     // "Q": the on- and off-counts of the notes after it
    kTempo,    // "T"
    kLoop,     // "LP": the channel goes on at a tick
    kJump,     // "RE": every channel goes on at a tick
    kDot,      // ".": silences the last tick before it
    kOff,      // "OFF": the end of the channel
    kEnd,      // "END": the end of the song
    kEmpty,    // "" (an empty line): a tick that takes no time
    kUnknown,  // anything else: a bad command
};

struct CommandWord {
    std::string_view word;
    Command command;
};
// Every command word, as the reader stores it (upper case), in the order the checker lists them.
inline constexpr std::array<CommandWord, 8> kCommandWords{{
    {"R", Command::kRest},
    {"Q", Command::kDuty},
    {"T", Command::kTempo},
    {"LP", Command::kLoop},
    {"RE", Command::kJump},
    {".", Command::kDot},
    {"OFF", Command::kOff},
    {"END", Command::kEnd},
}};

// The word of a command that has one ("" for kNote, kEmpty and kUnknown).
constexpr std::string_view WordOf(Command command) {
    for (const CommandWord& w : kCommandWords)
        if (w.command == command) return w.word;
    return {};
}

// The twelve note names, the keys that sound: semitone 0 (C) to 11 (B).
inline constexpr std::array<std::string_view, 12> kNoteNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B"};
// The second row of the pitch lookup: lower-case names, which the reader never stores (it
// upper-cases every line) but the lookup takes. "c" is missing from it and gives semitone 0 like
// a key in neither row.
inline constexpr std::array<std::string_view, 12> kLowerNoteNames{"",   "c#", "d",  "d#", "e",  "f",
                                                                  "f#", "g",  "g#", "a",  "a#", "b"};

struct KeyCommand {
    Command command = Command::kUnknown;
    int semitone = -1;  // kNote: 0 to 11, its index in kNoteNames
};
// What `key` is, compared exactly and case-sensitively with the command words and kNoteNames.
KeyCommand CommandOf(std::string_view key);

// The semitone of `key` by the pitch lookup: kNoteNames, then kLowerNoteNames; 0 for a key in
// neither.
int PitchSemitone(std::string_view key);

// The pitch of a note in hertz: f = 262 x 2^((octave - 4) + semitone / 12), so octave 4 starts at
// 262 Hz (C) exactly and each octave up doubles f. Inline, so that the compiler's per-note work
// stays one expression.
inline double NotePitch_hz(int semitone, int octave) {
    return 262.0 * std::pow(2.0, static_cast<double>(octave - 4) + semitone / 12.0);
}

// --- Lines -----------------------------------------------------------------------------------

// The kinds of line, in the reader's order of tests: the first that fits decides.
enum class LineKind : std::uint8_t { kEnd, kOff, kTempo, kLoop, kDot, kEmpty, kChannel, kEvent };

// A number field: the columns it takes, its range and the entry field it fills. Its text is read
// as a decimal number (player/number_field.h).
struct FieldFormat {
    enum class Into : std::uint8_t { kOct, kLen } into;
    int first, last;  // columns, from 1
    std::int32_t min, max;
    // The entry field's name, as the reader's messages call it: "oct" or "len".
    constexpr const char* name() const { return into == Into::kOct ? "oct" : "len"; }
    constexpr int width() const { return last - first + 1; }
};
// An event line's octave (notes), on-count ("Q") or the number a rest still needs; unsigned 8-bit.
inline constexpr FieldFormat kOctaveField{FieldFormat::Into::kOct, 4, 5, 0, 255};
// An event line's length (notes, "R"), off-count ("Q") or jump target ("RE"); unsigned 8-bit,
// stored widened.
inline constexpr FieldFormat kLengthField{FieldFormat::Into::kLen, 6, 7, 0, 255};
// The tempo of a "T" line or the jump target of an "LP" line; signed 16-bit.
inline constexpr FieldFormat kWideField{FieldFormat::Into::kLen, 4, 8, -32768, 32767};

// The key of an event line takes columns 1 and 2, or column 1 alone when column 2 is a blank.
inline constexpr int kKeyColumns = 2;

// How one kind of line is told and read.
struct LineFormat {
    enum class Match : std::uint8_t {
        kWhole,  // the line is exactly `text`
        kStart,  // the line begins with `text`
        kAny,    // any line
    };
    LineKind kind;
    Match match;
    // The line, or its beginning; also the key that the line stores, except an event line's,
    // which is in its key columns. A "##" line stores nothing: it begins the next channel.
    std::string_view text;
    std::array<const FieldFormat*, 2> fields;  // in reading order; the first fieldCount are used
    int fieldCount;
    // The columns the key takes (from 1 on); the fields follow after a gap that is never read.
    // 0 for a line without fields.
    int keyColumns;
};
inline constexpr std::string_view kChannelLine = "##";
inline constexpr std::array<LineFormat, 8> kLineFormats{{
    {LineKind::kEnd, LineFormat::Match::kWhole, WordOf(Command::kEnd), {}, 0, 0},
    {LineKind::kOff, LineFormat::Match::kWhole, WordOf(Command::kOff), {}, 0, 0},
    {LineKind::kTempo, LineFormat::Match::kStart, WordOf(Command::kTempo), {&kWideField}, 1, 1},
    {LineKind::kLoop, LineFormat::Match::kStart, WordOf(Command::kLoop), {&kWideField}, 1, 2},
    {LineKind::kDot, LineFormat::Match::kWhole, WordOf(Command::kDot), {}, 0, 0},
    {LineKind::kEmpty, LineFormat::Match::kWhole, "", {}, 0, 0},
    {LineKind::kChannel, LineFormat::Match::kWhole, kChannelLine, {}, 0, 0},
    {LineKind::kEvent, LineFormat::Match::kAny, "", {&kOctaveField, &kLengthField}, 2, kKeyColumns},
}};

constexpr const LineFormat& FormatOf(LineKind kind) {
    return kLineFormats[static_cast<std::size_t>(kind)];
}

// Columns first..last (from 1) of a line; the part beyond its end is empty.
constexpr std::string_view Columns(std::string_view line, int first, int last) {
    if (first < 1 || static_cast<std::size_t>(first) > line.size()) return {};
    return line.substr(static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(last - first + 1));
}

// The key that an event line stores: columns 1 and 2, or column 1 alone when column 2 is a blank.
constexpr std::string_view EventKey(std::string_view line) {
    return Columns(line, 2, 2) == " " ? Columns(line, 1, 1) : Columns(line, 1, kKeyColumns);
}

// The letters a to z as A to Z; every other byte as it is.
void UpperCaseAscii(std::string& line);
std::string UpperCased(std::string_view line);

// Whether an upper-cased line passes the format's test. The texts are a few bytes: compared
// byte by byte, which is quicker than a call of memcmp for each test of each line.
constexpr bool LineFits(const LineFormat& format, std::string_view upper) {
    const std::string_view text = format.text;
    switch (format.match) {
        case LineFormat::Match::kWhole:
            if (upper.size() != text.size()) return false;
            break;
        case LineFormat::Match::kStart:
            if (upper.size() < text.size()) return false;
            break;
        case LineFormat::Match::kAny:
            return true;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper[i] != text[i]) return false;
    return true;
}

namespace format_detail {
// The tests of kLineFormats[I...] one after the other, up to the first that the line passes.
template <std::size_t... I>
constexpr LineKind FirstFitting(std::string_view upper, std::index_sequence<I...>) {
    LineKind kind = kLineFormats.back().kind;
    (void)((LineFits(kLineFormats[I], upper) && (kind = kLineFormats[I].kind, true)) || ...);
    return kind;
}
}  // namespace format_detail

// The kind of an upper-cased line: the first of kLineFormats whose test it passes. The tests
// are unrolled from the table, each against its constant text, so that a line costs a few byte
// comparisons (the reader takes every line through here).
constexpr LineKind KindOf(std::string_view upper) {
    return format_detail::FirstFitting(upper, std::make_index_sequence<kLineFormats.size()>{});
}

struct FieldRead {
    std::int32_t value = 0;  // when error is kNone
    FieldError error = FieldError::kNone;
};

// An upper-cased line as the format reads it. Its fields are read in order up to the first that
// fails; their columns and ranges are those of FormatOf(kind).fields.
struct LineRead {
    LineKind kind = LineKind::kEmpty;
    MmlKey key;                       // the key it stores (none for "##")
    std::uint8_t fieldsRead = 0;      // fields read, the failed one included
    std::array<FieldRead, 2> fields;  // the first fieldsRead

    const LineFormat& format() const { return FormatOf(kind); }
    const FieldFormat& fieldFormat(int i) const { return *format().fields[static_cast<std::size_t>(i)]; }
    // The field that failed; null when every field read.
    const FieldRead* failed() const {
        return fieldsRead > 0 && fields[fieldsRead - 1u].error != FieldError::kNone ? &fields[fieldsRead - 1u]
                                                                                    : nullptr;
    }
    bool ok() const { return failed() == nullptr; }
};

// Reads an upper-cased line by its format: its kind, the key it stores, and its number fields in
// order up to the first that fails. Writes nothing; the reader stores what it gives.
LineRead ReadSongLine(std::string_view upper);

}  // namespace zirpa
