// The toolkit's files: the program's folder, the settings path, and text files read and
// written through the file API that takes the system's paths (wide on the NT family).
#include "player/text_file.h"
#include "text_win32.h"
#include "toolkit_win32.h"

namespace zirpa::win32 {
namespace {

// Takes a UTF-8 path. The converted string is a temporary that lives until the call returns.
// Failure is INVALID_HANDLE_VALUE, not null, so callers must compare with that.
HANDLE OpenFile(std::string_view path, DWORD access, DWORD share, DWORD disposition) {
    if (WideApi())
        return ::CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    return ::CreateFileA(Ansi(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

// Lines written one at a time; a failure is kept for FileErrorText through onFailure.
class FileWriter final : public TextFileWriter {
public:
    FileWriter(HANDLE file, std::function<void(DWORD)> onFailure)
        : file_(file), onFailure_(std::move(onFailure)) {}
    // Closes the handle if Close was not called. A failure here is not reported; only Close can
    // tell the caller about one.
    ~FileWriter() override {
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    }
    bool WriteIntegerLine(std::int32_t value) override {
        const std::string line = IntegerLine(value);
        DWORD written = 0;
        // Success needs both a good result and the full byte count, so a partly written line also
        // returns false.
        if (::WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
            written == line.size())
            return true;
        onFailure_(::GetLastError());
        return false;
    }
    bool Close() override {
        const HANDLE file = file_;
        // Cleared before the close, whatever its result, so that the destructor does not close the
        // same handle again.
        file_ = INVALID_HANDLE_VALUE;
        if (::CloseHandle(file)) return true;
        onFailure_(::GetLastError());
        return false;
    }

private:
    HANDLE file_;
    std::function<void(DWORD)> onFailure_;
};

}  // namespace

// Keeps only the latest failure, as text. The code is passed in because later system calls may
// overwrite the thread's last error.
void Win32Toolkit::FileFailed(DWORD code) {
    fileError_ = SystemErrorText(code);
}

std::string Win32Toolkit::ProgramFolder() const {
    const std::string program = ModulePath(nullptr);
    // The search runs on UTF-8, where a backslash byte is never part of a longer character, as it
    // can be in code page 932. "C:\zirpa.exe" gives "C:", with no trailing backslash, so
    // SettingsPath adds one.
    const std::size_t slash = program.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

std::string Win32Toolkit::SettingsPath(std::string_view fileName) const {
    return ProgramFolder() + "\\" + std::string(fileName);
}

std::string Win32Toolkit::NarrowPath(std::string_view path) const {
    return Ansi(path);
}

std::unique_ptr<TextFileReader> Win32Toolkit::OpenTextFile(std::string_view path) {
    const HANDLE file = OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        FileFailed(::GetLastError());
        return nullptr;
    }
    // The reader owns the handle and closes it when it is dropped.
    const std::shared_ptr<void> handle(file, ::CloseHandle);
    // The copied handle keeps the file open after this method returns. The captured this means the
    // toolkit must outlive the reader. The callback gives the bytes read, 0 at the end of the file
    // and -1 on failure.
    return StreamTextFile([this, handle](char* buf, std::size_t cap) -> long {
        DWORD read = 0;
        if (!::ReadFile(handle.get(), buf, static_cast<DWORD>(cap), &read, nullptr)) {
            FileFailed(::GetLastError());
            return -1;
        }
        return static_cast<long>(read);
    });
}

std::optional<std::vector<std::uint8_t>> Win32Toolkit::ReadFileBytes(std::string_view path,
                                                                     std::size_t maxBytes) {
    const HANDLE file = OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        FileFailed(::GetLastError());
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    bool failed = false;
    while (bytes.size() < maxBytes) {
        DWORD read = 0;
        const std::size_t left = maxBytes - bytes.size();
        const DWORD want = static_cast<DWORD>(left < buffer.size() ? left : buffer.size());
        if (!::ReadFile(file, buffer.data(), want, &read, nullptr)) {
            FileFailed(::GetLastError());
            failed = true;
            break;
        }
        if (read == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + read);
    }
    ::CloseHandle(file);
    if (failed) return std::nullopt;
    return bytes;
}

std::unique_ptr<TextFileWriter> Win32Toolkit::CreateTextFile(std::string_view path) {
    // CREATE_ALWAYS empties an existing file at once, and share mode 0 keeps others from opening
    // it until the writer closes it.
    const HANDLE file = OpenFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        FileFailed(::GetLastError());
        return nullptr;
    }
    return std::make_unique<FileWriter>(file, [this](DWORD code) { FileFailed(code); });
}

}  // namespace zirpa::win32
