// The command line's options, as parsed, and its exit statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/window_controls.h"

namespace zirpa::cli {

// Every exit status of the tool, as sysexits.h numbers them, and the shell's for an interrupt.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 64,         // a bad option
    kExitBadSong = 65,       // the song does not read or compile
    kExitNoDevice = 69,      // no audio device, or it failed while playing
    kExitCannotWrite = 73,   // the output file cannot be created or written
    kExitNoPermission = 77,  // no right to the machine's speaker ports (a build with real ports)
    kExitInterrupted = 130,  // stopped by Ctrl-C
};

struct Options {
    std::string song;
    std::string dump;  // empty: play or render
    std::optional<std::int16_t> timerFrequency;
    std::int16_t length = kSliderDesigned;
    std::optional<std::int64_t> maxTicks;
    std::string priority = "normal";
    // The emulated PC.
    std::int64_t counterFrequency = 3579545;
    double visitNs = 1e9 / 120000.0;
    bool cone = false;
    // Sound output.
    std::string output;  // empty: the audio device
    int rate = 48000;
    int bits = 24;
    std::string device;
    // Limits for songs that loop for ever.
    std::optional<int> loops;
    std::optional<double> duration;
    double fade = 2.0;
};

// The entry of the window's priority list that --priority names: idle 0, normal 1, high 2,
// realtime 3.
int PriorityIndex(const std::string& name);

// Plays on the audio device or renders to options.output; the exit status.
int RunPlayback(const Options& options);
// Prints the tables or the port writes that --dump asks for; the exit status.
int RunDump(const Options& options);

}  // namespace zirpa::cli
