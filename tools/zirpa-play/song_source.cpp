#include "song_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diagnostics.h"
#include "options.h"
#include "player/text_file.h"
#include "stop_signal.h"

namespace zirpa::cli {

// A song read that a stop signal ends: each read of the file looks at the signal first, and a
// read blocked on a pipe or a slow device returns when the signal arrives (the handlers are
// installed without SA_RESTART), so a song from a pipe that never ends is not waited for.
std::unique_ptr<TextFileReader> OpenSongFile(std::string_view path, int& error) {
    // Opening a named pipe waits for its writer; a stop signal ends that wait (EINTR, reported
    // as the stop it is), any other signal does not.
    int fd = -1;
    do {
        fd = path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                         : open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && StopSignal() == 0);
    error = fd < 0 ? errno : 0;
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        error = EISDIR;
        return nullptr;
    }
    struct File {
        explicit File(int f) : fd(f) {}
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        ~File() { close(fd); }
        int fd;
        int error = 0;
    };
    auto file = std::make_shared<File>(fd);
    return StreamTextFile(
        [file](char* buf, std::size_t cap) -> long {
            for (;;) {
                if (StopSignal() != 0) {
                    file->error = EINTR;
                    return -1;
                }
                const ssize_t n = read(file->fd, buf, cap);
                if (n >= 0) return static_cast<long>(n);
                if (errno != EINTR) {
                    file->error = errno;
                    return -1;
                }
            }
        },
        [file] {
            return file->error == EINTR
                       ? std::string("stopped")
                       : std::string("the file cannot be read: ") + std::strerror(file->error);
        });
}

std::string NotAFile(unsigned mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    return "it is a device, not a file";
}

CheckedSong ReadAndCheck(const std::string& path, std::optional<double> rate, const SongOpener& open) {
    CheckedSong checked;
    auto file = open(path, checked.openError);
    if (!file) {
        if (checked.openError == 0) checked.openError = ENOENT;
        checked.song.name = SongName(path);
        return checked;
    }
    checked.song = playback::LoadSong(*file, SongName(path), rate);
    return checked;
}

int ReportOpenFailure(std::FILE* out, const std::string& name, int openError) {
    if (openError == EINTR)
        if (const int signal = StopSignal()) return SignalExit(signal);
    std::fputs(OpenFailureMessage(name, openError).c_str(), out);
    return kExitBadSong;
}

int ReportSong(std::FILE* out, const playback::LoadedSong& song, bool quiet, bool strict) {
    if (!song.read.completed)
        if (const int signal = StopSignal()) return SignalExit(signal);
    PrintDiagnostics(out, song.name, song.diagnostics, song.lines, quiet);
    const int status = Verdict(out, song.name, Count(song.diagnostics), strict);
    return status == kExitOk ? -1 : status;
}

int ReportSong(std::FILE* out, const CheckedSong& song, bool quiet, bool strict) {
    if (!song.opened()) return ReportOpenFailure(out, song.song.name, song.openError);
    return ReportSong(out, song.song, quiet, strict);
}

}  // namespace zirpa::cli
