// The sinks a host chooses from: sound files and streams (WAV and FLAC, our own writers) and the
// audio device (the sound server, or SDL2).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/sink.h"

namespace emulator {

struct SinkOrError {
    std::unique_ptr<Sink> sink;  // null when status is not ok
    Status status;
};

enum class FileFormat { kWav, kFlac };

// A loop for a player that repeats part of a file: its first and last sample (both in it),
// counted from the file's first sample, 0. A WAV file marks it in a "smpl" chunk (sample
// frames, the last inclusive, played for ever), a FLAC file in the Vorbis comments LOOPSTART
// (the first) and LOOPLENGTH (last - first + 1). Both fit 32 bits unsigned.
struct LoopPoints {
    std::uint32_t first = 0, last = 0;
    friend bool operator==(const LoopPoints&, const LoopPoints&) = default;
};

struct FileOptions {
    FileFormat format = FileFormat::kWav;
    int rate_hz = 48000;  // 48000, or 44100 on request; any rate from 8000 to 384000 works
    int bits = 24;        // 24, or 16 with TPDF dither
    // Samples the file is expected to hold, when known. A WAV file's sizes are 32-bit: one
    // expected to pass 4 GiB is written as RF64 (the 64-bit form of WAV) from the start; any
    // other as plain WAV, which refuses to grow past 4 GiB rather than wrap its sizes.
    std::int64_t expected_samples = 0;
    // The loop to mark, if any; none leaves the file exactly as without this field.
    std::optional<LoopPoints> loop = std::nullopt;
    // For a file that holds a render from this sample on (a playback begun at a place in the
    // song): the 16-bit dither goes on from there as in the file of the whole render, so that
    // the two hold the same samples.
    std::int64_t first_sample = 0;
};

// The format a path's extension names (".wav", ".flac", in any case), if it names one.
std::optional<FileFormat> FileFormatFor(std::string_view path);

// Creates (or truncates) a mono PCM file. Fails with Status::Code::kOutputFile when the file
// cannot be created, and with kBadSetting for a rate or bit depth it does not offer.
SinkOrError OpenFileSink(const std::string& path, const FileOptions& options);
// What the host of a stream learns of it and asks of it, from any thread, for as long as it
// keeps this (also after the sink is gone).
class StreamState {
public:
    StreamState();
    ~StreamState();
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

    // Whole samples of sound that have reached the descriptor.
    std::int64_t samples_written() const;
    // The reader went away (EPIPE): the stream ends there, and the write fails.
    bool reader_gone() const { return readerGone_.load(); }
    // A write that waits for the reader (a pipe that is full) gives up at once, and every later
    // one writes nothing: for a stop, which must not wait for a reader that may never read again.
    // What had reached the descriptor stays whole.
    void GiveUp();
    bool given_up() const { return givenUp_.load(); }

    // The stream's own side: the descriptor that GiveUp makes readable, the bytes written (the
    // header's first), the reader gone.
    int wake_fd() const { return wake_[0]; }
    void Wrote(std::size_t bytes) { bytes_.fetch_add(static_cast<std::int64_t>(bytes)); }
    void ReaderGone() { readerGone_.store(true); }
    void SetFormat(std::size_t header_bytes, int bytes_per_sample);

private:
    std::atomic<std::int64_t> bytes_{0};
    std::atomic<bool> readerGone_{false}, givenUp_{false};
    std::atomic<std::int64_t> header_bytes_{0}, bytes_per_sample_{3};
    int wake_[2] = {-1, -1};
};

// A WAV stream on an open descriptor (standard output, say), written as it is made, for a pipe
// to another program: the header gives the largest length, as streaming programs expect;
// where the descriptor can go back (output sent to a file) the header is put right at the end,
// also after a stop. The descriptor stays open. options.format and expected_samples are not read;
// a loop is marked as in a file.
// Where the descriptor cannot go back (a pipe, a socket, a terminal), the sound is written as it
// comes, in pieces of at most PIPE_BUF bytes, each once the reader has room for it: the stream
// holds back less than a piece (some 28 ms at 48 kHz, 24-bit), so that what the reader plays is
// what was made but for its own buffer, and a write never blocks where `state` cannot end it.
// `state`, when given, is the host's view of the stream.
SinkOrError OpenStreamSink(int fd, const FileOptions& options, std::shared_ptr<StreamState> state = nullptr);
// The same file's bytes in memory (WAV, or FLAC for options.format kFlac), in *bytes (which must
// outlive the sink), complete once the sink has finished: for a host that hands the file on (a
// browser's download).
SinkOrError OpenMemorySink(std::vector<unsigned char>* bytes, const FileOptions& options);

struct DeviceOptions {
    int rate_hz = 48000;
    // Samples waiting for the device beyond its own buffer, in milliseconds: the writer's slack.
    // More than the device asks for at a time (80 ms through the sound server), or a request
    // finds less than it asks and the rest is played as silence.
    int queue_ms = 100;
    // The device's buffer (see audio_device.h); 0: the backend's, sized by measurement.
    int buffer_ms = 0;
    // The device's name (the sound server's, or SDL's description); empty for the default.
    std::string device;
    // Sound that a writer which has waited may make in one go before it waits again, in
    // milliseconds. 0 releases it for each piece as its sound falls due: a host that looks at
    // its window between pieces (the window's Stop) sees it at that pace. More wakes the
    // writer less often, for a host that needs nothing between pieces.
    int burst_ms = 0;
    // Called while a write or the finish waits for the device, on the writer's thread, for a
    // host that shows what is being heard meanwhile or looks for a stop: it returns the moment
    // at which it next has something to do (the next tick to show), time_point::max() for
    // none. It is called again then, when Wake asks, and at least every 100 ms.
    std::function<std::chrono::steady_clock::time_point()> whileWaiting;
};

// The audio device as a sink (see device_sink.cpp), and what a host that shows or stops the
// sound asks of it.
class DeviceSink : public Sink {
public:
    // The sample being heard, counted from the first written.
    virtual std::int64_t heard_sample() = 0;
    // The sound ends at sample `end`: what is queued beyond it is discarded, in the sound
    // server too, so that a stop is heard at once however deep the buffer.
    virtual void EndAt(std::int64_t end) = 0;
    // An edit heard at once: what was written from sample `from` on (counted as heard_sample
    // counts) is written over by what is written next, in the sound server too, with a fade of
    // a few milliseconds between the two. Only as far back as the device reaches (not into what
    // it plays already): the sample where the next write lands, `from` or later.
    virtual std::int64_t RewriteFrom(std::int64_t from) = 0;
    // The sound system in use: "PulseAudio", or SDL with its driver.
    virtual std::string backend() const = 0;
    // From any thread: a writer waiting for the device calls its whileWaiting at once (a stop
    // asked for from outside is seen without the writer looking for it every few milliseconds).
    virtual void Wake() = 0;
};

// The moment at which a device at `rate_hz` that is hearing sample `heard` now has heard sample
// `sample` (its clock has gone past it): for a host that sleeps until the next tick it shows.
inline std::chrono::steady_clock::time_point WhenHeard(std::int64_t sample, std::int64_t heard, int rate_hz) {
    using Clock = std::chrono::steady_clock;
    const std::chrono::duration<double> wait(static_cast<double>(sample + 1 - heard) / rate_hz);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
}

// Opens the audio device for playback. Fails with Status::Code::kNoAudioDevice, saying why,
// when there is no device to play on.
SinkOrError OpenDeviceSink(const DeviceOptions& options);

}  // namespace emulator
