// Sound files through libsndfile: mono PCM, quantised here so that rounding, clipping and the
// 16-bit dither are ours and the same on every machine.
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emulator/sinks.h"

namespace emulator {

namespace {

// Samples converted before a write. Writing a file in pieces of a few kilobytes costs the
// kernel two to three times what it costs in pieces of a few hundred (measured here: 26 MB in
// 12 KB writes 45 ms, in 256 KB or 1 MB writes 15 ms); 2^16 samples are 192 KB at 24 bits.
constexpr std::size_t kBlock = std::size_t{1} << 16;

// FLAC's fastest setting (libFLAC level 0). The samples are the same at every level; the higher
// levels make a file some 10 % smaller for several times the encoding time.
constexpr double kFlacCompression = 0.0;

class FileSink final : public Sink {
public:
    FileSink(SNDFILE* file, std::string path, int rate_hz, int bits, bool raw)
        : file_(file), path_(std::move(path)), rate_hz_(rate_hz), bits_(bits), raw_(raw) {
        if (raw_) bytes_.resize(kBlock * static_cast<std::size_t>(bits_ / 8));
        else if (bits_ == 16) shorts_.resize(kBlock);
        else ints_.resize(kBlock);
    }
    ~FileSink() override {
        if (file_ != nullptr) sf_close(file_);
    }

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        if (!status_.ok()) return status_;
        while (!samples.empty()) {
            const std::size_t n = std::min(samples.size(), kBlock - pending_);
            Convert(samples.first(n));
            pending_ += n;
            samples = samples.subspan(n);
            if (pending_ == kBlock && !WritePending()) return status_;
        }
        return Status::Ok();
    }

    Status Finish() override {
        if (file_ == nullptr) return status_;
        WritePending();
        SNDFILE* file = file_;
        file_ = nullptr;
        if (sf_close(file) != 0 && status_.ok())
            status_ = Status::Error(Status::Code::kOutputFile, "cannot complete '" + path_ + "'");
        return status_;
    }

private:
    // The next samples after the pending ones, as the file stores them.
    void Convert(std::span<const float> samples) {
        const std::size_t n = samples.size();
        if (bits_ == 16) {
            short* out = raw_ ? reinterpret_cast<short*>(bytes_.data()) + pending_
                              : shorts_.data() + pending_;
            for (std::size_t i = 0; i < n; ++i) out[i] = Dithered16(samples[i]);
            if (raw_) ToLittleEndian16(out, n);
        } else if (raw_) {
            // Little-endian 24-bit, as WAV stores it: whole samples first (a loop compilers
            // vectorise), then four of them packed into three 32-bit words at a time.
            unsigned char* out = bytes_.data() + 3 * pending_;
            std::int32_t whole[kPack];
            for (std::size_t i = 0; i < n; i += kPack) {
                const std::size_t m = std::min(kPack, n - i);
                for (std::size_t j = 0; j < m; ++j) whole[j] = Rounded24(samples[i + j]);
                std::size_t j = 0;
                for (; j + 4 <= m; j += 4, out += 12) {
                    const auto a = static_cast<std::uint32_t>(whole[j]) & 0xFFFFFFu;
                    const auto b = static_cast<std::uint32_t>(whole[j + 1]) & 0xFFFFFFu;
                    const auto c = static_cast<std::uint32_t>(whole[j + 2]) & 0xFFFFFFu;
                    const auto d = static_cast<std::uint32_t>(whole[j + 3]) & 0xFFFFFFu;
                    StoreLittle32(out, a | b << 24);
                    StoreLittle32(out + 4, b >> 8 | c << 16);
                    StoreLittle32(out + 8, c >> 16 | d << 8);
                }
                for (; j < m; ++j, out += 3) {
                    const auto v = static_cast<std::uint32_t>(whole[j]);
                    out[0] = static_cast<unsigned char>(v);
                    out[1] = static_cast<unsigned char>(v >> 8);
                    out[2] = static_cast<unsigned char>(v >> 16);
                }
            }
        } else {
            // libsndfile takes the top 24 bits of an int.
            int* out = ints_.data() + pending_;
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<int>(static_cast<std::uint32_t>(Rounded24(samples[i])) << 8);
        }
    }

