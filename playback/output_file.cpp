#include "playback/output_file.h"

#include <fcntl.h>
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

bool OutputFile::Commit(std::string& error) {
    done_ = true;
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
