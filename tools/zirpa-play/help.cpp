/*
 * Builds the help text, the man page and the bash completion as strings, from the tables here and
 * from OptionTable and CommandTable, so that one entry feeds several outputs. HelpText keeps the
 * options that apply to the command asked about and lays them out in columns with Row and Wrapped.
 * ManPage takes the options without that filter and passes table text through Roff, while its own
 * literals already carry roff markup. BashCompletion walks the option table directly and writes
 * shell code. Nothing is kept between calls.
 */
#include "help.h"

#include <algorithm>
#include <set>

#include "zirpa_version.h"

namespace zirpa::cli {
namespace {

// Wrapped lets a line reach exactly this many characters, indent included.
constexpr std::size_t kWidth = 79;         // within 80 columns, the last one left free
constexpr std::size_t kOptionColumn = 24;  // where descriptions begin

// One line of the synopsis. The help prints both fields; the man page prints only `line`.
struct Usage {
    const char* line;
    const char* what;
};
// HelpText does not wrap these rows, so a line and its words have to fit the width together. The
// first entry is the one that gets "Usage: " in front.
constexpr Usage kUsages[] = {
    {"zirpa-play [OPTIONS] SONG", "play SONG on the audio device"},
    {"zirpa-play [OPTIONS] SONG -o FILE", "render it to a sound file"},
    {"zirpa-play [OPTIONS] SONG... -o DIR", "render songs, each to a file"},
    {"zirpa-play check [--json] SONG...", "check songs without playing"},
    {"zirpa-play info [OPTIONS] SONG...", "describe songs"},
    {"zirpa-play [OPTIONS] SONG -o FILE.mid", "write it as a MIDI file"},
    {"zirpa-play import FILE [-o SONG.mml]", "a song of a MIDI file or listing"},
    {"zirpa-play import --play STRING...", "a song of BASIC PLAY strings"},
    {"zirpa-play --dump=KIND SONG", "print its tables or port writes"},
    {"zirpa-play --list-devices", "list the audio devices"},
};

// Plain text without roff marks, because it is both wrapped for the terminal and escaped for the
// man page.
constexpr const char* kDescription =
    "Plays three-voice songs (.MML: one event a line in fixed columns, channels begun by lines \"##\", CR LF "
    "line ends) on an emulated PC speaker, live or into a sound file. A song plays here exactly as in the "
    "window. Mistakes that the window plays without a word are warned about with their line and column. "
    "SONG - reads the song from standard input.";

struct Example {
    const char* command;
    const char* what;
};
// The help prints a command on one line, however long, and wraps only the words below it.
constexpr Example kExamples[] = {
    {"zirpa-play examples/twinkle.mml", "Play a song on the default audio device; Ctrl-C stops it."},
    {"zirpa-play song.mml -o song.flac", "Render it to a FLAC file."},
    {"zirpa-play song.mml -o song.wav --loops 2 --fade 4",
     "Render a song that loops: twice round its loop, then a 4 s fade-out."},
    {"zirpa-play --solo 2 song.mml", "Hear the second voice alone (--mute 2 leaves it out)."},
    {"zirpa-play song.mml --voices-to stems", "Render each voice to a file of its own in stems/."},
    {"zirpa-play *.mml -o 'renders/*.flac'",
     "Render every song of the folder to a FLAC file of its own in renders/, several at once."},
    {"zirpa-play --timer-frequency 400 --length 300 song.mml",
     "Play as the window does with the timer-frequency slider at 400 and the length slider at 300."},
    {"zirpa-play - -o - < song.mml > song.wav",
     "Read the song from standard input and write WAV to standard output."},
    {"zirpa-play check --json *.mml", "Check songs for an editor: one JSON object per mistake."},
    {"zirpa-play import tune.mid -o tune.mml", "Make a song of a MIDI file; the report says what changed."},
    {"zirpa-play import --parts 2,3,c4 tune.mid -o tune.mml",
     "Take tracks 2 and 3 and MIDI channel 4 as the song's three channels."},
    {"zirpa-play import --play 'T150 O4 L8 CDEC' --play 'O3 L4 C<G>C<G' -o round.mml",
     "Make a song of two PLAY strings, a voice each."},
    {"zirpa-play import listing.bas -o listing.mml",
     "Make a song of the PLAY statements of a BASIC listing."},
    {"zirpa-play song.mml -o song.mid", "Write the song as a MIDI file for a sequencer."},
    {"zirpa-play info song.mml", "How long the song lasts, where it loops, what each channel holds."},
    {"zirpa-play --plain song.mml",
     "Play with a screen reader: the grid as a line for each change, nothing redrawn."},
};

// The status is text, printed as it stands. It is not tied to the exit constants, so a change to
// one of those has to be made here by hand too.
struct ExitCode {
    const char* status;
    const char* what;
};
constexpr ExitCode kExitCodes[] = {
    {"0", "done"},
    {"64", "a mistake on the command line"},
    {"65", "the song has an error (or a warning, with --strict)"},
    {"69", "no audio device, or it went away while playing (use -o)"},
    {"73", "the output cannot be written"},
    {"77", "no right to the speaker's ports (a build with real ports)"},
    {"130",
     "stopped by Ctrl-C (SIGINT); 143 by SIGTERM, 129 by SIGHUP. A stopped render keeps what it "
     "made in its .partial file, a valid sound file, and says so."},
};

// The order of the sections in the help and the man page. Both walk this list, so the options of a
// group left out of it would appear in neither, though the completion would still offer them.
constexpr Group kGroups[] = {Group::kPlaying,    Group::kOutput,     Group::kImporting,
                             Group::kEmulatedPc, Group::kInspecting, Group::kGeneral};

// The bits that an option's `applies` is tested against; one bit in common is enough for it to be
// shown. The general help takes import's options as well, so its list covers more than playing.
unsigned AppliesTo(Command command) {
    switch (command) {
        case Command::kCheck:
            return kForCheck;
        case Command::kInfo:
            return kForInfo;
        case Command::kImport:
            return kForImport;
        default:
            return kForAll | kForImport;
    }
}

// How import makes a song, rule by rule, for --help of import and the man page.
constexpr const char* kImportRules[] = {
    "Parts: a MIDI file's parts are its tracks' notes on each MIDI channel. Without --parts the three that "
    "sound longest become the song's channels, percussion (MIDI channel 10) left out, in the file's order. "
    "A PLAY string is a voice of its own.",
    "Chords: a channel plays one note at a time: of the notes of its part that sound together, the "
    "highest, and in the bass (of two or more parts, the one of the lowest notes) the lowest. A note that "
    "never sounds so is dropped; one that sounds in part is cut short.",
    "Grid: a note begins and ends at the sixteenth nearest to where it does in the file (half-way: the "
    "later one); one shorter than a sixteenth keeps one. The report gives how many notes moved and the "
    "most any moved, in milliseconds.",
    "Octaves: a note below octave 0 or above the highest note the speaker sounds (D# of octave 10) moves "
    "by whole octaves into the song's range.",
    "Tempo: a tempo line wherever the length of a sixteenth changes, with the tempo whose tick lasts "
    "nearest to it (by ratio) at the timing given (--length, --timer-frequency; by default the designed "
    "one, where a tick of tempo T lasts about floor(2400 / T + 0.4) x 10 ms); each tempo that is more than "
    "0.1 % "
    "off is reported.",
    "Rests and lengths: silence is rests; a note struck again right after itself gives up its last tick to "
    "a \".\" so that the two are heard apart; a length that no single note length gives is written as "
    "notes of the same pitch one after another, which sound as one note.",
    "PLAY strings: notes A to G with #, + or - and a length and dots, N, O, < and >, L, T (quarter notes "
    "a minute), P and R, MN (notes sound 7/8 of their length, the default), ML (all of it), MS (3/4). MF "
    "and MB change nothing. Anything else is reported with its line and column and left out. Voice, "
    "octave, length, tempo and style carry from one PLAY statement to the next; a statement begins when "
    "every voice of the one before has ended; of different tempi set at once, the first voice's holds.",
    "Listings: the PLAY statements in the listing's order, string variables as assigned before them "
    "(A$=\"CDE\", A$=A$+\"FG\", LET or not); IF ... THEN as if the condition held; GOTO, GOSUB and FOR "
    "are not followed. A program saved in the BASIC's tokens must be saved as text first.",
    "Song: three channels; the first plays to the end, where its END is; the others end with OFF after "
    "their last note. A song longer than a channel holds is cut where one fills up, and the report "
    "says so.",
};

// "-o, --output FILE" as --help shows it.
std::string OptionText(const OptionEntry& entry) {
    // The table keeps the names joined by bare commas: "-o,--output" with the value FILE becomes
    // "-o, --output FILE".
    std::string names = entry.names;
    // The step of 2 passes the comma and the space just put in; without it the same comma would be
    // found again for ever.
    for (std::size_t at = 0; (at = names.find(',', at)) != std::string::npos; at += 2)
        names.replace(at, 1, ", ");
    // Four spaces are the width of "-o, ", the short name that is lacking here.
    if (names.rfind("--", 0) == 0) names = "    " + names;  // long names line up after short ones
    return entry.value ? names + " " + entry.value : names;
}

// Two columns: `left` and then `right` wrapped beside it, or below it when `left` is too wide.
std::string Row(const std::string& left, const std::string& right, std::size_t column = kOptionColumn) {
    // The row starts with its two-space margin, which counts towards the column.
    std::string row = "  " + left;
    // At least two spaces must part the columns. With column 24, a `left` of 20 characters still
    // fits (2 + 20 + 2 = 24); one of 21 sends the description to the next line.
    if (row.size() + 2 > column) return row + "\n" + Wrapped(right, column, column, kWidth);
    // The text is wrapped as if its first line were indented to the column, then as many of those
    // spaces are cut as `row` takes up. "-o, --output FILE" makes a row of 19 characters, so 5 of
    // the 24 spaces remain and the description starts at the column.
    return row + Wrapped(right, column, column, kWidth).substr(row.size());
}

// roff text: backslashes and minus signs escaped, a line that begins with a dot or quote kept as
// text.
std::string Roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A bare backslash would start a roff escape; \e prints one.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // roff takes a line that begins with either character as a request and would swallow it; \& is
    // an empty character that shifts it from the start. Only the first character of the text is
    // tested, so this holds for text of one line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string RoffOption(const OptionEntry& entry) {
    // Splits the names at their commas so that each is bold by itself while the separators stay in
    // the plain font.
    std::string names = entry.names, out;
    std::size_t start = 0;
    while (start < names.size()) {
        // The last name has no comma after it; min turns npos into the end of the string, and
        // `start` then lands past the end and stops the loop.
        const std::size_t comma = std::min(names.find(',', start), names.size());
        if (!out.empty()) out += ", ";
        out += "\\fB" + Roff(names.substr(start, comma - start)) + "\\fR";
        start = comma + 1;
    }
    // A null value marks an option that takes none.
    if (entry.value) out += " \\fI" + Roff(entry.value) + "\\fR";
    return out;
}

}  // namespace

