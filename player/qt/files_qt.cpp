// The toolkit's files: the program's folder, the settings folder, and text files on disk with
// the system's reason for every failure.
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "player/text_file.h"
#include "toolkit_qt.h"

namespace zirpa::qt {
namespace {

constexpr const char* kSettingsFolderName = "zirpa";

// An error of 0 reads as EIO, so a failure that left errno unset still gets a reason and never the
// text for success.
std::string ErrnoText(int error) {
    return std::strerror(error ? error : EIO);
}

// A writer that keeps the system's reason when a line or the close fails (a full disk shows at
// the close, when the buffered lines reach it).
class ReportingWriter final : public TextFileWriter {
public:
    ReportingWriter(std::unique_ptr<TextFileWriter> inner, std::string& error)
        : inner_(std::move(inner)), error_(error) {}
    bool WriteIntegerLine(std::int32_t value) override { return Report(inner_->WriteIntegerLine(value)); }
    bool Close() override { return Report(inner_->Close()); }

private:
    // Runs after the inner call has returned, while errno still holds its reason. Clearing errno
    // afterwards keeps one failure's reason from being told for a later one.
    bool Report(bool ok) {
        if (!ok) error_ = ErrnoText(errno);
        errno = 0;
        return ok;
    }
    std::unique_ptr<TextFileWriter> inner_;
    // Refers to the toolkit's fileError_, so the toolkit must outlive the writer.
    std::string& error_;
};

}  // namespace

// An XDG_CONFIG_HOME that is unset, empty or relative is passed over for .config under HOME:
// HOME=/home/u gives /home/u/.config/zirpa. With HOME unset or empty too, the result is
// /.config/zirpa.
std::string SettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/") / ".config";
    }
    return (base / kSettingsFolderName).string();
}

std::string QtToolkit::ProgramFolder() const {
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

std::string QtToolkit::SettingsPath(std::string_view fileName) const {
    return (std::filesystem::path(SettingsFolder()) / fileName).string();
}

std::unique_ptr<TextFileReader> QtToolkit::OpenTextFile(std::string_view path) {
    // Cleared first, so that an error from an earlier call is not reported as this one's.
    errno = 0;
    auto file = OpenDiskTextFile(path);
    if (!file) fileError_ = ErrnoText(errno);
    return file;
}

// Reads at most maxBytes and drops the rest without an error, so a result of exactly maxBytes may
// be a longer file's beginning. With maxBytes 100000, a large file comes in as 65536 and then
// 34464 bytes.
std::optional<std::vector<std::uint8_t>> QtToolkit::ReadFileBytes(std::string_view path,
                                                                  std::size_t maxBytes) {
    errno = 0;
    std::FILE* f = std::fopen(std::string(path).c_str(), "rb");
    if (!f) {
        fileError_ = ErrnoText(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1 << 16];
    while (bytes.size() < maxBytes) {
        const std::size_t n = std::fread(buffer, 1, std::min(sizeof buffer, maxBytes - bytes.size()), f);
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n == 0) break;
    }
    // Taken before fclose, which may change errno itself.
    const int error = std::ferror(f) ? (errno ? errno : EIO) : 0;  // a folder: EISDIR
    std::fclose(f);
    if (error) {
        fileError_ = ErrnoText(error);
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<TextFileWriter> QtToolkit::CreateTextFile(std::string_view path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    // A bare file name has no parent and needs no folder. Otherwise every missing level is
    // created, as on the first save of the settings.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            fileError_ = error.message();
            return nullptr;
        }
    }
    errno = 0;
    auto file = CreateDiskTextFile(path);
    if (!file) {
        fileError_ = ErrnoText(errno);
        return nullptr;
    }
    return std::make_unique<ReportingWriter>(std::move(file), fileError_);
}

}  // namespace zirpa::qt
