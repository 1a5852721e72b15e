/*
 * Turns MIDI files, BASIC listings or PLAY strings into a song, and a song into a MIDI file,
 * leaving the conversions themselves to convert/. RunImport gathers the input, picks a converter
 * by the bytes and the name, loads the result again as a check, and only then reports and writes.
 * RunMidiExport first refuses options that mean nothing to a MIDI file, then checks the song,
 * converts it and writes it. Both take their timing from TimingOf and write files through
 * WriteWhole. An import's messages go to stderr, because the song itself may go to standard
 * output.
 */
#include "import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/midi_export.h"
#include "convert/midi_file.h"
#include "diagnostics.h"
#include "playback/durations.h"
#include "playback/limits.h"
#include "playback/output_file.h"
#include "playback/playback.h"
#include "player/text_file.h"
#include "song_source.h"
#include "summary.h"

namespace zirpa::cli {
namespace {

void SayOn(std::FILE* out, const std::string& text) {
    std::fprintf(out, "zirpa-play: %s\n", text.c_str());
}
void Say(const std::string& text) {
    SayOn(stderr, text);
}

// Only `text` is lowercased, so `end` must be given in lower case: "TUNE.MID" ends with ".mid".
// The size test comes first, because text.size() - end.size() would wrap round for a shorter text.
bool EndsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
            return false;
    return true;
}

// The timing the options describe, as the emulated PC times a tick.
SongSettings TimingOf(const Options& o) {
    const playback::Settings settings = PlaybackSettingsFor(o, true);
    const emulator::Settings machine = settings.machine;
    // No timer frequency given means counter mode, which ToneCallSeconds needs to know for the
    // time of a tone call.
    const bool counterMode = !settings.timerFrequency.has_value();
    // The function holds its own copies of machine and counterMode, so it can still be called when
    // this method's locals are gone.
    return {playback::RateOf(settings, o.counterFrequency), o.length,
            [machine, counterMode](std::int32_t loopCount, std::int32_t timerRate) {
                return emulator::ToneCallSeconds(machine, loopCount, timerRate, counterMode);
            }};
}

// The whole file, up to one byte more than a MIDI file may have; false with errno's value.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>& bytes, int& error) {
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = errno;
        return false;
    }
    // On Linux fopen opens a folder for reading and only the read fails, so a folder is found here
    // and told as EISDIR.
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (f != stdin) std::fclose(f);
        error = EISDIR;
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A short read is the end or an error, which ferror tells apart below. The size test stops
        // an endless input: `bytes` then holds more than kMaxMidiBytes, by at most one buffer of
        // 65536 bytes.
        if (n < sizeof buffer || bytes.size() > convert::kMaxMidiBytes) break;
    }
    const bool failed = std::ferror(f) != 0;
    // errno is kept before fclose, which may change it.
    error = failed ? errno : 0;
    if (f != stdin) std::fclose(f);
    return !failed;
}

// Writes `bytes` to `path` whole or not at all: into its partial file first, which replaces it
// once complete. False, told, when that fails.
bool WriteWhole(const std::string& path, const void* bytes, std::size_t size, std::FILE* messages = stderr) {
    // The order matters: Claim before the partial file is opened, Commit only after it is closed
    // without an error. A failure in between goes through Discard.
    playback::OutputFile out(path);
    std::string error;
    if (!out.Claim(error)) {
        SayOn(messages, Plain(error));
        return false;
    }
    std::FILE* f = std::fopen(out.partial().c_str(), "wb");
    // Each step runs only if the one before it worked, so a failed fopen skips the rest. fflush
    // hands the buffered bytes to the system and fsync asks for them on the disk, before Commit
    // puts the file in place.
    const bool written =
        f && std::fwrite(bytes, 1, size, f) == size && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // The reason of a failed write, saved before fclose can replace it.
    const int why = errno;
    // fclose runs whenever the file was opened, even after a failed write. Its own error is told
    // only when the write had worked; otherwise the first error is the one reported below.
    if (f && std::fclose(f) != 0 && written) {
        SayOn(messages, path + ": cannot write: " + std::strerror(errno));
        out.Discard();
        return false;
    }
    if (!written) {
        SayOn(messages, path + ": cannot write: " + std::strerror(why));
        out.Discard();
        return false;
    }
    if (!out.Commit(error)) {
        SayOn(messages, Plain(error));
        return false;
    }
    return true;
}

