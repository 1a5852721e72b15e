/*
 * Turns the outcome of reading and compiling a song into diagnostics that point at the lines and
 * columns of the text as written. A first walk over the lines that read warns of characters the
 * reader skipped, numbers cut short, tempos too short to hear and notes above the speaker's range.
 * That walk also records the current channel and the lines of each channel, which the later steps
 * depend on, so it has to come first. At most one follow-up then runs: explaining the failed line,
 * explaining the compile fault, or judging the channels as a whole. The findings gather in one
 * list, which is sorted by line and moved out, so a Checker serves for one run.
 */
#include "player/song_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "player/song_format.h"
#include "song_check_words.h"

namespace zirpa {
namespace {

using namespace song_words;

// --- The diagnostics -------------------------------------------------------------------------

class Checker {
public:
    Checker(const std::vector<std::string>& lines, const ReadReport& read, const CompileReport* compiled)
        : lines_(lines), read_(read), compiled_(compiled) {}

    std::vector<SongDiagnostic> Run() {
        // The lines that read: all of them, or those before the one that failed.
        const std::size_t readLines =
            read_.completed ? Known()
                            : std::min(Known(), static_cast<std::size_t>(std::max(0, read_.failedLine - 1)));
        for (std::size_t i = 0; i < readLines; ++i)
            Line(static_cast<std::int32_t>(i + 1));
        if (!read_.completed) {
            ReadFailure();
        } else if (compiled_ && compiled_->result != 0) {
            CompileFailure();
        } else if (compiled_) {
            Song();
        }
        // The sort is stable, so findings on the same line keep the order in which they were
        // added: a line's own warnings stay ahead of those that Song adds later.
        std::stable_sort(out_.begin(), out_.end(), [](const SongDiagnostic& a, const SongDiagnostic& b) {
            const auto key = [](const SongDiagnostic& d) { return d.line == 0 ? INT32_MAX : d.line; };
            return key(a) < key(b);
        });
        // out_ is a member, so without the move the list would be copied. The Checker's own list
        // must not be relied on afterwards.
        return std::move(out_);
    }

private:
    // Lines and columns count from 1. Column 0 is passed when a finding points at no particular
    // column, and a width below 1 is raised to 1 so that a span is not empty.
    void Add(Severity s, std::int32_t line, int column, int width, std::string message,
             std::string hint = {}) {
        out_.push_back({s, line, column, std::max(1, width), std::move(message), std::move(hint)});
    }
    void Warn(std::int32_t line, int column, int width, std::string message, std::string hint = {}) {
        Add(Severity::kWarning, line, column, width, std::move(message), std::move(hint));
    }

    // The lines both written and recorded by the reader: the same lines, unless the caller's
    // lines are not those of this read.
    std::size_t Known() const { return std::min(lines_.size(), read_.lines.size()); }
    // The line number counts from 1 and must lie in 1..Known(); neither this nor Read checks it.
    // Raw gives the text as the caller holds it, while Read gives what the reader made of its own
    // upper-cased line, so messages can quote the user's spelling.
    const std::string& Raw(std::int32_t line) const { return lines_[static_cast<std::size_t>(line) - 1]; }
    const LineRead& Read(std::int32_t line) const {
        return read_.lines[static_cast<std::size_t>(line) - 1].read;
    }

    // The characters of columns first..last that are not blanks, as one span: {column, width}.
    static std::pair<int, int> Occupied(std::string_view line, int first, int last) {
        // 0 can mean "none found" because columns start at 1. Blanks between the first and last
        // character count in the width: with characters in columns 3 and 5 of the range 2 to 5,
        // the result is {3, 3}.
        int from = 0, to = 0;
        for (int c = first; c <= last; ++c)
            if (!Blank(At(line, c))) {
                if (from == 0) from = c;
                to = c;
            }
        return {from, from == 0 ? 0 : to - from + 1};
    }