const char* Version() {
    return ZIRPA_VERSION;
}

// Fills lines greedily, breaking only at spaces; a run of spaces counts as one. The first line has
// an indent of its own, so that a caller can put a label or a bullet there. The result always ends
// with a line break, even for empty text.
std::string Wrapped(const std::string& text, std::size_t firstIndent, std::size_t indent, std::size_t width) {
    std::string out, line(firstIndent, ' ');
    std::size_t lineStart = 0;  // where the words of `line` begin
    lineStart = firstIndent;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        // Only spaces were left, so there is no further word.
        if (i == start) break;
        const std::string word = text.substr(start, i - start);
        // A line that holds nothing but its indent takes the next word whatever its length. A word
        // wider than the line thus runs over instead of leaving an empty line before it.
        const bool first = line.size() == lineStart;
        // The 1 is the space before the word. With width 79, a line of 70 takes a word of 8 (70 +
        // 1 + 8 = 79) and breaks before one of 9.
        if (!first && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.assign(indent, ' ');
            // Moves with the indent, or the test for the first word would fail on lines whose
            // indent differs from the first one's.
            lineStart = indent;
        }
        if (line.size() != lineStart) line += ' ';
        line += word;
    }
    return out + line + "\n";
}

std::string HelpText(Command command) {
    std::string out;
    const unsigned applies = AppliesTo(command);
    if (command == Command::kCheck || command == Command::kInfo || command == Command::kImport) {
        // Picks the entry by position, so CommandTable has to keep check, info and import as its
        // first three entries, in that order; otherwise the help would describe another command.
        const CommandEntry& entry = CommandTable()[command == Command::kCheck  ? 0
                                                   : command == Command::kInfo ? 1
                                                                               : 2];
        out += "Usage: zirpa-play " + std::string(entry.usage) + "\n\n" + Wrapped(entry.help, 0, 0, kWidth);
        if (command == Command::kImport) {
            out += "\nHow the song is made:\n";
            // Indent 2 for the bullet and 4 for the lines after it, so that they line up with the
            // text behind "- ".
            for (const char* rule : kImportRules)
                out += Wrapped(std::string("- ") + rule, 2, 4, kWidth);
        }
    } else {
        for (std::size_t i = 0; i < std::size(kUsages); ++i) {
            std::string line = (i == 0 ? "Usage: " : "       ") + std::string(kUsages[i].line);
            // Pads to column 43, or by two spaces where the line is longer. "Usage: zirpa-play
            // [OPTIONS] SONG" has 32 characters and gets 11 spaces; a line of 42 makes 44, and its
            // words start one column further right.
            line.resize(std::max<std::size_t>(line.size() + 2, 43), ' ');
            out += line + kUsages[i].what + "\n";
        }
        out += "\n" + Wrapped(kDescription, 0, 0, kWidth);
    }
    // Rows are gathered before the title is written, so a group without an option for this command
    // leaves no empty heading.
    for (Group group : kGroups) {
        std::string rows;
        for (const OptionEntry& entry : OptionTable())
            if (entry.group == group && (entry.applies & applies)) rows += Row(OptionText(entry), entry.help);
        if (!rows.empty()) out += "\n" + std::string(GroupTitle(group)) + ":\n" + rows;
    }
    // The rest belongs to the general help; that of a single command ends with its options.
    if (command != Command::kPlay) return out;
    out += "\nCommands:\n";
    for (const CommandEntry& entry : CommandTable())
        out += Row(entry.usage, entry.help, 28);
    out += "\nExamples:\n";
    for (const Example& e : kExamples)
        out += "  " + std::string(e.command) + "\n" + Wrapped(e.what, 6, 6, kWidth);
    out += "\nExit status:\n";
    for (const ExitCode& e : kExitCodes)
        out += Row(e.status, e.what, 8);
    out += "\nThe man page zirpa-play(1) describes the song format.\n";
    return out;
}

