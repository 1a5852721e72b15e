// The audio device through the sound server's own client library (PulseAudio, or PipeWire's
// PulseAudio server): a playback stream with a deep buffer, fed from the client library's
// thread as the server asks for sound.
//
// The buffer, measured with a held chord played into a PulseAudio null sink and recorded from
// its monitor for 9.6 s, three recordings each (scripts/live-gaps.sh): with a buffer of 40 ms
// and a writer's queue of 20 ms the player had 4 to 56 gaps of 1 ms or more under load, the
// longest 150 ms. With the writer kept twice its queue ahead of the buffer on the device's
// clock (device_sink.cpp), on 15 cores with 14 spinning, a buffer of 20 ms had 0, 1 and 4 gaps
// (the longest 17 ms), 40 ms 0, 1 and 0, and 80, 120 and 200 ms none; on 2 cores with 1
// spinning no size had any (paplay of the rendered file, with its default buffer, none
// either). The buffer is 200 ms, for machines busier than those: it costs nothing at a Stop,
// which discards it, nor for the grid, which is shown at the stream's clock.
//
// The end of a playback: everything that was queued beyond it is written over in the server's
// buffer, at the same places (the stream's absolute positions), by a fade of a few milliseconds
// and silence after it; once the end has been heard, the stream is flushed and closed. So a Stop
// is heard as soon as its end comes, however deep the buffer.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "device_backends.h"
#include "emulator/audio_libraries.h"
#include "fade.h"

namespace emulator {
namespace {

// The client library, loaded by OpenPulseDevice before anything here runs.
const PulseLibrary& Pa() {
    return *LoadPulse();
}

constexpr int kBufferMs = 200;
// The server asks for sound when this much of the buffer has played: few wake-ups, and a
// buffer that never falls below 120 ms. Each request wakes this thread (and, in bursts, the
// writer's): with requests of 20 ms a playback of a held chord took 1.1 % of a core, with 40 ms
// 0.4 to 0.6 %, with 80 ms 0.3 to 0.45 % (scripts/live-gaps.sh, 2 cores, 1 of them busy; paplay
// of the same sound 0.25 to 0.45 %). The writer's queue (DeviceOptions::queue_ms) holds more
// than a request, so that a request finds its sound waiting.
constexpr int kRequestMs = 80;
// Sound kept after it was handed to the server, for the fade at a cut: more than the buffer.
constexpr int kHistoryMs = kBufferMs + 500;
// How far ahead of the stream's clock the server's buffer may be written over: what a Stop's cut
// reaches too (the window's cut falls 2 ms ahead of the clock), with room to spare.
constexpr int kRewriteAheadMs = 10;
// How long the server may take to answer a connection or a new stream.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

std::string Failed(pa_context* c) {
    return Pa().pa_strerror(Pa().pa_context_errno(c));
}

class PulseDevice final : public AudioDevice {
public:
    explicit PulseDevice(const AudioDeviceOptions& options)
        : rate_hz_(options.rate_hz),
          buffer_ms_(options.buffer_ms > 0 ? options.buffer_ms : kBufferMs),
          device_(options.device),
          history_limit_(static_cast<std::size_t>(rate_hz_) * kHistoryMs / 1000) {}

    ~PulseDevice() override { Close(); }

