// --watch: the song's file looked at while it plays. Whenever it is saved (written in place, or
// written anew and renamed over it, as many editors do) it is read and compiled again; a version
// that plays takes over in the engine at the next tick, and one that does not is reported while
// the last good version plays on.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playback/engine.h"
#include "playback/song.h"
#include "player/song_length.h"

namespace zirpa::cli {

class SongWatch {
public:
    // Watches `path` (`name` in messages), played at settings' timing; `playing` is the version
    // the engine plays now, which must outlive the first change. sampleNow: the sample of the
    // sound where the next tick begins.
    SongWatch(std::string path, std::string name, const SongSettings& settings,
              const playback::LoadedSong& playing, std::FILE* messages, bool quiet,
              std::function<std::int64_t()> sampleNow);
    ~SongWatch();
    SongWatch(const SongWatch&) = delete;
    SongWatch& operator=(const SongWatch&) = delete;

    // Starts watching the song's folder; false with why in `error`.
    bool Start(std::string& error);
    // Takes in what happened to the file since the last look, waiting up to wait_ms for
    // something to happen (0: not at all; a stop signal ends the wait), and hands a new version
    // that plays to `engine`.
    void Poll(playback::Engine& engine, int wait_ms);

private:
    void Reload(playback::Engine& engine);
    void Say(const std::string& text);
    // Says a problem once, until the file reads again.
    void Problem(const std::string& text);

    std::string path_, name_, folder_, file_;
    SongSettings settings_;
    const playback::LoadedSong* playing_;
    std::unique_ptr<playback::LoadedSong> current_;  // the version playing once one has taken over
    std::FILE* messages_;
    bool quiet_;
    std::function<std::int64_t()> sampleNow_;
    int fd_ = -1;
    std::string lastProblem_;
    std::int64_t origin_ = 0;  // the engine's call at which the version playing was at its tick 1
    std::optional<std::chrono::steady_clock::time_point> goneSince_;  // the song went away then
};

}  // namespace zirpa::cli
