// Sound files through libsndfile: mono PCM, quantised here so that rounding, clipping and the
// 16-bit dither are ours and the same on every machine.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

#include "emulator/sinks.h"

namespace emulator {

namespace {

constexpr std::size_t kChunk = 4096;

class FileSink final : public Sink {
public:
    FileSink(SNDFILE* file, std::string path, int rate_hz, int bits)
        : file_(file), path_(std::move(path)), rate_hz_(rate_hz), bits_(bits) {
        if (bits_ == 16) shorts_.resize(kChunk);
        else ints_.resize(kChunk);
    }
    ~FileSink() override {
        if (file_ != nullptr) sf_close(file_);
    }

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        while (!samples.empty()) {
            const std::size_t n = std::min(samples.size(), kChunk);
            sf_count_t written;
            if (bits_ == 16) {
                for (std::size_t i = 0; i < n; ++i) shorts_[i] = Dithered16(samples[i]);
                written = sf_writef_short(file_, shorts_.data(), static_cast<sf_count_t>(n));
            } else {
                for (std::size_t i = 0; i < n; ++i) ints_[i] = Rounded24(samples[i]);
                written = sf_writef_int(file_, ints_.data(), static_cast<sf_count_t>(n));
            }
            if (written != static_cast<sf_count_t>(n))
                return Status::Error(Status::Code::kOutputFile,
                                     "cannot write '" + path_ + "': " + sf_strerror(file_));
            samples = samples.subspan(n);
        }
        return Status::Ok();
    }

    Status Finish() override {
        SNDFILE* file = file_;
        file_ = nullptr;
        if (file != nullptr && sf_close(file) != 0)
            return Status::Error(Status::Code::kOutputFile, "cannot complete '" + path_ + "'");
        return Status::Ok();
    }

private:
    // Full scale +-1 is +-2^23; libsndfile takes the top 24 bits of an int.
    static int Rounded24(float x) {
        const double v = std::clamp(std::nearbyint(static_cast<double>(x) * 8388608.0),
                                    -8388608.0, 8388607.0);
        return static_cast<int>(v) * 256;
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
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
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
    return {std::make_unique<FileSink>(file, path, options.rate_hz, options.bits), Status::Ok()};
}

}  // namespace emulator