    // Connects to the server and makes the stream (corked until Start); why not, if not.
    Status Connect() {
        loop_ = Pa().pa_threaded_mainloop_new();
        if (!loop_) return NoDevice("the sound server's client library cannot start");
        context_ = Pa().pa_context_new(Pa().pa_threaded_mainloop_get_api(loop_), "Zirpa");
        Pa().pa_context_set_state_callback(
            context_, [](pa_context*, void* self) { static_cast<PulseDevice*>(self)->Changed(); }, this);
        if (Pa().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return NoDevice(Failed(context_));
        if (Pa().pa_threaded_mainloop_start(loop_) < 0)
            return NoDevice("the sound server's client library cannot start");
        Locked locked(loop_);
        if (!WaitFor(locked,
                     [&] {
                         return Pa().pa_context_get_state(context_) != PA_CONTEXT_CONNECTING &&
                                Pa().pa_context_get_state(context_) != PA_CONTEXT_AUTHORIZING &&
                                Pa().pa_context_get_state(context_) != PA_CONTEXT_SETTING_NAME &&
                                Pa().pa_context_get_state(context_) != PA_CONTEXT_UNCONNECTED;
                     }) ||
            Pa().pa_context_get_state(context_) != PA_CONTEXT_READY)
            return NoDevice(Failed(context_));
        return MakeStream(locked);
    }

    Status Start(SampleSource& source) override {
        Locked locked(loop_);
        source_ = &source;
        {
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        // The buffer first, then the sound: a stream that starts with its buffer full does not
        // start starved.
        Feed(Pa().pa_stream_writable_size(stream_));
        pa_operation* op = Pa().pa_stream_cork(stream_, 0, nullptr, nullptr);
        if (op) Pa().pa_operation_unref(op);
        return Status::Ok();
    }

    std::int64_t heard_sample() override {
        Locked locked(loop_);
        return HeardLocked();
    }

    std::int64_t given_samples() override {
        Locked locked(loop_);
        return given_;
    }

    void EndAt(std::int64_t end) override {
        Locked locked(loop_);
        end = std::max<std::int64_t>(end, given_ - static_cast<std::int64_t>(history_.size()));
        if (end >= end_) return;
        end_ = end;
        if (end >= given_) return;  // the source stops there when it gets there
        heardEnd_ = end + static_cast<std::int64_t>(WriteOverLocked(end));
    }

    // Written over where it lies, as at a cut, but the source goes on from the fade: the first
    // write after it seeks back to there.
    std::int64_t RewriteReach(std::int64_t from) override {
        Locked locked(loop_);
        if (!stream_ || dry_ || triggered_) return given_;
        return std::min(std::max(from, ReachLocked(locked)), given_);
    }

    std::int64_t RewriteFrom(std::int64_t from) override {
        Locked locked(loop_);
        if (!stream_ || dry_ || triggered_) return given_;
        from = std::max(from, ReachLocked(locked));
        if (from >= given_) return given_;
        const std::size_t fade = WriteOverLocked(from);
        // What was given after the fade is gone: the source's next write follows the fade.
        history_.resize(history_.size() - static_cast<std::size_t>(given_ - from) + fade);
        given_ = from + static_cast<std::int64_t>(fade);
        seekBack_ = true;
        return given_;
    }

    void Refill(std::size_t samples) override {
        Locked locked(loop_);
        Feed(samples * sizeof(float));
    }

    bool done() override {
        Locked locked(loop_);
        return DoneLocked();
    }

    void Wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return changes_ != seen_; });
        seen_ = changes_;
    }

    Status status() override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    void Close() override {
        if (!loop_) return;
        Pa().pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            Pa().pa_stream_set_write_callback(stream_, nullptr, nullptr);
            Pa().pa_stream_set_state_callback(stream_, nullptr, nullptr);
            if (Pa().pa_stream_get_state(stream_) == PA_STREAM_READY) {
                pa_operation* op = Pa().pa_stream_flush(stream_, nullptr, nullptr);
                if (op) Pa().pa_operation_unref(op);
                Pa().pa_stream_disconnect(stream_);
            }
            Pa().pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            Pa().pa_context_set_state_callback(context_, nullptr, nullptr);
            Pa().pa_context_disconnect(context_);
            Pa().pa_context_unref(context_);
            context_ = nullptr;
        }
        Pa().pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    std::string backend() const override { return "PulseAudio"; }
    int buffer_ms() const override { return buffer_ms_; }

private:
    // The client library's lock, held while the library's objects are touched from outside its
    // thread (its callbacks run with it held).
    class Locked {
    public:
        explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) {
            if (loop_) Pa().pa_threaded_mainloop_lock(loop_);
        }
        ~Locked() {
            if (loop_) Pa().pa_threaded_mainloop_unlock(loop_);
        }
        pa_threaded_mainloop* loop() const { return loop_; }

    private:
        pa_threaded_mainloop* loop_;
    };

    template <class Ready>
    bool WaitFor(Locked& locked, Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        while (!ready()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Woken by the state callbacks; a timer wakes it too, so that a server that never
            // answers is given up on.
            pa_mainloop_api* api = Pa().pa_threaded_mainloop_get_api(locked.loop());
            timeval tv{};
            Pa().pa_timeval_add(Pa().pa_gettimeofday(&tv), 100000);
            pa_time_event* timer = api->time_new(
                api, &tv,
                [](pa_mainloop_api*, pa_time_event*, const timeval*, void* loop) {
                    Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
                },
                locked.loop());
            Pa().pa_threaded_mainloop_wait(locked.loop());
            api->time_free(timer);
        }
        return true;
    }

