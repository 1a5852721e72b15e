// Sound files and streams: mono PCM, quantised here (private/pcm.h) so that rounding, clipping
// and the 16-bit dither are ours and the same on every machine. WAV through our own writer, on a
// file, a stream (standard output) or memory; FLAC through our own writer
// (private/flac_writer.h), several times faster than libFLAC's fastest setting on these files
// and as small.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "emulator/sinks.h"
#include "private/flac_writer.h"
#include "private/hot_loop.h"
#include "private/pcm.h"
#include "private/wav_format.h"

namespace emulator {

namespace {

// Samples converted before a write. Writing a file in pieces of a few kilobytes costs the
// kernel two to three times what it costs in pieces of a few hundred (measured here: 26 MB in
// 12 KB writes 45 ms, in 256 KB or 1 MB writes 15 ms); 2^16 samples are 192 KB at 24 bits.
constexpr std::size_t kBlock = std::size_t{1} << 16;

// 24-bit rounding of a block (Quantiser::Rounded24), in a loop built for the machine.
ZIRPA_HOT_LOOP void Rounded24Block(const float* in, std::size_t n, std::int32_t* out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Quantiser::Rounded24(in[i]);
}

// Converts to whole samples in blocks and hands each block to the file format.
class FileSink : public Sink {
public:
    FileSink(std::string name, int rate_hz, int bits, std::int64_t first_sample, std::size_t block = kBlock)
        : bits_(bits), name_(std::move(name)), rate_hz_(rate_hz), quantiser_(bits), block_(block) {
        quantiser_.Skip(first_sample);
    }

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        if (!status_.ok() || closed_) return status_;
        while (!samples.empty()) {
            const std::size_t n = std::min(samples.size(), block_.size() - pending_);
            if (bits_ == 24)
                Rounded24Block(samples.data(), n, block_.data() + pending_);
            else
                quantiser_.Convert(samples.first(n), block_.data() + pending_);
            pending_ += n;
            samples = samples.subspan(n);
            if (pending_ == block_.size() && !StorePending()) return status_;
        }
        return Status::Ok();
    }

    Status Finish() override {
        if (closed_) return status_;
        StorePending();
        closed_ = true;
        if (!Close() && status_.ok()) status_ = Failure("cannot complete " + name_, Why());
        return status_;
    }

protected:
    // The next whole samples (within bits_); false when they cannot be written.
    virtual bool Store(const std::int32_t* samples, std::size_t count) = 0;
    // Completes and closes the file; false when that fails.
    virtual bool Close() = 0;
    // Why the last Store or Close failed.
    virtual std::string Why() const = 0;
    bool closed() const { return closed_; }

    int bits_;

private:
    static Status Failure(const std::string& what, const std::string& why) {
        return Status::Error(Status::Code::kOutputFile, why.empty() ? what : what + ": " + why);
    }
    bool StorePending() {
        if (pending_ == 0 || !status_.ok()) return status_.ok();
        const bool stored = Store(block_.data(), pending_);
        pending_ = 0;
        if (!stored) status_ = Failure("cannot write " + name_, Why());
        return stored;
    }

    std::string name_;  // for messages: "'song.wav'", "the sound to standard output"
    int rate_hz_;
    Quantiser quantiser_;
    std::vector<std::int32_t> block_;
    std::size_t pending_ = 0;  // samples converted and not yet stored
    bool closed_ = false;
    Status status_;
};

// Where a WAV file's bytes go: appended, and where it can, written again at a place (the header,
// once the sizes are known).
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    virtual bool Append(const unsigned char* bytes, std::size_t size) = 0;
    // False when the output cannot go back (a pipe), or the write failed.
    virtual bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t size) = 0;
    virtual bool Close() = 0;
    virtual std::string Why() const = 0;
    virtual bool seekable() const = 0;
};

