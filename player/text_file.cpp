/*
 * Reads text line by line from a disk file, a string or a callback, and writes integers one to a
 * line. The base reader splits the lines and asks its subclass's Fill for raw bytes only when its
 * buffer is used up. The end of the data and a failure both stay set, and Fill is not called again
 * after either.
 */
#include "player/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace zirpa {
namespace {

// Splits bytes from Fill() into lines: a carriage return ends a line and a line feed right
// after it belongs to the line end; a lone line feed is an ordinary character. A line longer
// than kMaxLineBytes fails the read.
class BufferedLineReader : public TextFileReader {
public:
    // A read error is not the end: the next ReadLine reports it.
    bool AtEnd() override { return !Available() && !failed_; }

    // At the end of the data this returns true with an empty line, so callers must ask AtEnd
    // first; false means a failure.
    bool ReadLine(std::string& line) override {
        line.clear();
        if (failed_) return false;
        while (Available()) {
            const char* begin = buffer_.data() + pos_;
            const char* end = buffer_.data() + size_;
            const char* cr = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
            const char* stop = cr ? cr : end;
            // Checked before appending, so line never grows past the limit; exactly kMaxLineBytes
            // still passes.
            if (line.size() + static_cast<std::size_t>(stop - begin) > kMaxLineBytes) {
                failed_ = true;
                reason_ = "a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
                return false;
            }
            line.append(begin, stop);
            if (!cr) {
                // No line end in this buffer: its rest is kept in line and the next round refills.
                pos_ = size_;
                continue;
            }
            pos_ = static_cast<std::size_t>(cr - buffer_.data()) + 1;
            // Available may refill here, so a carriage return as the buffer's last byte still
            // joins with a line feed that opens the next one.
            if (Available() && buffer_[pos_] == '\n') ++pos_;
            return !failed_;
        }
        // Text after the last carriage return counts as a line: "A\rB" gives "A", then "B".
        return !failed_;
    }

    std::string FailureReason() const override { return reason_; }

protected:
    // Fills buf with up to cap bytes; 0 at the end; -1 on a read error, with the reason in
    // reason_ when there is one.
    virtual long Fill(char* buf, std::size_t cap) = 0;
    std::string reason_;

private:
    bool Available() {
        if (pos_ < size_) return true;
        if (eof_ || failed_) return false;
        // Overwrites the buffer from its start, so this may run only once every byte in it is
        // consumed.
        const long n = Fill(buffer_.data(), buffer_.size());
        pos_ = 0;
        size_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n < 0) failed_ = true;
        if (n <= 0) eof_ = true;
        return size_ > 0;
    }

    std::string buffer_ = std::string(64 * 1024, '\0');
    std::size_t pos_ = 0, size_ = 0;
    bool eof_ = false, failed_ = false;
};

class DiskReader final : public BufferedLineReader {
public:
    explicit DiskReader(std::FILE* f) : f_(f) {}
    ~DiskReader() override { std::fclose(f_); }

protected:
    long Fill(char* buf, std::size_t cap) override {
        // Cleared so that an older error is not reported; EIO stands in if fread sets none.
        errno = 0;
        const std::size_t n = std::fread(buf, 1, cap, f_);
        if (n == 0 && std::ferror(f_)) {
            reason_ = std::string("the file cannot be read: ") + std::strerror(errno ? errno : EIO);
            return -1;
        }
        return static_cast<long>(n);
    }

private:
    std::FILE* f_;
};

class MemoryReader final : public BufferedLineReader {
public:
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}

protected:
    long Fill(char* buf, std::size_t cap) override {
        // Once all bytes are handed out this is 0, which signals the end.
        const std::size_t n = std::min(cap, bytes_.size() - offset_);
        std::memcpy(buf, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<long>(n);
    }

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

class StreamReader final : public BufferedLineReader {
public:
    StreamReader(std::function<long(char*, std::size_t)> fill, std::function<std::string()> failure)
        : fill_(std::move(fill)), failure_(std::move(failure)) {}

protected:
    long Fill(char* buf, std::size_t cap) override {
        const long n = fill_(buf, cap);
        if (n < 0 && failure_) reason_ = failure_();
        return n;
    }

private:
    std::function<long(char*, std::size_t)> fill_;
    std::function<std::string()> failure_;
};

class DiskWriter final : public TextFileWriter {
public:
    explicit DiskWriter(std::FILE* f) : f_(f) {}
    ~DiskWriter() override {
        if (f_) std::fclose(f_);
    }
    bool WriteIntegerLine(std::int32_t value) override {
        const std::string line = IntegerLine(value);
        return f_ && std::fwrite(line.data(), 1, line.size(), f_) == line.size();
    }
    bool Close() override {
        if (!f_) return false;
        // fclose flushes buffered output, so a failed write may show only here.
        const bool ok = std::fclose(f_) == 0;
        // Keeps the destructor from closing the file twice and makes later writes return false.
        f_ = nullptr;
        return ok;
    }

private:
    std::FILE* f_;
};

}  // namespace

std::unique_ptr<TextFileReader> OpenDiskTextFile(std::string_view path) {
    std::FILE* f = std::fopen(std::string(path).c_str(), "rb");
    if (!f) return nullptr;
    return std::make_unique<DiskReader>(f);
}

std::unique_ptr<TextFileReader> MemoryTextFile(std::string bytes) {
    return std::make_unique<MemoryReader>(std::move(bytes));
}

std::unique_ptr<TextFileReader> StreamTextFile(std::function<long(char*, std::size_t)> fill,
                                               std::function<std::string()> failure) {
    return std::make_unique<StreamReader>(std::move(fill), std::move(failure));
}

std::unique_ptr<TextFileWriter> CreateDiskTextFile(std::string_view path) {
    // Empties an existing file. Binary mode keeps Windows from turning "\r\n" into "\r\r\n".
    std::FILE* f = std::fopen(std::string(path).c_str(), "wb");
    if (!f) return nullptr;
    return std::make_unique<DiskWriter>(f);
}

std::string IntegerLine(std::int32_t value) {
    // Widened because the negative of -2147483648 does not fit in 32 bits. 5 becomes " 5 \r\n" and
    // -12 becomes "-12 \r\n".
    const std::int64_t wide = value;
    std::string digits = std::to_string(wide < 0 ? -wide : wide);
    return std::string(wide < 0 ? "-" : " ") + digits + " \r\n";
}

}  // namespace zirpa
