#include "watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "diagnostics.h"
#include "playback/durations.h"
#include "playback/start_point.h"
#include "song_source.h"

namespace zirpa::cli {

SongWatch::SongWatch(std::string path, std::string name, const SongSettings& settings,
                     const playback::LoadedSong& playing, std::FILE* messages, bool quiet,
                     std::function<std::int64_t()> sampleNow)
    : path_(std::move(path)),
      name_(std::move(name)),
      settings_(settings),
      playing_(&playing),
      messages_(messages),
      quiet_(quiet),
      sampleNow_(std::move(sampleNow)) {
    const std::filesystem::path p(path_);
    folder_ = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    file_ = p.filename().string();
}

SongWatch::~SongWatch() {
    if (fd_ >= 0) close(fd_);
}

void SongWatch::Say(const std::string& text) {
    std::fprintf(messages_, "zirpa-play: %s\n", text.c_str());
    std::fflush(messages_);
}

void SongWatch::Problem(const std::string& text) {
    if (text == lastProblem_) return;
    lastProblem_ = text;
    Say(text);
}

bool SongWatch::Start(std::string& error) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder, not the file: an editor that writes a new file and renames it over the song
    // replaces the file that a watch on it would follow.
    if (fd_ < 0 || inotify_add_watch(fd_, folder_.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                         IN_CREATE) < 0) {
        error = "--watch: cannot watch " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// A song that went away (removed, or renamed to make way for a new file) is looked for again
// this long after, unless a save came first: an editor that renames the old file before it
// writes the new one is not reported as having lost the song.
constexpr auto kGoneGrace = std::chrono::milliseconds(250);

void SongWatch::Poll(playback::Engine& engine, int wait_ms) {
    const auto now = std::chrono::steady_clock::now();
    if (goneSince_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*goneSince_ + kGoneGrace - now);
        wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, wait_ms));
    }
    pollfd p{fd_, POLLIN, 0};
    bool saved = false, gone = false;
    if (poll(&p, 1, wait_ms) > 0) {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0 || file_ != e->name) continue;
                if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)) saved = true;
                // A folder made under the song's name is a song that went away too.
                if (e->mask & (IN_MOVED_FROM | IN_DELETE) || (e->mask & IN_CREATE && e->mask & IN_ISDIR))
                    gone = true;
            }
        }
    }
    if (saved) {
        goneSince_.reset();
        Reload(engine);
    } else if (gone && !goneSince_) {
        goneSince_ = std::chrono::steady_clock::now();
    } else if (goneSince_ && std::chrono::steady_clock::now() >= *goneSince_ + kGoneGrace) {
        goneSince_.reset();
        Reload(engine);
    }
}

void SongWatch::Reload(playback::Engine& engine) {
    int openError = 0;
    auto file = OpenSongFile(path_, openError);
    if (!file) {
        Problem(name_ + ": cannot read the song now: " + std::strerror(openError == 0 ? ENOENT : openError) +
                "; the last good version plays on");
        return;
    }
    auto song = std::make_unique<playback::LoadedSong>(playback::LoadSong(*file, name_, settings_.rate));
    file.reset();
    if (song->lines == playing_->lines) {
        lastProblem_.clear();
        return;  // saved without a change (or its attributes changed)
    }
    if (!song->playable()) {
        lastProblem_.clear();
        ReportSong(messages_, *song, quiet_, /*strict=*/false);
        Say(name_ + ": this version does not play; the last good version plays on");
        return;
    }
    if (!quiet_) PrintDiagnostics(messages_, name_, song->diagnostics, song->lines, quiet_);
    lastProblem_.clear();

    // The first line that the edit changed, and whether it lies in what has played: at or
    // before the place of its channel now.
    const std::vector<std::string>& before = playing_->lines;
    const std::vector<std::string>& after = song->lines;
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same])
        ++same;
    const int changed = static_cast<int>(same) + 1;
    bool behind = false;
    if (const auto old = playback::TicksOfLine(*playing_, changed);
        old && changed <= static_cast<int>(before.size()))
        behind = engine.state().position[static_cast<std::size_t>(old->channel)] >= old->first;

    // The tick of this version that plays next: the engine counts every call since it began, the
    // versions before this one's included.
    const std::int64_t now = engine.calls() - origin_;
    std::optional<SequencerState> state;
    std::string where;
    std::int64_t from = 0;
    const auto fromLine = [&] {
        const playback::StartOrError line =
            playback::StartAtLine(*song, changed, settings_, now + (std::int64_t{1} << 20));
        if (!line.start) return false;
        from = line.start->call;
        state = playback::StateAt(*song->code, settings_, from);
        where = "its line " + std::to_string(line.start->line) + " (tick " +
                std::to_string(line.start->call + 1) + ")";
        return state.has_value();
    };
    const auto sameTick = [&] {
        from = now;
        state = playback::StateAt(*song->code, settings_, now);
        where = "the same tick (its tick " + std::to_string(now + 1) + ")";
        return state.has_value();
    };
    if (behind ? !fromLine() && !sameTick() : !sameTick() && !fromLine()) {
        state = SequencerState{};
        from = 0;
        where = "its start";
    }
    engine.Continue(*song->code, *state);
    origin_ = engine.calls() - from;
    const std::int64_t sample = sampleNow_();
    if (!quiet_)
        Say(name_ + " changed at line " + std::to_string(changed) + ": the new version plays from " + where +
            ", at sample " + std::to_string(sample) + " of the sound");
    current_ = std::move(song);  // the engine plays it now; the version before is let go
    playing_ = current_.get();
}

}  // namespace zirpa::cli
