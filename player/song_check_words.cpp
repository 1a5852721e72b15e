#include "song_check_words.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "player/song_check.h"  // kHighestPitch_hz

namespace zirpa::song_words {

std::string Quoted(std::string_view text) {
    // Appended rather than "\"" + text: GCC 12 warns falsely of overlapping copies in that
    // insertion at the front (-Wrestrict, GCC bug 105329) in the 32-bit Windows build.
    std::string quoted = "\"";
    quoted += EscapedText(text);
    quoted += '"';
    return quoted;
}

std::string ColumnsText(int first, int last) {
    return first == last ? "column " + std::to_string(first)
                         : "columns " + std::to_string(first) + "-" + std::to_string(last);
}
std::string ColumnsText(const FieldFormat& field) {
    return ColumnsText(field.first, field.last);
}

// The numbers a field's columns can hold within its range: "0 to 99", "-32768 to 32767".
std::string RangeText(const FieldFormat& field) {
    std::int32_t widest = 1;
    for (int i = 0; i < field.width(); ++i)
        widest *= 10;
    return std::to_string(field.min) + " to " + std::to_string(std::min(field.max, widest - 1));
}

std::string Hz(double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", f);
    return text;
}

// --- What a line does, in words ---------------------------------------------------------------

// What an event line that read plays, from its key and fields: "octave 4, length 8".
std::string EventMeaning(std::string_view key, std::int32_t oct, std::int32_t len) {
    switch (CommandOf(key).command) {
        case Command::kRest:
            return "this line rests for length " + std::to_string(len);
        case Command::kDuty:
            return "this line sets the duty to " + std::to_string(oct) + " step(s) high and " +
                   std::to_string(len) + " low";
        case Command::kJump:
            return "this line makes every channel go on at tick " + std::to_string(len + 1);
        default:
            return "this line plays octave " + std::to_string(oct) + ", length " + std::to_string(len);
    }
}

std::string WideMeaning(LineKind kind, std::int32_t value) {
    return kind == LineKind::kTempo
               ? "this line sets tempo " + std::to_string(value)
               : "this line makes the channel go on at tick " + std::to_string(value + 1);
}

// What the number of a tempo or loop line is.
const char* WideName(LineKind kind) {
    return kind == LineKind::kTempo ? "the tempo" : "the tick";
}

// --- What was probably meant -------------------------------------------------------------------

namespace {

std::vector<std::string_view> Tokens(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

bool Fits(std::string_view word, int columns) {
    return word.size() <= static_cast<std::size_t>(columns);
}

}  // namespace

// An event line written with its key and two numbers in their columns: "C -1 4" as "C  -1 4".
// Nothing when the words do not fit the columns or would not read.
std::optional<std::string> AlignedEvent(std::string_view line) {
    std::vector<std::string_view> t = Tokens(line);
    // A rest written without its octave.
    const bool rest = t.size() == 2 && UpperCased(t[0]) == WordOf(Command::kRest);
    if (rest) t.insert(t.begin() + 1, "0");
    if (t.size() < 3 || !Fits(t[0], kKeyColumns) || !Fits(t[1], kOctaveField.width()) ||
        !Fits(t[2], kLengthField.width()))
        return std::nullopt;
    std::string s(t[0]);
    s.resize(kOctaveField.first - 1, ' ');
    s += t[1];
    s.resize(kLengthField.first - 1, ' ');
    s += t[2];
    for (std::size_t k = 3; k < t.size(); ++k)
        (s += ' ') += t[k];
    const LineRead read = ReadSongLine(UpperCased(s));
    if (s == line || read.kind != LineKind::kEvent || !read.ok()) return std::nullopt;
    return s;
}

// A tempo or loop line with its number in its columns: "T120" as "T  120", "LP5" as "LP 5".
std::optional<std::string> AlignedWide(std::string_view line, LineKind kind) {
    const LineFormat& format = FormatOf(kind);
    const FieldFormat& field = *format.fields[0];
    const std::size_t keyLength = static_cast<std::size_t>(format.keyColumns);
    const std::vector<std::string_view> t = Tokens(line.substr(keyLength));
    if (t.empty() || !Fits(t[0], field.width())) return std::nullopt;
    std::string s(line.substr(0, keyLength));
    s.resize(field.first - 1, ' ');
    s += t[0];
    for (std::size_t k = 1; k < t.size(); ++k)
        (s += ' ') += t[k];
    if (s == line || !ReadSongLine(UpperCased(s)).ok()) return std::nullopt;
    return s;
}

std::string ProbablyMeant(const std::optional<std::string>& line, const std::string& why) {
    return line ? "probably meant " + Quoted(*line) + " (" + why + ")" : why;
}

// Where an event line's fields go: "the key in columns 1-2, the octave in 4-5, ...".
std::string EventColumns() {
    const auto span = [](int first, int last) { return std::to_string(first) + "-" + std::to_string(last); };
    return "the key in " + ColumnsText(1, kKeyColumns) + ", the octave in " +
           span(kOctaveField.first, kOctaveField.last) + ", the length in " +
           span(kLengthField.first, kLengthField.last);
}

std::string WideColumns(LineKind kind) {
    return std::string(WideName(kind)) + " goes in " + ColumnsText(*FormatOf(kind).fields[0]);
}

// The flat a user wrote ("BB" from "Bb") as the sharp the song format has: the note a semitone
// below the letter, when that is a sharp.
std::optional<std::string> SharpFor(std::string_view key) {
    if (key.size() != 2 || key[1] != 'B') return std::nullopt;
    const KeyCommand letter = CommandOf(key.substr(0, 1));
    if (letter.command != Command::kNote) return std::nullopt;
    const std::string_view below = kNoteNames[static_cast<std::size_t>((letter.semitone + 11) % 12)];
    if (below.size() != 2) return std::nullopt;
    return std::string(below);
}

// A sharp that the song format does not have ("E#", "B#") as the note it is.
std::optional<std::string> NaturalFor(std::string_view key) {
    if (key.size() != 2 || key[1] != '#' || CommandOf(key).command == Command::kNote) return std::nullopt;
    const KeyCommand letter = CommandOf(key.substr(0, 1));
    if (letter.command != Command::kNote) return std::nullopt;
    const int above = letter.semitone + 1;
    return above == static_cast<int>(kNoteNames.size())
               ? std::string(kNoteNames[0]) + " of the next octave"
               : std::string(kNoteNames[static_cast<std::size_t>(above)]);
}

// Every command, as the song format has them: "the notes C C# ... B, R, Q, ..., OFF and END".
std::string CommandList() {
    std::string text = "the commands are the notes";
    for (std::string_view name : kNoteNames)
        (text += ' ') += name;
    for (std::size_t i = 0; i < kCommandWords.size(); ++i) {
        const std::string_view word = kCommandWords[i].word;
        text += i + 1 == kCommandWords.size() ? " and " : ", ";
        const bool letters =
            std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        text += letters ? std::string(word) : Quoted(word);
    }
    return text;
}

// Where the notes begin and the highest that sounds as written, by the pitch formula.
std::string PitchRangeHint() {
    int semitone = 0, octave = 0;
    for (int o = 0; o <= 0xFF; ++o)
        for (int s = 0; s < static_cast<int>(kNoteNames.size()); ++s)
            if (NotePitch_hz(s, o) <= kHighestPitch_hz) {
                semitone = s;
                octave = o;
            }
    return "octave 4 begins at " + Hz(NotePitch_hz(0, 4)) +
           " Hz; the highest note that sounds as written is " +
           std::string(kNoteNames[static_cast<std::size_t>(semitone)]) + " of octave " +
           std::to_string(octave);
}

// What a whole-line command is, for a line that only begins with it.
const char* WholeLineMeaning(LineKind kind) {
    switch (kind) {
        case LineKind::kEnd:
            return "the end of the song";
        case LineKind::kOff:
            return "the end of the channel";
        case LineKind::kChannel:
            return "a channel line";
        default:
            return "a \".\" line";
    }
}

}  // namespace zirpa::song_words
