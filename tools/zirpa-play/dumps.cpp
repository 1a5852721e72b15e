#include "dumps.h"

#include <cerrno>
#include <cstring>
#include <charconv>
#include <memory>

#include "cli_toolkit.h"
#include "diagnostics.h"
#include "options.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "player/text_file.h"

namespace zirpa::cli {

std::string JsonKey(const MmlKey& key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : key.view()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

void DumpSource(std::FILE* out, const SourceTable& src, const ReadReport& read) {
    for (int c = 0; c < kChannels; ++c) {
        for (std::int32_t i = 0; i < read.written[c]; ++i) {
            const MmlEvent& e = src.at(c, i);
            std::fprintf(out, "{\"channel\":%d,\"index\":%d,\"key\":%s,\"oct\":%d,\"len\":%d}\n", c, i,
                         JsonKey(e.key).c_str(), e.oct, e.len);
        }
    }
}

void DumpCode(std::FILE* out, const IntermediateTable& code, const CompileReport& compiled) {
    for (int c = 0; c < kChannels; ++c) {
        for (std::int32_t t = 0; t <= compiled.endTick[c]; ++t) {
            const MmlEvent& e = code.at(c, t);
            std::fprintf(out, "{\"channel\":%d,\"tick\":%d,\"key\":%s,\"oct\":%d,\"len\":%d,\"period\":%s}\n",
                         c, t, JsonKey(e.key).c_str(), e.oct, e.len, JsonNumber(e.period).c_str());
        }
    }
}

bool PortDumpLink::ZIRPA(const double* voicePeriod, const std::uint8_t* onCount, const std::uint8_t* offCount,
                         const std::uint8_t*, std::int32_t loopCount, std::int16_t thresholdScale,
                         std::int32_t timerRate, std::uint32_t useHighResTimer) {
    const speakerio::ToneCall call{voicePeriod,    onCount,   offCount,       loopCount,
                                   thresholdScale, timerRate, useHighResTimer};
    speakerio::RunToneRoutine(*this, voices_, call);
    ++calls_;
    return true;
}

void PortDumpLink::Flush() {
    if (count_ == 0) return;
    std::fprintf(out_, "{\"port\":%u,\"value\":%u,\"count\":%llu}\n", static_cast<unsigned>(port_),
                 static_cast<unsigned>(value_), static_cast<unsigned long long>(count_));
    count_ = 0;
}

namespace {

// Everything printed has reached standard output (a full disk or a closed pipe is an error).
int FinishOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
    std::fprintf(stderr, "zirpa-play: cannot write the dump: %s\n", std::strerror(errno ? errno : EIO));
    return kExitCannotWrite;
}

// The port writes of a whole playback through the window's own Play, ended by END, by the tick
// limit (Stop pressed in the yield before the last tick) or by Ctrl-C.
int DumpPorts(const Options& options) {
    const ControlSettings controls{options.timerFrequency, options.length, PriorityIndex(options.priority)};
    CliToolkit toolkit(controls);
    PortDumpLink link(stdout);
    auto os = MakePlatformOsServices([&] { return options.counterFrequency; });
    Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    form.Check1_Click();  // the timer mode follows the check box, as in the window

    const ReadReport read = form.ReadSongFile(options.song);
    if (!read.completed) {
        if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
        std::fputs(ReadFailureMessage(options.song, read).c_str(), stderr);
        return kExitBadSong;
    }
    if (options.maxTicks)
        toolkit.onYield = [&] {
            if (static_cast<std::int64_t>(link.calls()) + 1 >= *options.maxTicks) toolkit.PressStop();
        };
    form.Command1_Click();
    if (form.LastCompileReport().result != 0) {
        std::fputs(CompileFailureMessage(options.song, read, form.LastCompileReport()).c_str(), stderr);
        return kExitBadSong;
    }
    link.Flush();
    if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
    return FinishOutput();
}

}  // namespace

int RunDump(const Options& options) {
    if (options.dump == "ports") return DumpPorts(options);

    int error = 0;
    auto file = OpenSongFile(options.song, error);
    if (!file) {
        std::fputs(OpenFailureMessage(options.song, error).c_str(), stderr);
        return kExitBadSong;
    }
    auto src = std::make_unique<SourceTable>();
    const ReadReport read = ReadSong(*file, *src);
    file.reset();
    if (options.dump == "source") DumpSource(stdout, *src, read);
    if (!read.completed) {
        std::fflush(stdout);
        if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
        std::fputs(ReadFailureMessage(options.song, read).c_str(), stderr);
        return kExitBadSong;
    }
    if (options.dump == "source") return FinishOutput();

    // The rate the window would store and evaluate for this song's Play.
    const double rate =
        TimerRateFor(options.timerFrequency.has_value(), options.timerFrequency.value_or(0), options.counterFrequency)
            .as_double();
    auto code = std::make_unique<IntermediateTable>();
    const CompileReport compiled = CompileSong(*src, *code, rate, rate);
    if (compiled.result != 0) {
        std::fputs(CompileFailureMessage(options.song, read, compiled).c_str(), stderr);
        return kExitBadSong;
    }
    DumpCode(stdout, *code, compiled);
    return FinishOutput();
}

}  // namespace zirpa::cli
