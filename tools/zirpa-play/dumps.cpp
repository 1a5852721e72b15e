#include "dumps.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "cli_toolkit.h"
#include "diagnostics.h"
#include "options.h"
#include "player/form1.h"
#include "player/platform_os.h"
#include "player/text_file.h"
#include "song_source.h"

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
    std::vector<std::string> lines;
    toolkit.openSong = [&](std::string_view path, int& error) {
        auto file = OpenSongFile(path, error);
        return file ? RecordLines(std::move(file), lines) : nullptr;
    };
    PortDumpLink link(stdout);
    auto os = MakePlatformOsServices([&] { return options.counterFrequency; });
    Form1 form(toolkit, link, *os);
    toolkit.Attach(&form);
    form.Check1_Click();  // the timer mode follows the check box, as in the window

    CheckedSong song;
    song.name = SongName(options.song);
    song.read = form.ReadSongFile(options.song);
    song.openError = song.read.failedLine == 0 && !song.read.completed ? toolkit.lastOpenErrno : 0;
    if (song.read.completed) {
        // What the window's Play would compile, checked before anything is played.
        const double rate = form.EvaluateTimerRate().as_double();
        auto code = std::make_unique<IntermediateTable>();
        song.compiled = CompileSong(form.song().SrcTable, *code, rate, rate);
    }
    song.lines = std::move(lines);
    song.diagnostics = CheckSong(song.lines, song.read, song.compiled ? &*song.compiled : nullptr);
    if (const int status = ReportSong(stderr, song, options.quiet, options.strict); status >= 0)
        return status;
    if (options.maxTicks)
        toolkit.onYield = [&] {
            if (static_cast<std::int64_t>(link.calls()) + 1 >= *options.maxTicks) toolkit.PressStop();
        };
    form.Command1_Click();
    link.Flush();
    if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
    return FinishOutput();
}

}  // namespace

int RunDump(const Options& options) {
    if (options.dump == "ports") return DumpPorts(options);

    auto src = std::make_unique<SourceTable>();
    auto code = std::make_unique<IntermediateTable>();
    // The rate the window would store and evaluate for this song's Play.
    const double rate = TimerRateFor(options.timerFrequency.has_value(), options.timerFrequency.value_or(0),
                                     options.counterFrequency)
                            .as_double();
    const CheckedSong song =
        ReadAndCheck(options.song, *src, options.dump == "code" ? code.get() : nullptr, rate);
    // A read that is abandoned still shows the entries it wrote.
    if (options.dump == "source" && song.opened()) {
        DumpSource(stdout, *src, song.read);
        std::fflush(stdout);
    }
    if (const int status = ReportSong(stderr, song, options.quiet, options.strict); status >= 0)
        return status;
    if (options.dump == "code") DumpCode(stdout, *code, *song.compiled);
    return FinishOutput();
}

}  // namespace zirpa::cli