    Status MakeStream(Locked& locked) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate_hz_), 1};
        stream_ = Pa().pa_stream_new(context_, "Zirpa", &format, nullptr);
        if (!stream_) return NoDevice(Failed(context_));
        Pa().pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseDevice*>(self)->Changed(); }, this);
        Pa().pa_stream_set_write_callback(
            stream_,
            [](pa_stream*, std::size_t bytes, void* self) { static_cast<PulseDevice*>(self)->Feed(bytes); },
            this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = Bytes(buffer_ms_);
        // A buffer of less than two requests (ZIRPA_AUDIO_BUFFER_MS, for measuring) is asked
        // for in halves: the server would make it deeper otherwise.
        const int request_ms = std::max(1, std::min(kRequestMs, buffer_ms_ / 2));
        attr.prebuf = Bytes(request_ms);  // after an underrun, play again once this much is there
        attr.minreq = Bytes(request_ms);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (Pa().pa_stream_connect_playback(stream_, device_.empty() ? nullptr : device_.c_str(), &attr,
                                            flags, nullptr, nullptr) < 0)
            return NoDevice(Failed(context_));
        if (!WaitFor(locked, [&] { return Pa().pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) ||
            Pa().pa_stream_get_state(stream_) != PA_STREAM_READY)
            return NoDevice(device_.empty() ? Failed(context_)
                                            : "no device \"" + device_ + "\": " + Failed(context_));
        return Status::Ok();
    }

    // The server asks for `bytes` more: from the source, up to the end.
    void Feed(std::size_t bytes) {
        if (!source_) return;
        std::size_t samples = bytes / sizeof(float);
        while (samples > 0 && !dry_ && given_ < end_) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>({static_cast<std::int64_t>(samples), 4096, end_ - given_}));
            buffer_.resize(n);
            const std::size_t got = source_->Fill(std::span<float>(buffer_.data(), n));
            if (got < n) dry_ = true;
            if (given_ + static_cast<std::int64_t>(got) >= end_)
                FadeOutTail(std::span<float>(buffer_.data(), got), rate_hz_);
            // After a rewrite the sound goes on where the fade ended, over the silence after it.
            if (seekBack_)
                Pa().pa_stream_write(stream_, buffer_.data(), got * sizeof(float), nullptr,
                                     given_ * static_cast<std::int64_t>(sizeof(float)), PA_SEEK_ABSOLUTE);
            else
                Pa().pa_stream_write(stream_, buffer_.data(), got * sizeof(float), nullptr, 0,
                                     PA_SEEK_RELATIVE);
            seekBack_ = false;
            Keep(got);
            given_ += static_cast<std::int64_t>(got);
            samples -= n;
        }
        if ((dry_ || given_ >= end_) && !triggered_) {
            // All there is has been written: the server is asked to play it out (even where it
            // is less than the server waits for after an underrun) and to tell when it has.
            triggered_ = true;
            pa_operation* op = Pa().pa_stream_drain(
                stream_,
                [](pa_stream*, int, void* self) {
                    auto* device = static_cast<PulseDevice*>(self);
                    device->drained_ = true;
                    device->Changed();
                },
                this);
            if (op) Pa().pa_operation_unref(op);
        }
        if ((dry_ || given_ >= end_) && heardEnd_ > given_) heardEnd_ = given_;
        Changed();
    }

    void Keep(std::size_t got) {
        history_.insert(history_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(got));
        if (history_.size() > history_limit_)
            history_.erase(history_.begin(),
                           history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - history_limit_));
    }

    // Writes over the server's stream from `from` to everything given, where it lies: a fade
    // from the sound as it was, then silence. The fade's length in samples.
    std::size_t WriteOverLocked(std::int64_t from) {
        std::vector<float> over(static_cast<std::size_t>(given_ - from), 0.0f);
        const std::size_t fade = std::min(over.size(), CutFadeLength(rate_hz_));
        const std::size_t first = history_.size() - over.size();
        for (std::size_t i = 0; i < fade; ++i)
            over[i] = history_[first + i] * CutFadeGain(i, fade);
        Pa().pa_stream_write(stream_, over.data(), over.size() * sizeof(float), nullptr,
                             from * static_cast<std::int64_t>(sizeof(float)), PA_SEEK_ABSOLUTE);
        return fade;
    }

    // How far back the stream can be written over: not into what the server has taken already
    // (its read index, asked for now: the sink takes the sound in pieces, some way ahead of what
    // is heard), with a few milliseconds to spare, nor before what is kept for the fade.
    std::int64_t ReachLocked(Locked& locked) {
        return std::max<std::int64_t>(TakenLocked(locked) + rate_hz_ * kRewriteAheadMs / 1000,
                                      given_ - static_cast<std::int64_t>(history_.size()));
    }

    // How far the server has taken the stream, in samples: its read index, brought up to date
    // (a round trip to the server, a fraction of a millisecond); what is heard where it cannot
    // tell.
    std::int64_t TakenLocked(Locked& locked) {
        const std::int64_t heard = HeardLocked();
        if (pa_operation* op = Pa().pa_stream_update_timing_info(
                stream_,
                [](pa_stream*, int, void* loop) {
                    Pa().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
                },
                loop_)) {
            WaitFor(locked, [&] { return Pa().pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
            Pa().pa_operation_unref(op);
        }
        const pa_timing_info* t = Pa().pa_stream_get_timing_info(stream_);
        if (!t || t->read_index_corrupt) return heard;
        return std::max(heard,
                        static_cast<std::int64_t>(t->read_index / static_cast<std::int64_t>(sizeof(float))));
    }

    std::int64_t HeardLocked() {
        pa_usec_t usec = 0;
        if (!stream_ || Pa().pa_stream_get_time(stream_, &usec) < 0) return 0;
        return static_cast<std::int64_t>(usec * static_cast<std::uint64_t>(rate_hz_) / 1000000);
    }

    bool DoneLocked() {
        if (!status().ok()) return true;
        // Played out to the last sample given; or heard to an end that cut what was given.
        if (drained_) return true;
        return heardEnd_ < given_ && HeardLocked() >= heardEnd_;
    }

    // A state callback or a piece of sound: the waiting host looks again.
    void Changed() {
        const bool lost = context_ && (!PA_CONTEXT_IS_GOOD(Pa().pa_context_get_state(context_)) ||
                                       (stream_ && !PA_STREAM_IS_GOOD(Pa().pa_stream_get_state(stream_))));
        {
            std::lock_guard lock(mutex_);
            if (lost && status_.ok() && started_) {
                status_ =
                    Status::Error(Status::Code::kAudioDevice,
                                  "audio device: the audio device went away (was the sound server stopped?)");
                status_.reason = "the audio device went away (was the sound server stopped?)";
                status_.driver = "PulseAudio";
            }
            ++changes_;
        }
        changed_.notify_all();
        if (loop_) Pa().pa_threaded_mainloop_signal(loop_, 0);
    }

    Status NoDevice(const std::string& why) {
        Status s = Status::Error(Status::Code::kNoAudioDevice, "no audio device: " + why);
        s.reason = why;
        s.driver = "PulseAudio";
        return s;
    }

    std::uint32_t Bytes(int ms) const {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(rate_hz_) * ms / 1000 * sizeof(float));
    }

    const int rate_hz_;
    const int buffer_ms_;
    const std::string device_;
    const std::size_t history_limit_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    SampleSource* source_ = nullptr;
    bool started_ = false;
    bool dry_ = false, triggered_ = false, drained_ = false;
    bool seekBack_ = false;  // the next write goes back to given_ (RewriteFrom)
    std::int64_t given_ = 0;
    std::int64_t end_ = INT64_MAX;       // where the sound ends (EndAt)
    std::int64_t heardEnd_ = INT64_MAX;  // the last sample there is to hear
    std::vector<float> buffer_;
    std::deque<float> history_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0, seen_ = 0;
    Status status_;
};

}  // namespace

AudioDeviceOrError OpenPulseDevice(const AudioDeviceOptions& options) {
    if (std::string why; !LoadPulse(&why)) {
        Status s = Status::Error(Status::Code::kNoAudioDevice, "no audio device: " + why);
        s.reason = why;
        s.driver = "PulseAudio";
        return {nullptr, std::move(s)};
    }
    auto device = std::make_unique<PulseDevice>(options);
    Status connected = device->Connect();
    if (!connected.ok()) return {nullptr, std::move(connected)};
    return {std::move(device), Status::Ok()};
}

}  // namespace emulator
