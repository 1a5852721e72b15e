// The object that plays a song: built once from the song's text and the settings, it reads and
// compiles the song once, works out where the playback ends (its length, its loop, the limits),
// owns the speaker it sounds on (the emulated PC with its sinks, or the machine's own) and the
// engine that plays it tick by tick. Every front end plays through it: the command line, the
// benchmarks and fuzz targets, the web page; the window plays its own compilation through the
// engine alone.
//
// A host attaches its sinks to the speaker, calls Start, then drives the engine: by ticks
// (Advance, Run) or by samples (Fill, when Start was given a rate to pull at), from one thread at
// a time; the engine's controls may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "emulator/emulated_pc.h"
#include "playback/engine.h"
#include "playback/limits.h"
#include "playback/song.h"
#include "playback/speaker.h"
#include "player/song_length.h"
#include "player/toolkit.h"
#include "player/window_controls.h"

namespace zirpa::playback {

struct Settings {
    // The window's timer controls: counting mode at timerFrequency x 100 loop iterations a
    // second (the check box ticked, the timer-frequency slider's value); without it the
    // performance counter, whose rate is the emulated PC's counter_hz.
    std::optional<std::int16_t> timerFrequency;
    std::int16_t length = kSliderDesigned;  // the length slider
    emulator::Settings machine;             // the emulated PC
    Limits limits;
    // A render must end: once round its loop unless it was given loops or a duration.
    bool render = false;
    std::uint8_t voices = emulator::kAllVoices;  // the voices the mix sounds
};

class Playback {
public:
    // Reads the song from `file` (`name` in messages) and compiles it at the settings' timer
    // rate (the speaker's counter frequency in counter mode). `speaker`: where it sounds; none:
    // the emulated PC with settings.machine.
    Playback(TextFileReader& file, std::string name, const Settings& settings,
             std::unique_ptr<Speaker> speaker = nullptr);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    const LoadedSong& song() const { return song_; }
    bool playable() const { return song_.playable(); }
    const Settings& settings() const { return settings_; }
    // Timer units per second, and whether the tone routine reads the counter.
    double rate() const { return song_.rate; }
    bool counterMode() const { return !settings_.timerFrequency.has_value(); }

    Speaker& speaker() { return *speaker_; }
    // The emulated PC's speaker, to attach sinks to; null when the speaker is another.
    EmulatedSpeaker* emulated() { return emulated_; }
    // What an out-of-range machine setting fell back to.
    emulator::Status settings_status() const;

    // Where the playback ends, worked out once, when it has an end beforehand (a render always
    // has; live playback only with a limit): nullopt otherwise. `progress` is asked now and then
    // with the seconds of sound followed; true stops the work (the plan's end is then kStopped).
    const std::optional<PlaybackPlan>& Plan(const StopRequest& progress = {});
    const std::optional<PlaybackPlan>& plan() const { return plan_; }
    const PlaybackLimits& limits() const { return limits_; }

    // Sets the plan's end on the speaker and the engine, and makes the engine (engine()), ready
    // to play. Plan first (Start works the plan out if it has not been). With pullRate_hz the mix
    // is taken by Engine::Fill at that rate instead of by a sink. Fails, making no engine, for a
    // song that does not play, and when the mix cannot be pulled (a speaker that is not the
    // emulated PC, or whose mix has a sink already).
    emulator::Status Start(std::optional<int> pullRate_hz = std::nullopt);
    Engine* engine() { return engine_.get(); }
    // Seconds of sound played, within the plan's end.
    double played_s() const;
    // Why the playback ended, in words: the plan's end, or what ended it before.
    std::string EndingText() const;
    // Ends the sound: every sink finished; the first failure, if any.
    emulator::Status Finish();

private:
    Settings settings_;
    LoadedSong song_;
    std::unique_ptr<Speaker> speaker_;
    EmulatedSpeaker* emulated_ = nullptr;
    PlaybackLimits limits_;
    std::optional<PlaybackPlan> plan_;
    bool planned_ = false;
    std::unique_ptr<Engine> engine_;
};

// The timer rate by the window's one rule: counting mode at the timer-frequency slider's value
// x 100, else the counter's frequency.
double RateOf(const Settings& settings, std::int64_t counter_hz);

}  // namespace zirpa::playback
