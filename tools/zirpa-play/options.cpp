#include "options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "emulator/sinks.h"
#include "import.h"

namespace zirpa::cli {

int PriorityIndex(const std::string& name) {
    if (name == "idle") return 0;
    if (name == "high") return 2;
    if (name == "realtime") return 3;
    return 1;
}

namespace {

// The folder a new file at path would go into.
std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

OptionProblem CheckOptions(const Options& o) {
    const auto usage = [](std::string m) { return OptionProblem{std::move(m), kExitUsage}; };
    const auto cannotWrite = [](std::string m) { return OptionProblem{std::move(m), kExitCannotWrite}; };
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
    if (o.voices == VoiceMask{}) return usage("every voice is muted: there would be nothing to hear");
    if (o.startLine && o.startTick)
        return usage("--start-at and --start-tick name one place: give one of them");
    if (!o.dump.empty() && (o.startLine || o.startTick || o.watch))
        return usage(
            "--dump prints the song as it is: --start-at, --start-tick and --watch do not apply to it");
    if (o.watch && o.song == "-")
        return usage("--watch reads the song again when it is saved: give a song file");
    if (o.watch && ((!o.output.empty() && o.output != "-") || !o.voicesTo.empty()))
        return usage(
            "--watch plays as the song is edited: on the audio device, or with -o - as a WAV stream");
    if (o.watch && (o.loops || o.duration || o.maxTicks))
        return usage(
            "--watch plays until stopped: it cannot be given with --loops, --duration or --max-ticks");

    // The folder for the voices' files: made when it is not there yet.
    if (!o.voicesTo.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(o.voicesTo, ec)) std::filesystem::create_directory(o.voicesTo, ec);
        struct stat dir {};
        if (stat(o.voicesTo.c_str(), &dir) != 0)
            return cannotWrite("--voices-to " + o.voicesTo +
                               ": cannot make the folder: " + std::strerror(errno));
        if (!S_ISDIR(dir.st_mode)) return usage("--voices-to " + o.voicesTo + ": is not a folder");
        if (access(o.voicesTo.c_str(), W_OK) != 0)
            return cannotWrite("--voices-to " + o.voicesTo + ": cannot write there: " + std::strerror(errno));
    }
    if (o.output.empty() || o.output == "-") return {};

    // The output file.
    if (!emulator::FileFormatFor(o.output) && !IsMidiOutput(o.output))
        return usage(
            o.output +
            ": unknown sound file type; use .wav or .flac (or - for a WAV stream), or .mid for a MIDI file");
    struct stat out {};
    if (stat(o.output.c_str(), &out) == 0) {
        if (S_ISDIR(out.st_mode)) return usage(o.output + ": is a folder; give a file name for the sound");
        if (!S_ISREG(out.st_mode))
            return usage(o.output + ": is not a regular file; give a file name for the sound");
        struct stat song {};
        if (o.song != "-" && stat(o.song.c_str(), &song) == 0 && song.st_dev == out.st_dev &&
            song.st_ino == out.st_ino)
            return usage(o.output + ": is the song itself; writing the sound there would destroy it");
    }
    const std::string folder = FolderOf(o.output);
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0)
        return cannotWrite(o.output + ": cannot write there: " + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(dir.st_mode))
        return cannotWrite(o.output + ": cannot write there: " + folder + " is not a folder");
    if (access(folder.c_str(), W_OK) != 0)
        return cannotWrite(o.output + ": cannot write there: " + folder + ": " + std::strerror(errno));
    return {};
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
    s.voices = 0;
    for (std::size_t v = 0; v < options.voices.size(); ++v)
        if (options.voices[v]) s.voices |= static_cast<std::uint8_t>(1u << v);
    return s;
}

}  // namespace zirpa::cli
