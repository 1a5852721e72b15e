#include "dumps.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "diagnostics.h"
#include "emulator/emulated_pc.h"
#include "options.h"
#include "playback/playback.h"
#include "song_source.h"
#include "stop_signal.h"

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
    // The shortest form of a double takes at most 24 characters, so it fits. to_chars writes no
    // terminator, hence the length from result.ptr.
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
        // The end tick is included: an end tick of 0 still prints one line.
        for (std::int32_t t = 0; t <= compiled.endTick[c]; ++t) {
            const MmlEvent& e = code.at(c, t);
            std::fprintf(out, "{\"channel\":%d,\"tick\":%d,\"key\":%s,\"oct\":%d,\"len\":%d,\"period\":%s}\n",
                         c, t, JsonKey(e.key).c_str(), e.oct, e.len, JsonNumber(e.period).c_str());
        }
    }
}

// Runs the whole routine in one go and reports it finished, so neither argument matters. BeginTone
// has to store the call first; voices_ carries over from tone to tone.
bool PortDumpSpeaker::ContinueTone(std::uint32_t, bool) {
    speakerio::RunToneRoutine(*this, voices_, call_);
    return true;
}

double PortDumpSpeaker::CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
    emulator::Settings settings;
    settings.counter_hz = counter_hz_;
    return emulator::ToneCallSeconds(settings, loopCount, timerRate, counterMode);
}

void PortDumpSpeaker::Flush() {
    if (count_ == 0) return;
    std::fprintf(out_, "{\"port\":%u,\"value\":%u,\"count\":%llu}\n", static_cast<unsigned>(port_),
                 static_cast<unsigned>(value_), static_cast<unsigned long long>(count_));
    // An empty run makes the next Flush print nothing, so the destructor does not repeat a run
    // that was flushed by hand.
    count_ = 0;
}

namespace {

// Everything printed has reached standard output (a full disk or a closed pipe is an error).
int FinishOutput() {
    // ferror may tell of an earlier write whose errno is gone. Cleared here, errno stays 0 in that
    // case and the message falls back to EIO.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
    std::fprintf(stderr, "zirpa-play: cannot write the dump: %s\n", std::strerror(errno ? errno : EIO));
    return kExitCannotWrite;
}

// The port writes of a whole playback as the window's Play makes them, ended by END, by the
// tick limit (Stop pressed in the yield before the last tick) or by a stop signal (Stop
// pressed).
int DumpPorts(const Options& options) {
    int openError = 0;
    auto file = OpenSongFile(options.song, openError);
    if (!file) return ReportOpenFailure(stderr, SongName(options.song), openError == 0 ? ENOENT : openError);
    playback::Settings settings = PlaybackSettingsFor(options, /*render=*/false);
    settings.limits = {};  // only the tick limit, and no cap
    settings.limits.maxTicks = options.maxTicks;
    settings.limits.maxDuration_s = 0;
    auto speaker = std::make_unique<PortDumpSpeaker>(stdout, options.counterFrequency);
    PortDumpSpeaker& dump = *speaker;
    playback::Playback p(*file, SongName(options.song), settings, std::move(speaker));
    file.reset();
    if (const int status = ReportSong(stderr, p.song(), options.quiet, options.strict); status >= 0)
        return status;
    if (!p.Start().ok()) return kExitBadSong;  // a song that reads and compiles always starts
    playback::Engine& engine = *p.engine();
    while (!engine.ended()) {
        if (StopSignal() != 0) engine.RequestStop();
        engine.Advance(1);
    }
    dump.Flush();
    if (const int signal = StopSignal()) return SignalExit(signal);
    return FinishOutput();
}

}  // namespace

int RunDump(const Options& options) {
    if (options.dump == "ports") return DumpPorts(options);
    // The rate the window would store and evaluate for this song's Play.
    const double rate = playback::RateOf(PlaybackSettingsFor(options, false), options.counterFrequency);
    const CheckedSong checked =
        ReadAndCheck(options.song, options.dump == "code" ? std::optional(rate) : std::nullopt);
    const playback::LoadedSong& song = checked.song;
    // A read that is abandoned still shows the entries it wrote.
    if (options.dump == "source" && checked.opened()) {
        DumpSource(stdout, *song.src, song.read);
        // Puts the entries ahead of the messages that ReportSong writes to standard error when
        // both go to one terminal.
        std::fflush(stdout);
    }
    if (const int status = ReportSong(stderr, checked, options.quiet, options.strict); status >= 0)
        return status;
    if (options.dump == "code") DumpCode(stdout, *song.code, *song.compiled);
    return FinishOutput();
}

}  // namespace zirpa::cli
