// The audio device as a sink, for a host that makes its sound on its own thread and writes it
// (the window's one thread): a write returns once what waits to be heard is back at its
// target, so the tone routine runs at the device's pace, while the device's thread takes the
// samples as the sound system asks for them, from its deep buffer's far end.
//
// The writer is paced by the device's clock, not by the device's takes: the sound server takes
// its sound in pieces of tens of milliseconds, and a writer released at each take would run in
// bursts, a host that looks at its window between ticks seeing it only at each burst. Paced by
// the clock, a write returns when the sound it made is due, and the writer sleeps in between:
// it wakes for its own work (a tick, a text to show) and nothing else.
//
// The device starts once its whole buffer and the queue are waiting, so that it does not start
// starved; a host that falls behind after that is heard as silence where it was late.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "device_backends.h"
#include "fade.h"

namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;

// How long a write may wait in one go before it looks again at the device: the clock and the
// takes wake the writer, so this only bounds the wait where both have stopped (a lost device).
constexpr auto kLongestWait = std::chrono::milliseconds(100);

class QueuedDevice final : public DeviceSink, private SampleSource {
public:
    QueuedDevice(std::unique_ptr<AudioDevice> device, const DeviceOptions& options, int buffer_ms)
        : device_(std::move(device)),
          whileWaiting_(options.whileWaiting),
          rate_hz_(options.rate_hz),
          low_(Samples(options.queue_ms)),
          start_(low_ + Samples(buffer_ms)),
          // Ahead of what is heard: the device's buffer and twice the queue, so that right after
          // the device has taken a piece the queue still holds more than its low mark, and a
          // take wakes nobody.
          lead_(start_ + low_),
          // Below the lead by at most the queue: what the queue holds stays above its low mark.
          resume_(lead_ - std::min(low_, Samples(options.burst_ms))) {}
    ~QueuedDevice() override { CloseDevice(); }

    int rate_hz() const override { return rate_hz_; }

    Status Write(std::span<const float> samples) override {
        if (Status lost = device_->status(); !lost.ok()) return lost;
        std::unique_lock lock(mutex_);
        if (cut_) return Status::Ok();  // beyond the end: never heard
        const std::size_t before = queue_.size();
        queue_.insert(queue_.end(), samples.begin(), samples.end());
        written_ += static_cast<std::int64_t>(samples.size());
        // What follows a rewrite fades in where the old sound faded out.
        for (std::size_t i = before; i < queue_.size() && fadeIn_ < fadeInLength_; ++i, ++fadeIn_)
            queue_[i] *= 1.0f - CutFadeGain(fadeIn_, fadeInLength_);
        // After a rewrite the device is given what is written at once, until it holds its
        // buffer again: its own requests come only as its clock goes on.
        if (refilling_) {
            const std::size_t queued = queue_.size();
            lock.unlock();
            device_->Refill(queued);
            const bool full = device_->given_samples() - device_->heard_sample() >=
                              static_cast<std::int64_t>(start_ - low_);
            lock.lock();
            if (full) refilling_ = false;
        }
        if (!started_ && queue_.size() >= start_) return StartLocked(lock);
        Clock::time_point hostDue = Clock::now();  // told of what this write made
        while (started_ && !cut_ && queue_.size() > low_) {
            lock.unlock();
            // What was written and is not heard yet: the queue and what the device holds.
            const std::int64_t heard = device_->heard_sample();
            lock.lock();
            const std::int64_t ahead = written_ + padded_ - heard;
            // Once it has had to wait, the writer waits until it may make a burst.
            const auto mark = static_cast<std::int64_t>(held_ ? resume_ : lead_);
            if (ahead <= mark || cut_) {
                held_ = false;
                break;
            }
            held_ = true;
            // The host is told while the writer waits, of what the writer has just seen.
            if (std::exchange(woken_, false) || Clock::now() >= hostDue) {
                hostDue = CallHost(lock);
                continue;  // it may have cut the sound, and time has passed: look again
            }
            const Clock::time_point now = Clock::now();
            const Clock::time_point due = std::min({now + AsTime(ahead - mark), now + kLongestWait, hostDue});
            taken_.wait_until(lock, due, [&] { return woken_ || queue_.size() <= low_ || cut_; });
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
        Clock::time_point hostDue = Clock::now();
        while (!device_->done()) {
            if (Clock::now() >= hostDue || TakeWoken()) {
                std::unique_lock lock(mutex_);
                hostDue = CallHost(lock);
            }
            // The device's wait does not see a Wake: while the buffer plays out (a few hundred
            // milliseconds) the writer looks every 10 ms instead.
            const auto wait =
                std::min<Clock::duration>(std::chrono::milliseconds(10), hostDue - Clock::now());
            device_->Wait(
                std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(wait)));
        }
        Status status = device_->status();
        CloseDevice();
        return status;
    }

