// The words of the song checker (song_check.cpp): what a line does, where its fields go, and
// what was probably meant, all told from the song format (player/song_format.h).
//
// What a line was read as comes from the reader's record of it. The written text is looked at
// only where the reader does not look: the columns between and after its fields, and the text
// of a field, quoted as the file has it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player/song_format.h"

namespace zirpa::song_words {

// --- The columns of a written line ---

// Column `col` (from 1); '\0' beyond the end of the line, which reads as empty.
inline char At(std::string_view line, int col) {
    return col >= 1 && static_cast<std::size_t>(col) <= line.size() ? line[static_cast<std::size_t>(col) - 1]
                                                                    : '\0';
}
inline bool Blank(char c) {
    return c == ' ' || c == '\0';
}
inline bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The column between an event line's key and its octave: it belongs to no field.
inline constexpr int kEventGap = kOctaveField.first - 1;
static_assert(kEventGap == kKeyColumns + 1, "one column lies between the key and the octave");

// Text in quotes, its bytes outside printable ASCII escaped.
std::string Quoted(std::string_view text);
// "column 3", "columns 4-8".
std::string ColumnsText(int first, int last);
std::string ColumnsText(const FieldFormat& field);
// The numbers a field's columns can hold within its range: "0 to 99", "-32768 to 32767".
std::string RangeText(const FieldFormat& field);
// A pitch in whole hertz: "262".
std::string Hz(double f);

// --- What a line does ---

// What an event line that read plays, from its key and fields: "this line plays octave 4,
// length 8".
std::string EventMeaning(std::string_view key, std::int32_t oct, std::int32_t len);
// What a tempo or loop line with `value` does.
std::string WideMeaning(LineKind kind, std::int32_t value);
// What the number of a tempo or loop line is: "the tempo", "the tick".
const char* WideName(LineKind kind);
// What a whole-line command (END, OFF, "##", ".") is, for a line that only begins with it.
const char* WholeLineMeaning(LineKind kind);

// --- What was probably meant ---

// An event line written with its key and two numbers in their columns: "C -1 4" as "C  -1 4".
// Nothing when the words do not fit the columns or would not read.
std::optional<std::string> AlignedEvent(std::string_view line);
// A tempo or loop line with its number in its columns: "T120" as "T  120", "LP5" as "LP 5".
std::optional<std::string> AlignedWide(std::string_view line, LineKind kind);
// "probably meant "line" (why)", or `why` alone without a line.
std::string ProbablyMeant(const std::optional<std::string>& line, const std::string& why);
// Where an event line's fields go: "the key in columns 1-2, the octave in 4-5, ...".
std::string EventColumns();
// Where a tempo or loop line's number goes: "the tempo goes in columns 4-8".
std::string WideColumns(LineKind kind);
// The flat a user wrote ("BB" from "Bb") as the sharp the song format has: the note a semitone
// below the letter, when that is a sharp.
std::optional<std::string> SharpFor(std::string_view key);
// A sharp that the song format does not have ("E#", "B#") as the note it is.
std::optional<std::string> NaturalFor(std::string_view key);
// Every command: "the commands are the notes C C# ... B, R, Q, ..., OFF and END".
std::string CommandList();
// Where the notes begin and the highest that sounds as written, by the pitch formula.
std::string PitchRangeHint();

}  // namespace zirpa::song_words