    // The digits that go on after column `last`, as its last column: 0 when the column after it
    // holds none.
    static int DigitsAfter(std::string_view line, int last) {
        // A digit in the column after the field is a cut number only if the field's last column
        // holds a digit too; otherwise the two do not belong together. With last = 7 and digits in
        // columns 6 to 9, the result is 9, and the part cut off is columns 8 and 9.
        if (!Digit(At(line, last)) || !Digit(At(line, last + 1))) return 0;
        int end = last + 1;
        // The loop has no bound of its own: it relies on At giving something other than a digit
        // past the end of the line.
        while (Digit(At(line, end + 1)))
            ++end;
        return end;
    }

    // Warnings of one line that read.
    void Line(std::int32_t n) {
        const LineRecord& record = read_.lines[static_cast<std::size_t>(n) - 1];
        // A line before the first "##" has channel -1, which would be no valid index into
        // channelLines_.
        if (record.channel < 0) return;
        channel_ = record.channel;
        // Every kind of line of the channel goes in here, its "##" and its empty lines included.
        // The "##" comes first because the reader gives that line the number of the channel it
        // opens, and Channel counts on finding it at index 0.
        channelLines_[static_cast<std::size_t>(channel_)].push_back(n);
        if (record.read.kind == LineKind::kTempo || record.read.kind == LineKind::kLoop)
            WideLine(n, record.read);
        if (record.read.kind == LineKind::kEvent) EventLine(n, record.read);
    }

    // Looks for two ways a number can read well and still not be the one written: characters
    // between the key and the field, then digits running on past the field. Just the first one
    // found is reported, since both come from the same misplaced number and share one suggestion.
    void WideLine(std::int32_t n, const LineRead& read) {
        if (!read.ok()) return;
        const std::string& raw = Raw(n);
        const LineKind kind = read.kind;
        const FieldFormat& field = read.fieldFormat(0);
        const std::int32_t value = read.fields[0].value;
        // Stays true while the number sits where it belongs. A tempo read from a misplaced or cut
        // number is not what the user wrote, so judging its range as well would only mislead.
        bool placed = true;
        if (const auto [col, width] = Occupied(raw, read.format().keyColumns + 1, field.first - 1);
            col != 0) {
            placed = false;
            Warn(n, col, width,
                 Quoted(Columns(raw, col, col + width - 1)) + " in " + ColumnsText(col, col + width - 1) +
                     " is not read: " + WideMeaning(kind, value),
                 ProbablyMeant(AlignedWide(raw, kind), WideColumns(kind)));
        } else if (const int end = DigitsAfter(raw, field.last); end != 0) {
            placed = false;
            Warn(n, field.last + 1, end - field.last,
                 "the number is cut at column " + std::to_string(field.last) + ": " +
                     WideMeaning(kind, value) + ", and " + Quoted(Columns(raw, field.last + 1, end)) +
                     " in " + ColumnsText(field.last + 1, end) + " is not part of it",
                 ProbablyMeant(AlignedWide(raw, kind), WideColumns(kind)));
        }
        if (kind == LineKind::kTempo && placed) Tempo(n, value);
    }

    // The upper bound follows from LoopCount in the sequencer, which takes floor(2400 / tempo +
    // 0.4): tempo 4000 gives floor(1.0) = 1, while 4001 gives floor(0.9998) = 0. Tempo 0 is given
    // a count of 0 there directly, so it shares the message for tempos above 4000.
    void Tempo(std::int32_t n, std::int32_t tempo) {
        constexpr const char* kRange =
            "tempos from 1 to 4000 sound; at tempo 120 a tick (a sixteenth note) lasts 0.2 s at the designed "
            "settings";
        const int column = kWideField.first, width = kWideField.width();
        if (tempo < 0)
            Warn(n, column, width,
                 "tempo " + std::to_string(tempo) +
                     " makes every tick last no time: nothing from here on is heard until another tempo",
                 kRange);
        else if (tempo == 0 || tempo > 4000)
            Warn(n, column, width,
                 "tempo " + std::to_string(tempo) +
                     " makes every tick a single loop of the tone routine (25 microseconds at the designed "
                     "speed): "
                     "too short to hear",
                 kRange);
    }