class FdOutput final : public ByteOutput {
public:
    // `state`, for a stream: told the bytes written.
    FdOutput(int fd, bool owned, std::shared_ptr<StreamState> state = nullptr)
        : fd_(fd), owned_(owned), state_(std::move(state)) {
        // A header written at the start of a file opened for appending would go to its end.
        const int flags = fcntl(fd_, F_GETFL);
        seekable_ = flags >= 0 && (flags & O_APPEND) == 0 && lseek(fd_, 0, SEEK_CUR) >= 0;
        if (seekable_) start_ = static_cast<std::uint64_t>(lseek(fd_, 0, SEEK_CUR));
    }
    ~FdOutput() override {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    bool Append(const unsigned char* p, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;  // a stop signal: the sound written so far stays whole
            if (n <= 0) return Failed(n < 0 ? errno : EIO);
            if (state_) state_->Wrote(static_cast<std::size_t>(n));
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool WriteAt(std::uint64_t offset, const unsigned char* p, std::size_t size) override {
        if (!seekable_) return false;
        const auto at = static_cast<off_t>(start_ + offset);
        if (::pwrite(fd_, p, size, at) != static_cast<ssize_t>(size)) return Failed(errno != 0 ? errno : EIO);
        return true;
    }
    bool Close() override {
        if (!owned_ || fd_ < 0) return errno_ == 0;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? errno_ == 0 : Failed(errno);
    }
    std::string Why() const override { return errno_ != 0 ? std::strerror(errno_) : std::string(); }
    bool seekable() const override { return seekable_; }

private:
    bool Failed(int error) {
        errno_ = error;
        return false;
    }
    int fd_;
    bool owned_;
    std::shared_ptr<StreamState> state_;
    bool seekable_ = false;
    std::uint64_t start_ = 0;
    int errno_ = 0;
};

// A stream to a reader that takes it at its own pace (a pipe, a socket, a terminal): each piece
// is written once the descriptor has room for it, so that no write blocks, and a host that gives
// up (StreamState::GiveUp) is heard while the reader does not read. A pipe with room takes a
// write of up to PIPE_BUF bytes whole.
class StreamOutput final : public ByteOutput {
public:
    StreamOutput(int fd, std::shared_ptr<StreamState> state) : fd_(fd), state_(std::move(state)) {}
    bool Append(const unsigned char* p, std::size_t size) override {
        while (size > 0) {
            if (state_->given_up()) return true;  // the rest is not written, and not a failure
            pollfd fds[2] = {{fd_, POLLOUT, 0}, {state_->wake_fd(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return Failed(errno);
            }
            if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            const ssize_t n = ::write(fd_, p, std::min<std::size_t>(size, PIPE_BUF));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                if (n < 0 && errno == EPIPE) state_->ReaderGone();
                return Failed(n < 0 ? errno : EIO);
            }
            state_->Wrote(static_cast<std::size_t>(n));
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool WriteAt(std::uint64_t, const unsigned char*, std::size_t) override { return false; }
    bool Close() override { return errno_ == 0; }
    std::string Why() const override { return errno_ != 0 ? std::strerror(errno_) : std::string(); }
    bool seekable() const override { return false; }

private:
    bool Failed(int error) {
        errno_ = error;
        return false;
    }
    int fd_;
    std::shared_ptr<StreamState> state_;
    int errno_ = 0;
};

class MemoryOutput final : public ByteOutput {
public:
    explicit MemoryOutput(std::vector<unsigned char>* bytes) : bytes_(bytes) { bytes_->clear(); }
    bool Append(const unsigned char* p, std::size_t size) override {
        bytes_->insert(bytes_->end(), p, p + size);
        return true;
    }
    bool WriteAt(std::uint64_t offset, const unsigned char* p, std::size_t size) override {
        if (offset + size > bytes_->size()) return false;
        std::copy_n(p, size, bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    bool Close() override { return true; }
    std::string Why() const override { return {}; }
    bool seekable() const override { return true; }

private:
    std::vector<unsigned char>* bytes_;
};

// WAV (or RF64 for a file expected to pass 4 GiB), header and data ours. A plain WAV file
// refuses data past its 32-bit sizes rather than wrap them. Where the output can go back, the
// header is brought up to date about once a second, so that a render killed outright leaves a
// file that plays up to about where it stopped, and at the end; on a pipe the header gives the
// largest length, as streaming programs expect.
class WavSink final : public FileSink {
public:
    WavSink(std::unique_ptr<ByteOutput> out, std::string name, int rate_hz, int bits, bool rf64,
            std::optional<LoopPoints> loop, std::int64_t first_sample, std::size_t block = kBlock)
        : FileSink(std::move(name), rate_hz, bits, first_sample, block),
          out_(std::move(out)),
          rate_hz_(rate_hz),
          rf64_(rf64),
          loop_(loop),
          bytes_(block * static_cast<std::size_t>(bits / 8)) {}
    ~WavSink() override {
        if (!closed()) UpdateHeader();  // a stopped render is still a valid file where it can be
    }

    // The header before any sound: sizes of nothing, put right as the sound comes, where the
    // output can go back; on a pipe the largest length, for a stream.
    // A stream's header waits for its first sound: one that ends without any is a complete,
    // empty file.
    bool Begin() {
        streaming_ = !out_->seekable();
        return streaming_ || PutHeader(0);
    }

private:
    bool PutHeader(std::uint64_t data_bytes) {
        const auto h = WavHeader(rate_hz_, bits_, data_bytes, rf64_, loop_);
        headerBytes_ = h.size();
        headerWritten_ = true;
        return out_->Append(h.data(), h.size());
    }
    bool Store(const std::int32_t* samples, std::size_t n) override {
        if (!headerWritten_ && !PutHeader(kUnknownWavLength)) return false;
        const std::size_t size = PackLittleEndian(samples, n, bits_, bytes_.data());
        if (!rf64_ && dataBytes_ + size > kLargestWavData) {
            tooLarge_ = true;
            return false;
        }
        if (!out_->Append(bytes_.data(), size)) return false;
        dataBytes_ += size;
        if (const auto now = std::chrono::steady_clock::now();
            now - headerUpdated_ >= std::chrono::seconds(1)) {
            headerUpdated_ = now;
            UpdateHeader();
        }
        return true;
    }
    bool Close() override {
        if (!headerWritten_) return PutHeader(0) && out_->Close();
        // A chunk of an odd size is followed by a pad byte, which its size does not count.
        if (dataBytes_ % 2 == 1) {
            const unsigned char pad = 0;
            if (!out_->Append(&pad, 1)) return false;
            padded_ = true;
        }
        UpdateHeader();
        return out_->Close();
    }
    std::string Why() const override {
        return tooLarge_ ? "a WAV file holds at most 4 GiB of sound; this render is longer" : out_->Why();
    }
    bool UpdateHeader() {
        if (streaming_) return false;
        const auto h = WavHeader(rate_hz_, bits_, dataBytes_, rf64_, loop_);
        return h.size() == headerBytes_ && out_->WriteAt(0, h.data(), h.size());
    }

    std::unique_ptr<ByteOutput> out_;
    bool streaming_ = false;
    int rate_hz_;
    bool rf64_;
    std::optional<LoopPoints> loop_;
    bool tooLarge_ = false, padded_ = false, headerWritten_ = false;
    std::size_t headerBytes_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::vector<unsigned char> bytes_;
    std::chrono::steady_clock::time_point headerUpdated_ = std::chrono::steady_clock::now();
};

class FlacSink final : public FileSink {
public:
    FlacSink(std::FILE* file, std::string name, const FileOptions& options)
        : FileSink(std::move(name), options.rate_hz, options.bits, options.first_sample),
          file_(file),
          writer_(file, options.rate_hz, options.bits, options.loop) {}
    ~FlacSink() override {
        if (!closed()) std::fclose(file_);
    }

private:
    bool Store(const std::int32_t* samples, std::size_t n) override {
        errno = 0;
        const bool ok = writer_.Write(samples, n);
        if (!ok) why_ = std::strerror(errno != 0 ? errno : EIO);
        return ok;
    }
    bool Close() override {
        const bool written = writer_.Finish();
        return std::fclose(file_) == 0 && written;
    }
    std::string Why() const override { return why_; }

    std::FILE* file_;
    FlacWriter writer_;
    std::string why_;
};

// A FILE over *bytes, for the FLAC writer: writes at the position (which may go back, for the
// header at the end), growing the bytes as needed.
std::FILE* MemoryFile(std::vector<unsigned char>* bytes) {
    struct Cookie {
        std::vector<unsigned char>* bytes;
        std::size_t at = 0;
    };
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* p, std::size_t n) -> ssize_t {
        auto& m = *static_cast<Cookie*>(c);
        if (m.bytes->size() < m.at + n) m.bytes->resize(m.at + n);
        std::copy_n(p, n, m.bytes->begin() + static_cast<std::ptrdiff_t>(m.at));
        m.at += n;
        return static_cast<ssize_t>(n);
    };
    io.seek = [](void* c, off64_t* offset, int whence) {
        auto& m = *static_cast<Cookie*>(c);
        const auto base = static_cast<off64_t>(whence == SEEK_SET   ? 0
                                               : whence == SEEK_CUR ? m.at
                                                                    : m.bytes->size());
        if (base + *offset < 0) return -1;
        m.at = static_cast<std::size_t>(*offset = base + *offset);
        return 0;
    };
    io.close = [](void* c) {
        delete static_cast<Cookie*>(c);
        return 0;
    };
    bytes->clear();
    auto* cookie = new Cookie{bytes};
    std::FILE* file = fopencookie(cookie, "wb", io);
    if (file == nullptr) delete cookie;
    return file;
}

Status BadFormat(const FileOptions& options) {
    if (options.bits != 16 && options.bits != 24)
        return Status::Error(Status::Code::kBadSetting,
                             "invalid bit depth " + std::to_string(options.bits) + " (16 or 24)");
    if (options.rate_hz < 8000 || options.rate_hz > 384000)
        return Status::Error(
            Status::Code::kBadSetting,
            "invalid sample rate " + std::to_string(options.rate_hz) + " Hz (8000 to 384000)");
    return Status::Ok();
}

bool Rf64For(const FileOptions& options) {
    return options.expected_samples * (options.bits / 8) > static_cast<std::int64_t>(kLargestWavData);
}

SinkOrError Wav(std::unique_ptr<ByteOutput> out, std::string name, const FileOptions& options, bool rf64) {
    auto sink = std::make_unique<WavSink>(std::move(out), std::move(name), options.rate_hz, options.bits,
                                          rf64, options.loop, options.first_sample);
    if (!sink->Begin()) return {nullptr, Status::Error(Status::Code::kOutputFile, "cannot write the header")};
    return {std::move(sink), Status::Ok()};
}

}  // namespace

ZIRPA_HOT_LOOP std::size_t PackLittleEndian(const std::int32_t* samples, std::size_t n, int bits,
                                            unsigned char* out) {
    unsigned char* const start = out;
    if (bits == 16) {
        for (std::size_t i = 0; i < n; ++i, out += 2) {
            const auto v = static_cast<std::uint32_t>(samples[i]);
            out[0] = static_cast<unsigned char>(v);
            out[1] = static_cast<unsigned char>(v >> 8);
        }
        return static_cast<std::size_t>(out - start);
    }
    // Four samples into three 32-bit words at a time.
    const auto store32 = [](unsigned char* p, std::uint32_t v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, &v, sizeof v);
        } else {
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<unsigned char>(v >> (8 * i));
        }
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4, out += 12) {
        const auto a = static_cast<std::uint32_t>(samples[i]) & 0xFFFFFFu;
        const auto b = static_cast<std::uint32_t>(samples[i + 1]) & 0xFFFFFFu;
        const auto c = static_cast<std::uint32_t>(samples[i + 2]) & 0xFFFFFFu;
        const auto d = static_cast<std::uint32_t>(samples[i + 3]) & 0xFFFFFFu;
        store32(out, a | b << 24);
        store32(out + 4, b >> 8 | c << 16);
        store32(out + 8, c >> 16 | d << 8);
    }
    for (; i < n; ++i, out += 3) {
        const auto v = static_cast<std::uint32_t>(samples[i]);
        out[0] = static_cast<unsigned char>(v);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v >> 16);
    }
    return static_cast<std::size_t>(out - start);
}

std::optional<FileFormat> FileFormatFor(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "wav") return FileFormat::kWav;
    if (ext == "flac") return FileFormat::kFlac;
    return std::nullopt;
}

SinkOrError OpenFileSink(const std::string& path, const FileOptions& options) {
    if (Status bad = BadFormat(options); !bad.ok()) return {nullptr, std::move(bad)};
    const auto cannotCreate = [&] {
        return SinkOrError{nullptr, Status::Error(Status::Code::kOutputFile,
                                                  "cannot create '" + path + "': " + std::strerror(errno))};
    };
    if (options.format == FileFormat::kFlac) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return cannotCreate();
        return {std::make_unique<FlacSink>(file, "'" + path + "'", options), Status::Ok()};
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return cannotCreate();
    return Wav(std::make_unique<FdOutput>(fd, true), "'" + path + "'", options, Rf64For(options));
}

StreamState::StreamState() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

StreamState::~StreamState() {
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

std::int64_t StreamState::samples_written() const {
    return std::max<std::int64_t>(0, bytes_.load() - header_bytes_.load()) / bytes_per_sample_.load();
}

void StreamState::GiveUp() {
    givenUp_.store(true);
    const char byte = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);  // stays readable: every later wait ends at once
}

void StreamState::SetFormat(std::size_t header_bytes, int bytes_per_sample) {
    header_bytes_.store(static_cast<std::int64_t>(header_bytes));
    bytes_per_sample_.store(bytes_per_sample);
}

SinkOrError OpenStreamSink(int fd, const FileOptions& options, std::shared_ptr<StreamState> state) {
    if (Status bad = BadFormat(options); !bad.ok()) return {nullptr, std::move(bad)};
    if (!state) state = std::make_shared<StreamState>();
    state->SetFormat(WavHeader(options.rate_hz, options.bits, kUnknownWavLength, false, options.loop).size(),
                     options.bits / 8);
    // A file (one opened for appending too) or a device such as /dev/null takes every write at
    // once, in large blocks; a pipe, a socket or a terminal is read at its reader's pace.
    struct stat st {};
    const bool paced =
        fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd) == 1);
    std::unique_ptr<WavSink> sink;
    if (!paced) {
        sink = std::make_unique<WavSink>(std::make_unique<FdOutput>(fd, false, state),
                                         "the sound to standard output", options.rate_hz, options.bits, false,
                                         options.loop, options.first_sample);
    } else {
        // Pieces of whole samples that a pipe takes in one write.
        const std::size_t piece = PIPE_BUF / static_cast<std::size_t>(options.bits / 8);
        sink = std::make_unique<WavSink>(std::make_unique<StreamOutput>(fd, state),
                                         "the sound to standard output", options.rate_hz, options.bits, false,
                                         options.loop, options.first_sample, piece);
    }
    if (!sink->Begin())
        return {nullptr, Status::Error(Status::Code::kOutputFile,
                                       std::string("cannot write the sound to standard output: ") +
                                           std::strerror(errno != 0 ? errno : EIO))};
    return {std::move(sink), Status::Ok()};
}

SinkOrError OpenMemorySink(std::vector<unsigned char>* bytes, const FileOptions& options) {
    if (Status bad = BadFormat(options); !bad.ok()) return {nullptr, std::move(bad)};
    if (options.format == FileFormat::kFlac) {
        std::FILE* file = MemoryFile(bytes);
        if (file == nullptr)
            return {nullptr, Status::Error(Status::Code::kOutputFile, "no memory for the sound")};
        return {std::make_unique<FlacSink>(file, "the sound", options), Status::Ok()};
    }
    return Wav(std::make_unique<MemoryOutput>(bytes), "the sound", options, Rf64For(options));
}

}  // namespace emulator
