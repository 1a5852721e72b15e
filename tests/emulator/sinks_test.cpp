// The sinks a host attaches: files read back as written (format, length, samples, dither), and
// failures that a host can turn into a message and an exit status.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator/sinks.h"
#include "support.h"

namespace emulator {
namespace {

using support::Held;
using support::Tick;

// Neither tick gives high_res, so both run in counting mode. Each lasts 8001 iterations at 40000 a
// second, about 0.2 s. In the second tick the last voice's period of 40000 iterations is longer
// than the tick itself, so that voice comes to no step in it.
const std::vector<Tick> kSong = {
    {{45.422, 60.675, 51.02}, {1, 1, 1}, {1, 1, 1}, 8000, 40000},
    {{76.3359, 60.675, 40000}, {1, 2, 1}, {1, 3, 1}, 8000, 40000},
};

// Takes over the sink but leaves Finish to the caller, who checks its status. The voice states
// live across both ticks, so the second carries on from where the first left them.
void PlayInto(EmulatedPc& pc, std::unique_ptr<Sink> sink) {
    pc.Attach(std::move(sink));
    speakerio::VoiceState voices[3]{};
    for (const Tick& t : kSong)
        support::Play(pc, voices, t);
    // FCh clears bits 0 and 1, the gate and the data bit, so the render ends with the line silent.
    pc.Out8(0x61, 0xFC);
}

// The process id keeps test processes running side by side off each other's files. Within one
// process the name alone has to differ, or the earlier file be removed first.
std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("emulator_tests_" + std::to_string(::getpid()) + "_" + name);
}

struct FileCase {
    const char* name;
    FileOptions options;
    int type, subtype;  // libsndfile's
};

TEST(FileSink, ReadsBackAsRendered) {
    // The last case only announces its size: 1500 << 20 is 1572864000 samples, at 3 bytes each
    // 4718592000 bytes, above 2^32 = 4294967296. What is written is the same short song.
    const std::vector<FileCase> cases = {
        {"x.wav", {FileFormat::kWav, 48000, 24}, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
        {"x.flac", {FileFormat::kFlac, 48000, 24}, SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
        {"y.wav", {FileFormat::kWav, 44100, 16}, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
        {"y.flac", {FileFormat::kFlac, 48000, 16}, SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
        // Expected to pass the 4 GiB that a WAV file's sizes can say (a day and more at 48 kHz
        // and 24 bits): RF64 from the start.
        {"z.wav", {FileFormat::kWav, 48000, 24, std::int64_t{1500} << 20}, SF_FORMAT_RF64, SF_FORMAT_PCM_24},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is the same song rendered to floats at the file's rate. The comparison
        // goes index by index, so it relies on two renders giving the same samples.
        const std::vector<float> expect = support::Render({}, c.options.rate_hz, kSong);
        const std::filesystem::path path = TempPath(c.name);
        SinkOrError opened = OpenFileSink(path.string(), c.options);
        ASSERT_TRUE(opened.status.ok()) << opened.status.message;
        EmulatedPc pc;
        PlayInto(pc, std::move(opened.sink));
        // The file is read back only after Finish, when its data and header are complete.
        ASSERT_TRUE(pc.Finish().ok());

        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.samplerate, c.options.rate_hz);
        // Stops the test on a mismatch, since the loop below walks both vectors by the length of
        // expect.
        ASSERT_EQ(info.frames, static_cast<sf_count_t>(expect.size()));
        std::vector<int> got(expect.size());
        // libsndfile scales what it reads to the full 32-bit range, so one step of a 16-bit file
        // is 65536 here and one of a 24-bit file 256.
        sf_readf_int(file, got.data(), info.frames);
        sf_close(file);
        std::filesystem::remove(path);

        // Errors in units of the file's last bit.
        const double lsb = c.options.bits == 16 ? 65536.0 : 256.0;
        double worst = 0, sum = 0, sum2 = 0;
        for (std::size_t i = 0; i < expect.size(); ++i) {
            // Both sides are brought to file units. At 16 bits a sample of 0.5 is expected at 0.5
            // * 32768 = 16384, and the file's 16384 is read as 1073741824, which divided by 65536
            // gives 16384 again.
            const double e = got[i] / lsb - expect[i] * (2147483648.0 / lsb);
            worst = std::max(worst, std::fabs(e));
            sum += e;
            sum2 += e * e;
        }
        const double n = static_cast<double>(expect.size());
        const double variance = sum2 / n - (sum / n) * (sum / n);
        if (c.options.bits == 24) {
            EXPECT_LE(worst, 0.5 + 1e-6);  // rounded
        } else {
            // TPDF dither of +-1 LSB before rounding: error variance 1/6 + 1/12 = 1/4 LSB^2,
            // three times that of rounding alone, and never more than 1.5 LSB.
            EXPECT_LE(worst, 1.5 + 1e-6);
            // The tolerance is narrow enough to notice absent dither: rounding alone would give
            // about 1/12 = 0.083.
            EXPECT_NEAR(variance, 0.25, 0.03);
        }
    }
}

// A file in memory (a browser's download) holds the bytes of the same file on disk.
TEST(FileSink, InMemoryTheFilesBytes) {
    const std::vector<FileOptions> cases = {
        {FileFormat::kWav, 48000, 24},
        {FileFormat::kFlac, 48000, 24},
        {FileFormat::kFlac, 44100, 16, 0, LoopPoints{100, 4000}},
        {FileFormat::kWav, 48000, 16, 0, LoopPoints{100, 4000}},
    };
    for (const FileOptions& options : cases) {
        const bool flac = options.format == FileFormat::kFlac;
        SCOPED_TRACE(std::string(flac ? "flac " : "wav ") + std::to_string(options.bits) +
                     (options.loop ? " loop" : ""));
        const std::filesystem::path path = TempPath(flac ? "m.flac" : "m.wav");
        SinkOrError file = OpenFileSink(path.string(), options);
        ASSERT_TRUE(file.status.ok()) << file.status.message;
        // Each sink gets a PC of its own, fresh from power-on, so both renders start from the same
        // state. The 16-bit cases also need the dither to repeat exactly from one sink to the
        // next.
        EmulatedPc onDisk;
        PlayInto(onDisk, std::move(file.sink));
        ASSERT_TRUE(onDisk.Finish().ok());

        std::vector<unsigned char> bytes = {1, 2, 3};  // whatever it held before goes
        SinkOrError memory = OpenMemorySink(&bytes, options);
        ASSERT_TRUE(memory.status.ok()) << memory.status.message;
        EmulatedPc inMemory;
        PlayInto(inMemory, std::move(memory.sink));
        ASSERT_TRUE(inMemory.Finish().ok());

        std::vector<unsigned char> expected(std::filesystem::file_size(path));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(expected.data(), 1, expected.size(), f), expected.size());
        std::fclose(f);
        std::filesystem::remove(path);
        // Keeps two empty or nearly empty results from passing as equal.
        EXPECT_GT(bytes.size(), 1000u);
        // Compared as a bool so that a failure prints the two sizes and not the contents.
        EXPECT_TRUE(bytes == expected)
            << bytes.size() << " bytes in memory, " << expected.size() << " on disk";
    }
}

TEST(FileSink, FormatFromTheExtension) {
    EXPECT_EQ(FileFormatFor("song.wav"), FileFormat::kWav);
    // The extension is matched without regard to case, and the dot in the directory name must not
    // be taken for its start.
    EXPECT_EQ(FileFormatFor("dir.d/SONG.WAV"), FileFormat::kWav);
    EXPECT_EQ(FileFormatFor("song.Flac"), FileFormat::kFlac);
    EXPECT_EQ(FileFormatFor("song.mp3"), std::nullopt);
    EXPECT_EQ(FileFormatFor("wav"), std::nullopt);
}

TEST(FileSink, FailuresAreOutputFileErrors) {
    const SinkOrError missing_dir = OpenFileSink("/nonexistent-dir/out.wav", {});
    EXPECT_EQ(missing_dir.sink, nullptr);
    EXPECT_EQ(missing_dir.status.code, Status::Code::kOutputFile);
    EXPECT_NE(missing_dir.status.message.find("/nonexistent-dir/out.wav"), std::string::npos);

    FileOptions bad;
    bad.bits = 12;
    EXPECT_EQ(OpenFileSink(TempPath("bad.wav").string(), bad).status.code, Status::Code::kBadSetting);

    // A full disk: the render's status says so, and Finish reports it.
    SinkOrError full = OpenFileSink("/dev/full", {});
    // Every write to /dev/full fails for want of space, though opening it succeeds. A library that
    // writes its header while opening meets the failure here already, so either moment is
    // accepted.
    if (!full.status.ok()) {
        EXPECT_EQ(full.status.code, Status::Code::kOutputFile);
        return;
    }
    EmulatedPc pc;
    PlayInto(pc, std::move(full.sink));
    EXPECT_EQ(pc.Finish().code, Status::Code::kOutputFile);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, which may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // Runs also when a failed ASSERT leaves the test early, so a setting doesn't leak into the
    // next test.
    ~ScopedEnv() {
        if (old_.empty())
            ::unsetenv(name_);
        else
            ::setenv(name_, old_.c_str(), 1);
    }

private:
    // Kept as a pointer, not copied: the name must outlive the object, as string literals do.
    const char* name_;
    std::string old_;
};

TEST(DeviceSink, NoDeviceSaysSo) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    const SinkOrError opened = OpenDeviceSink({});
    EXPECT_EQ(opened.sink, nullptr);
    EXPECT_EQ(opened.status.code, Status::Code::kNoAudioDevice);
    EXPECT_NE(opened.status.message.find("no audio device"), std::string::npos);
    // The reason's wording is left open; only its presence is checked.
    EXPECT_FALSE(opened.status.reason.empty());
}

TEST(DeviceSink, ABufferSetFromOutsideMustBeAWholeNumberInRange) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ScopedEnv pulse("ZIRPA_AUDIO", "sdl");
    // 0 and 2001 lie just outside the range. "40ms" and " 40" would pass a lenient parser such as
    // atoi, and the last value does not fit in 32 bits.
    for (const char* wrong : {"abc", "0", "2001", "-5", "40ms", " 40", "99999999999"}) {
        SCOPED_TRACE(wrong);
        ScopedEnv buffer("ZIRPA_AUDIO_BUFFER_MS", wrong);
        const SinkOrError opened = OpenDeviceSink({});
        EXPECT_EQ(opened.sink, nullptr);
        EXPECT_EQ(opened.status.code, Status::Code::kBadSetting);
        EXPECT_EQ(opened.status.message, "ZIRPA_AUDIO_BUFFER_MS=" + std::string(wrong) +
                                             ": not a whole number of milliseconds from 1 to 2000");
    }
    // Set to nothing, it is not set: the backend's own buffer.
    for (const char* right : {"1", "80", "2000", ""}) {
        SCOPED_TRACE(right);
        ScopedEnv buffer("ZIRPA_AUDIO_BUFFER_MS", right);
        // The opened sink is a temporary, gone at the end of this statement, before the next value
        // is tried.
        EXPECT_TRUE(OpenDeviceSink({}).status.ok());
    }
}

TEST(DeviceSink, PlaysThroughSdlsDummyDriver) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    SinkOrError opened = OpenDeviceSink({});
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    // Asked before the move below, which leaves opened.sink null.
    EXPECT_EQ(opened.sink->rate_hz(), 48000);
    EmulatedPc pc;
    pc.Attach(std::move(opened.sink));
    speakerio::VoiceState voices[3]{};
    support::Play(pc, voices, Held(45.422, 1, 1, 3999, 40000));  // 0.1 s
    // Checked before Finish, which hands over the status and clears it for the next render.
    EXPECT_TRUE(pc.status().ok());
    EXPECT_TRUE(pc.Finish().ok());
    // 4000 iterations at 40000 a second are 0.1 s, at 48000 Hz exactly 4800 samples. The count can
    // still be read after Finish.
    EXPECT_EQ(pc.samples_written(), 4800);
}

}  // namespace
}  // namespace emulator