    // The checks run from placement to meaning, and each one that warns returns. A misplaced or
    // cut number makes the octave or length doubtful, so the pitch is judged only when both fields
    // stand where they should.
    void EventLine(std::int32_t n, const LineRead& read) {
        if (!read.ok()) return;
        const std::string& raw = Raw(n);
        const std::string_view key = read.key.view();
        const std::int32_t oct = read.fields[0].value, len = read.fields[1].value;
        // The gap column belongs to no field, so the reader passes over a character there without
        // failing. The message therefore tells what the line was taken to mean without it.
        if (!Blank(At(raw, kEventGap))) {
            Warn(n, kEventGap, 1,
                 Quoted(Columns(raw, kEventGap, kEventGap)) + " in " + ColumnsText(kEventGap, kEventGap) +
                     " is not read: " + EventMeaning(key, oct, len),
                 ProbablyMeant(AlignedEvent(raw), EventColumns()));
            return;
        }
        // With the length in columns 6-7, a length written as 128 from column 6 reads as 12, and
        // the 8 in column 8 is reported as left over.
        if (const int end = DigitsAfter(raw, kLengthField.last); end != 0) {
            // The hint spells out "two digits" in words, so a change of the field's width has to
            // stop the build until the text is changed with it.
            static_assert(kLengthField.width() == 2, "the hint says two digits");
            const int after = kLengthField.last + 1;
            Warn(n, after, end - kLengthField.last,
                 "the number is cut at column " + std::to_string(kLengthField.last) + ": " +
                     EventMeaning(key, oct, len) + ", and " + Quoted(Columns(raw, after, end)) + " in " +
                     ColumnsText(after, end) + " is not part of it",
                 ColumnsText(kLengthField) + " hold at most two digits");
            return;
        }
        const KeyCommand what = CommandOf(key);
        // Other commands can carry a number in the octave's columns that is no pitch: a "Q", for
        // instance, keeps its on count there.
        if (what.command != Command::kNote) return;
        const double f = NotePitch_hz(what.semitone, oct);
        if (f > kHighestPitch_hz)
            Warn(n, kOctaveField.first, kOctaveField.width(),
                 "octave " + std::to_string(oct) + " is above what the speaker can sound: this " +
                     std::string(key) + " is " + Hz(f) + " Hz, and the tone routine reaches at most " +
                     Hz(kHighestPitch_hz) +
                     " Hz at the designed speed, so every note above that sounds alike",
                 PitchRangeHint());
    }

    // --- A read that failed ---

    void ReadFailure() {
        const std::int32_t n = read_.failedLine;
        if (n < 1 || static_cast<std::size_t>(n) > Known()) {
            // The line itself could not be read (too long, a read error): the reader's words.
            std::string hint;
            // The length limit is recognised by the words "longer than" in the reader's reason. If
            // that wording changes, the finding remains but this hint is lost.
            if (n == 1 && read_.reason.find("longer than") != std::string::npos)
                hint =
                    "a file whose lines end in LF only is read as one line: song lines end with CR LF (or "
                    "CR)";
            Add(Severity::kError, std::max(0, n), 0, 1, read_.reason, hint);
            return;
        }
        // The reader sets failedFirstColumn only when a field failed, so 0 means a fault of the
        // file's structure. The second test guards FieldFault and FieldFailure, which use failed()
        // without testing it for null.
        if (read_.failedFirstColumn == 0 || Read(n).failed() == nullptr) {
            Structural(n);
            return;
        }
        FieldFailure(n);
    }

