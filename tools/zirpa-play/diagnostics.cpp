#include "diagnostics.h"

#include <cstring>

namespace zirpa::cli {

std::string OpenFailureMessage(const std::string& path, int errno_value) {
    return path + ": cannot open the song: " + std::strerror(errno_value) + "\n";
}

std::string ReadFailureMessage(const std::string& path, const ReadReport& read) {
    std::string text = path + ":" + std::to_string(read.failedLine) + ": " + read.reason + "\n";
    if (read.lineFeedsOnly)
        text += path +
                ": hint: the file ends its lines with LF only; song lines end with CR LF (or CR), "
                "and a lone LF is part of the line\n";
    return text;
}

std::string CompileFailureMessage(const std::string& path, const ReadReport& read,
                                  const CompileReport& compiled) {
    const int c = compiled.channel;
    const std::int32_t i = compiled.eventIndex;
    std::string where = path + ":";
    if (i >= 0 && i < read.written[c])
        where += std::to_string(read.lineOf[c][i]) + ": ";
    else
        where += " channel " + std::to_string(c) + ", event " + std::to_string(i) +
                 " (not written by this file): ";
    std::string what;
    switch (compiled.fault) {
        case CompileFault::kZeroLength:
            what = "a note or rest of length 0 in channel " + std::to_string(c) +
                   " would last for ever; lengths run from 1 (a whole note) up";
            break;
        case CompileFault::kTooManyTicks:
            what = "channel " + std::to_string(c) + " does not fit: its ticks would pass " +
                   std::to_string(kLastTick) + ", the last tick of the intermediate code";
            break;
        default:
            what = "bad command \"" + KeyText(compiled.event.key) + "\" in channel " + std::to_string(c);
            break;
    }
    std::string box = BadCommandMessage(compiled.event);
    for (std::size_t at; (at = box.find("\r\n")) != std::string::npos;)
        box.replace(at, 2, "\n");
    return where + what + "\n" + box + "\n";
}

}  // namespace zirpa::cli