    bool WritePending() {
        if (pending_ == 0 || !status_.ok()) return status_.ok();
        const auto n = static_cast<sf_count_t>(pending_);
        bool whole;
        if (raw_) {
            const auto bytes = n * (bits_ / 8);
            whole = sf_write_raw(file_, bytes_.data(), bytes) == bytes;
        } else if (bits_ == 16) {
            whole = sf_writef_short(file_, shorts_.data(), n) == n;
        } else {
            whole = sf_writef_int(file_, ints_.data(), n) == n;
        }
        pending_ = 0;
        if (!whole)
            status_ = Status::Error(Status::Code::kOutputFile,
                                    "cannot write '" + path_ + "': " + sf_strerror(file_));
        return whole;
    }

    static constexpr std::size_t kPack = 256;
    static void StoreLittle32(unsigned char* out, std::uint32_t v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &v, sizeof v);
            return;
        }
        out[0] = static_cast<unsigned char>(v);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v >> 16);
        out[3] = static_cast<unsigned char>(v >> 24);
    }

    static void ToLittleEndian16(short* samples, std::size_t n) {
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = 0; i < n; ++i) {
                const auto u = static_cast<std::uint16_t>(samples[i]);
                samples[i] = static_cast<short>(static_cast<std::uint16_t>((u << 8) | (u >> 8)));
            }
        }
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
    short Dithered16(float x) {
        const double tpdf = Uniform() - Uniform();
        const double v = std::clamp(std::floor(static_cast<double>(x) * 32768.0 + tpdf + 0.5),
                                    -32768.0, 32767.0);
        return static_cast<short>(v);
    }
    double Uniform() {
        // xorshift64*, top 53 bits as a fraction in [0, 1)
        rng_ ^= rng_ >> 12;
        rng_ ^= rng_ << 25;
        rng_ ^= rng_ >> 27;
        return static_cast<double>((rng_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    SNDFILE* file_;
    std::string path_;
    int rate_hz_;
    int bits_;
    bool raw_;  // WAV: the data chunk is written as bytes; FLAC goes through the encoder
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
    std::size_t pending_ = 0;  // samples converted and not yet written
    Status status_;
    std::vector<unsigned char> bytes_;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};

}  // namespace

std::optional<FileFormat> FileFormatFor(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "wav") return FileFormat::kWav;
    if (ext == "flac") return FileFormat::kFlac;
    return std::nullopt;
}

SinkOrError OpenFileSink(const std::string& path, const FileOptions& options) {
    if (options.bits != 16 && options.bits != 24)
        return {nullptr, Status::Error(Status::Code::kBadSetting,
                                       "invalid bit depth " + std::to_string(options.bits) +
                                           " (16 or 24)")};
    if (options.rate_hz < 8000 || options.rate_hz > 384000)
        return {nullptr, Status::Error(Status::Code::kBadSetting,
                                       "invalid sample rate " + std::to_string(options.rate_hz) +
                                           " Hz (8000 to 384000)")};
    SF_INFO info{};
    info.samplerate = options.rate_hz;
    info.channels = 1;
    info.format = (options.format == FileFormat::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                  (options.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return {nullptr, Status::Error(Status::Code::kOutputFile,
                                       "cannot create '" + path + "': " + sf_strerror(nullptr))};
    const bool flac = options.format == FileFormat::kFlac;
    if (flac) {
        double level = kFlacCompression;
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    return {std::make_unique<FileSink>(file, path, options.rate_hz, options.bits, !flac),
            Status::Ok()};
}

}  // namespace emulator
