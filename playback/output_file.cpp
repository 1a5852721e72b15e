#include "playback/output_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_EXCHANGE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zirpa::playback {

// A target that is a symbolic link to a file is written through: the file it names is replaced,
// and the link stays.
OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    std::error_code ec;
    if (std::filesystem::is_symlink(target_, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target_, ec);
        if (!ec) target_ = resolved.string();
    }
}

OutputFile::~OutputFile() {
    if (!done_) Discard();
}

bool OutputFile::Claim(std::string& error) {
    const std::filesystem::path path(target_);
    const std::string stem = (path.parent_path() / path.stem()).string(), ext = path.extension().string();
    for (int n = 1; n <= 100; ++n) {
        std::string name = stem + ".partial" + (n == 1 ? std::string() : "-" + std::to_string(n)) + ext;
        // Created here, exclusively, so that no file that exists is ever taken over.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            partial_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot create '" + name + "': " + std::strerror(errno);
            return false;
        }
    }
    error = "cannot create a partial file beside '" + target_ + "': 100 names are taken";
    return false;
}

namespace {

// Swaps the names of two files where the system can (Linux's renameat2); elsewhere (the web
// build's C library has no such call) fails with ENOSYS, and a rename does it.
bool ExchangeNames(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}

}  // namespace

// The complete file takes the target's name at once, an earlier file of that name giving way in
// the same step, so that the name never names a missing, damaged or empty file. An earlier file
// is swapped with the new one (renameat2's RENAME_EXCHANGE) and then removed under the partial
// name, rather than replaced by rename(): a rename over an existing file makes ext4 (and other
// file systems that delay allocation) write the new file's data out before the rename returns,
// 10 to 30 ms for a three-minute render, which only protects a file that no one has synced
// against a crash of the whole system. Where the file system cannot exchange names (EINVAL,
// ENOSYS), and where there is no earlier file (or something other than a file, which rename()
// refuses as before), rename() does it.
bool OutputFile::Commit(std::string& error) {
    done_ = true;
    struct stat earlier {};
    const bool replaces = lstat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    if (replaces && ExchangeNames(partial_, target_)) {
        // The earlier file, now under the partial name; one that cannot be removed is left there.
        std::remove(partial_.c_str());
        return true;
    }
    if (replaces && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = "cannot put the sound in '" + target_ + "': " + std::strerror(errno);
        std::remove(partial_.c_str());
        return false;
    }
    if (std::rename(partial_.c_str(), target_.c_str()) == 0) return true;
    error = "cannot put the sound in '" + target_ + "': " + std::strerror(errno);
    std::remove(partial_.c_str());
    return false;
}

void OutputFile::Discard() {
    done_ = true;
    if (!partial_.empty()) std::remove(partial_.c_str());
}

}  // namespace zirpa::playback