    // The failures that are no field's: a line before the first "##", a fourth "##", too many
    // events, a file too large.
    void Structural(std::int32_t n) {
        const std::string& raw = Raw(n);
        const int channelWidth = static_cast<int>(kChannelLine.size());
        // channel_ comes from the lines before the failed one. If it is set, a "##" was already
        // seen, so the reader's own reason says enough. A fourth "##" is marked at column 1; the
        // other faults point at no column.
        if (channel_ >= 0) {
            Add(Severity::kError, n, Read(n).kind == LineKind::kChannel ? 1 : 0, channelWidth, read_.reason);
            return;
        }
        // From here on the song did not begin with "##", and the tests look for the likeliest
        // cause, the most specific first. Each returns, so a single error explains the line.
        if (n == 1 && raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            Add(Severity::kError, n, 1, 3,
                "the file begins with a byte-order mark (EF BB BF), which is read as text: the first "
                "line "
                "is not \"##\"",
                "save the song without a byte-order mark, as plain ASCII or Shift JIS text");
            return;
        }
        // UTF-16 (as some editors on Windows save "Unicode"): two bytes a character, read here
        // byte by byte, with or without its byte-order mark.
        const bool bomLe = raw.size() >= 2 && raw.compare(0, 2, "\xFF\xFE") == 0;
        const bool bomBe = raw.size() >= 2 && raw.compare(0, 2, "\xFE\xFF") == 0;
        // Exactly one zero among the first two bytes suggests a plain character in UTF-16: "#" is
        // stored as 23 00 or 00 23. This catches files without a byte-order mark.
        const bool zeros = raw.size() >= 2 && (raw[0] == '\0') != (raw[1] == '\0');
        if (n == 1 && (bomLe || bomBe || zeros)) {
            Add(Severity::kError, n, 1, 2,
                std::string("the file is UTF-16 text") +
                    (bomLe   ? " (it begins with the byte-order mark FF FE)"
                     : bomBe ? " (it begins with the byte-order mark FE FF)"
                             : " (every other byte is 0)") +
                    ", two bytes a character, which is read byte by byte: the first line is not \"##\"",
                "save the song as plain ASCII or Shift JIS text, one byte a character");
            return;
        }
        // This comes after the UTF-16 test because a UTF-16 file can contain LF bytes too, and
        // then the encoding is the cause to name.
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
        // For a line of blanks alone, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // view is empty and does not match. "##" with two blanks after it does match, and is
        // marked at column 3 with width 2.
        if (std::string_view(raw).substr(0, raw.find_last_not_of(' ') + 1) == kChannelLine) {
            Add(Severity::kError, n, channelWidth + 1, static_cast<int>(raw.size()) - channelWidth,
                "the blank after \"##\" makes this line no channel line: a song file begins with \"##\"",
                "remove the blanks at the end of the line");
            return;
        }
        Add(Severity::kError, n, 1, 1, "a line before the first \"##\": a song file begins with \"##\"",
            "put a line \"##\" first: it begins channel 1");
    }

    // The failed field of line n, named and described: "the length (columns 6-7) is empty".
    std::string FieldFault(std::int32_t n) const {
        const LineRead& read = Read(n);
        // The last field read is taken as the failed one, which holds because reading a line stops
        // at its first failure. Calling this for a line without a failed field would dereference
        // null at failed().
        const FieldFormat& format = read.fieldFormat(read.fieldsRead - 1);
        const std::string_view text = Columns(Raw(n), format.first, format.last);
        std::string field = read.kind == LineKind::kEvent
                                ? (format.into == FieldFormat::Into::kOct ? "the octave" : "the length")
                                : WideName(read.kind);
        field += " (" + ColumnsText(format) + ")";
        switch (read.failed()->error) {
            case FieldError::kEmpty:
                // An empty text means the line ends before the field begins; otherwise the columns
                // exist but hold blanks.
                return field + (text.empty() ? " is empty" : " holds only blanks");
            case FieldError::kNotANumber:
                return field + " holds " + Quoted(text) + ", which is not a number";
            default:
                return field + " holds " + Quoted(text) + ", out of its range " + RangeText(format);
        }
    }

