// The audio device as a sink, for a host that makes its sound on its own thread and writes it
// (the window's one thread): a write returns once what waits for the device is back at its
// target, so the tone routine runs at the device's pace, while the device's thread takes the
// samples as the sound system asks for them, from its deep buffer's far end.
//
// The device starts once its whole buffer and the queue are waiting, so that it does not start
// starved; a host that falls behind after that is heard as silence where it was late.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "emulator/audio_device.h"
#include "emulator/sinks.h"

namespace emulator {
namespace {

// How long a write may wait in one go: the device's thread wakes the writer as it takes, so
// this only bounds the wait where it has stopped taking (a lost device).
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// The wait between two calls of a host's whileWaiting: half the 20 ms within which a display
// follows the sound. Each call wakes the writer: with waits of 4 ms a playback of a held chord
// took 1.6 % of a core, with 10 ms 1.1 % (scripts/live-gaps.sh, requests of 20 ms).
constexpr auto kShowEvery = std::chrono::milliseconds(10);

class QueuedDevice final : public DeviceSink, private SampleSource {
public:
    QueuedDevice(std::unique_ptr<AudioDevice> device, const DeviceOptions& options, int buffer_ms)
        : device_(std::move(device)),
          whileWaiting_(options.whileWaiting),
          wait_(whileWaiting_ ? std::chrono::milliseconds(kShowEvery) : kLongestWait),
          rate_hz_(options.rate_hz),
          target_(static_cast<std::size_t>(rate_hz_) * static_cast<std::size_t>(options.queue_ms) / 1000),
          start_(target_ + static_cast<std::size_t>(rate_hz_) * static_cast<std::size_t>(buffer_ms) / 1000) {}
    ~QueuedDevice() override { device_->Close(); }

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        if (Status lost = device_->status(); !lost.ok()) return lost;
        std::unique_lock lock(mutex_);
        if (cut_) return Status::Ok();  // beyond the end: never heard
        queue_.insert(queue_.end(), samples.begin(), samples.end());
        written_ += static_cast<std::int64_t>(samples.size());
        if (!started_ && queue_.size() >= start_) return StartLocked(lock);
        while (started_ && !cut_ && queue_.size() > target_) {
            taken_.wait_for(lock, wait_);
            if (whileWaiting_) {
                lock.unlock();
                whileWaiting_();
                lock.lock();
            }
            if (Status lost = device_->status(); !lost.ok()) return lost;
        }
        return Status::Ok();
    }

    Status Finish() override {
        {
            std::unique_lock lock(mutex_);
            finished_ = true;
            if (!started_)
                if (Status s = StartLocked(lock); !s.ok()) return s;
        }
        while (!device_->done()) {
            device_->Wait(wait_);
            if (whileWaiting_) whileWaiting_();
        }
        Status status = device_->status();
        device_->Close();
        return status;
    }

    // The device counts the silence it was given where the writer was late; the writer's
    // samples do not.
    std::int64_t heard_sample() override {
        const std::int64_t heard = device_->heard_sample();
        std::lock_guard lock(mutex_);
        return std::max<std::int64_t>(0, heard - padded_);
    }
    void EndAt(std::int64_t end) override {
        std::int64_t padded = 0;
        {
            std::lock_guard lock(mutex_);
            padded = padded_;
            // What was written beyond the end is never taken: a writer that waited for it would
            // wait for ever, and what it writes from now on is not heard.
            cut_ = true;
        }
        taken_.notify_all();
        device_->EndAt(end + padded);
    }
    std::string backend() const override { return device_->backend(); }

private:
    Status StartLocked(std::unique_lock<std::mutex>& lock) {
        started_ = true;
        lock.unlock();
        Status s = device_->Start(*this);
        lock.lock();
        return s;
    }

    // On the device's thread: what waits, and silence for what the writer has not made yet.
    std::size_t Fill(std::span<float> out) override {
        std::lock_guard lock(mutex_);
        const std::size_t n = std::min(out.size(), queue_.size());
        std::copy_n(queue_.begin(), n, out.begin());
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        taken_.notify_all();
        if (finished_) return n;
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
        if (started_) padded_ += static_cast<std::int64_t>(out.size() - n);
        return out.size();
    }

    std::unique_ptr<AudioDevice> device_;
    const std::function<void()> whileWaiting_;
    const std::chrono::milliseconds wait_;
    const int rate_hz_;
    const std::size_t target_, start_;
    std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<float> queue_;
    std::int64_t written_ = 0, padded_ = 0;
    bool started_ = false, finished_ = false, cut_ = false;
};

}  // namespace

SinkOrError OpenDeviceSink(const DeviceOptions& options) {
    if (options.queue_ms < 1)
        return {nullptr,
                Status::Error(Status::Code::kBadSetting,
                              "invalid device settings: queue " + std::to_string(options.queue_ms) + " ms")};
    AudioDeviceOrError opened = OpenAudioDevice({options.rate_hz, options.device, options.buffer_ms});
    if (!opened.device) return {nullptr, std::move(opened.status)};
    const int buffer_ms = options.buffer_ms > 0 ? options.buffer_ms : opened.device->buffer_ms();
    return {std::make_unique<QueuedDevice>(std::move(opened.device), options, buffer_ms), Status::Ok()};
}

}  // namespace emulator
