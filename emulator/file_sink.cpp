// Sound files: mono PCM, quantised here so that rounding, clipping and the 16-bit dither are
// ours and the same on every machine. WAV through libsndfile, which writes the header while we
// write the data in large blocks; FLAC through our own writer (private/flac_writer.h), several
// times faster than libFLAC's fastest setting on these files and as small.
#include <sndfile.h>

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

namespace emulator {

namespace {

// Samples converted before a write. Writing a file in pieces of a few kilobytes costs the
// kernel two to three times what it costs in pieces of a few hundred (measured here: 26 MB in
// 12 KB writes 45 ms, in 256 KB or 1 MB writes 15 ms); 2^16 samples are 192 KB at 24 bits.
constexpr std::size_t kBlock = std::size_t{1} << 16;

// Converts to whole samples in blocks and hands each block to the file format.
class FileSink : public Sink {
public:
    FileSink(std::string path, int rate_hz, int bits)
        : bits_(bits), path_(std::move(path)), rate_hz_(rate_hz), block_(kBlock) {}

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        if (!status_.ok() || closed_) return status_;
        while (!samples.empty()) {
            const std::size_t n = std::min(samples.size(), kBlock - pending_);
            std::int32_t* out = block_.data() + pending_;
            if (bits_ == 16) {
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = Dithered16(samples[i]);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = Rounded24(samples[i]);
            }
            pending_ += n;
            samples = samples.subspan(n);
            if (pending_ == kBlock && !StorePending()) return status_;
        }
        return Status::Ok();
    }

    Status Finish() override {
        if (closed_) return status_;
        StorePending();
        closed_ = true;
        if (!Close() && status_.ok())
            status_ = Status::Error(Status::Code::kOutputFile, "cannot complete '" + path_ + "'");
        return status_;
    }

protected:
    // The next whole samples (within bits_); false when they cannot be written.
    virtual bool Store(const std::int32_t* samples, std::size_t count) = 0;
    // Completes and closes the file; false when that fails.
    virtual bool Close() = 0;
    // Why the last Store failed.
    virtual std::string Why() const = 0;
    // The derived class's destructor closes an unfinished file.
    void Closed() { closed_ = true; }
    bool closed() const { return closed_; }

    int bits_;

private:
    bool StorePending() {
        if (pending_ == 0 || !status_.ok()) return status_.ok();
        const bool stored = Store(block_.data(), pending_);
        pending_ = 0;
        if (!stored)
            status_ = Status::Error(Status::Code::kOutputFile, "cannot write '" + path_ + "': " + Why());
        return stored;
    }

    // Full scale +-1 is +-2^23, rounded to the nearest step (ties to even, as nearbyint in the
    // default rounding mode). Adding and taking away 1.5 * 2^52 rounds a double of magnitude
    // below 2^51 to a whole number in the current rounding mode, without a library call.
    static std::int32_t Rounded24(float x) {
        constexpr double kRound = 6755399441055744.0;
        double v = static_cast<double>(x) * 8388608.0;
        v = v < -8388608.0 ? -8388608.0 : v;
        v = v > 8388607.0 ? 8388607.0 : v;
        v = (v + kRound) - kRound;
        return static_cast<std::int32_t>(v);
    }