    // A whole-line command with blanks or text after it, which the reader took for a note.
    bool WholeLineWithMore(std::int32_t n) {
        // The match is made on an upper-cased copy, as the reader does, so lower-case commands are
        // recognised too. Case changes no positions, so columns found in the copy hold for the raw
        // line.
        const std::string& raw = Raw(n);
        const std::string upper = UpperCased(raw);
        const std::size_t end = upper.find_last_not_of(' ');
        const std::string_view stripped =
            std::string_view(upper).substr(0, end == std::string::npos ? 0 : end + 1);
        for (const LineFormat& format : kLineFormats) {
            const std::string_view word = format.text;
            if (format.match != LineFormat::Match::kWhole || word.empty()) continue;
            if (upper.size() <= word.size() || upper.compare(0, word.size(), word) != 0 ||
                upper[word.size()] != ' ')
                continue;
            // For a three-letter word followed by two blanks, the error starts at column 4 and is
            // 2 wide, covering the blanks to remove. With text after the word, it marks just the
            // column behind the word.
            const bool onlyBlanks = stripped == word;
            const int col = static_cast<int>(word.size()) + 1;
            Add(Severity::kError, n, col, onlyBlanks ? static_cast<int>(raw.size() - word.size()) : 1,
                std::string(onlyBlanks ? "the blank after " : "the text after ") + Quoted(word) +
                    " makes this line a note line with the key " + Quoted(Read(n).key.view()) + ", not " +
                    WholeLineMeaning(format.kind),
                onlyBlanks ? "remove the blanks at the end of the line"
                           : Quoted(word) + " stands alone on its line");
            return true;
        }
        return false;
    }

    // The first hint that applies is kept, as later ones are set only while hint is empty. A
    // command with something after it is handled before that: its line was read as a note, so a
    // complaint about a missing octave would hide the real cause.
    void FieldFailure(std::int32_t n) {
        if (WholeLineWithMore(n)) return;
        const std::string& raw = Raw(n);
        const LineRead& read = Read(n);
        const FieldFormat& format = read.fieldFormat(read.fieldsRead - 1);
        const FieldError error = read.failed()->error;
        const std::string fault = FieldFault(n);
        std::string hint;
        // A tab takes up one column however wide an editor shows it, so the line can look aligned
        // when it is not. This explanation takes the place of a suggested realignment.
        if (raw.find('\t') != std::string::npos)
            hint = "the line has a tab: columns count characters, and a tab is one of them; use blanks";
        // Fields that begin a column early leave a character in a column that belongs to none.
        if (read.kind == LineKind::kEvent && !Blank(At(raw, kEventGap))) {
            // The error is placed on the stray character rather than on the failed field, because
            // shifted fields are the likelier cause; the field's fault still goes into the
            // message.
            Add(Severity::kError, n, kEventGap, 1,
                Quoted(Columns(raw, kEventGap, kEventGap)) + " in " + ColumnsText(kEventGap, kEventGap) +
                    " is not read, and " + fault,
                hint.empty() ? ProbablyMeant(AlignedEvent(raw), EventColumns()) : hint);
            return;
        }
        // An out-of-range tempo gets the usable range as its hint. This must come before the next
        // test, which would otherwise fill the hint with advice about columns.
        if (read.kind == LineKind::kTempo && error == FieldError::kOutOfRange && hint.empty())
            hint = "tempos from 1 to 4000 sound";
        if ((read.kind == LineKind::kTempo || read.kind == LineKind::kLoop) && hint.empty())
            hint = ProbablyMeant(AlignedWide(raw, read.kind), WideColumns(read.kind));
        if (read.kind == LineKind::kEvent && hint.empty()) {
            // A rest sounds no pitch, so a user may well leave out its octave; the line format
            // still demands a number there, and the hint says so.
            if (read.key == WordOf(Command::kRest) && format.into == FieldFormat::Into::kOct)
                hint =
                    ProbablyMeant(AlignedEvent(raw), "a rest needs a number in " + ColumnsText(kOctaveField) +
                                                         " too, 0 for instance");
            else if (format.into == FieldFormat::Into::kLen && error == FieldError::kEmpty)
                hint = ProbablyMeant(AlignedEvent(raw), "the length goes in " + ColumnsText(kLengthField) +
                                                            ": 4 is a quarter note");
            else
                hint = ProbablyMeant(AlignedEvent(raw), EventColumns());
        }
        Add(Severity::kError, n, format.first, format.width(), fault, hint);
    }

