// The command line's options, as parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zirpa::cli {

// Exit statuses, as sysexits.h numbers them, and the shell's for an interrupt.
constexpr int kExitUsage = 64;
constexpr int kExitBadSong = 65;
constexpr int kExitNoDevice = 69;
constexpr int kExitCannotWrite = 73;
constexpr int kExitNoPermission = 77;
constexpr int kExitInterrupted = 130;

struct Options {
    std::string song;
    std::string dump;  // empty: play or render
    std::optional<std::int16_t> timerFrequency;
    std::int16_t length = 400;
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

int PriorityIndex(const std::string& name);

// Plays on the audio device or renders to options.output; the exit status.
int RunPlayback(const Options& options);

}  // namespace zirpa::cli