// Compares device and inode rather than names, so "tune.mid", "./tune.mid" and a link to it are
// one file. A `b` that does not exist yet gives false, as does standard input as `a`.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return a != "-" && stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Fewer names than RunImport takes for MIDI input: .smf, .kar and .rmi are read but not written.
// CheckOptions accepts these two beside the sound formats.
bool IsMidiOutput(std::string_view path) {
    return EndsWith(path, ".mid") || EndsWith(path, ".midi");
}

int RunImport(const ImportArgs& args, const Options& o) {
    const std::string name = args.plays.empty() ? SongName(args.file) : "--play";
    const std::string nothing = o.output.empty() ? "" : "; nothing was written";
    if (!o.output.empty()) {
        // Tested before anything is read or written, since the finished song would replace its own
        // source.
        if (SameFile(args.file, o.output)) {
            Say(o.output + ": is the file being imported; writing the song there would destroy it");
            return kExitUsage;
        }
        // main runs an import before CheckOptions, so a folder as output has to be refused here.
        struct stat st {};
        if (stat(o.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            Say(o.output + ": is a folder; give a file name for the song");
            return kExitUsage;
        }
    }
    const SongSettings timing = TimingOf(o);
    convert::ImportResult result;
    bool midi = false;
    if (!args.plays.empty()) {
        result = convert::ImportPlayStrings(args.plays,
                                            {args.dialect.value_or(convert::BasicDialect::kGw), timing});
    } else {
        std::vector<std::uint8_t> bytes;
        int error = 0;
        if (!ReadAll(args.file, bytes, error)) return ReportOpenFailure(stderr, name, error);
        // The size is compared first, so that a file shorter than the magic is not read past its
        // end.
        const auto starts = [&](std::string_view magic) {
            return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
        };
        // A MIDI file by its first bytes, or by its name (so that a broken one is told as such).
        midi = starts("MThd") || starts("RIFF") || EndsWith(args.file, ".mid") ||
               EndsWith(args.file, ".midi") || EndsWith(args.file, ".smf") || EndsWith(args.file, ".kar") ||
               EndsWith(args.file, ".rmi");
        // Whether an option fits depends on the kind of input, which is known only once the bytes
        // are read. That is why these two usage errors come so late.
        if (midi && args.dialect) {
            Say("--basic is for PLAY strings; " + name + " is a MIDI file");
            return kExitUsage;
        }
        if (!midi && !args.parts.empty()) {
            Say("--parts picks the parts of a MIDI file; " + name + " is read as a BASIC listing");
            return kExitUsage;
        }
        if (midi)
            result = convert::ImportMidi(bytes, {.parts = args.parts, .timing = timing});
        else
            result = convert::ImportBasicListing(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                {args.dialect.value_or(convert::BasicDialect::kGw), timing});
    }
    if (!result.ok) {
        const convert::ImportError& e = result.error;
        std::string where;
        if (e.offset) where = "byte " + std::to_string(*e.offset) + ": ";
        // A place in the listing or the music, when there is one, replaces the byte offset: the
        // message names one position, not both.
        if (const std::string p = convert::PlaceText(e.place); !p.empty()) where = p + ": ";
        Say(name + ": " + where + e.message + nothing);
        // Parts that cannot be used are a mistake on the command line, not in the file, hence the
        // other exit status.
        return e.kind == convert::ImportError::Kind::kBadParts ? kExitUsage : kExitBadSong;
    }

    // What was made reads and compiles as a song; anything else would be a fault of ours, and
    // is not written.
    {
        // Loaded at the same rate the conversion was timed with, so that the check judges the song
        // under the conditions it was made for.
        auto text = MemoryTextFile(result.song);
        const playback::LoadedSong check = playback::LoadSong(*text, name, timing.rate);
        if (!check.playable()) {
            Say(name + ": the song made of it does not read back (a fault of zirpa-play)" + nothing);
            return kExitBadSong;
        }
    }

    const convert::ImportReport& report = result.report;
    if (!o.quiet) {
        // All three channels are told, also those the report has no part for: with one part
        // chosen, channel 1 shows its name and notes, and channels 2 and 3 show "empty".
        for (std::size_t c = 0; c < 3; ++c) {
            std::string what = "empty";
            if (c < report.channels.size()) {
                const convert::ChosenPart& p = report.channels[c];
                what = p.name + " (" + Plural(p.notes, "note", "notes") + ")" +
                       (p.lowest ? ", the bass: its chords give their lowest note" : "");
            }
            Say(name + ": channel " + std::to_string(c + 1) + ": " + what);
        }
        for (const convert::Change& change : report.changes)
            Say(name + ": " + Plain(convert::ChangeText(change)));
    }
    if (o.output.empty()) {
        // stdout is buffered, so a full disk may show only when it is flushed. Without the fflush
        // test such a failure would be reported as success.
        if (std::fwrite(result.song.data(), 1, result.song.size(), stdout) != result.song.size() ||
            std::fflush(stdout) != 0) {
            Say("standard output: cannot write: " + std::string(std::strerror(errno)));
            return kExitCannotWrite;
        }
    } else if (!WriteWhole(o.output, result.song.data(), result.song.size())) {
        return kExitCannotWrite;
    }
    // Comes last, so that "wrote" is said only after the write worked, and "above" points at the
    // change lines already printed: two changes end the line with "2 changes above".
    if (!o.quiet) {
        const std::size_t changes = report.changes.size();
        Say("wrote " + (o.output.empty() ? std::string("standard output") : o.output) + ": " +
            Plural(report.notes, "note", "notes") + ", " + playback::PreciseDuration(report.song_s) + " (" +
            (midi ? "the file: " : "as written: ") + playback::PreciseDuration(report.source_s) + "); " +
            (changes == 0 ? std::string("nothing changed")
                          : Plural(static_cast<long long>(changes), "change", "changes") + " above"));
    }
    return kExitOk;
}

// Nothing is written until the options, the song and the conversion have all passed. Messages go
// to the stream the caller names, WriteWhole's included.
int RunMidiExport(const Options& o, std::FILE* messages) {
    const auto say = [&](const std::string& text) {
        std::fprintf(messages, "zirpa-play: %s\n", text.c_str());
    };
    // What a MIDI file has no place for.
    const char* unused = o.bits != 24                 ? "-b"
                         : o.rate != 48000            ? "-r"
                         : o.cone                     ? "--cone"
                         : !o.voicesTo.empty()        ? "--voices-to"
                         : o.watch                    ? "--watch"
                         : o.startLine || o.startTick ? "--start-at and --start-tick"
                         : !o.device.empty()          ? "--device"
                                                      : nullptr;
    // Only the first option that differs from the values tested is named. One given with that very
    // value, such as -b 24, looks the same as one not given and passes.
    if (unused) {
        say(std::string(unused) + " does not apply to a MIDI file");
        return kExitUsage;
    }
    playback::Settings settings = PlaybackSettingsFor(o, true);
    settings.limits.fade_s = 0;  // a MIDI file ends where the song is cut, without a fade
    const SongSettings timing = TimingOf(o);
    const CheckedSong checked = ReadAndCheck(o.song, timing.rate);
    // A status of 0 or more ends the export with that status; a negative one means the song may be
    // converted.
    if (const int status = ReportSong(messages, checked, o.quiet, o.strict); status >= 0) return status;
    convert::MidiExportSettings exportSettings;
    exportSettings.timing = timing;
    // The limits as asked stay in settings.limits and the ones worked out from them go to the
    // exporter. EndingText below needs both to say how the song ends.
    exportSettings.limits = playback::LimitsFor(settings.limits, true);
    exportSettings.voices = settings.voices;
    exportSettings.name = checked.song.name;
    const convert::MidiExportResult result = convert::ExportMidi(*checked.song.src, exportSettings);
    if (!result.ok) {
        say(checked.song.name + ": " + result.error + "; nothing was written");
        return kExitBadSong;
    }
    if (!o.quiet)
        for (const convert::Change& change : result.changes)
            say(checked.song.name + ": " + Plain(convert::ChangeText(change)));
    if (!WriteWhole(o.output, result.bytes.data(), result.bytes.size(), messages)) return kExitCannotWrite;
    if (!o.quiet)
        say("wrote " + o.output + ": " + playback::PreciseDuration(result.seconds) + ", " +
            Plural(result.notes, "note", "notes") + " in " + Plural(result.ticks, "tick", "ticks") +
            ", MIDI format 1 (a tempo track and a track a channel); " +
            playback::EndingText(result.plan, settings.limits, exportSettings.limits));
    return kExitOk;
}

}  // namespace zirpa::cli
