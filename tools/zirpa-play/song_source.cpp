#include "song_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_toolkit.h"
#include "diagnostics.h"
#include "options.h"
#include "player/compiler.h"
#include "player/reader.h"
#include "player/text_file.h"

namespace zirpa::cli {
namespace {

class RecordingReader final : public TextFileReader {
public:
    RecordingReader(std::unique_ptr<TextFileReader> inner, std::vector<std::string>& lines)
        : inner_(std::move(inner)), lines_(lines) {}
    bool AtEnd() override { return inner_->AtEnd(); }
    bool ReadLine(std::string& line) override {
        if (!inner_->ReadLine(line)) return false;
        lines_.push_back(line);
        return true;
    }
    std::string FailureReason() const override { return inner_->FailureReason(); }

private:
    std::unique_ptr<TextFileReader> inner_;
    std::vector<std::string>& lines_;
};

}  // namespace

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
    } while (fd < 0 && errno == EINTR && CliToolkit::interrupted.load() == 0);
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
                if (CliToolkit::interrupted.load() != 0) {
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

std::unique_ptr<TextFileReader> RecordLines(std::unique_ptr<TextFileReader> inner,
                                            std::vector<std::string>& lines) {
    return std::make_unique<RecordingReader>(std::move(inner), lines);
}

CheckedSong ReadAndCheck(const std::string& path, SourceTable& src, IntermediateTable* code, double rate,
                         const SongOpener& open) {
    CheckedSong song;
    song.name = SongName(path);
    auto file = open(path, song.openError);
    if (!file) {
        if (song.openError == 0) song.openError = ENOENT;
        return song;
    }
    auto recorded = RecordLines(std::move(file), song.lines);
    song.read = ReadSong(*recorded, src);
    recorded.reset();
    if (song.read.completed && code) song.compiled = CompileSong(src, *code, rate, rate);
    song.diagnostics = CheckSong(song.lines, song.read, song.compiled ? &*song.compiled : nullptr);
    return song;
}

int ReportSong(std::FILE* out, const CheckedSong& song, bool quiet, bool strict) {
    if (!song.opened()) {
        if (song.openError == EINTR)
            if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
        std::fputs(OpenFailureMessage(song.name, song.openError).c_str(), out);
        return kExitBadSong;
    }
    if (!song.read.completed)
        if (const int signal = CliToolkit::interrupted.load()) return SignalExit(signal);
    PrintDiagnostics(out, song.name, song.diagnostics, song.lines, quiet);
    const int status = Verdict(out, song.name, Count(song.diagnostics), strict);
    return status == kExitOk ? -1 : status;
}

}  // namespace zirpa::cli