    // --- A compilation that failed ---

    void CompileFailure() {
        const CompileReport& c = *compiled_;
        const std::size_t ch = static_cast<std::size_t>(c.channel);
        const std::int32_t i = c.eventIndex;
        const std::string channel = "channel " + std::to_string(c.channel + 1);
        const std::string noFit = channel + " does not fit: its ticks would pass " +
                                  std::to_string(kLastTick) + ", the last tick the player holds";
        // Turns the compiler's event index into a line number through lineOf, to which the reader
        // adds one entry per event line. An index past the events written has no line and gives 0:
        // the compiler can run on into table entries that this file did not fill, when a channel
        // has no end.
        const std::int32_t n =
            i < 0 || i >= read_.written[ch] ? 0 : read_.lineOf[ch][static_cast<std::size_t>(i)];
        if (n < 1 || static_cast<std::size_t>(n) > Known()) {
            Add(Severity::kError, 0, 0, 1,
                c.fault == CompileFault::kTooManyTicks
                    ? noFit
                    : channel + " holds a bad command that is not in the file",
                {});
            return;
        }
        const std::string& raw = Raw(n);
        // Zero lengths and overfull channels are fully explained by their cases. Other faults
        // leave the switch and are treated as a bad command.
        switch (c.fault) {
            case CompileFault::kZeroLength: {
                const std::string what = c.event.key == WordOf(Command::kRest) ? "a rest" : "a note";
                std::string hint = "lengths run from 1 (a whole note) to 99; 4 is a quarter note";
                // A number across the octave's and the length's columns.
                const bool straddles =
                    Digit(At(raw, kOctaveField.last)) && Digit(At(raw, kLengthField.first));
                if (!Blank(At(raw, kEventGap)) || straddles)
                    hint = ProbablyMeant(AlignedEvent(raw), EventColumns());
                Add(Severity::kError, n, kLengthField.first, kLengthField.width(),
                    what + " of length 0 in " + channel + " would last for ever", hint);
                return;
            }
            case CompileFault::kTooManyTicks:
                Add(Severity::kError, n, 1, 1, noFit);
                return;
            default:
                break;
        }
        BadCommand(n, channel);
    }

    // A bad command: the key as the file writes it, and what was probably meant.
    void BadCommand(std::int32_t n, const std::string& channel) {
        const std::string& raw = Raw(n);
        // Two forms of the key are kept: the one in the file, for quoting, and the compiled one,
        // for looking up what was meant.
        const std::string_view written = EventKey(raw);
        const std::string key = KeyText(compiled_->event.key);
        std::string hint;
        // The guesses go from specific to general, ending with the list of commands. A key such as
        // "C4", a note letter with a digit stuck to it, gets a blank put between the two, so that
        // "C4" becomes "C 4" before the fields are aligned.
        if (const auto sharp = SharpFor(key))
            hint = "the song format has no flats: write " + *sharp + " for " + Quoted(written);
        else if (const auto natural = NaturalFor(key))
            hint = "there is no " + key + ": write " + *natural;
        else if (key.size() == 2 && CommandOf(key.substr(0, 1)).command == Command::kNote && Digit(key[1]))
            hint = ProbablyMeant(AlignedEvent(raw.substr(0, 1) + " " + raw.substr(1)),
                                 "the octave goes in " + ColumnsText(kOctaveField));
        else
            hint = CommandList();
        // The width is at least 1 so that a line with an empty key still has something to mark.
        Add(Severity::kError, n, 1, static_cast<int>(std::max<std::size_t>(1, written.size())),
            "unknown command " + Quoted(written) + " in " + channel, hint);
    }

    // --- The song as a whole, once it compiled ---

