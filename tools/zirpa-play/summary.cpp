/*
 * Builds the phrases of the closing line from plain values, without printing or keeping any state.
 */
#include "summary.h"

#include <csignal>
#include <cstdio>

#include "terminal.h"

namespace zirpa::cli {

std::string FormatText(bool flac, int rate_hz, int bits) {
    return std::to_string(rate_hz) + " Hz " + std::to_string(bits) + "-bit mono " + (flac ? "FLAC" : "WAV");
}

// Both lists are filled in one pass and the shorter wording is chosen: voices 1 and 3 on gives
// "voice 2 muted". A single heard voice is tested first, so voice 2 on its own gives "voice 2
// alone", not a list of two muted ones.
std::string VoicesText(const VoiceMask& voices) {
    std::string heard, muted;
    int nHeard = 0, nMuted = 0;
    for (int v = 0; v < 3; ++v) {
        std::string& list = voices[static_cast<std::size_t>(v)] ? heard : muted;
        int& n = voices[static_cast<std::size_t>(v)] ? nHeard : nMuted;
        if (n > 0) list += " and ";
        list += std::to_string(v + 1);
        ++n;
    }
    if (nMuted == 0) return {};
    if (nHeard == 1) return "voice " + heard + " alone";
    return (nMuted == 1 ? "voice " : "voices ") + muted + " muted";
}

std::string SignalText(int signal) {
    switch (signal) {
        case SIGINT:
            return "Ctrl-C (SIGINT)";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

// Each search starts again from the front, as an erasure can make a new match: "..;" becomes ".;"
// and then ";". "System error: disk full. ; retry." ends as "disk full; retry".
std::string Plain(std::string message) {
    for (const char* prefix : {"System error : ", "System error: "})
        for (std::size_t at; (at = message.find(prefix)) != std::string::npos;)
            message.erase(at, std::string(prefix).size());
    for (std::size_t at; (at = message.find(".;")) != std::string::npos;)
        message.erase(at, 1);
    for (std::size_t at; (at = message.find(". ;")) != std::string::npos;)
        message.erase(at, 2);
    while (!message.empty() && (message.back() == '.' || message.back() == ' ' || message.back() == '\n'))
        message.pop_back();
    return message;
}

}  // namespace zirpa::cli
