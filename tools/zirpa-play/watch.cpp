#include "watch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "diagnostics.h"
#include "player/reader.h"
#include "player/text_file.h"
#include "song_source.h"

namespace zirpa::cli {
namespace {

// What a folder's watch reports: every change to a name in it, and the folder itself going away.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                        IN_CREATE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Symbolic links followed at most: as many as the system itself follows in a path.
constexpr int kMostLinks = 40;

// The most of a file that is read: what the reader takes, and a line more, so that it can say
// that a larger file is too large.
constexpr std::size_t kMostBytes = kMaxSongBytes + kMaxLineBytes + 4;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

SongWatch::SongWatch(std::string path, std::string name, const SongSettings& settings,
                     const playback::LoadedSong& playing, std::FILE* messages, bool quiet,
                     std::function<std::int64_t()> sampleNow)
    : path_(std::move(path)),
      name_(std::move(name)),
      messages_(messages),
      quiet_(quiet),
      sampleNow_(std::move(sampleNow)),
      reload_(playing, settings) {}

SongWatch::~SongWatch() {
    if (fd_ >= 0) close(fd_);
    if (wake_ >= 0) close(wake_);
}

void SongWatch::Say(const std::string& text) {
    std::fprintf(messages_, "zirpa-play: %s\n", text.c_str());
    std::fflush(messages_);
    if (said_) said_();
}

void SongWatch::Problem(const std::string& text) {
    if (text == lastProblem_) return;
    lastProblem_ = text;
    Say(text);
}

void SongWatch::Wake() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
}

// The names the song's path leads through: the path, then the target of each symbolic link, a
// relative target taken from the link's folder.
void SongWatch::Resolve() {
    links_.clear();
    std::filesystem::path at(path_);
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        const std::filesystem::path folder = at.parent_path();
        links_.push_back({folder.empty() ? std::string(".") : folder.string(), at.filename().string()});
        char target[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) break;  // no link (or none there)
        const std::filesystem::path next(std::string(target, static_cast<std::size_t>(n)));
        at = next.is_absolute() ? next : std::filesystem::path(links_.back().folder) / next;
    }
}

// Watches the folder of every link, and stops watching those no link is in any more. A folder
// that is not there (yet, or any more) is tried again at the next look.
void SongWatch::WatchFolders() {
    for (auto it = folders_.begin(); it != folders_.end();) {
        const bool used =
            std::any_of(links_.begin(), links_.end(), [&](const Link& l) { return l.folder == it->first; });
        if (used) {
            ++it;
            continue;
        }
        // Two paths to one folder share its watch: it is removed with the last of them.
        const int wd = it->second.wd;
        it = folders_.erase(it);
        if (wd >= 0 &&
            std::none_of(folders_.begin(), folders_.end(), [&](const auto& f) { return f.second.wd == wd; }))
            inotify_rm_watch(fd_, wd);
    }
    for (const Link& link : links_) {
        Folder& folder = folders_[link.folder];
        if (folder.wd >= 0) continue;
        folder.wd = inotify_add_watch(fd_, link.folder.c_str(), kFolderEvents);
        if (folder.wd >= 0 && folder.lost) {
            folder.lost = false;
            Say(name_ + ": its folder " + link.folder + " is back; the song is watched again");
            lastProblem_.clear();
            // What it holds now is read as a save.
            const auto now = Clock::now();
            if (!pending_) firstChange_ = now;
            pending_ = true;
            lastChange_ = now;
            writing_ = gone_ = false;
        }
    }
}

bool SongWatch::Start(std::string& error) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0 || wake_ < 0) {
        error = std::string("--watch: cannot watch the song: ") + std::strerror(errno);
        return false;
    }
    // The folder, not the file: an editor that writes a new file and renames it over the song
    // replaces the file that a watch on it would follow.
    Resolve();
    WatchFolders();
    if (const int wd = folders_[links_.front().folder].wd; wd < 0) {
        error = "--watch: cannot watch " + links_.front().folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Takes in the events that have come: which of them concern the song, and what they say of it.
void SongWatch::TakeEvents() {
    alignas(inotify_event) char buffer[16384];
    bool relinked = false;
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        const auto now = Clock::now();
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            for (auto& [path, folder] : folders_) {
                if (folder.wd != e->wd) continue;
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // The folder went away (a folder moved away is no longer at the song's path).
                    if (e->mask & IN_MOVE_SELF) inotify_rm_watch(fd_, folder.wd);
                    folder.wd = -1;
                    if (!folder.lost) {
                        folder.lost = true;
                        Problem(name_ + ": cannot read the song now: its folder " + path +
                                " is gone; the last good version plays on");
                    }
                    continue;
                }
                if (e->len == 0) continue;
                const char* name = e->name;
                const auto link = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
                    return l.folder == path && l.name == name;
                });
                if (link == links_.end()) continue;
                // A change to a link on the way may lead the path elsewhere.
                relinked = true;
                if (!pending_) firstChange_ = now;
                pending_ = true;
                lastChange_ = now;
                ++changes_;
                if (std::next(link) != links_.end()) continue;
                // The file itself: whether a writer is still at it, or it went away.
                if (e->mask & IN_MODIFY) writing_ = true;
                if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) writing_ = false;
                if (e->mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY)) gone_ = false;
                if (e->mask & (IN_MOVED_FROM | IN_DELETE)) gone_ = true;
            }
        }
    }
    if (relinked) {
        Resolve();
        WatchFolders();
    }
}

