/*
 * Turns one song line into a record of its kind, key and number fields, and looks keys up among
 * the command words and note names. Key comparisons are exact, so callers first pass a line
 * through UpperCased or UpperCaseAscii.
 */
#include "player/song_format.h"

namespace zirpa {
namespace {

// FormatOf finds a kind's format by its place in the table.
constexpr bool TableInKindOrder() {
    for (std::size_t i = 0; i < kLineFormats.size(); ++i)
        if (static_cast<std::size_t>(kLineFormats[i].kind) != i) return false;
    return true;
}
static_assert(TableInKindOrder(), "kLineFormats must list the kinds in LineKind's order");
static_assert(kLineFormats.back().match == LineFormat::Match::kAny, "the last test takes any line");

}  // namespace

KeyCommand CommandOf(std::string_view key) {
    if (key.empty()) return {Command::kEmpty, -1};
    // Command words are tried before note names. The semitone is -1 for everything but a note.
    for (const CommandWord& w : kCommandWords)
        if (key == w.word) return {w.command, -1};
    for (int s = 0; s < static_cast<int>(kNoteNames.size()); ++s)
        if (key == kNoteNames[static_cast<std::size_t>(s)]) return {Command::kNote, s};
    return {};
}

int PitchSemitone(std::string_view key) {
    for (std::size_t s = 0; s < kNoteNames.size(); ++s)
        if (key == kNoteNames[s] || (!kLowerNoteNames[s].empty() && key == kLowerNoteNames[s]))
            return static_cast<int>(s);
    // A key that matches no name gives 0, the same as the first note name.
    return 0;
}

void UpperCaseAscii(std::string& line) {
    // Changes bytes in place and one for one, so columns keep their positions.
    for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string UpperCased(std::string_view line) {
    std::string out(line);
    UpperCaseAscii(out);
    return out;
}

LineRead ReadSongLine(std::string_view upper) {
    LineRead read;
    read.kind = KindOf(upper);
    const LineFormat& format = read.format();
    if (read.kind == LineKind::kEvent)
        read.key = MmlKey(EventKey(upper));
    else if (read.kind != LineKind::kChannel)
        read.key = MmlKey(format.text);
    // Fields are read in order and the first bad one ends the reading. It is still counted: if the
    // first of two fails, fieldsRead is 1.
    for (int i = 0; i < format.fieldCount; ++i) {
        const FieldFormat& field = *format.fields[static_cast<std::size_t>(i)];
        const FieldValue v = ParseNumberField(Columns(upper, field.first, field.last), field.min, field.max);
        read.fields[static_cast<std::size_t>(i)] = {v.value, v.error};
        ++read.fieldsRead;
        if (!v.ok()) break;
    }
    return read;
}

}  // namespace zirpa
