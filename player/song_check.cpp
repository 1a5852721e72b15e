/*
 * Explains a song text to its writer, line by line, with the column, the reading the line really
 * got and a likely correction. One pass over the lines that read warns of misplaced or cut numbers
 * and records which lines belong to which channel. What follows depends on how far the song came:
 * a failed read or a failed compilation is explained as an error, and a compiled song is checked
 * as a whole. These later steps use the channel records of the first pass, so it has to run before
 * them. Findings gather in one list, sorted by line at the end.
 */
#include "player/song_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "player/number_field.h"

namespace zirpa {
namespace {

// --- The line as the reader sees it -----------------------------------------------------------

std::string Upper(std::string_view text) {
    // Changes ASCII letters alone and keeps the length, so a column found in the upper-case copy
    // is the same column in the raw line. Bytes of Shift JIS or a byte-order mark outside a-z pass
    // through as they are.
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Column `col` (from 1); '\0' beyond the end of the line, which reads as empty.
char At(std::string_view line, int col) {
    return col >= 1 && static_cast<std::size_t>(col) <= line.size() ? line[static_cast<std::size_t>(col) - 1]
                                                                    : '\0';
}
// The '\0' that At gives past the end counts as a blank, so a short line and one padded with
// blanks pass the same tests.
bool Blank(char c) {
    return c == ' ' || c == '\0';
}
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// A field that starts past the end is empty, and one that the line cuts short gives what is there:
// columns 4-8 of "LP 5" are "5". `first` must be at least 1, as it is turned into an index by
// subtracting 1.
std::string_view Columns(std::string_view line, int first, int last) {
    if (static_cast<std::size_t>(first) > line.size()) return {};
    return line.substr(static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(last - first + 1));
}

// The kinds of line, in the reader's order of tests.
enum class Kind { kEnd, kOff, kTempo, kLoop, kDot, kEmpty, kChannel, kEvent };

// Expects upper-case text. END, OFF, "." and "##" must be the whole line, so "OFF " with a blank
// behind it ends up as an event with the key "OF". T and LP match as prefixes, so any line that
// begins with T is a tempo line, whatever follows.
Kind KindOf(std::string_view upper) {
    if (upper == "END") return Kind::kEnd;
    if (upper == "OFF") return Kind::kOff;
    if (Columns(upper, 1, 1) == "T") return Kind::kTempo;
    if (Columns(upper, 1, 2) == "LP") return Kind::kLoop;
    if (upper == ".") return Kind::kDot;
    if (upper.empty()) return Kind::kEmpty;
    if (upper == "##") return Kind::kChannel;
    return Kind::kEvent;
}

// The key an event line stores: columns 1 and 2, or column 1 alone when column 2 is a blank.
std::string_view EventKey(std::string_view line) {
    // For a line of one character At gives '\0', not ' ', and the two-column branch is taken; it
    // is clipped to that character, so the key is the same. The result is a view into `line`,
    // which must outlive it.
    return At(line, 2) == ' ' ? Columns(line, 1, 1) : Columns(line, 1, 2);
}

// Drops the reason for a failure. FieldFailure needs that reason for its message and so calls
// ParseNumberField itself.
std::optional<std::int32_t> Field(std::string_view line, int first, int last, std::int32_t min,
                                  std::int32_t max) {
    const FieldValue v = ParseNumberField(Columns(line, first, last), min, max);
    if (!v.ok()) return std::nullopt;
    return v.value;
}

std::string Quoted(std::string_view text) {
    return "\"" + EscapedText(text) + "\"";
}

std::string ColumnsText(int first, int last) {
    return first == last ? "column " + std::to_string(first)
                         : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

bool IsNoteName(std::string_view key) {
    return std::find(std::begin(kNoteNames), std::end(kNoteNames), key) != std::end(kNoteNames);
}

// --- What a line does, in words ---------------------------------------------------------------

// What an event line that read plays, from its key and fields: "octave 4, length 8".
std::string EventMeaning(std::string_view key, std::int32_t oct, std::int32_t len) {
    // R ignores the octave field and RE uses the length field as a tick counted from 0. Messages
    // count ticks from 1, so an RE with length 16 is described as going on at tick 17.
    if (key == "R") return "this line rests for length " + std::to_string(len);
    if (key == "Q")
        return "this line sets the duty to " + std::to_string(oct) + " step(s) high and " +
               std::to_string(len) + " low";
    if (key == "RE") return "this line makes every channel go on at tick " + std::to_string(len + 1);
    return "this line plays octave " + std::to_string(oct) + ", length " + std::to_string(len);
}

// Meant for tempo and loop lines: a kind other than tempo gets the loop wording, with the tick
// again shown one higher than the stored value.
std::string WideMeaning(Kind kind, std::int32_t value) {
    return kind == Kind::kTempo ? "this line sets tempo " + std::to_string(value)
                                : "this line makes the channel go on at tick " + std::to_string(value + 1);
}

// --- What was probably meant -------------------------------------------------------------------

std::vector<std::string_view> Tokens(std::string_view s) {
    // The words are views into `s` and are valid only as long as its characters. Blanks alone
    // separate them, so a tab stays inside a word.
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

// An event line written with its key and two numbers in their columns: "C -1 4" as "C  -1 4".
// Nothing when the words do not fit the columns or would not read.
std::optional<std::string> AlignedEvent(std::string_view line) {
    std::vector<std::string_view> t = Tokens(line);
    const bool rest = t.size() == 2 && Upper(t[0]) == "R";  // a rest written without its octave
    // A rest with one number gets octave 0, so "R 4" becomes the words R, 0, 4 and then "R  0 4".
    if (rest) t.insert(t.begin() + 1, "0");
    if (t.size() < 3 || t[0].size() > 2 || t[1].size() > 2 || t[2].size() > 2) return std::nullopt;
    std::string s(t[0]);
    s.resize(3, ' ');
    s += t[1];
    // The length has to start in column 6. A one-digit octave is padded, "C 4 8" giving "C  4 8",
    // while a two-digit one fills columns 4-5 and the length follows at once: "C 10 8" gives "C
    // 108".
    if (t[1].size() == 1) s += ' ';
    s += t[2];
    for (std::size_t k = 3; k < t.size(); ++k)
        (s += ' ') += t[k];
    const std::string upper = Upper(s);
    // A suggestion has to differ from what was written and has to read as an event itself. The
    // kind test drops lines whose key makes them something else, such as "T 1 4", which would be a
    // tempo line.
    if (s == line || KindOf(upper) != Kind::kEvent || !Field(upper, 4, 5, 0, 255) ||
        !Field(upper, 6, 7, 0, 255))
        return std::nullopt;
    return s;
}

// A tempo or loop line with its number in columns 4-8: "T120" as "T  120", "LP5" as "LP 5".
std::optional<std::string> AlignedWide(std::string_view line, Kind kind) {
    // The caller's kind guarantees that the line is at least as long as its key, so the substr
    // below starts within it.
    const std::size_t keyLength = kind == Kind::kTempo ? 1 : 2;
    const std::vector<std::string_view> t = Tokens(line.substr(keyLength));
    // Columns 4-8 hold five characters. A longer number cannot be placed there without being cut,
    // so it gets no suggestion.
    if (t.empty() || t[0].size() > 5) return std::nullopt;
    std::string s(line.substr(0, keyLength));
    s.resize(3, ' ');
    s += t[0];
    for (std::size_t k = 1; k < t.size(); ++k)
        (s += ' ') += t[k];
    if (s == line || !Field(Upper(s), 4, 8, -32768, 32767)) return std::nullopt;
    return s;
}

// Without a rewritten line the reason stands alone as the hint, so callers can pass a failed
// alignment straight in.
std::string ProbablyMeant(const std::optional<std::string>& line, const std::string& why) {
    return line ? "probably meant " + Quoted(*line) + " (" + why + ")" : why;
}

constexpr const char* kEventColumns = "the key in columns 1-2, the octave in 4-5, the length in 6-7";
constexpr const char* kWideColumns = "the number in columns 4-8";

// The flat a user wrote ("BB" from "Bb") as the sharp the song format has.
std::optional<std::string> SharpFor(std::string_view key) {
    // Takes an upper-case key. The two tables go together by position: for "EB", E is at index 1
    // and gives "D#". C and F are not in the list, so "CB" and "FB" give nothing.
    if (key.size() != 2 || key[1] != 'B') return std::nullopt;
    static constexpr std::string_view kFlats = "DEGAB", kSharps[] = {"C#", "D#", "F#", "G#", "A#"};
    const std::size_t at = kFlats.find(key[0]);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(kSharps[at]);
}

// --- The diagnostics -------------------------------------------------------------------------

class Checker {
public:
    // Keeps references to the lines and the report, so both must outlive the checker. `compiled`
    // may be null, which leaves out the compile and whole-song checks.
    Checker(const std::vector<std::string>& lines, const ReadReport& read, const CompileReport* compiled)
        : lines_(lines), read_(read), compiled_(compiled) {}

    std::vector<SongDiagnostic> Run() {
        // The lines that read: all of them, or those before the one that failed.
        const std::size_t readLines =
            read_.completed
                ? lines_.size()
                : std::min(lines_.size(), static_cast<std::size_t>(std::max(0, read_.failedLine - 1)));
        for (std::size_t i = 0; i < readLines; ++i)
            Line(static_cast<std::int32_t>(i + 1));
        if (!read_.completed) {
            ReadFailure();
        } else if (compiled_ && compiled_->result != 0) {
            CompileFailure();
        } else if (compiled_) {
            Song();
        }
        std::stable_sort(out_.begin(), out_.end(), [](const SongDiagnostic& a, const SongDiagnostic& b) {
            const auto key = [](const SongDiagnostic& d) { return d.line == 0 ? INT32_MAX : d.line; };
            return key(a) < key(b);
        });
        // Empties the member into the result, so a Checker is good for one Run.
        return std::move(out_);
    }

private:
    void Add(Severity s, std::int32_t line, int column, int width, std::string message,
             std::string hint = {}) {
        // Width is raised to at least 1 so that a marker has something to cover. Column 0 is
        // passed where no single column is at issue.
        out_.push_back({s, line, column, std::max(1, width), std::move(message), std::move(hint)});
    }
    void Warn(std::int32_t line, int column, int width, std::string message, std::string hint = {}) {
        Add(Severity::kWarning, line, column, width, std::move(message), std::move(hint));
    }

    const std::string& Raw(std::int32_t line) const { return lines_[static_cast<std::size_t>(line) - 1]; }

    // The characters of columns first..last that are not blanks, as one span: {column, width}.
    static std::pair<int, int> Occupied(std::string_view line, int first, int last) {
        // `from` stays 0 while nothing is found, which works as a marker because columns start at
        // 1. Blanks between two occupied columns count in the width.
        int from = 0, to = 0;
        for (int c = first; c <= last; ++c)
            if (!Blank(At(line, c))) {
                if (from == 0) from = c;
                to = c;
            }
        return {from, from == 0 ? 0 : to - from + 1};
    }

    // Warnings of one line that read.
    void Line(std::int32_t n) {
        const std::string& raw = Raw(n);
        const std::string upper = Upper(raw);
        const Kind kind = KindOf(upper);
        if (kind == Kind::kChannel) {
            ++channel_;
            // Indexes the array directly, so the lines walked may hold at most kChannels lines
            // "##". A further one is a read failure, and Run stops before the failed line.
            channelLines_[static_cast<std::size_t>(channel_)].push_back(n);
            return;
        }
        if (channel_ < 0 || channel_ >= kChannels) return;
        // Dots and empty lines are recorded too, because Song tells them apart when it looks at
        // what follows the end of a channel.
        channelLines_[static_cast<std::size_t>(channel_)].push_back(n);
        if (kind == Kind::kTempo || kind == Kind::kLoop) WideLine(n, raw, upper, kind);
        if (kind == Kind::kEvent) EventLine(n, raw, upper);
    }

    void WideLine(std::int32_t n, const std::string& raw, const std::string& upper, Kind kind) {
        const auto value = Field(upper, 4, 8, -32768, 32767);
        if (!value) return;
        const int keyEnd = kind == Kind::kTempo ? 1 : 2;
        const std::string why =
            std::string(kind == Kind::kTempo ? "the tempo" : "the tick") + " goes in columns 4-8";
        bool placed = true;
        // "T120" has its 0 in column 4, so it reads as tempo 0 while "12" in columns 2-3 goes
        // unread. The warning says so and suggests "T  120".
        if (const auto [col, width] = Occupied(raw, keyEnd + 1, 3); col != 0) {
            placed = false;
            Warn(n, col, width,
                 Quoted(Columns(raw, col, col + width - 1)) + " in " + ColumnsText(col, col + width - 1) +
                     " is not read: " + WideMeaning(kind, *value),
                 ProbablyMeant(AlignedWide(raw, kind), why));
        } else if (Digit(At(raw, 8)) && Digit(At(raw, 9))) {
            // Digits in both columns 8 and 9 mean that one number runs across the edge. "T
            // 123456" sets tempo 12345 and leaves the 6 over; six digits do not fit the field, so
            // the hint only names the columns.
            placed = false;
            int end = 9;
            while (Digit(At(raw, end + 1)))
                ++end;
            Warn(n, 9, end - 8,
                 "the number is cut at column 8: " + WideMeaning(kind, *value) + ", and " +
                     Quoted(Columns(raw, 9, end)) + " in " + ColumnsText(9, end) + " is not part of it",
                 ProbablyMeant(AlignedWide(raw, kind), why));
        }
        // A misplaced or cut tempo is not judged by its value. "T120" would otherwise get a second
        // warning about tempo 0, a number its writer never meant.
        if (kind == Kind::kTempo && placed) Tempo(n, *value);
    }

    void Tempo(std::int32_t n, std::int32_t tempo) {
        constexpr const char* kRange =
            "tempos from 1 to 4000 sound; at tempo 120 a tick (a sixteenth note) lasts 0.2 s at the designed "
            "settings";
        // Negative tempos are kept apart from 0 and those above 4000 because the effect differs:
        // no time at all for a tick, against one loop of the tone routine. From 1 to 4000 nothing
        // is added.
        if (tempo < 0)
            Warn(n, 4, 5,
                 "tempo " + std::to_string(tempo) +
                     " makes every tick last no time: nothing from here on is heard until another tempo",
                 kRange);
        else if (tempo == 0 || tempo > 4000)
            Warn(n, 4, 5,
                 "tempo " + std::to_string(tempo) +
                     " makes every tick a single loop of the tone routine (25 microseconds at the designed "
                     "speed): "
                     "too short to hear",
                 kRange);
    }

    void EventLine(std::int32_t n, const std::string& raw, const std::string& upper) {
        const auto oct = Field(upper, 4, 5, 0, 255), len = Field(upper, 6, 7, 0, 255);
        if (!oct || !len) return;
        const std::string_view key = EventKey(upper);
        // Column 3 separates key and octave and is not read. "C -1 4" therefore plays octave 1,
        // and as -1 is outside the octave's range no rewritten line is offered. Returning here
        // keeps it to one warning for the line.
        if (!Blank(At(raw, 3))) {
            Warn(n, 3, 1,
                 Quoted(Columns(raw, 3, 3)) + " in column 3 is not read: " + EventMeaning(key, *oct, *len),
                 ProbablyMeant(AlignedEvent(raw), kEventColumns));
            return;
        }
        // "C  4 164" plays length 16 and leaves the 4 in column 8 over. Other text from column 8
        // on gets no warning, since it does not continue a number.
        if (Digit(At(raw, 7)) && Digit(At(raw, 8))) {
            int end = 8;
            while (Digit(At(raw, end + 1)))
                ++end;
            Warn(n, 8, end - 7,
                 "the number is cut at column 7: " + EventMeaning(key, *oct, *len) + ", and " +
                     Quoted(Columns(raw, 8, end)) + " in " + ColumnsText(8, end) + " is not part of it",
                 "columns 6-7 hold at most two digits");
            return;
        }
        // Only for notes does the field in columns 4-5 mean an octave; Q uses it for the duty, and
        // R does not use it.
        if (IsNoteName(key)) {
            const double f = NotePitch(key, *oct);
            if (f > kHighestPitch_hz) {
                char pitch[32];
                std::snprintf(pitch, sizeof pitch, "%.0f", f);
                Warn(n, 4, 2,
                     "octave " + std::to_string(*oct) + " is above what the speaker can sound: this " +
                         std::string(key) + " is " + pitch +
                         " Hz, and the tone routine reaches at most 20000 Hz at the designed speed, so every "
                         "note above that sounds alike",
                     "octave 4 begins at 262 Hz; the highest note that sounds as written is D# of octave 10");
            }
        }
    }

    // --- A read that failed ---

    void ReadFailure() {
        const std::int32_t n = read_.failedLine;
        if (n < 1 || static_cast<std::size_t>(n) > lines_.size()) {
            // The line itself could not be read (too long, a read error): the reader's words.
            std::string hint;
            // Matches words in the reader's own message, so a change to that wording there loses
            // this hint.
            if (n == 1 && read_.reason.find("longer than") != std::string::npos)
                hint =
                    "a file whose lines end in LF only is read as one line: song lines end with CR LF (or "
                    "CR)";
            Add(Severity::kError, std::max(0, n), 0, 1, read_.reason, hint);
            return;
        }
        const std::string& raw = Raw(n);
        const std::string upper = Upper(raw);
        // First column 0 is how the report says that no field was to blame.
        if (read_.failedFirstColumn == 0) {
            Structural(n, raw, upper);
            return;
        }
        FieldFailure(n, raw, upper);
    }

    // The failures that are no field's: a line before the first "##", a fourth "##", too many
    // events, a file too large.
    void Structural(std::int32_t n, const std::string& raw, const std::string& upper) {
        // No "##" came before the failed line. The tests run from the most specific cause to the
        // general one, so a file that has both a byte-order mark and LF line ends is told of the
        // mark first.
        if (channel_ < 0) {
            if (n == 1 && raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                Add(Severity::kError, n, 1, 3,
                    "the file begins with a byte-order mark (EF BB BF), which is read as text: the first "
                    "line "
                    "is not \"##\"",
                    "save the song without a byte-order mark, as plain ASCII or Shift JIS text");
                return;
            }
            if (read_.lineFeedsOnly) {
                Add(Severity::kError, n, 1, 1,
                    "the file ends its lines with LF only, so it is read as one line, which does not begin "
                    "with "
                    "\"##\"",
                    "song lines end with CR LF (or CR), and a lone LF is part of the line; convert the file, "
                    "for "
                    "instance with unix2dos");
                return;
            }
            // The line is compared with its end blanks removed. "##  " matches and is marked from
            // column 3 with width 2. For a line of blanks only, npos + 1 wraps to 0 and the
            // trimmed text is empty.
            if (std::string_view(upper).substr(0, upper.find_last_not_of(' ') + 1) == "##") {
                Add(Severity::kError, n, 3, static_cast<int>(raw.size()) - 2,
                    "the blank after \"##\" makes this line no channel line: a song file begins with \"##\"",
                    "remove the blanks at the end of the line");
                return;
            }
            Add(Severity::kError, n, 1, 1, "a line before the first \"##\": a song file begins with \"##\"",
                "put a line \"##\" first: it begins channel 1");
            return;
        }
        Add(Severity::kError, n, upper == "##" ? 1 : 0, 2, read_.reason);
    }

    void FieldFailure(std::int32_t n, const std::string& raw, const std::string& upper) {
        const int first = read_.failedFirstColumn, last = read_.failedLastColumn;
        const Kind kind = KindOf(upper);
        const std::string_view text = Columns(raw, first, last);
        // Parses the failed field again to learn which error it was. Columns 4-8 are the tempo or
        // tick with a signed 16-bit range; the other fields are two columns wide. The quoted text
        // comes from the raw line, to show what the writer typed.
        const FieldValue v =
            ParseNumberField(Columns(upper, first, last), first == 4 && last == 8 ? -32768 : 0,
                             first == 4 && last == 8 ? 32767 : 255);
        std::string field = kind == Kind::kTempo  ? "the tempo"
                            : kind == Kind::kLoop ? "the tick"
                            : first == 4          ? "the octave"
                                                  : "the length";
        field += " (" + ColumnsText(first, last) + ")";
        std::string what;
        switch (v.error) {
            case FieldError::kEmpty:
                // Tells a line that stops before the field from one that has blanks there.
                what = text.empty() ? " is empty" : " holds only blanks";
                break;
            case FieldError::kNotANumber:
                what = " holds " + Quoted(text) + ", which is not a number";
                break;
            default:
                // The parse allows 255, but two columns hold 99 at most, so the message names the
                // range that can actually be written.
                what = " holds " + Quoted(text) + ", out of its range " +
                       (last == 8 ? std::string("-32768 to 32767") : std::string("0 to 99"));
                break;
        }

        // A whole-line command with blanks or text after it: the reader took it for a note.
        const std::size_t end = upper.find_last_not_of(' ');
        // The guard matters for a line of nothing but blanks, which is an event line and has no
        // last character to find.
        const std::string_view stripped =
            std::string_view(upper).substr(0, end == std::string::npos ? 0 : end + 1);
        for (const auto& [word, meaning] :
             {std::pair<std::string_view, const char*>{"END", "the end of the song"},
              {"OFF", "the end of the channel"},
              {"##", "a channel line"},
              {".", "a \".\" line"}}) {
            // Comes before the column hints, because for "OFF " a message about an empty octave
            // would mislead. That line is marked at column 4 and explained as a note line with the
            // key "OF"; "OFF x" takes the same path but is told that OFF stands alone.
            if (upper.size() > word.size() && upper.compare(0, word.size(), word) == 0 &&
                upper[word.size()] == ' ') {
                const bool onlyBlanks = stripped == word;
                const int col = static_cast<int>(word.size()) + 1;
                Add(Severity::kError, n, col, onlyBlanks ? static_cast<int>(raw.size() - word.size()) : 1,
                    std::string(onlyBlanks ? "the blank after " : "the text after ") + Quoted(word) +
                        " makes this line a note line with the key " + Quoted(EventKey(upper)) + ", not " +
                        meaning,
                    onlyBlanks ? "remove the blanks at the end of the line"
                               : Quoted(word) + " stands alone on its line");
                return;
            }
        }

        std::string hint;
        // Set first, and the branches below fill the hint only while it is empty, so a tab takes
        // precedence: it moves the columns away from where an editor shows them.
        if (raw.find('\t') != std::string::npos)
            hint = "the line has a tab: columns count characters, and a tab is one of them; use blanks";
        // Fields that begin a column early leave a character in a column that belongs to none.
        if (kind == Kind::kEvent && !Blank(At(raw, 3))) {
            // "C 4 8" has its 4 in column 3 and nothing in columns 6-7. Both facts go into one
            // message, with "C  4 8" as the suggestion.
            Add(Severity::kError, n, 3, 1,
                Quoted(Columns(raw, 3, 3)) + " in column 3 is not read, and " + field + what,
                hint.empty() ? ProbablyMeant(AlignedEvent(raw), kEventColumns) : hint);
            return;
        }
        // A number that is too large is in the right place, so the range helps more than a
        // rewritten line.
        if (kind == Kind::kTempo && v.error == FieldError::kOutOfRange && hint.empty())
            hint = "tempos from 1 to 4000 sound";
        if ((kind == Kind::kTempo || kind == Kind::kLoop) && hint.empty())
            hint = ProbablyMeant(
                AlignedWide(raw, kind),
                std::string(kind == Kind::kTempo ? "the tempo" : "the tick") + " goes in columns 4-8");
        if (kind == Kind::kEvent && hint.empty()) {
            // "R    4" has a length but blanks in columns 4-5; AlignedEvent fills in the 0 and
            // suggests "R  0 4".
            if (EventKey(upper) == "R" && first == 4)
                hint = ProbablyMeant(AlignedEvent(raw),
                                     "a rest needs a number in columns 4-5 too, 0 for instance");
            else if (first == 6 && v.error == FieldError::kEmpty)
                hint =
                    ProbablyMeant(AlignedEvent(raw), "the length goes in columns 6-7: 4 is a quarter note");
            else
                hint = ProbablyMeant(AlignedEvent(raw), kEventColumns);
        }
        Add(Severity::kError, n, first, last - first + 1, field + what, hint);
    }

    // --- A compilation that failed ---

    void CompileFailure() {
        const CompileReport& c = *compiled_;
        const int ch = c.channel;
        const std::int32_t i = c.eventIndex;
        const std::string channel = "channel " + std::to_string(ch + 1);
        if (i < 0 || i >= read_.written[static_cast<std::size_t>(ch)]) {
            Add(Severity::kError, 0, 0, 1,
                c.fault == CompileFault::kTooManyTicks
                    ? channel + " does not fit: its ticks would pass " + std::to_string(kLastTick) +
                          ", the last tick the player holds"
                    : channel + " holds a bad command that is not in the file",
                {});
            return;
        }
        const std::int32_t n = read_.lineOf[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
        const std::string& raw = Raw(n);
        const std::string upper = Upper(raw);
        switch (c.fault) {
            case CompileFault::kZeroLength: {
                const std::string what = c.event.key == "R" ? "a rest" : "a note";
                std::string hint = "lengths run from 1 (a whole note) to 99; 4 is a quarter note";
                // A length of 0 can come from numbers out of place. "C   10 8" has its 10 in
                // columns 5-6, so the 0 falls into the length field; the hint becomes "C  108"
                // instead of the range of lengths.
                if (!Blank(At(raw, 3)) || (Digit(At(raw, 5)) && Digit(At(raw, 6))))
                    hint = ProbablyMeant(AlignedEvent(raw), kEventColumns);
                Add(Severity::kError, n, 6, 2, what + " of length 0 in " + channel + " would last for ever",
                    hint);
                return;
            }
            case CompileFault::kTooManyTicks:
                Add(Severity::kError, n, 1, 1,
                    channel + " does not fit: its ticks would pass " + std::to_string(kLastTick) +
                        ", the last tick the player holds");
                return;
            default:
                break;
        }
        // A bad command: the key as the file writes it.
        const std::string_view written = At(raw, 2) == ' ' ? Columns(raw, 1, 1) : Columns(raw, 1, 2);
        // The tests below use the key from the compile report, while messages quote `written` from
        // the raw line, which keeps the writer's own upper and lower case.
        const std::string key = KeyText(c.event.key);
        std::string hint;
        // Guesses go from the particular to the general: a flat, then E# or B#, then an octave
        // written against the note, then the list of commands. In the third case a blank is put in
        // after the letter, so "C4 8 16" is aligned as "C 4 8 16" and suggested as "C  4 8 16".
        if (const auto sharp = SharpFor(key))
            hint = "the song format has no flats: write " + *sharp + " for " + Quoted(written);
        else if (key == "E#" || key == "B#")
            hint = "there is no " + key + ": write " + (key == "E#" ? "F" : "C of the next octave");
        else if (key.size() == 2 && IsNoteName(key.substr(0, 1)) && Digit(key[1]))
            hint = ProbablyMeant(AlignedEvent(raw.substr(0, 1) + " " + raw.substr(1)),
                                 "the octave goes in columns 4-5");
        else
            hint =
                "the commands are the notes C C# D D# E F F# G G# A A# B, R, Q, T, LP, RE, \".\", OFF and "
                "END";
        Add(Severity::kError, n, 1, static_cast<int>(std::max<std::size_t>(1, written.size())),
            "unknown command " + Quoted(written) + " in " + channel, hint);
    }

    // --- The song as a whole, once it compiled ---

    void Song() {
        if (lines_.empty()) {
            Warn(0, 0, 1, "the file is empty: there is nothing to play");
            return;
        }
        // These gather over the channels together: one END, or one jump in any channel, is enough
        // to hold back the last warning.
        bool sounds = false, jumps = false, ends = false;
        std::int32_t lastMarker = 0;
        for (int c = 0; c <= std::min(channel_, kChannels - 1); ++c) {
            const auto& lines = channelLines_[static_cast<std::size_t>(c)];
            // The line number of the channel's first OFF or END. 0 means none so far, as lines
            // count from 1.
            std::int32_t marker = 0;
            for (std::size_t k = 1; k < lines.size(); ++k) {  // [0] is the channel's "##"
                const std::string upper = Upper(Raw(lines[k]));
                const Kind kind = KindOf(upper);
                if (marker != 0) {
                    // Empty lines after the end are passed over. The first other line is warned
                    // about and ends the loop, so a long unused tail gives one warning, and its
                    // notes and jumps do not count towards the flags.
                    if (kind != Kind::kEmpty) {
                        Warn(lines[k], 1, static_cast<int>(upper.size()),
                             "this line comes after the channel's " +
                                 std::string(Quoted(Upper(Raw(marker)))) + " on line " +
                                 std::to_string(marker) + " and is never played",
                             "a channel ends at its first OFF or END");
                        break;
                    }
                    continue;
                }
                if (kind == Kind::kEnd || kind == Kind::kOff) {
                    marker = lines[k];
                    lastMarker = std::max(lastMarker, marker);
                    // Keeps an END found in an earlier channel; a plain assignment would lose it
                    // when a later channel ends with OFF.
                    ends = ends || kind == Kind::kEnd;
                } else if (kind == Kind::kLoop || (kind == Kind::kEvent && EventKey(upper) == "RE")) {
                    jumps = true;
                } else if (kind == Kind::kEvent && (EventKey(upper) == "R" || IsNoteName(EventKey(upper)))) {
                    // Rests count as well, so a song of rests alone does not get the warning that
                    // it plays nothing.
                    sounds = true;
                }
            }
            // `lines` cannot be empty here, because a channel's "##" is recorded when the channel
            // begins; back() is that line if nothing follows it.
            if (marker == 0)
                Warn(
                    lines.back(), 0, 1,
                    "channel " + std::to_string(c + 1) +
                        " does not end with OFF or END: the window would go on into whatever an earlier song "
                        "left after it",
                    "end the channel with a line OFF (or END)");
        }
        if (!sounds) {
            Warn(0, 0, 1, "the song has no notes or rests: it plays nothing");
            return;
        }
        // With no END in the song the last marker is an OFF, which is why the width is 3. A loop
        // or RE can keep the song going, so a jump leaves this warning out.
        if (!ends && !jumps && lastMarker != 0)
            Warn(lastMarker, 1, 3,
                 "no channel ends with END: once every channel has reached its OFF, the song plays silence "
                 "until it is stopped",
                 "end one channel with END instead of OFF");
    }

    const std::vector<std::string>& lines_;
    const ReadReport& read_;
    const CompileReport* compiled_;
    int channel_ = -1;  // the channel of the lines so far, as the reader counts them
    std::array<std::vector<std::int32_t>, kChannels> channelLines_;  // each channel's lines, "##" first
    std::vector<SongDiagnostic> out_;
};

}  // namespace

// The position in kNoteNames is the semitone passed to PitchHz. The key must match a name exactly,
// in upper case; another key gives 0.0, which a caller can take as no pitch.
double NotePitch(std::string_view key, int octave) {
    for (int s = 0; s < 12; ++s)
        if (key == kNoteNames[s]) return PitchHz(s, octave);
    return 0.0;
}

std::vector<SongDiagnostic> CheckSong(const std::vector<std::string>& lines, const ReadReport& read,
                                      const CompileReport* compiled) {
    // The checker lives for this one call, so the references it holds need not last longer than
    // the arguments.
    return Checker(lines, read, compiled).Run();
}

}  // namespace zirpa