// When a change is ready to be read, by the rules at the top of watch.h.
std::optional<SongWatch::Clock::time_point> SongWatch::NextLook() const {
    std::optional<Clock::time_point> next;
    const auto sooner = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
    if (std::any_of(folders_.begin(), folders_.end(), [](const auto& f) { return f.second.wd < 0; }))
        sooner(folderLook_ + kFolderRetry);
    if (!pending_) return next;
    Clock::time_point ready;
    if (writing_)
        ready = lastChange_ + kOpenWriter;
    else if (gone_)
        ready = lastChange_ + kGoneGrace;
    else if (emptySince_ && lastChange_ <= *emptySince_)
        ready = *emptySince_ + kEmptyHold;
    else
        ready = std::min(lastChange_ + kSettle, firstChange_ + kLongestWait);
    sooner(std::max(ready, notBefore_));
    return next;
}

bool SongWatch::Ready(Clock::time_point now) const {
    if (!pending_) return false;
    const auto next = NextLook();
    return next && *next <= now;
}

SongWatch::ReadOutcome SongWatch::ReadAndOffer(playback::Engine& engine) {
    const auto tryAgain = [&] {
        notBefore_ = Clock::now() + kSettle;
        return ReadOutcome::kTryAgain;
    };
    // The song's folder is gone: there is nothing to read until it is back.
    for (const auto& [path, folder] : folders_)
        if (folder.wd < 0 && path == links_.back().folder) return tryAgain();
    const auto problem = [&](const std::string& why) {
        pending_ = false;
        Problem(name_ + ": cannot read the song now: " + why + "; the last good version plays on");
        return ReadOutcome::kProblem;
    };
    // Looked at before it is opened: a named pipe or a device would block the open or the read.
    struct stat before {};
    if (stat(path_.c_str(), &before) != 0) return problem(std::strerror(errno));
    if (const std::string why = NotAFile(before.st_mode); !why.empty()) return problem(why);
    const std::uint64_t changes = changes_;
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return problem(std::strerror(errno));
    struct stat opened {
    }, after{};
    std::string text;
    int error = 0;
    if (fstat(fd, &opened) != 0) error = errno;
    if (error == 0 && !NotAFile(opened.st_mode).empty()) {
        close(fd);
        return problem(NotAFile(opened.st_mode));  // put in its place between the look and the open
    }
    while (error == 0 && text.size() < kMostBytes) {
        char buffer[65536];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, kMostBytes - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (error == 0 && fstat(fd, &after) != 0) error = errno;
    close(fd);
    if (error != 0) return problem(std::strerror(error));

    // A read that a write overlapped is not a version: the events since, and the file's size and
    // times, say whether one did.
    TakeEvents();
    if (changes_ != changes || writing_ || !SameFile(opened, after) ||
        (text.size() < kMostBytes && static_cast<std::uintmax_t>(after.st_size) != text.size()))
        return tryAgain();
    // An empty file is one being written (an editor's truncate before its write) until it stays
    // empty: only then does it take over from a version with something in it.
    const auto now = Clock::now();
    if (text.empty() && !reload_.playing().lines.empty()) {
        if (!emptySince_ || lastChange_ > *emptySince_) {
            emptySince_ = now;
            return ReadOutcome::kTryAgain;
        }
        if (now < *emptySince_ + kEmptyHold) return ReadOutcome::kTryAgain;
    }
    pending_ = false;
    emptySince_.reset();
    lastProblem_.clear();

    const auto file = MemoryTextFile(std::move(text));
    const playback::ReloadDecision d = reload_.Offer(
        std::make_unique<playback::LoadedSong>(playback::LoadSong(*file, name_, reload_.playing().rate)),
        engine, goBack_ ? std::function<void()>([&] { goBack_(engine); }) : std::function<void()>());
    const playback::LoadedSong& song = reload_.offered();
    switch (d.kind) {
        case playback::ReloadDecision::Kind::kUnchanged:
            break;  // saved without a change (or its attributes changed)
        case playback::ReloadDecision::Kind::kDoesNotPlay:
            ReportSong(messages_, song, quiet_, /*strict=*/false);  // told below the grid by the Say after it
            Say(playback::ReloadText(name_, d, 0));
            break;
        case playback::ReloadDecision::Kind::kTakesOver:
            if (!quiet_) PrintDiagnostics(messages_, name_, song.diagnostics, song.lines, quiet_);
            if (!quiet_) Say(playback::ReloadText(name_, d, sampleNow_()));
            break;
    }
    return ReadOutcome::kTaken;
}

bool SongWatch::Changed() {
    pollfd events{fd_, POLLIN, 0};
    if (poll(&events, 1, 0) > 0) TakeEvents();
    return pending_;
}

void SongWatch::Poll(playback::Engine& engine, int wait_ms) {
    if (const auto next = NextLook()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, wait_ms));
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, wait_ms) > 0 && fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
    }
    TakeEvents();
    const auto now = Clock::now();
    if (now >= folderLook_ + kFolderRetry &&
        std::any_of(folders_.begin(), folders_.end(), [](const auto& f) { return f.second.wd < 0; })) {
        folderLook_ = now;
        Resolve();
        WatchFolders();
    }
    // Changes are seen only when the host looks (between ticks): one that would settle within
    // kSettle is waited for here, so that an edit is heard at this tick rather than the next. The
    // host's sound is that much later, which the stream's or the device's buffer takes up.
    const auto waitUntil = Clock::now() + kSettle;
    for (auto next = NextLook(); pending_ && next && *next > Clock::now() && *next <= waitUntil;
         next = NextLook()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        pollfd events{fd_, POLLIN, 0};
        poll(&events, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        TakeEvents();
    }
    if (Ready(Clock::now())) ReadAndOffer(engine);
}

}  // namespace zirpa::cli
