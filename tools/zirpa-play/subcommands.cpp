/*
 * Checks songs and describes them without sound. Both entry points take the songs in order, carry
 * on after one that fails and remember that failure in the exit status, so a later good song does
 * not clear it. The check needs just the reading and compiling of each song at the rate the
 * options give. The description builds a playback object, makes sure its song compiled, and then
 * lets a dry run find the end or the loop. Results go to standard output, while progress and
 * failures to open go to standard error. A stop signal seen on the way replaces the status with
 * its own.
 */
#include "subcommands.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "diagnostics.h"
#include "playback/loop_points.h"
#include "playback/playback.h"
#include "player/song_length.h"
#include "song_source.h"
#include "stop_signal.h"
#include "summary.h"
#include "terminal.h"

namespace zirpa::cli {
namespace {

// Only exactly 1 takes the singular, so 0 gives "0 events".
std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The rate of the options' timing, as the window would store it.
double RateOf(const Options& o) {
    return playback::RateOf(PlaybackSettingsFor(o, false), o.counterFrequency);
}

// The song must have compiled: the compile report and the code are dereferenced without a test.
// RunInfo ensures this by calling here only after ReportSong has returned -1.
void Describe(std::FILE* out, playback::Playback& p, const Options& o) {
    const playback::LoadedSong& song = p.song();
    std::fprintf(out, "%s\n", song.name.c_str());
    const CompileReport& compiled = *song.compiled;
    // Each channel: its events, its ticks and how it ends; the jumps in it.
    std::vector<std::string> jumps;
    for (int c = 0; c < kChannels; ++c) {
        // The source events and the compiled ticks are counted separately: `events` bounds the
        // walk over the file's lines below, while `end` indexes the compiled code.
        const std::int32_t events = song.read.written[static_cast<std::size_t>(c)];
        const std::int32_t end = compiled.endTick[static_cast<std::size_t>(c)];
        const MmlEvent& last = song.code->at(c, end);
        std::string ends = "ends with " + KeyText(last.key);
        // The line of the end marker: the first END or OFF of the channel in the file.
        const auto& lineOf = song.read.lineOf[static_cast<std::size_t>(c)];
        // The walk stops at the first END or OFF, so a jump written after it is not listed. A
        // channel without either keeps its "ends with" text and gets no line number.
        for (std::int32_t i = 0; i < events; ++i) {
            const MmlKey& k = song.src->at(c, i).key;
            if (k == "END" || k == "OFF") {
                ends += " on line " + std::to_string(lineOf[static_cast<std::size_t>(i)]);
                break;
            }
            // A jump keeps its target in the event's length field, counted from 0, while ticks are
            // shown from 1: a length of 16 reads "go on at tick 17". RE moves every channel, LP
            // only its own.
            if (k == "RE" || k == "LP") {
                const std::int32_t target = song.src->at(c, i).len;
                jumps.push_back("line " + std::to_string(lineOf[static_cast<std::size_t>(i)]) + ", channel " +
                                std::to_string(c + 1) + ": " + KeyText(k) + " makes " +
                                (k == "RE" ? "every channel" : "the channel") + " go on at tick " +
                                std::to_string(target + 1));
            }
        }
        // The text built from the compiled end is replaced here, because a channel with no source
        // events has no key or line of its own to show.
        if (events == 0) ends = "not in the file: it ends at once";
        // An end of 0 or 1 is shown as "tick 1"; an end of 8 gives "ticks 1-8".
        std::fprintf(out, "  channel %d: %s, %s, %s\n", c + 1, Plural(events, "event", "events").c_str(),
                     end <= 1 ? "tick 1" : ("ticks 1-" + std::to_string(end)).c_str(), ends.c_str());
    }
    for (const std::string& j : jumps)
        std::fprintf(out, "  jump: %s\n", j.c_str());
    if (jumps.empty()) std::fprintf(out, "  jumps: none\n");

    // Where it ends or loops, at the options' timing, as a render would: once round a loop by
    // default, within the caps.
    if (p.counterMode())
        std::fprintf(out, "  timing: the high-resolution counter at %lld Hz, length %d\n",
                     static_cast<long long>(o.counterFrequency), o.length);
    else
        std::fprintf(out, "  timing: counting loops, %lld a second (--timer-frequency %d), length %d\n",
                     static_cast<long long>(p.rate()), *o.timerFrequency, o.length);
    // Progress goes to standard error, so output sent to a file or a pipe holds only the
    // description.
    PlanProgress shown(stderr, !o.quiet, o.plain);
    // The callback does two jobs: it shows how much sound has been followed, and its result asks
    // the plan to stop once a signal has come.
    const PlaybackPlan plan = *p.Plan([&](double followed_s) {
        shown.Update(followed_s);
        return StopSignal() != 0;
    });
    // The progress line has to be erased before anything more is printed, as both streams may
    // share one terminal. This comes ahead of the early return so that a stopped run leaves no
    // remains either.
    shown.Finish();
    // A stopped plan has no result worth printing. The caller looks at the signal itself and turns
    // it into the exit status.
    if (plan.end == PlaybackPlan::End::kStopped) return;
    const SongShape& shape = plan.shape;
    switch (shape.end) {
        case SongShape::End::kEnd:
            std::fprintf(out, "  length: %s, %s, to its END\n", PreciseDuration(shape.end_s).c_str(),
                         Plural(shape.endCall, "tick", "ticks").c_str());
            break;
        // A loop that starts at call 0 is said to repeat from "the start"; a later one gives the
        // time and the number of ticks played before it.
        case SongShape::End::kLoop:
            std::fprintf(out, "  length: it loops for ever: from %s it repeats every %s (%s)\n",
                         shape.loop->startCall == 0 ? "the start"
                                                    : (PreciseDuration(shape.loop->start_s) + " (after " +
                                                       Plural(shape.loop->startCall, "tick", "ticks") + ")")
                                                          .c_str(),
                         PreciseDuration(shape.loop->seconds).c_str(),
                         Plural(shape.loop->calls, "tick", "ticks").c_str());
            break;
        case SongShape::End::kTimeless:
            std::fprintf(out, "  length: %s; from there on its ticks take no time (a negative tempo)\n",
                         PreciseDuration(shape.end_s).c_str());
            break;
        default:
            std::fprintf(out, "  length: neither an END nor a loop within the first %s\n",
                         PreciseDuration(shape.end_s).c_str());
            break;
    }
    // The line is left out only when both the song and the render stop at END, where it would
    // repeat the length above. A song with an END that a limit cuts short still gets it.
    if (plan.end != PlaybackPlan::End::kEnd || shape.end != SongShape::End::kEnd)
        std::fprintf(out, "  a render lasts %s: %s\n", PreciseDuration(plan.end_s).c_str(),
                     p.EndingText().c_str());
    // What a render with --loops marks in its file, at the options' rate.
    if (shape.loop && shape.loop->seconds > 0) {
        // The marks depend on the plan as well as the song, since the limits decide whether the
        // loop is played in full. A loop that takes no time is not asked about.
        const playback::LoopMark mark = playback::MarkLoop(plan, o.rate);
        // Both sample numbers belong to the loop, hence the + 1: first 100 and last 299 make a
        // length of 200. The sum is done in 64 bits because first 0 with last 4294967295 gives
        // 4294967296, which 32 bits cannot hold.
        if (const auto& loop = mark.points)
            std::fprintf(out,
                         "  loop points at %d Hz (a render with --loops marks them): first sample %u, last "
                         "sample %u (LOOPSTART=%u, LOOPLENGTH=%llu)\n",
                         o.rate, loop->first, loop->last, loop->first,
                         static_cast<unsigned long long>(std::uint64_t{loop->last} - loop->first + 1));
        else if (mark.none == playback::NoLoopPoints::kPast32Bits)
            std::fprintf(out,
                         "  loop points: none; the loop ends past sample 4294967295, the last that a file's "
                         "loop points can name (some 24 hours at 48 kHz)\n");
        else
            std::fprintf(out,
                         "  loop points: none; a render with these limits ends before the loop has gone "
                         "round once at full level\n");
    }
}

}  // namespace

int RunCheck(const std::vector<std::string>& songs, const Options& options, bool json) {
    int status = kExitOk;
    const double rate = RateOf(options);
    for (const std::string& path : songs) {
        const CheckedSong checked = ReadAndCheck(path, rate);  // each as a fresh window would read it
        const playback::LoadedSong& song = checked.song;
        if (!checked.opened()) {
            std::fputs(OpenFailureMessage(song.name, checked.openError).c_str(), stderr);
            status = kExitBadSong;
            continue;
        }
        // The signal counts here only if it cut the read short. A read that failed for another
        // reason goes on to its diagnostics.
        if (!song.read.completed)
            if (const int signal = StopSignal()) return SignalExit(signal);
        const Tally tally = Count(song.diagnostics);
        // In JSON form a song without diagnostics prints nothing, and quiet drops the warnings but
        // keeps the errors.
        if (json) {
            for (const SongDiagnostic& d : song.diagnostics)
                if (d.severity == Severity::kError || !options.quiet)
                    std::printf("%s\n", DiagnosticJson(song.name, d).c_str());
        } else {
            PrintDiagnostics(stdout, song.name, song.diagnostics, song.lines, options.quiet);
            if (!options.quiet && tally.errors == 0)
                std::printf("%s: %s\n", song.name.c_str(),
                            tally.warnings == 0 ? "no mistakes found"
                                                : Plural(tally.warnings, "warning", "warnings").c_str());
        }
        // Strict counts the warnings even when quiet has kept them from being printed.
        if (tally.errors > 0 || (options.strict && tally.warnings > 0)) status = kExitBadSong;
    }
    std::fflush(stdout);
    return status;
}

int RunInfo(const std::vector<std::string>& songs, const Options& options) {
    int status = kExitOk;
    bool first = true;
    for (const std::string& path : songs) {
        int openError = 0;
        auto file = OpenSongFile(path, openError);
        if (!file) {
            // An opener that fails without giving a reason is reported as a missing file, since an
            // error of 0 would describe no failure.
            if (const int s = ReportOpenFailure(stderr, SongName(path), openError == 0 ? ENOENT : openError);
                s != kExitBadSong)
                return s;  // stopped by a signal
            status = kExitBadSong;
            continue;
        }
        playback::Playback p(*file, SongName(path), PlaybackSettingsFor(options, /*render=*/true));
        // The song has been read by now, so the file need not stay open during the dry run, which
        // can take a while.
        file.reset();
        // ReportSong gives -1 for a song that may play, so every status from 0 up means that this
        // one is not described.
        if (const int s = ReportSong(stderr, p.song(), options.quiet, options.strict); s >= 0) {
            if (s != kExitBadSong) return s;  // stopped by a signal
            status = s;
            continue;
        }
        // The blank line separates descriptions. Songs that were refused do not clear `first`, so
        // the output never opens with an empty line.
        if (!first) std::printf("\n");
        first = false;
        Describe(stdout, p, options);
        // Describe returns nothing, so a stop during its dry run is noticed here, before the next
        // song is opened.
        if (const int signal = StopSignal()) return SignalExit(signal);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace zirpa::cli