void PrintHelp(std::FILE* out, Command command) {
    std::fputs(HelpText(command).c_str(), out);
}

// Writes roff source, not text for the terminal. A request such as .TP has to begin a line, so
// each piece ends with a line break before the next one starts.
std::string ManPage() {
    std::string m;
    m += ".TH ZIRPA\\-PLAY 1 \"\" \"zirpa\\-play " + Roff(Version()) + "\" \"User Commands\"\n";
    m += ".SH NAME\nzirpa\\-play \\- play three\\-voice songs on an emulated PC speaker\n";
    m += ".SH SYNOPSIS\n";
    // Without .br roff would fill the usages into one paragraph.
    for (const Usage& u : kUsages)
        m += ".br\n" + Roff(u.line) + "\n";
    m += ".SH DESCRIPTION\n" + Roff(kDescription) + "\n";
    m += ".PP\nWhile a song plays live, a terminal shows the grid of the three channels: key, length, "
         "octave, duty and tick, as the window does. A render shows a progress bar. With "
         "\\fB\\-\\-plain\\fR, or on a terminal that cannot move its cursor, both come as lines of their "
         "own for a screen reader, each written once. Every run ends with one line that says what was "
         "written or played, how long it lasts and why it ended.\n";
    m += ".SH COMMANDS\n";
    // After .TP the next line is the hanging label and the line after it the description, so
    // neither may contain a line break.
    for (const CommandEntry& c : CommandTable())
        m += ".TP\n\\fBzirpa\\-play " + Roff(c.usage) + "\\fR\n" + Roff(c.help) + "\n";
    m += ".SH OPTIONS\n";
    for (Group group : kGroups) {
        m += ".SS " + Roff(GroupTitle(group)) + "\n";
        // Options are chosen by group alone: the page covers all commands at once, so `applies`
        // plays no part.
        for (const OptionEntry& entry : OptionTable())
            if (entry.group == group) m += ".TP\n" + RoffOption(entry) + "\n" + Roff(entry.help) + "\n";
    }
    // Kept as ready roff and not passed through Roff, which would escape its markup. .nf and .fi
    // switch line filling off and on around the table, where the columns matter. The 0.2 s at the
    // end agrees with the rule for import: 2400 / 120 + 0.4 is 20.4, rounded down to 20, times 10
    // ms.
    m += ".SH THE SONG FORMAT\n"
         "A song is 8\\-bit text, one event a line, lines ended by CR LF (or CR). Each line is upper\\-cased "
         "before it is read, and read by its columns, counted from 1. A line \\fB##\\fR begins a channel: "
         "the first channel 1, the second channel 2, the third channel 3.\n.PP\n.nf\n"
         "##          a channel begins\n"
         "T  120      tempo (columns 4\\-8)\n"
         "Q  1 3      duty: steps high (columns 4\\-5), steps low (columns 6\\-7)\n"
         "C  4 4      a note: name (columns 1\\-2), octave (4\\-5), length (6\\-7)\n"
         "C# 5 16     a sixteenth; notes C C# D D# E F F# G G# A A# B, no flats\n"
         "R  0 8      a rest of an eighth (columns 4\\-5 hold any number)\n"
         "\\&.           silences the last tick of what came before\n"
         "LP 5        this channel goes on at tick 6\n"
         "RE 0 0      every channel goes on at tick 1\n"
         "OFF         this channel ends\n"
         "END         the song ends\n.fi\n.PP\n"
         "Column 3 is never read, nor anything after the last field; END, OFF, \\&. and ## stand alone on "
         "their lines. Octave 4 begins at 262 Hz. A tick is a sixteenth note; at tempo 120 and the "
         "designed length of 400 it lasts 0.2 s.\n";
    m += ".SH IMPORTING\nzirpa\\-play import makes a song of a MIDI file or of BASIC PLAY strings, and "
         "reports on standard error every change that took: parts left out, notes dropped or cut short under "
         "others in a chord, the most a note moved onto the grid (in milliseconds), notes moved by octaves, "
         "tempi rounded, each with its bar and beat (or its line and column in a listing).\n";
    // The same rules as in the help of import; \(bu draws the bullet and 2 is the indent of the
    // text.
    for (const char* rule : kImportRules)
        m += ".IP \\(bu 2\n" + Roff(rule) + "\n";
    m += ".PP\nA MIDI file that cannot be read (not a MIDI file, cut short, running status across a meta "
         "event, ...) is told with the byte offset of the fault; nothing is written, and the exit status is "
         "65.\n";
    m += ".SH EXAMPLES\n";
    for (const Example& e : kExamples)
        m += ".TP\n\\fB" + Roff(e.command) + "\\fR\n" + Roff(e.what) + "\n";
    m += ".SH EXIT STATUS\n";
    for (const ExitCode& e : kExitCodes)
        m += ".TP\n\\fB" + Roff(e.status) + "\\fR\n" + Roff(e.what) + "\n";
    m +=
        ".SH ENVIRONMENT\n"
        ".TP\n\\fBNO_COLOR\\fR\nWhen set, messages are not coloured.\n"
        ".TP\n\\fBTERM\\fR\n\\fBdumb\\fR, empty or unset: plain lines, as with \\fB\\-\\-plain\\fR.\n"
        ".TP\n\\fBCOLUMNS\\fR\nThe terminal's width, when the terminal does not tell it.\n"
        ".TP\n\\fBSDL_AUDIODRIVER\\fR\nThe audio system to play through (pulseaudio, pipewire, alsa, ...).\n";
    return m;
}