    // The device counts the silence it was given where the writer was late; the writer's
    // samples do not.
    std::int64_t heard_sample() override {
        std::shared_lock open(closeMutex_);
        if (closed_) return lastHeard_;
        return HeardOpen();
    }
    void EndAt(std::int64_t end) override {
        std::shared_lock open(closeMutex_);
        if (closed_) return;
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
    std::int64_t RewriteFrom(std::int64_t from) override {
        std::shared_lock open(closeMutex_);
        std::unique_lock lock(mutex_);
        if (closed_ || cut_ || finished_ || from >= written_) return written_;
        const std::int64_t given = written_ - static_cast<std::int64_t>(queue_.size());
        from = std::max<std::int64_t>(from, 0);
        if (from >= given) {
            // Only the queue holds it: what is kept of it fades out before `from`.
            queue_.resize(static_cast<std::size_t>(from - given));
            const std::size_t fade = std::min(queue_.size(), CutFadeLength(rate_hz_));
            for (std::size_t i = 0; i < fade; ++i)
                queue_[queue_.size() - fade + i] *= CutFadeGain(i + 1, fade + 1);
            written_ = from;
        } else {
            // Part of it is the device's: written over there, as far back as it reaches.
            queue_.clear();
            const std::int64_t padded = padded_;
            lock.unlock();
            const std::int64_t lands = device_->RewriteFrom(from + padded) - padded;
            lock.lock();
            written_ = lands;
            refilling_ = started_;
        }
        fadeIn_ = 0;
        fadeInLength_ = CutFadeLength(rate_hz_);
        return written_;
    }
    std::string backend() const override { return device_->backend(); }
    void Wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        taken_.notify_all();
    }

private:
    std::int64_t HeardOpen() {
        const std::int64_t heard = device_->heard_sample();
        std::lock_guard lock(mutex_);
        return std::max<std::int64_t>(0, heard - padded_);
    }
    // The device is let go of once the sound has been played out (or the sink goes). Another
    // thread that asks what is heard, or cuts the sound, afterwards gets the last that was heard,
    // and the cut does nothing: the sound is over.
    void CloseDevice() {
        std::unique_lock closing(closeMutex_);
        if (closed_) return;
        lastHeard_ = HeardOpen();
        closed_ = true;
        device_->Close();
    }

    std::size_t Samples(int ms) const {
        return static_cast<std::size_t>(rate_hz_) * static_cast<std::size_t>(std::max(0, ms)) / 1000;
    }
    Clock::duration AsTime(std::int64_t samples) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples) / rate_hz_));
    }

    // The host's hook, outside the lock (it may ask for the heard sample or cut the sound):
    // when it next wants to be called, at the latest kLongestWait from now.
    Clock::time_point CallHost(std::unique_lock<std::mutex>& lock) {
        if (!whileWaiting_) return Clock::time_point::max();
        lock.unlock();
        const Clock::time_point due = whileWaiting_();
        lock.lock();
        // Not sooner than a millisecond from now: a host that is due at once does not spin.
        const Clock::time_point now = Clock::now();
        return std::clamp(due, now + std::chrono::milliseconds(1), now + kLongestWait);
    }
    bool TakeWoken() {
        std::lock_guard lock(mutex_);
        return std::exchange(woken_, false);
    }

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
        // The writer is woken by the clock; a take wakes it only where the queue runs low (a
        // device whose clock moves in steps, or a writer that fell behind).
        if (queue_.size() <= low_) taken_.notify_all();
        if (finished_) return n;
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
        if (started_) padded_ += static_cast<std::int64_t>(out.size() - n);
        return out.size();
    }

    std::unique_ptr<AudioDevice> device_;
    // Held shared by the calls from other threads that reach the device, and alone while it is
    // closed.
    std::shared_mutex closeMutex_;
    bool closed_ = false;
    std::int64_t lastHeard_ = 0;
    const std::function<Clock::time_point()> whileWaiting_;
    const int rate_hz_;
    // The queue's low mark, where the writer goes on whatever the clock says; what the device
    // must hold at its start; how far the writer keeps ahead of what is heard; and (all in samples)
    // how far ahead a writer that has waited may go on again.
    const std::size_t low_, start_, lead_, resume_;
    std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<float> queue_;
    std::int64_t written_ = 0, padded_ = 0;
    bool started_ = false, finished_ = false, cut_ = false, woken_ = false, held_ = false;
    // After a rewrite: the device takes what is written next at once, faded in over the first
    // fadeInLength_ samples.
    bool refilling_ = false;
    std::size_t fadeIn_ = 0, fadeInLength_ = 0;
};

}  // namespace

std::unique_ptr<DeviceSink> QueueOnDevice(std::unique_ptr<AudioDevice> device, const DeviceOptions& options,
                                          int buffer_ms) {
    return std::make_unique<QueuedDevice>(std::move(device), options, buffer_ms);
}

SinkOrError OpenDeviceSink(const DeviceOptions& options) {
    if (options.queue_ms < 1)
        return {nullptr,
                Status::Error(Status::Code::kBadSetting,
                              "invalid device settings: queue " + std::to_string(options.queue_ms) + " ms")};
    AudioDeviceOrError opened = OpenAudioDevice({options.rate_hz, options.device, options.buffer_ms});
    if (!opened.device) return {nullptr, std::move(opened.status)};
    const int buffer_ms = options.buffer_ms > 0 ? options.buffer_ms : opened.device->buffer_ms();
    return {QueueOnDevice(std::move(opened.device), options, buffer_ms), Status::Ok()};
}

}  // namespace emulator