    // TPDF dither of +-1 LSB: the difference of two uniform values, from a fixed-seed
    // generator so that a render is the same every time.
    std::int32_t Dithered16(float x) {
        const double tpdf = Uniform() - Uniform();
        const double v =
            std::clamp(std::floor(static_cast<double>(x) * 32768.0 + tpdf + 0.5), -32768.0, 32767.0);
        return static_cast<std::int32_t>(v);
    }
    double Uniform() {
        // xorshift64*, top 53 bits as a fraction in [0, 1)
        rng_ ^= rng_ >> 12;
        rng_ ^= rng_ << 25;
        rng_ ^= rng_ >> 27;
        return static_cast<double>((rng_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    std::string path_;
    int rate_hz_;
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
    std::vector<std::int32_t> block_;
    std::size_t pending_ = 0;  // samples converted and not yet stored
    bool closed_ = false;
    Status status_;
};

// WAV (or RF64 for a file expected to pass 4 GiB): libsndfile writes the header; the data
// chunk goes as little-endian bytes. A plain WAV file refuses data past its 32-bit sizes rather
// than wrap them. The header is brought up to date about once a second, so that a render killed
// outright leaves a file that plays up to about where it stopped.
class WavSink final : public FileSink {
public:
    WavSink(SNDFILE* file, std::string path, int rate_hz, int bits, bool rf64)
        : FileSink(std::move(path), rate_hz, bits),
          file_(file),
          rf64_(rf64),
          bytes_(kBlock * static_cast<std::size_t>(bits / 8)) {}
    ~WavSink() override {
        if (!closed()) sf_close(file_);
    }

private:
    bool Store(const std::int32_t* samples, std::size_t n) override {
        unsigned char* out = bytes_.data();
        if (bits_ == 16) {
            for (std::size_t i = 0; i < n; ++i, out += 2) {
                const auto v = static_cast<std::uint32_t>(samples[i]);
                out[0] = static_cast<unsigned char>(v);
                out[1] = static_cast<unsigned char>(v >> 8);
            }
        } else {
            // Four samples into three 32-bit words at a time.
            std::size_t i = 0;
            for (; i + 4 <= n; i += 4, out += 12) {
                const auto a = static_cast<std::uint32_t>(samples[i]) & 0xFFFFFFu;
                const auto b = static_cast<std::uint32_t>(samples[i + 1]) & 0xFFFFFFu;
                const auto c = static_cast<std::uint32_t>(samples[i + 2]) & 0xFFFFFFu;
                const auto d = static_cast<std::uint32_t>(samples[i + 3]) & 0xFFFFFFu;
                StoreLittle32(out, a | b << 24);
                StoreLittle32(out + 4, b >> 8 | c << 16);
                StoreLittle32(out + 8, c >> 16 | d << 8);
            }
            for (; i < n; ++i, out += 3) {
                const auto v = static_cast<std::uint32_t>(samples[i]);
                out[0] = static_cast<unsigned char>(v);
                out[1] = static_cast<unsigned char>(v >> 8);
                out[2] = static_cast<unsigned char>(v >> 16);
            }
        }
        const auto bytes = static_cast<sf_count_t>(out - bytes_.data());
        if (!rf64_ && dataBytes_ + bytes > kMaxWavData) {
            tooLarge_ = true;
            return false;
        }
        if (sf_write_raw(file_, bytes_.data(), bytes) != bytes) return false;
        dataBytes_ += bytes;
        if (const auto now = std::chrono::steady_clock::now();
            now - headerUpdated_ >= std::chrono::seconds(1)) {
            headerUpdated_ = now;
            sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        }
        return true;
    }
    bool Close() override { return sf_close(file_) == 0; }
    std::string Why() const override {
        return tooLarge_ ? "a WAV file holds at most 4 GiB of sound; this render is longer"
                         : sf_strerror(file_);
    }

    // The data a WAV file's 32-bit sizes can describe, the header's few dozen bytes left out.
    static constexpr sf_count_t kMaxWavData = 0xFFFFFFFFLL - 1024;

public:
    static constexpr std::int64_t kLargestWavData() { return kMaxWavData; }

    static void StoreLittle32(unsigned char* out, std::uint32_t v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &v, sizeof v);
        } else {
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<unsigned char>(v >> (8 * i));
        }
    }

    SNDFILE* file_;
    bool rf64_;
    sf_count_t dataBytes_ = 0;
    bool tooLarge_ = false;
    std::vector<unsigned char> bytes_;
    std::chrono::steady_clock::time_point headerUpdated_ = std::chrono::steady_clock::now();
};

class FlacSink final : public FileSink {
public:
    FlacSink(std::FILE* file, std::string path, int rate_hz, int bits)
        : FileSink(std::move(path), rate_hz, bits), file_(file), writer_(file, rate_hz, bits) {}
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

}  // namespace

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
    if (options.bits != 16 && options.bits != 24)
        return {nullptr, Status::Error(Status::Code::kBadSetting,
                                       "invalid bit depth " + std::to_string(options.bits) + " (16 or 24)")};
    if (options.rate_hz < 8000 || options.rate_hz > 384000)
        return {nullptr, Status::Error(Status::Code::kBadSetting, "invalid sample rate " +
                                                                      std::to_string(options.rate_hz) +
                                                                      " Hz (8000 to 384000)")};
    if (options.format == FileFormat::kFlac) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return {nullptr, Status::Error(Status::Code::kOutputFile,
                                           "cannot create '" + path + "': " + std::strerror(errno))};
        return {std::make_unique<FlacSink>(file, path, options.rate_hz, options.bits), Status::Ok()};
    }
    SF_INFO info{};
    info.samplerate = options.rate_hz;
    info.channels = 1;
    const bool rf64 = options.expected_samples * (options.bits / 8) > WavSink::kLargestWavData();
    info.format =
        (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | (options.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return {nullptr, Status::Error(Status::Code::kOutputFile,
                                       "cannot create '" + path + "': " + sf_strerror(nullptr))};
    return {std::make_unique<WavSink>(file, path, options.rate_hz, options.bits, rf64), Status::Ok()};
}

}  // namespace emulator