// Makes two things in one pass over the options: `words`, the names offered after a dash, and
// `cases`, the shell branches that complete an option's value.
std::string BashCompletion() {
    std::string words, withValue, cases;
    for (const OptionEntry& entry : OptionTable()) {
        std::string names = entry.names;
        // Spaces instead of commas give the word list that compgen -W expects.
        for (char& c : names)
            if (c == ',') c = ' ';
        words += " " + names;
        // An option without a value gets no branch, so the word after it is completed as usual.
        if (!entry.value) continue;
        // The names become one shell pattern: "-o,--output" turns into "-o --output" for the list
        // and "-o|--output" here.
        std::string pattern = names;
        for (char& c : pattern)
            if (c == ' ') c = '|';
        // Has to be non-null for each option that takes a value. The words file, folder and device
        // choose a kind of completion, other text is itself the list of words, and an empty one
        // offers nothing.
        const std::string completion = entry.completion;
        std::string action;
        // The action is shell code that runs when the user presses Tab, so devices are listed
        // afresh each time. That branch takes the first field of the --list-devices output, the
        // device's name, and splits at line breaks only, which keeps a name with spaces whole.
        if (completion == "file")
            action = "COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null";
        else if (completion == "folder")
            action = "COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null";
        else if (completion == "device")
            action =
                "local IFS=$'\\n'; COMPREPLY=($(compgen -W \"$(zirpa-play --list-devices 2>/dev/null | cut "
                "-f1)\" -- \"$cur\"))";
        else if (!completion.empty())
            action = "COMPREPLY=($(compgen -W \"" + completion + "\" -- \"$cur\"))";
        else
            action = "COMPREPLY=()";
        // The return keeps the script from going on to offer songs in place of the value.
        cases += "        " + pattern + ")\n            " + action + "\n            return ;;\n";
    }
    std::string commands;
    for (const CommandEntry& c : CommandTable())
        commands += " " + std::string(c.name);
    // The value branches come first, so a word after such an option is completed as its value even
    // when it begins with a dash. The -X filter with ! drops files that do not match: songs by
    // default, MIDI files and listings after import. Folders are offered beside them so that a
    // path can be completed step by step, and command names only for the first word. Both lists
    // begin with a space, which substr(1) removes; it needs at least one entry in each table.
    return "# bash completion for zirpa-play, made from its table of options.\n"
           "_zirpa_play() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    case $prev in\n" +
           cases +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           words.substr(1) +
           "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local songs pattern='!*.[mM][mM][lL]'\n"
           "    [[ ${COMP_WORDS[1]} == import ]] && pattern='!*.[mMbB][iIaA][dDsS]'\n"
           "    songs=($(compgen -f -X \"$pattern\" -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
           "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           commands.substr(1) +
           "\" -- \"$cur\") \"${songs[@]}\")\n"
           "    else\n"
           "        COMPREPLY=(\"${songs[@]}\")\n"
           "    fi\n"
           "    compopt -o filenames 2>/dev/null\n"
           "}\n"
           "complete -F _zirpa_play zirpa-play\n";
}

}  // namespace zirpa::cli
