/*
 * Turns argv into a CommandLine for the caller, or into one plain-worded complaint and a usage
 * status. The option table drives it: Parser registers each row with CLI11 and binds it to text or
 * flags in Given, and the two Read functions convert that text through Values into typed fields of
 * Options and ImportArgs. Stray words and options of the wrong command are refused before any
 * value is read, and contradictions between options are looked for last, once each value has
 * proved right by itself. Values carries the shared failure state, so the first mistake is the one
 * told. The same table also serves the help and completion through OptionTable, and the spelling
 * suggestions through NearestOption.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "help.h"
#include "whole_number.h"

namespace zirpa::cli {
namespace {

// Every row needs a long name, placed last in its names, because LongName cuts from the "--" to
// the end and the result is the key for Given. A row alone only makes an option parse: its value
// has no effect until ReadPlayingValues or ReadOtherValues picks it up by that key. Where the last
// field lists words, as for --priority, the matching OneOf call repeats them, so the two lists
// must change together. The order of rows also settles ties in NearestOption.
constexpr OptionEntry kOptions[] = {
    // Playing
    {"--timer-frequency", "N", Group::kPlaying, kForPlay | kForInfo | kForImport,
     "Time the notes by counting loops of the tone routine, N x 100 of them a second (0-10000) [the "
     "timer-frequency slider, with the high-resolution timer turned off]. Without it the emulated PC's "
     "high-resolution counter times them.",
     ""},
    {"--length", "N", Group::kPlaying, kForPlay | kForInfo | kForImport,
     "How long a tick (a sixteenth note) lasts: N loops of the tone routine per unit, 0-6000, default 400 "
     "[the "
     "length slider]. At tempo 120 a tick is 20 units: 8000 loops, 0.2 s at the designed speed.",
     ""},
    {"--loops", "N", Group::kPlaying, kForPlay | kForInfo,
     "End once the song has gone round its loop (a jump back by RE or LP) N times, then fade out. A render "
     "of a song that loops ends after 1 loop unless told otherwise.",
     ""},
    {"--duration", "SECONDS", Group::kPlaying, kForPlay | kForInfo,
     "End after SECONDS of sound, the fade-out ending there.", ""},
    {"--fade", "SECONDS", Group::kPlaying, kForPlay | kForInfo,
     "The fade-out when --loops, --duration or a cap cuts the song, 0-60 s, default 2.", ""},
    {"--max-ticks", "N", Group::kPlaying, kForPlay | kForInfo,
     "Stop after N ticks of sound [tone-routine calls]. Control lines (T, Q, LP) take a tick number on the "
     "grid "
     "but no time, so the grid's tick can read higher.",
     ""},
    {"--max-duration", "SECONDS", Group::kPlaying, kForPlay | kForInfo,
     "No render, and no playback with a limit, lasts longer than SECONDS of sound; default 86400 (a day), "
     "0 for no cap.",
     ""},
    {"--mute", "VOICES", Group::kPlaying, kForPlay,
     "Silence these voices, for instance 1,3 (numbered as the window's grid numbers the channels). The other "
     "voices play exactly as before.",
     "1 2 3 1,2 1,3 2,3"},
    {"--solo", "VOICES", Group::kPlaying, kForPlay, "Play only these voices, for instance 2.",
     "1 2 3 1,2 1,3 2,3"},
    {"--priority", "NAME", Group::kPlaying, kForPlay,
     "Process priority while playing live: idle, normal (default), high or realtime [the priority list]; the "
     "last two need privilege and otherwise stay normal.",
     "idle normal high realtime"},
    {"--start-at", "LINE", Group::kPlaying, kForPlay,
     "Begin at line LINE of the song (or the first note or command after it), where it first plays: the "
     "tempo, counts and jumps are those that playing from the start reaches there, and the sound from "
     "there is sample for sample that of playing from the start. Also for renders.",
     ""},
    {"--start-tick", "N", Group::kPlaying, kForPlay,
     "Begin at tick N of sound (1 is the start), counted as --max-ticks counts them, as --start-at does.",
     ""},
    {"--watch", nullptr, Group::kPlaying, kForPlay,
     "Play, and read the song again whenever it is saved (also by an editor that writes a new file and "
     "renames it): a version that plays takes over at the same tick, or at the start of the line that "
     "changed when the edit lies in what has already played; one that does not read or compile is "
     "reported and the last good version plays on. With the audio device or -o - (a WAV stream).",
     ""},
    {"--device", "NAME", Group::kPlaying, kForPlay,
     "The audio device to play on, by its name or its description as --list-devices shows them (default: the "
     "system's default device). Live playback goes through the sound server (PulseAudio, or PipeWire's "
     "PulseAudio server) where one answers, else through SDL (ALSA); ZIRPA_AUDIO=sdl chooses SDL, and "
     "ZIRPA_AUDIO_BUFFER_MS=N sets the device's buffer (default 200 ms).",
     "device"},
    // Output
    {"-o,--output", "FILE", Group::kOutput, kForPlay | kForImport,
     "Render to FILE instead of playing: .wav or .flac, with a progress bar on a terminal; - writes a WAV "
     "stream to standard output. The sound goes into FILE's .partial file first and replaces FILE only when "
     "complete. A folder (one that exists, or a name ending in /, made if need be) gets SONG.wav; a * in "
     "FILE stands for the song's name (renders/*.flac). Several songs are rendered at once, each to its own "
     "file, on as many cores as there are, and tell of it in their order. .mid writes a MIDI file instead: "
     "format 1, a track a channel (General MIDI's square lead) after a tempo track, each tick a sixteenth of "
     "120 of the file's 480 ticks a quarter, the tempo each tick has at the timing given; what sounds, as it "
     "sounds: ticks of one pitch in a row are one note, a rest or \".\" ends it, a song that loops is "
     "written "
     "once round its loop (or as --loops, --duration and --max-ticks say), duty (Q) is not written, and a "
     "note above the file's highest (G of octave 9) is written octaves lower. For import: the song to write "
     "(standard output without it).",
     "file"},
    {"--voices-to", "FOLDER", Group::kOutput, kForPlay,
     "Render each voice to a file of its own in FOLDER, SONG.voice1.wav to SONG.voice3.wav (.flac when -o "
     "names a .flac file).",
     "folder"},
    {"-r,--rate", "HZ", Group::kOutput, kForPlay | kForInfo,
     "Sample rate of the sound: 48000 (default) or 44100. info gives the loop points at this rate.",
     "48000 44100"},
    {"-b,--bits", "N", Group::kOutput, kForPlay,
     "Bits per sample of a sound file: 24 (default), or 16 with dither.", "24 16"},
    // Importing
    {"--parts", "LIST", Group::kImporting, kForImport,
     "import: the parts of the MIDI file that become the song's channels, up to three in order: a track by "
     "its number (2; tracks count from 1 in the file's order) or a MIDI channel by c and its number (c10), "
     "each with all its notes; for instance 2,3,c4. Without it: the three parts (a track's notes on one MIDI "
     "channel) that sound longest, percussion (MIDI channel 10) left out, in the file's order. The report "
     "names every part, chosen or left out.",
     ""},
    {"--play", "STRING", Group::kImporting, kForImport,
     "import: a BASIC PLAY string to bring in instead of a file, one voice each time it is given (up to "
     "three, as PLAY \"A\",\"B\",\"C\"). Quote it for the shell: --play 'T120 O4 L8 CDEFG'.",
     ""},
    {"--basic", "NAME", Group::kImporting, kForImport,
     "import: the BASIC the PLAY strings were written for: gw (GW-BASIC, BASICA, QBasic, Tandy 1000 and "
     "PCjr BASIC: O3 begins at middle C, N37 is middle C; the default) or msx (MSX BASIC: O4 begins at "
     "middle C, N36 is middle C).",
     "gw msx"},
    // The emulated PC
    {"--counter-frequency", "HZ", Group::kEmulatedPc, kForPlay | kForInfo | kForImport,
     "Counts per second of the emulated PC's high-resolution counter, 1-2147483647, default 3579545 [what "
     "QueryPerformanceFrequency reports].",
     ""},
    {"--visit-ns", "NS", Group::kEmulatedPc, kForPlay | kForInfo | kForImport,
     "The time one voice takes in the tone routine when the counter times the notes, 10-1000000000 ns, "
     "default 8333.33: a loop of all three voices in 1/40000 s, the speed the designed timer frequency 400 "
     "describes [a voice visit].",
     ""},
    {"--cone", nullptr, Group::kEmulatedPc, kForPlay, "Pass the sound through the speaker cone's low-pass.",
     ""},
    // Inspecting
    {"--dump", "KIND", Group::kInspecting, kForPlay,
     "Print JSON Lines instead of playing: source (the song as read), code (each channel's ticks as "
     "compiled) "
     "or ports (every port write of a playback, with --timer-frequency).",
     "source code ports"},
    {"--json", nullptr, Group::kInspecting, kForCheck,
     "check: print each diagnostic as a JSON object on a line of its own: file, line, column, severity, "
     "message and hint.",
     ""},
    {"--strict", nullptr, Group::kInspecting, kForAll,
     "Take warnings about the song as errors: exit 65 before anything plays.", ""},
    {"--list-devices", nullptr, Group::kInspecting, kForPlay,
     "List the audio devices: name, then description; standard error says which sound system plays on "
     "them (PulseAudio or SDL).",
     ""},
    // General
    {"-q,--quiet", nullptr, Group::kGeneral, kForAll | kForImport,
     "Say nothing but errors: no warnings, progress or summary.", ""},
    {"-v,--verbose", nullptr, Group::kGeneral, kForAll | kForImport,
     "Say more: the timing in force, where the song ends or loops, the device.", ""},
    {"--plain", nullptr, Group::kGeneral, kForAll,
     "Plain lines for a screen reader, as when TERM is dumb: the grid and the progress come as lines of "
     "their own, each written once, nothing redrawn or animated; a line for each change of the grid, at "
     "most one a second, and the progress of a render every 5 seconds and at its end.",
     ""},
    {"--version", nullptr, Group::kGeneral, kForPlay, "Print the version and exit.", ""},
    {"-h,--help", nullptr, Group::kGeneral, kForAll | kForImport, "Print this help and exit.", ""},
};

// These rows feed CommandTable and nothing in the parser: a new command also needs its
// add_subcommand call in Parser, a Command value and a branch in ParseCommandLine.
constexpr CommandEntry kCommands[] = {
    {"check", "check [--json] SONG...",
     "Check songs without playing them: every mistake with its line and column. Exit 0, or 65 when a song "
     "has an error (or, with --strict, a warning)."},
    {"info", "info [OPTIONS] SONG...",
     "Describe songs: each channel's events, ticks and jumps, where the song loops, and how long it lasts "
     "with the timing options given."},
    {"import", "import [OPTIONS] FILE [-o SONG.mml]",
     "Make a song of a MIDI file (format 0 or 1; .mid) or of the PLAY statements of a BASIC listing saved as "
     "text (.bas), or of --play strings; to standard output without -o. A report on standard error tells "
     "every change it took. Exit 0, 65 when the file cannot be read (a MIDI file's fault with its byte "
     "offset) or holds no music, 64 for parts it does not have; nothing is written then."},
};

// The option's long name ("--output" of "-o,--output").
std::string LongName(const OptionEntry& entry) {
    // For "-o,--output" the "--" is found at index 3, giving "--output". A name without "--" would
    // make find return npos and substr throw std::out_of_range.
    const std::string names = entry.names;
    const std::size_t at = names.find("--");
    return names.substr(at);
}

// --- Values in plain words --------------------------------------------------------------------

class Values {
public:
    // The stream is borrowed: it has to stay open as long as this object is used, and it is not
    // closed here.
    explicit Values(std::FILE* messages) : messages_(messages) {}

    // True from the first complaint on and never reset, so a caller can run a whole series of
    // reads and ask once at the end.
    bool failed() const { return failed_; }

    // Both bounds are included. The text in range is what the user sees when the check fails, so
    // it has to be kept in step with min and max by hand.
    std::optional<std::int64_t> Whole(const std::string& name, const std::string& text, std::int64_t min,
                                      std::int64_t max, const std::string& range) {
        const std::optional<std::int64_t> v = WholeNumber<std::int64_t>(text);
        if (!v || *v < min || *v > max) return Fail(name, range, text);
        return v;
    }

    // Reads with from_chars, which takes no leading blanks or plus sign and ignores the locale, so
    // the decimal point is a dot everywhere. minIncluded chooses whether min itself passes: --fade
    // accepts 0, while --duration, with the same lower bound, refuses it.
    std::optional<double> Real(const std::string& name, const std::string& text, double min, double max,
                               bool minIncluded, const std::string& range) {
        double v = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, v);
        // from_chars also understands "inf" and "nan", so finiteness has to be tested apart from
        // the bounds.
        const bool inRange = std::isfinite(v) && (minIncluded ? v >= min : v > min) && v <= max;
        // Checking the range alone would not do: "abc" leaves v at 0, which --fade would accept,
        // and "5s" stops after the 5 with ptr short of end. Both are refused here.
        if (text.empty() || ec != std::errc() || ptr != end || !inRange) {
            Fail(name, range, text);
            return std::nullopt;
        }
        return v;
    }

    // Exact, case-sensitive match. The list for the complaint is built while searching and thrown
    // away when a word matches.
    std::optional<std::string> OneOf(const std::string& name, const std::string& text,
                                     std::initializer_list<const char*> words) {
        std::string list;
        std::size_t k = 0;
        for (const char* w : words) {
            if (text == w) return text;
            // The last word is joined with " or ", earlier ones with a comma: two words give "24
            // or 16", four give "idle, normal, high or realtime", before which the call to Fail
            // puts "one of ".
            if (k > 0) list += k + 1 == words.size() ? " or " : ", ";
            list += w;
            ++k;
        }
        Fail(name, (words.size() > 2 ? "one of " : "") + list, text);
        return std::nullopt;
    }

    // "1,3" as the voices it names.
    std::optional<VoiceMask> Voices(const std::string& name, const std::string& text) {
        // Indexed from 0, so voice 1 is named[0]. Naming a voice twice, as in 1,1, just sets the
        // same entry again.
        VoiceMask named{};
        std::size_t start = 0;
        bool any = false;
        // The test is <= so that an empty item at the end is still looked at. For "1,3" start goes
        // 0, 2, 4 and the loop ends, as 4 is past the size 3; for "1," it goes 0, 2, and the empty
        // item at 2 is refused, as is a wholly empty text.
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::string item = text.substr(start, comma - start);
            // One character from 1 to 3 is the whole grammar of an item, which also keeps the
            // index below within 0 to 2. Blanks are refused, so "1, 3" fails.
            if (item.size() != 1 || item[0] < '1' || item[0] > '3') {
                Fail(name, "a list of voices from 1 to 3, such as 1,3", text);
                return std::nullopt;
            }
            named[static_cast<std::size_t>(item[0] - '1')] = true;
            any = true;
            start = comma + 1;
        }
        if (!any) return std::nullopt;
        return named;
    }

    // Prints the first message and swallows the rest, so one wrong command line gives one line of
    // output even though the reading goes on after a failure.
    void Say(const std::string& message) {
        if (!failed_) std::fprintf(messages_, "zirpa-play: %s\n", message.c_str());
        failed_ = true;
    }

private:
    // Returns nullopt so that Whole can hand the result straight back as its own. An empty value
    // gets its own wording, since a pair of empty quotes would be easy to overlook.
    std::nullopt_t Fail(const std::string& name, const std::string& range, const std::string& text) {
        Say(name + " must be " + range +
            (text.empty() ? "; it was given nothing" : "; it was given \"" + text + "\""));
        return std::nullopt;
    }

    std::FILE* messages_;
    bool failed_ = false;
};

// Levenshtein distance kept in a single row: before step i, row[j] is the cost of turning the
// first i-1 characters of a into the first j of b. Swapped letters count as two substitutions, so
// "--lenght" is 2 away from "--length". Either string may be empty; the result is then the length
// of the other.
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] is about to be overwritten, yet its old value is the diagonal neighbour of
            // the next column, so it is saved first.
            const std::size_t up = row[j];
            // The three candidates are dropping a character of a (old row[j]), adding one of b
            // (row[j - 1], already of the new row), and keeping or replacing one (diagonal).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// What the parser took from the command line, by long name: every value as text (read by
// Values afterwards, so that each mistake is told in the same words), and every flag.
struct Given {
    // CLI11 is given references to the elements of this map and of flag, and writes through them
    // while parsing. std::map keeps such references valid as later options are inserted; a
    // container that moves its elements would leave the parser writing to dead memory.
    std::map<std::string, std::string> text;
    std::map<std::string, bool> flag;
    // The pointers belong to the CLI::App that made them, so Has may be asked only while the
    // Parser is alive.
    std::map<std::string, CLI::Option*> options;

    // Tells "given" from "given as empty text", which Text alone cannot. A name that is not in the
    // table makes at throw std::out_of_range, here and in the two methods below.
    bool Has(const std::string& name) const { return options.at(name)->count() > 0; }
    // Defined for options that take a value, apart from --play, whose strings go straight to
    // ImportArgs and have no entry in this map.
    const std::string& Text(const std::string& name) const { return text.at(name); }
    bool Flag(const std::string& name) const { return flag.at(name); }
};

// What follows from the commands' and options' tables: the parser, with the subcommands check
// and info, each option bound to its entry in `given`.
struct Parser {
    // The subcommand pointers below are owned by app and live as long as it does.
    CLI::App app{"zirpa-play", "zirpa-play"};
    CLI::App* check = nullptr;
    CLI::App* info = nullptr;
    CLI::App* import = nullptr;

    // Keeps references to result and given inside the CLI11 options, so both must outlive the
    // parse and stay where they are.
    Parser(CommandLine& result, Given& given) {
        // Called without a name, this removes CLI11's own help flag. The table brings -h,--help as
        // an ordinary flag, which would otherwise clash with the built-in one, and PrintHelp can
        // then write the text.
        app.set_help_flag();
        // Unknown arguments are collected instead of thrown as an error, so that TellExtras can
        // word the complaint and suggest a name.
        app.allow_extras();
        check = app.add_subcommand("check");
        info = app.add_subcommand("info");
        import = app.add_subcommand("import");
        for (CLI::App* sub : {check, info, import}) {
            // Hands what a subcommand does not know to the main parser. This is how "info --length
            // 300 SONG" works, since --length is registered on app alone.
            sub->fallthrough();
            sub->allow_extras();
            sub->set_help_flag();
        }
        // Both subcommands fill the same list; ParseCommandLine tells them apart afterwards by
        // which one was parsed.
        for (CLI::App* sub : {check, info})
            sub->add_option("SONG", result.songs);
        import->add_option("FILE", result.import.file);
        app.add_option("SONG", result.options.songs);
        for (const OptionEntry& entry : kOptions) {
            const std::string name = LongName(entry);
            // Options of a single subcommand are registered there, the rest on app, where
            // fallthrough finds them. The comparison is for equality, not for a bit: --length also
            // applies to import but must stay on app for playing. An import option given without
            // import is therefore unknown to the parser and ends up among the extras.
            CLI::App* owner = name == "--json" ? check : entry.applies == kForImport ? import : &app;
            // Bound directly to the vector of strings, as one text field would not hold several.
            // One value per use and no extra arguments keep the option from swallowing the words
            // after it, and take_all keeps the values of repeated uses: --play A --play B gives
            // two strings.
            if (name == "--play") {
                // Given once for each voice.
                given.options[name] = owner->add_option(entry.names, result.import.plays)
                                          ->expected(1)
                                          ->allow_extra_args(false)
                                          ->take_all();
                continue;
            }
            // A null value name in the table is what makes an option a flag. operator[] creates
            // the map entry here, so Text and Flag find one even for options the user left out.
            given.options[name] = entry.value ? owner->add_option(entry.names, given.text[name])
                                              : owner->add_flag(entry.names, given.flag[name]);
        }
    }
};

// The parser's own complaint. With every value taken as text, only a missing value is left for
// it to find.
std::string ParseErrorText(const CLI::ParseError& e) {
    std::string what = e.what();
    // CLI11 starts a mismatch message with the option's name and a colon, so the part before the
    // colon can be looked up in the table. For --length the result is "--length needs N after it".
    // Other errors keep CLI11's wording.
    const std::size_t colon = what.find(':');
    if (e.get_name() == "ArgumentMismatch" && colon != std::string::npos) {
        const std::string name = what.substr(0, colon);
        std::string value = "a value";
        for (const OptionEntry& entry : kOptions)
            if (LongName(entry) == name && entry.value) value = entry.value;
        what = name + " needs " + value + " after it";
    }
    return what;
}

// What the parser did not know: an unknown option, an option of another command, or a word too
// many. Tells the first of them; false when there was one.
bool TellExtras(const std::vector<std::string>& extras, const CommandLine& result, std::FILE* messages) {
    for (const std::string& extra : extras) {
        // The separator "--" may remain among the extras and is not a mistake in itself.
        if (extra == "--") continue;
        // A lone "-" is treated as a word, not as an option.
        if (extra.size() > 1 && extra[0] == '-') {
            const std::string near = NearestOption(extra);
            // Equality means the option is spelt correctly and exists, but is registered on a
            // parser this command did not reach, as with --parts while playing. The part from "="
            // on is cut off because NearestOption ignores it too.
            if (near == extra.substr(0, extra.find('='))) {
                const bool forCheck = near == "--json";
                std::fprintf(messages, "zirpa-play: %s does not apply to %s\n", near.c_str(),
                             result.command != Command::kPlay ? "this command"
                             : forCheck                       ? "playing (it is for check)"
                                                              : "playing (it is for import)");
                return false;
            }
            std::fprintf(
                messages, "zirpa-play: unknown option %s%s\n", extra.c_str(),
                near.empty() ? "; zirpa-play --help lists them" : ("; did you mean " + near + "?").c_str());
        } else if (result.command == Command::kPlay) {
            // Quotes options.song, which ParseCommandLine has to fill in before it calls this
            // function.
            std::fprintf(messages,
                         "zirpa-play: \"%s\": one song at a time (\"%s\" is the song); check and info take "
                         "several\n",
                         extra.c_str(), result.options.song.c_str());
        } else {
            std::fprintf(messages, "zirpa-play: \"%s\" is not understood here\n", extra.c_str());
        }
        return false;
    }
    return true;
}

// Meant for check, import and info: whatever is neither of the first two comes out as "info", so
// playing must be handled before calling this.
const char* CommandName(Command command) {
    return command == Command::kCheck ? "check" : command == Command::kImport ? "import" : "info";
}

// Options that do nothing for this command are a mistake, not something to ignore. Tells the
// first; false when there was one.
bool TellMisplacedOptions(const Given& given, Command command, std::FILE* messages) {
    // kPlay and kListDevices both end in the last branch, so listing devices accepts the options
    // of playing.
    const unsigned applies = command == Command::kCheck    ? kForCheck
                             : command == Command::kInfo   ? kForInfo
                             : command == Command::kImport ? kForImport
                                                           : kForPlay;
    for (const OptionEntry& entry : kOptions) {
        const std::string name = LongName(entry);
        // Catches options that parsed well through fallthrough but mean nothing here. For "check
        // --length 300" the row's bits are 1 + 4 + 8 = 13, and 13 & 2 is 0, so it is refused.
        if (given.Has(name) && !(entry.applies & applies)) {
            const char* owner = entry.applies == kForCheck ? "check" : "import";
            // The temporary string behind c_str() lives until the end of the full expression, so
            // it is still there while fprintf runs.
            std::fprintf(messages, "zirpa-play: %s does not apply to %s\n", name.c_str(),
                         applies == kForPlay ? (std::string("playing (it is for ") + owner + ")").c_str()
                                             : CommandName(command));
            return false;
        }
    }
    return true;
}

// The values of the group "Playing": the timing, the end of the song, the voices, the priority.
void ReadPlayingValues(Values& v, const Given& g, Options& o) {
    // Has guards each value, so an option left out keeps the default that Options came with; a
    // value that fails its check leaves the default too. The limit 10000, like the 6000 of
    // --length, fits std::int16_t, which makes the narrowing cast lossless.
    if (g.Has("--timer-frequency"))
        if (auto n = v.Whole("--timer-frequency", g.Text("--timer-frequency"), 0, 10000,
                             "a whole number from 0 to 10000"))
            o.timerFrequency = static_cast<std::int16_t>(*n);
    if (g.Has("--length"))
        if (auto n = v.Whole("--length", g.Text("--length"), 0, 6000, "a whole number from 0 to 6000"))
            o.length = static_cast<std::int16_t>(*n);
    if (g.Has("--loops"))
        if (auto n =
                v.Whole("--loops", g.Text("--loops"), 1, 1000000, "at least 1 (a whole number of times)"))
            o.loops = static_cast<int>(*n);
    // Put into the two messages below from the constant itself, so the figure shown is the limit
    // applied.
    const std::string year = std::to_string(static_cast<long>(kLongestDuration_s));
    // 0 is refused here but accepted by --max-duration, where it stands for no cap.
    if (g.Has("--duration"))
        if (auto d = v.Real("--duration", g.Text("--duration"), 0, kLongestDuration_s, false,
                            "a number of seconds above 0 and at most a year (" + year + ")"))
            o.duration = *d;
    if (g.Has("--fade"))
        if (auto d = v.Real("--fade", g.Text("--fade"), 0, 60, true, "a number of seconds from 0 to 60"))
            o.fade = *d;
    if (g.Has("--max-ticks"))
        if (auto n = v.Whole("--max-ticks", g.Text("--max-ticks"), 1, INT64_MAX,
                             "at least 1 (a whole number of ticks)"))
            o.maxTicks = *n;
    if (g.Has("--max-duration"))
        if (auto d = v.Real("--max-duration", g.Text("--max-duration"), 0, kLongestDuration_s, true,
                            "a number of seconds from 0 (no cap) to a year (" + year + ")"))
            o.maxDuration = *d;
    // Reported first, so this is the message the user sees even if one of the voice lists is wrong
    // as well.
    if (g.Has("--mute") && g.Has("--solo"))
        v.Say("--mute and --solo cannot be given together: give one of them");
    if (g.Has("--mute"))
        if (auto m = v.Voices("--mute", g.Text("--mute"))) {
            // options.voices holds the voices that sound, so the muted ones are inverted: --mute
            // 1,3 names {true, false, true} and leaves {false, true, false}.
            for (std::size_t i = 0; i < 3; ++i)
                o.voices[i] = !(*m)[i];
            // --mute 1,2,3 leaves an all-false mask, which equals a value-initialized one. --solo
            // needs no such test, because Voices refuses an empty list.
            if (o.voices == VoiceMask{}) v.Say("--mute " + g.Text("--mute") + " would silence every voice");
        }
    if (g.Has("--solo"))
        if (auto m = v.Voices("--solo", g.Text("--solo"))) o.voices = *m;
    if (g.Has("--priority"))
        if (auto p = v.OneOf("--priority", g.Text("--priority"), {"idle", "normal", "high", "realtime"}))
            o.priority = *p;
    // The upper bound of 100000000 keeps the line number within a 32-bit int for the cast.
    if (g.Has("--start-at"))
        if (auto n = v.Whole("--start-at", g.Text("--start-at"), 1, 100000000, "a line number, 1 or more"))
            o.startLine = static_cast<int>(*n);
    if (g.Has("--start-tick"))
        if (auto n =
                v.Whole("--start-tick", g.Text("--start-tick"), 1, INT64_MAX, "a tick number, 1 or more"))
            o.startTick = *n;
    // Flags need no Has: one that was not given reads as false.
    o.watch = g.Flag("--watch");
}

// "2,3,c10": tracks by number, MIDI channels by c and number, up to three.
void ReadParts(Values& v, const std::string& text, std::vector<convert::PartChoice>& parts) {
    const std::string expected =
        "up to three parts, each a track's number or c and a MIDI channel's, such as 2,3,c10";
    std::size_t start = 0;
    // As in Voices, <= makes an empty item after a trailing comma count as a mistake.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, comma - start);
        convert::PartChoice part;
        if (!item.empty() && (item[0] == 'c' || item[0] == 'C')) {
            part.by = convert::PartChoice::By::kChannel;
            item.erase(0, 1);
        }
        const std::optional<int> n = WholeNumber<int>(item);
        const int most = part.by == convert::PartChoice::By::kChannel ? 16 : 65535;
        // The size is tested before the push, so a fourth part is refused and parts never grows
        // past three here.
        if (!n || *n < 1 || *n > most || parts.size() == 3) {
            v.Say("--parts must be " + expected + "; it was given \"" + text + "\"");
            return;
        }
        part.number = *n;
        parts.push_back(part);
        start = comma + 1;
    }
}

// The values of the groups "Output", "Importing", "The emulated PC" and "Inspecting", and the general
// flags.
void ReadOtherValues(Values& v, const Given& g, CommandLine& result) {
    Options& o = result.options;
    // Names are taken as written, without a check of their form; whether a device or file exists
    // is not looked at during parsing.
    if (g.Has("--device")) o.device = g.Text("--device");
    if (g.Has("--output")) o.output = g.Text("--output");
    if (g.Has("--voices-to")) o.voicesTo = g.Text("--voices-to");
    // The inner WholeNumber can be dereferenced unchecked because OneOf has let through nothing
    // but the two words listed, both plain digits. --bits relies on the same.
    if (g.Has("--rate"))
        if (auto r = v.OneOf("--rate", g.Text("--rate"), {"48000", "44100"})) o.rate = *WholeNumber<int>(*r);
    if (g.Has("--bits"))
        if (auto b = v.OneOf("--bits", g.Text("--bits"), {"24", "16"})) o.bits = *WholeNumber<int>(*b);
    if (g.Has("--counter-frequency"))
        if (auto n = v.Whole("--counter-frequency", g.Text("--counter-frequency"), 1, 2147483647,
                             "a whole number of counts per second from 1 to 2147483647"))
            o.counterFrequency = *n;
    if (g.Has("--visit-ns"))
        if (auto d = v.Real("--visit-ns", g.Text("--visit-ns"), 10, 1e9, true,
                            "a number of nanoseconds from 10 to 1000000000"))
            o.visitNs = *d;
    o.cone = g.Flag("--cone");
    if (g.Has("--dump"))
        if (auto d = v.OneOf("--dump", g.Text("--dump"), {"source", "code", "ports"})) o.dump = *d;
    if (g.Has("--parts")) ReadParts(v, g.Text("--parts"), result.import.parts);
    // Without --basic the dialect stays unset, so the importer can tell "not said" from an
    // explicit gw. OneOf leaves just two words, hence anything but msx is gw.
    if (g.Has("--basic"))
        if (auto b = v.OneOf("--basic", g.Text("--basic"), {"gw", "msx"}))
            result.import.dialect = *b == "msx" ? convert::BasicDialect::kMsx : convert::BasicDialect::kGw;
    result.json = g.Flag("--json");
    o.strict = g.Flag("--strict");
    o.quiet = g.Flag("--quiet");
    o.verbose = g.Flag("--verbose");
    o.plain = g.Flag("--plain");
    // Has to come after both flags have been read.
    if (o.quiet && o.verbose) v.Say("-q and -v cannot be given together: give one of them");
}

// What each value is right on its own but the command line as a whole lacks or contradicts.
void CheckTheWhole(Values& v, const Given& g, const CommandLine& result) {
    // Expects values that passed their own checks, which is why ParseCommandLine skips this after
    // a failure. The tests run in order and v prints the first that fails, so their order decides
    // which message wins.
    const Options& o = result.options;
    // Has is needed to tell an explicit empty name, as in -o "", from no -o at all, which is fine.
    if (g.Has("--output") && o.output.empty())
        v.Say("-o needs the name of the sound file to write (or - for standard output)");
    if (o.dump == "ports" && !o.timerFrequency)
        v.Say("--dump=ports plays in counting mode: give --timer-frequency N");
    // Playing keeps its songs in options.songs, check and info theirs in result.songs, hence two
    // separate tests.
    if (result.command == Command::kPlay && o.songs.empty())
        v.Say("no song given: zirpa-play SONG plays it (zirpa-play --help shows more)");
    if ((result.command == Command::kCheck || result.command == Command::kInfo) && result.songs.empty())
        v.Say(std::string("no song given: zirpa-play ") + CommandName(result.command) + " SONG...");
    if (result.command == Command::kImport) {
        const ImportArgs& i = result.import;
        // The chain narrows as it goes: after the first two tests exactly one of file and plays is
        // filled, so the last two speak of --play strings alone.
        if (i.file.empty() && i.plays.empty())
            v.Say("nothing to import: zirpa-play import FILE, or import --play STRING");
        else if (!i.file.empty() && !i.plays.empty())
            v.Say("import takes a file or --play strings, not both");
        else if (i.plays.size() > 3)
            v.Say("--play was given " + std::to_string(i.plays.size()) + " times: a song has three voices");
        else if (!i.plays.empty() && !i.parts.empty())
            v.Say("--parts picks the parts of a MIDI file; each --play string is a voice of its own");
        if (g.Has("--output") && o.output == "-")
            v.Say("import writes to standard output without -o: leave -o out");
    }
    if (result.command == Command::kListDevices && !o.songs.empty())
        v.Say("--list-devices plays nothing: it cannot be given with a song");
}

}  // namespace

// kGeneral is served by the default branch, so a new group without a case of its own would
// silently be titled "General".
const char* GroupTitle(Group group) {
    switch (group) {
        case Group::kPlaying:
            return "Playing";
        case Group::kOutput:
            return "Output";
        case Group::kImporting:
            return "Importing";
        case Group::kEmulatedPc:
            return "The emulated PC";
        case Group::kInspecting:
            return "Inspecting";
        default:
            return "General";
    }
}

// The span points at an array with static storage, so callers may keep it for the whole run.
std::span<const OptionEntry> OptionTable() {
    return kOptions;
}

std::span<const CommandEntry> CommandTable() {
    return kCommands;
}

// Compares the part before "=" with every long name and keeps the closest, so "--lenght=300" gives
// "--length". A correctly spelt option returns itself, which TellExtras uses to recognise one that
// belongs to another command.
std::string NearestOption(std::string_view misspelt) {
    const std::string_view name = misspelt.substr(0, misspelt.find('='));
    std::string best;
    // One more than the largest distance accepted, as the comparison below is strict. Up to 11
    // characters, dashes included, two edits are allowed; a name of 12 allows three. Longer names
    // thus bear more typing errors without short ones matching almost anything.
    std::size_t bestDistance = std::max<std::size_t>(2, name.size() / 4) + 1;
    for (const OptionEntry& entry : kOptions) {
        const std::string candidate = LongName(entry);
        std::size_t d = Distance(name, candidate);
        // A long option given with one dash, or a name cut short, is near too.
        if (name.size() >= 3 && candidate.compare(0, name.size(), name) == 0) d = std::min<std::size_t>(d, 1);
        // "-length" with a dash put in front is "--length", so it counts as an exact hit. The test
        // of name[1] leaves out names that already have two dashes.
        if (name.size() >= 2 && name[1] != '-' && ("-" + std::string(name)) == candidate) d = 0;
        // Strictly smaller, so the earlier row of the table wins a tie: "--l" is a prefix of
        // --length, --loops and --list-devices, each counted as 1, and gives --length.
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

// A status of -1 on return means the caller should go on with result.command; otherwise the run is
// over and status is the exit code. The steps depend on their order: the command must be known
// before extras and misplaced options can be judged, and values are read only when both of those
// are in order.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* messages) {
    CommandLine result;
    Given given;
    // Declared after result and given, which it holds references to, so it is destroyed before
    // given.
    Parser parser(result, given);
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::fprintf(messages, "zirpa-play: %s\n", ParseErrorText(e).c_str());
        result.status = kExitUsage;
        return result;
    }
    // With no subcommand parsed, the command keeps its default, kPlay.
    if (parser.check->parsed()) result.command = Command::kCheck;
    if (parser.info->parsed()) result.command = Command::kInfo;
    if (parser.import->parsed()) result.command = Command::kImport;
    // Must come before TellExtras, which names this song in its message.
    if (!result.options.songs.empty()) result.options.song = result.options.songs.front();
    // The argument true gathers the leftovers of the subcommands as well as those of the main
    // parser.
    if (!TellExtras(parser.app.remaining(true), result, messages)) {
        result.status = kExitUsage;
        return result;
    }

    // Comes after the extras, so a misspelt option is reported even beside --help, but before the
    // checks of values and misplaced options, so that those do not stand in the way of the help.
    if (given.Flag("--help")) {
        // The command goes to PrintHelp before it is replaced by kHelp, so that the help can
        // depend on the subcommand given.
        PrintHelp(stdout, result.command);
        result.command = Command::kHelp;
        result.status = kExitOk;
        return result;
    }
    // Leaves status at -1, unlike --help: printing the version is left to the caller.
    if (given.Flag("--version")) {
        result.command = Command::kVersion;
        return result;
    }
    // Set before TellMisplacedOptions, which judges the other options by the command.
    if (given.Flag("--list-devices")) result.command = Command::kListDevices;
    if (!TellMisplacedOptions(given, result.command, messages)) {
        result.status = kExitUsage;
        return result;
    }

    // Each value on its own first; only when all are right, the command line as a whole.
    Values v(messages);
    // Both readers run even when the first has failed; Say keeps the output to one message.
    ReadPlayingValues(v, given, result.options);
    ReadOtherValues(v, given, result);
    if (!v.failed()) CheckTheWhole(v, given, result);
    if (v.failed()) result.status = kExitUsage;
    return result;
}

}  // namespace zirpa::cli
