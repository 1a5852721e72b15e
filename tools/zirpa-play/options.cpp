/*
 * Checks the parsed options against each other and against the file system, and turns them into
 * output names and playback settings. CheckOptions goes from single values to combinations, then
 * to several songs, and touches the disk only after those pass, since it may make folders. It asks
 * OutputFor for each song's file name, and ForSong uses the same function, so the name checked and
 * the name used follow one rule. PlaybackSettingsFor copies values over without checking them.
 */
#include "options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "emulator/sinks.h"
#include "import.h"

namespace zirpa::cli {

// Any other name, the empty one included, gives 1.
int PriorityIndex(const std::string& name) {
    if (name == "idle") return 0;
    if (name == "high") return 2;
    if (name == "realtime") return 3;
    return 1;
}

namespace {

// A song's name in the names of its files.
std::string SongStem(const std::string& song) {
    // Only the folder and the last extension go: "songs/a.b.txt" gives "a.b". Songs from different
    // folders can therefore share a stem, which CheckOptions looks for.
    return song == "-" ? "stdin" : std::filesystem::path(song).stem().string();
}

// The folder a new file at path would go into.
std::string FolderOf(const std::string& path) {
    // A bare "out.wav" has an empty parent, which stat would not find, so it becomes ".".
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

// Returns the first problem found; an empty message means there is none. It is not a pure check:
// folders for the output may be made on the way.
OptionProblem CheckOptions(const Options& o) {
    const auto usage = [](std::string m) { return OptionProblem{std::move(m), kExitUsage}; };
    const auto cannotWrite = [](std::string m) { return OptionProblem{std::move(m), kExitCannotWrite}; };
    // The condition says what is allowed and is then negated, so a NaN is refused too. Zero is
    // refused here, while --max-duration takes it as no cap.
    if (o.duration && !(std::isfinite(*o.duration) && *o.duration > 0 && *o.duration <= kLongestDuration_s))
        return usage("--duration must be a number of seconds above 0 and at most a year (" +
                     std::to_string(static_cast<long>(kLongestDuration_s)) + ")");
    if (!(std::isfinite(o.fade) && o.fade >= 0 && o.fade <= 60))
        return usage("--fade must be a number of seconds from 0 to 60");
    if (!(std::isfinite(o.visitNs) && o.visitNs >= 10 && o.visitNs <= 1e9))
        return usage("--visit-ns must be a number of nanoseconds from 10 to 1000000000");
    if (!(std::isfinite(o.maxDuration) && o.maxDuration >= 0 && o.maxDuration <= kLongestDuration_s))
        return usage("--max-duration must be a number of seconds from 0 (no cap) to a year (" +
                     std::to_string(static_cast<long>(kLongestDuration_s)) + ")");
    if (!o.dump.empty() && !o.output.empty())
        return usage("--dump prints to the terminal: it cannot be given with -o");
    if (!o.dump.empty() && !o.device.empty())
        return usage("--dump plays nothing: it cannot be given with --device");
    if (!o.dump.empty() && !o.voicesTo.empty())
        return usage("--dump plays nothing: it cannot be given with --voices-to");
    if (!o.dump.empty() && o.voices != kAllVoices)
        return usage("--dump prints the song as it is: --mute and --solo do not apply to it");
    if (!o.output.empty() && !o.device.empty())
        return usage("-o renders to a file: it cannot be given with --device");
    if (!o.voicesTo.empty() && !o.device.empty())
        return usage("--voices-to renders to files: it cannot be given with --device");
    // A mask with no voice set, as when --mute names them all.
    if (o.voices == VoiceMask{}) return usage("every voice is muted: there would be nothing to hear");
    if (o.startLine && o.startTick)
        return usage("--start-at and --start-tick name one place: give one of them");
    if (!o.dump.empty() && (o.startLine || o.startTick || o.watch))
        return usage(
            "--dump prints the song as it is: --start-at, --start-tick and --watch do not apply to it");
    if (o.watch && o.song == "-")
        return usage("--watch reads the song again when it is saved: give a song file");
    // With -o, only the stream to standard output can follow an edited song; a named file or a
    // folder of voices is refused.
    if (o.watch && ((!o.output.empty() && o.output != "-") || !o.voicesTo.empty()))
        return usage(
            "--watch plays as the song is edited: on the audio device, or with -o - as a WAV stream");
    if (o.watch && (o.loops || o.duration || o.maxTicks))
        return usage(
            "--watch plays until stopped: it cannot be given with --loops, --duration or --max-ticks");
    if (o.songs.size() > 1) {
        if (!o.dump.empty()) return usage("--dump prints one song: give one");
        if (o.watch) return usage("--watch plays one song as it is edited: give one");
        if (o.output.empty() && o.voicesTo.empty())
            return usage(
                "several songs are rendered, each to a file of its own, not played: give -o FOLDER "
                "(or -o 'FOLDER/*.flac') or --voices-to FOLDER");
        if (o.output == "-") return usage("-o - writes one song to standard output: give one");
        if (o.startLine || o.startTick)
            return usage("--start-at and --start-tick name a place in one song: give one");
        // Standard input can be read through only once, so a second "-" would find nothing left.
        if (std::count(o.songs.begin(), o.songs.end(), "-") > 1)
            return usage("standard input (-) holds one song: give it once");
        // An unchanged name means it has no * and is no folder: with -o out.wav, every song would
        // be written to out.wav.
        if (!o.output.empty() && OutputFor(o, o.songs[0]) == o.output)
            return usage(
                "-o " + o.output +
                " names one file for several songs: give a folder (a name that ends in /, made if need "
                "be), or a name with * for each song's name");
        // Two songs of one name would write one file.
        std::vector<std::string> names;
        // With -o the whole output names are compared, otherwise the stems. Since only the stem
        // differs between output names, this covers the voices' files as well when both options
        // are given.
        for (const std::string& song : o.songs)
            names.push_back(!o.output.empty() ? OutputFor(o, song) : SongStem(song));
        // Each name is compared with those before it: x/tune.txt and y/tune.txt with -o out/ both
        // give out/tune.wav and are refused.
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (names[i] == names[j])
                    return usage(o.songs[j] + " and " + o.songs[i] + " would be written to the same files (" +
                                 names[i] + "): render them one at a time");
    }

    // The folder for the voices' files: made when it is not there yet.
    if (!o.voicesTo.empty()) {
        std::error_code ec;
        // Makes the last folder of the path only, not missing parents. The result is not looked at
        // here, because the stat below finds out whether the folder is there.
        if (!std::filesystem::exists(o.voicesTo, ec)) std::filesystem::create_directory(o.voicesTo, ec);
        struct stat dir {};
        if (stat(o.voicesTo.c_str(), &dir) != 0)
            return cannotWrite("--voices-to " + o.voicesTo +
                               ": cannot make the folder: " + std::strerror(errno));
        if (!S_ISDIR(dir.st_mode)) return usage("--voices-to " + o.voicesTo + ": is not a folder");
        if (access(o.voicesTo.c_str(), W_OK) != 0)
            return cannotWrite("--voices-to " + o.voicesTo + ": cannot write there: " + std::strerror(errno));
    }
    // Sound for the device or for standard output has no file name to check.
    if (o.output.empty() || o.output == "-") return {};
    // A folder named as one (a / at the end) is made when it is not there yet, as --voices-to's.
    if (o.output.back() == '/') {
        std::error_code ec;
        // If this fails, the folder check in the loop below reports it.
        if (!std::filesystem::exists(o.output, ec)) std::filesystem::create_directory(o.output, ec);
    }

    // The output file of each song.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, o.songs.size()); ++i) {
        // The loop runs at least once: with an empty list, it checks the single song in o.song.
        const std::string songName = o.songs.empty() ? o.song : o.songs[i];
        const std::string output = OutputFor(o, songName);
        if (!emulator::FileFormatFor(output) && !IsMidiOutput(output))
            return usage(
                output +
                ": unknown sound file type; use .wav or .flac (or - for a WAV stream), or .mid for a MIDI "
                "file");
        struct stat out {};
        if (stat(output.c_str(), &out) == 0) {
            if (S_ISDIR(out.st_mode)) return usage(output + ": is a folder; give a file name for the sound");
            // An output that exists must be a plain file, so a device such as /dev/null is
            // refused.
            if (!S_ISREG(out.st_mode))
                return usage(output + ": is not a regular file; give a file name for the sound");
            struct stat song {};
            // Device and inode are compared, so a link or another spelling of the song's path is
            // caught as well.
            if (songName != "-" && stat(songName.c_str(), &song) == 0 && song.st_dev == out.st_dev &&
                song.st_ino == out.st_ino)
                return usage(output + ": is the song itself; writing the sound there would destroy it");
        }
        // The file may not exist yet, so it is its folder that must be there and allow writing.
        const std::string folder = FolderOf(output);
        struct stat dir {};
        if (stat(folder.c_str(), &dir) != 0)
            return cannotWrite(output + ": cannot write there: " + folder + ": " + std::strerror(errno));
        if (!S_ISDIR(dir.st_mode))
            return cannotWrite(output + ": cannot write there: " + folder + " is not a folder");
        if (access(folder.c_str(), W_OK) != 0)
            return cannotWrite(output + ": cannot write there: " + folder + ": " + std::strerror(errno));
    }
    return {};
}

std::string OutputFor(const Options& o, const std::string& song) {
    if (o.output.empty() || o.output == "-") return o.output;
    std::string out = o.output;
    // A folder: the song's name in it, as a WAV file.
    std::error_code ec;
    // A name without / at the end counts as a folder only if one exists now, so the answer can
    // change with the disk. With a * in it, the name is taken as a pattern and the disk is not
    // asked.
    if (out.back() == '/' || (out.find('*') == std::string::npos && std::filesystem::is_directory(out, ec)))
        out = (std::filesystem::path(out) / "*.wav").string();
    // Only the last * is replaced. For a folder this is the one just added, so a * in the folder's
    // own name stays.
    if (const std::size_t star = out.rfind('*'); star != std::string::npos)
        out.replace(star, 1, SongStem(song));
    return out;
}

Options ForSong(const Options& o, std::size_t i) {
    Options one = o;
    if (!o.songs.empty()) one.song = o.songs[i];
    one.songs = {one.song};
    one.output = OutputFor(o, one.song);
    return one;
}

playback::Settings PlaybackSettingsFor(const Options& options, bool render) {
    playback::Settings s;
    s.timerFrequency = options.timerFrequency;
    s.length = options.length;
    s.machine.counter_hz = options.counterFrequency;
    s.machine.visit_ns = options.visitNs;
    s.machine.cone_lowpass = options.cone;
    s.limits.loops = options.loops;
    s.limits.duration_s = options.duration;
    s.limits.fade_s = options.fade;
    s.limits.maxTicks = options.maxTicks;
    s.limits.maxDuration_s = options.maxDuration;
    s.render = render;
    // Cleared first, then bit v is set for each voice that sounds: voices 0 and 2 alone give 1 + 4
    // = 5.
    s.voices = 0;
    for (std::size_t v = 0; v < options.voices.size(); ++v)
        if (options.voices[v]) s.voices |= static_cast<std::uint8_t>(1u << v);
    return s;
}

}  // namespace zirpa::cli
