#include "summary.h"

#include <csignal>
#include <cstdio>

#include "terminal.h"

namespace zirpa::cli {

std::string FormatText(bool flac, int rate_hz, int bits) {
    return std::to_string(rate_hz) + " Hz " + std::to_string(bits) + "-bit mono " + (flac ? "FLAC" : "WAV");
}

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

std::string EndingText(const PlaybackPlan& plan, const Options& options, const PlaybackLimits& limits) {
    using End = PlaybackPlan::End;
    char fade[64] = "";
    if (plan.fade_s > 0) std::snprintf(fade, sizeof fade, " with a %.1f s fade-out", plan.fade_s);
    switch (plan.end) {
        case End::kLoops: {
            const int n = limits.loops.value_or(1);
            return "the song loops: cut after " + std::to_string(n) + (n == 1 ? " loop" : " loops") + fade;
        }
        case End::kDuration: {
            char text[64];
            std::snprintf(text, sizeof text, "cut at --duration %g", *options.duration);
            return text + std::string(fade);
        }
        case End::kCap:
            if (!options.loops && !options.duration && plan.shape.end == SongShape::End::kUnknown)
                return "the song neither ended nor looped within " + Duration(limits.cap_s) + ": cut there" +
                       fade;
            return "cut at the limit of " + Duration(limits.cap_s) + " (--max-duration)" + fade;
        case End::kMaxCalls:
            return "stopped after " + std::to_string(plan.calls) + " ticks (--max-ticks)";
        case End::kTimeless:
            return "from tick " + std::to_string(plan.calls + 1) +
                   " on the song plays only ticks of no length (a negative tempo), which make no sound: it "
                   "ends "
                   "there";
        default:
            return "the song reached its END";
    }
}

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
