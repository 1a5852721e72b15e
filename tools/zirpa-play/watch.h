// --watch: the song's file looked at while it plays. Whenever it is saved (written in place, or
// written anew and renamed over it, as many editors do) it is read and compiled again, and the
// playback layer's SongReload decides where the new version takes over; one that does not play
// is reported while the last good version plays on. What is here is the file's side: which
// changes count, when a version is whole, and the messages.
//
// A watch that cannot be fooled:
//   - a version is read once the writes to it have settled (kSettle after the last one, and no
//     writer still at it), and a read that a write overlapped is thrown away and made again, so
//     that a half-written version never takes over, however often the song is saved;
//   - an empty file is taken for one being written (an editor's truncate before its write), and
//     takes over only when it stays empty for kEmptyHold;
//   - a song that is not a regular file (a named pipe, a device, a folder) is refused without
//     being opened for a read that could block, and the last good version plays on;
//   - a song that is a symbolic link is followed: the link, and every link it leads through, is
//     watched in its folder as well as the file it names;
//   - a folder that is removed (or moved away) is looked for again every kFolderRetry, and
//     watched again, with a word, once it is back.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "playback/engine.h"
#include "playback/reload.h"
#include "playback/song.h"
#include "player/song_length.h"

namespace zirpa::cli {

class SongWatch {
public:
    using Clock = std::chrono::steady_clock;
    // Quiet after the last write before a version is read: an editor's save (a truncate, its
    // writes, a close or a rename) takes well under a millisecond on a local disk, and what is
    // waited here is heard as that much more delay before the edit.
    static constexpr auto kSettle = std::chrono::milliseconds(20);
    // A song saved again and again (100 times a second) is read all the same once this long has
    // passed since the first save not yet taken: a read between two saves is whole.
    static constexpr auto kLongestWait = std::chrono::milliseconds(200);
    // A writer that keeps the file open after writing (no close seen) is waited for this long.
    static constexpr auto kOpenWriter = std::chrono::seconds(1);
    // An empty file that stays empty this long is a song emptied on purpose.
    static constexpr auto kEmptyHold = std::chrono::seconds(2);
    // A song that went away (removed, or renamed to make way for a new file) is looked for again
    // this long after, unless a save came first: an editor that renames the old file before it
    // writes the new one is not reported as having lost the song.
    static constexpr auto kGoneGrace = std::chrono::milliseconds(250);
    // How often a folder that went away is looked for.
    static constexpr auto kFolderRetry = std::chrono::milliseconds(200);

    // Watches `path` (`name` in messages), played at settings' timing; `playing` is the version
    // the engine plays now, which must outlive the first change. sampleNow: the sample of the
    // sound where the next tick begins.
    SongWatch(std::string path, std::string name, const SongSettings& settings,
              const playback::LoadedSong& playing, std::FILE* messages, bool quiet,
              std::function<std::int64_t()> sampleNow);
    ~SongWatch();
    SongWatch(const SongWatch&) = delete;
    SongWatch& operator=(const SongWatch&) = delete;

    // Starts watching the song's folder (and those of the links it leads through); false with
    // why in `error`.
    bool Start(std::string& error);
    // Takes in what happened to the file since the last look, waiting up to wait_ms for
    // something to happen (0: not at all; Wake ends the wait), and hands a new version that
    // plays to `engine`.
    void Poll(playback::Engine& engine, int wait_ms);
    // From any thread (a stop signal's): a Poll that waits returns at once.
    void Wake();
    // Whether something happened to the file that the next Poll is to look at: a look that
    // never waits, for a host that asks it while a tick plays.
    bool Changed();
    // Called with the engine before a version that takes over is handed to it (the host's sound
    // heard later than it is made: the engine goes back to what is heard).
    void GoBackFirst(std::function<void(playback::Engine&)> goBack) { goBack_ = std::move(goBack); }
    // Called after each message (null: nothing), for a display on the same terminal that must
    // not draw over it.
    void AfterSaying(std::function<void()> said) { said_ = std::move(said); }

private:
    // A name the song's path leads through: the path itself, then each symbolic link's target.
    struct Link {
        std::string folder, name;
    };
    // A folder watched, with the links in it; wd -1 while it is not there.
    struct Folder {
        int wd = -1;
        bool lost = false;  // it went away after it had been watched: say so when it is back
    };
    enum class ReadOutcome { kTaken, kTryAgain, kProblem };

    void Resolve();
    void WatchFolders();
    void TakeEvents();
    bool Ready(Clock::time_point now) const;
    std::optional<Clock::time_point> NextLook() const;
    ReadOutcome ReadAndOffer(playback::Engine& engine);
    void Say(const std::string& text);
    // Says a problem once, until the file reads again.
    void Problem(const std::string& text);

    std::string path_, name_;
    std::FILE* messages_;
    bool quiet_;
    std::function<std::int64_t()> sampleNow_;
    std::function<void(playback::Engine&)> goBack_;
    std::function<void()> said_;
    playback::SongReload reload_;
    int fd_ = -1, wake_ = -1;
    std::vector<Link> links_;
    std::map<std::string, Folder> folders_;
    std::string lastProblem_;
    // What the events said since the version that plays was taken.
    bool pending_ = false;       // something changed that has not been read yet
    bool writing_ = false;       // the last write to the file has not been closed yet
    bool gone_ = false;          // the last change took the file away
    std::uint64_t changes_ = 0;  // changes to the song's names seen, for a read to compare
    Clock::time_point firstChange_{}, lastChange_{}, folderLook_{}, notBefore_{};
    std::optional<Clock::time_point> emptySince_;  // the file read empty from then on
};

}  // namespace zirpa::cli