    // Warns of the lines of channel c after its end; tells whether it sounds, jumps or ends.
    struct ChannelEnd {
        std::int32_t marker = 0;  // the line of its OFF or END; 0: none
        bool sounds = false, jumps = false, ends = false;
    };
    // Must be called only for a channel whose "##" was recorded, since lines.back() needs a
    // non-empty list. Song ensures this by stopping at channel_, which rises by one with each
    // "##".
    ChannelEnd Channel(int c) {
        const auto& lines = channelLines_[static_cast<std::size_t>(c)];
        ChannelEnd end;
        for (std::size_t k = 1; k < lines.size(); ++k) {  // [0] is the channel's "##"
            const LineRead& read = Read(lines[k]);
            if (end.marker != 0) {
                // Empty lines after the end are harmless and pass without a warning. The first
                // other line is reported and ends the loop, so a long tail gives one warning
                // instead of one per line.
                if (read.kind == LineKind::kEmpty) continue;
                Warn(lines[k], 1, static_cast<int>(Raw(lines[k]).size()),
                     "this line comes after the channel's " + Quoted(Read(end.marker).key.view()) +
                         " on line " + std::to_string(end.marker) + " and is never played",
                     "a channel ends at its first OFF or END");
                break;
            }
            switch (CommandOf(read.key.view()).command) {
                case Command::kEnd:
                case Command::kOff:
                    end.marker = lines[k];
                    // OFF silences its own channel, while END stops playback for all channels, so
                    // the two are told apart here although both close the channel.
                    end.ends = read.kind == LineKind::kEnd;
                    break;
                case Command::kLoop:
                case Command::kJump:
                    end.jumps = true;
                    break;
                case Command::kRest:
                case Command::kNote:
                    end.sounds = true;
                    break;
                default:
                    break;
            }
        }
        if (end.marker == 0)
            Warn(lines.back(), 0, 1,
                 "channel " + std::to_string(c + 1) +
                     " does not end with OFF or END: the window would go on into whatever an earlier song "
                     "left after it",
                 "end the channel with a line OFF (or END)");
        return end;
    }

    void Song() {
        if (lines_.empty()) {
            Warn(0, 0, 1, "the file is empty: there is nothing to play");
            return;
        }
        bool sounds = false, jumps = false, ends = false;
        std::int32_t lastMarker = 0;
        // With no "##" recorded, channel_ is -1 and the loop does not run, so the song counts as
        // having no sound.
        for (int c = 0; c <= std::min(channel_, kChannels - 1); ++c) {
            const ChannelEnd end = Channel(c);
            // Channels follow one another in the file, so the largest marker is the last OFF or
            // END, the place where an END would naturally go.
            lastMarker = std::max(lastMarker, end.marker);
            sounds = sounds || end.sounds;
            jumps = jumps || end.jumps;
            ends = ends || end.ends;
        }
        if (!sounds) {
            Warn(0, 0, 1, "the song has no notes or rests: it plays nothing");
            return;
        }
        // A jump in any channel suppresses this warning, because a song that loops may be meant to
        // play until it is stopped. Without a marker there is no line to point at, and Channel has
        // already warned of the missing ends.
        if (!ends && !jumps && lastMarker != 0)
            Warn(lastMarker, 1, 3,
                 "no channel ends with END: once every channel has reached its OFF, the song plays silence "
                 "until it is stopped",
                 "end one channel with END instead of OFF");
    }

    // The Checker borrows the lines and both reports without copying them, so they must outlive
    // it.
    const std::vector<std::string>& lines_;
    const ReadReport& read_;
    const CompileReport* compiled_;
    int channel_ = -1;  // the channel of the lines so far, as the reader counts them
    std::array<std::vector<std::int32_t>, kChannels> channelLines_;  // each channel's lines, "##" first
    std::vector<SongDiagnostic> out_;
};

}  // namespace

// The Checker is a temporary that lives for this one expression, so its borrowed references stay
// valid and no state carries over between calls. Pass null for compiled when the song was only
// read.
std::vector<SongDiagnostic> CheckSong(const std::vector<std::string>& lines, const ReadReport& read,
                                      const CompileReport* compiled) {
    return Checker(lines, read, compiled).Run();
}

}  // namespace zirpa
