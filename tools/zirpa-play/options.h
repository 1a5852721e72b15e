// The command line's options, as parsed, and its exit statuses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/emulated_pc.h"
#include "playback/playback.h"
#include "player/window_controls.h"

namespace zirpa::cli {

// Every exit status of the tool, as sysexits.h numbers them, and the shell's for a signal.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 64,         // a bad option
    kExitBadSong = 65,       // the song does not read or compile
    kExitNoDevice = 69,      // no audio device, or it failed while playing
    kExitCannotWrite = 73,   // the output file cannot be created or written
    kExitNoPermission = 77,  // no right to the machine's speaker ports (a build with real ports)
    kExitSignal = 128,       // + the signal that stopped it: 129 SIGHUP, 130 Ctrl-C, 143 SIGTERM
};

// The exit status after the signal that stopped the tool.
inline int SignalExit(int signal) {
    return kExitSignal + signal;
}

// The voices that sound: [v] for voice v, which the window's grid shows as channel v + 1.
using VoiceMask = std::array<bool, 3>;
constexpr VoiceMask kAllVoices = {true, true, true};

struct Options {
    std::string song;  // "-": standard input
    // Every song of a render of several, `song` the first; one song or none otherwise.
    std::vector<std::string> songs;
    std::string dump;  // empty: play or render
    std::optional<std::int16_t> timerFrequency;
    std::int16_t length = kSliderDesigned;
    std::optional<std::int64_t> maxTicks;
    std::string priority = "normal";
    // The emulated PC, by default as the emulator sets it up.
    std::int64_t counterFrequency = emulator::Settings{}.counter_hz;
    double visitNs = emulator::Settings{}.visit_ns;
    bool cone = false;
    // Sound output.
    std::string output;  // empty: the audio device; "-": a WAV stream on standard output
    int rate = 48000;
    int bits = 24;
    std::string device;
    // Limits for songs that loop for ever.
    std::optional<int> loops;
    std::optional<double> duration;
    double fade = 2.0;
    // No render or limited playback lasts longer than this, in seconds; 0: no such cap.
    double maxDuration = 86400.0;
    // The voices heard (--mute, --solo), and a folder to render each voice into on its own.
    VoiceMask voices = kAllVoices;
    std::string voicesTo;
    // What is said on stderr: -q only errors; -v more. Warnings about the song fail the run
    // under --strict.
    bool quiet = false;
    bool verbose = false;
    bool strict = false;
    // Plain lines on a terminal, for a screen reader: nothing redrawn (also when TERM is dumb).
    bool plain = false;
    // Where playback and renders begin: at a line of the song, or at a tick of sound (from 1).
    std::optional<int> startLine;
    std::optional<std::int64_t> startTick;
    // Play and read the song again whenever it is saved.
    bool watch = false;
};

// The longest --duration and --max-duration taken: a year of sound.
using playback::kLongestDuration_s;

// What is wrong with options that parsed, found before any work begins: the message in words
// ("--duration must be a number of seconds above 0") and the exit status, kExitUsage for a
// value or a combination of options, kExitCannotWrite for an output file that cannot be made
// where it was asked for. Also looks at the output file: its type, its folder, and that it is
// not the song itself. An empty message: nothing is wrong.
struct OptionProblem {
    std::string message;
    int status = kExitOk;
};
OptionProblem CheckOptions(const Options& options);

// The entry of the window's priority list that --priority names: idle 0, normal 1, high 2,
// realtime 3.
int PriorityIndex(const std::string& name);

// The file that `song`'s render goes to: -o as given, or, where -o names a folder (one that
// exists, or a name that ends in /), SONG.wav in it, and where it holds a *, -o with the song's
// name (its file name without the extension; "stdin" for -) in the *'s place.
std::string OutputFor(const Options& options, const std::string& song);
// The options of the render of songs[i] alone (-o as OutputFor names it).
Options ForSong(const Options& options, std::size_t i);

// What the playback object is to do for these options: a render (to a file, a stream or the
// voices' files) or live playback.
playback::Settings PlaybackSettingsFor(const Options& options, bool render);

}  // namespace zirpa::cli

namespace zirpa {
class TextFileReader;
}

namespace zirpa::cli {

// Where a playback takes its song from and sends its sound, for a caller other than main (a
// fuzz target): by default the song file named in the options, and the file or device they name.
struct PlaybackHooks {
    // Opens the song at path; nullptr when it cannot be opened, with errno's value in error.
    std::function<std::unique_ptr<TextFileReader>(std::string_view path, int& error)> openSong;
    // Attaches the mix's sink to the speaker instead of options.output or the device.
    std::function<emulator::Status(playback::EmulatedSpeaker&)> openSink;
    // Where the messages go (diagnostics, warnings, the progress bar on a terminal); null:
    // stderr.
    std::FILE* messages = nullptr;
};

// Plays on the audio device or renders to options.output; the exit status.
int RunPlayback(const Options& options, const PlaybackHooks& hooks = {});
// Prints the tables or the port writes that --dump asks for; the exit status.
int RunDump(const Options& options);

}  // namespace zirpa::cli
