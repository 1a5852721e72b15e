// The writer's pace on the audio device: a write returns when its sound falls due by the
// device's clock (not at the device's takes), a writer that had to wait makes a burst before it
// waits again, Wake makes a waiting writer look at once, a queue that runs low releases the
// writer whatever the clock says, and a cut releases it for good.
//
// The device here is the test's: its clock stands still until the test moves it, and it takes
// samples only when the test says, so every step is decided by the test, not by timing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "device_backends.h"

namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;

// 1000 samples a second: a sample is a millisecond.
constexpr int kRate = 1000;

class HandDevice final : public AudioDevice {
public:
    explicit HandDevice(std::atomic<std::int64_t>& heard) : heard_(heard) {}
    Status Start(SampleSource& source) override {
        source_ = &source;
        return Status::Ok();
    }
    std::int64_t heard_sample() override { return heard_.load(); }
    std::int64_t given_samples() override { return given_; }
    void EndAt(std::int64_t) override {}
    std::vector<float> taken;  // everything taken, in order
    bool done() override { return true; }
    void Wait(std::chrono::milliseconds) override {}
    Status status() override { return Status::Ok(); }
    void Close() override {}
    std::string backend() const override { return "hand"; }
    int buffer_ms() const override { return 100; }

    // What the sound system would take, on the test's thread.
    void Take(std::size_t n) {
        std::vector<float> out(n);
        given_ += static_cast<std::int64_t>(source_->Fill(out));
        taken.insert(taken.end(), out.begin(), out.end());
    }

private:
    std::atomic<std::int64_t>& heard_;
    SampleSource* source_ = nullptr;
    std::int64_t given_ = 0;
};

// A writer on a thread of its own writing pieces of `piece` samples, and what the test sees of
// it: how much it has written when it waits (its host hook is called then).
class Writer {
public:
    Writer(int burst_ms, std::size_t piece) : piece_(piece) {
        auto device = std::make_unique<HandDevice>(heard);
        device_ = device.get();
        DeviceOptions options;
        options.rate_hz = kRate;
        options.queue_ms = 50;
        options.burst_ms = burst_ms;
        options.whileWaiting = [this] {
            std::lock_guard lock(mutex_);
            waitedAt_.push_back(written_);
            changed_.notify_all();
            return Clock::time_point::max();
        };
        // Started once the buffer (100) and the queue (50) wait; kept 100 + 2 x 50 ahead of
        // what is heard.
        sink = QueueOnDevice(std::move(device), options, 100);
        thread_ = std::thread([this] {
            const std::vector<float> samples(piece_, 0.5f);
            while (!quit_) {
                {
                    std::lock_guard lock(mutex_);
                    written_ += static_cast<std::int64_t>(piece_);  // with the piece being written
                }
                ASSERT_TRUE(sink->Write(samples).ok());
            }
        });
    }
    ~Writer() {
        quit_ = true;
        sink->EndAt(0);  // releases a writer that waits
        thread_.join();
    }

    // How much had been written when the writer waited for the `n`th time (from 1); it waits
    // once more every 100 ms while the clock stands still, and at each Wake.
    std::int64_t WaitedAt(std::size_t n) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waitedAt_.size() >= n; }))
            return -1;
        return waitedAt_[n - 1];
    }
    // The first time the writer waits with more than `written` written.
    std::int64_t WaitedBeyond(std::int64_t written) {
        std::unique_lock lock(mutex_);
        std::int64_t found = -1;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (std::int64_t at : waitedAt_)
                if (at > written) return found = at, true;
            return false;
        });
        return found;
    }
    std::size_t waits() {
        std::lock_guard lock(mutex_);
        return waitedAt_.size();
    }
    // Moves the clock and has the writer look at it.
    void Hear(std::int64_t sample) {
        heard = sample;
        sink->Wake();
    }

    std::atomic<std::int64_t> heard{0};
    std::unique_ptr<DeviceSink> sink;
    HandDevice* device_ = nullptr;

private:
    const std::size_t piece_;
    std::atomic<bool> quit_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int64_t> waitedAt_;
    std::int64_t written_ = 0;
    std::thread thread_;
};

TEST(DevicePacing, WaitsForTheClockAndResumesByBursts) {
    struct Case {
        int burst_ms;
        std::int64_t heardThen;    // the clock, moved once the writer waits
        std::int64_t writtenThen;  // where it waits next: 210 where it did not go on
    };
    // 10-sample pieces; the writer first waits once it is more than 200 ahead: at 210.
    const Case cases[] = {
        {0, 10, 220},   // released as soon as it is back within 200: one piece at a time
        {40, 10, 210},  // 10 heard leaves it 200 ahead: not yet back to 160, so no piece
        {40, 50, 260},  // back to 160 ahead: a burst of 50, until it is beyond 200 again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burst_ms);
        Writer writer(c.burst_ms, 10);
        ASSERT_EQ(writer.WaitedAt(1), 210);
        // The device takes its buffer: the writer sleeps on; only the clock releases it.
        writer.device_->Take(100);
        const std::size_t waits = writer.waits();
        writer.Hear(c.heardThen);
        if (c.writtenThen == 210)
            EXPECT_EQ(writer.WaitedAt(waits + 2), 210);  // after the Wake, and 100 ms on
        else
            EXPECT_EQ(writer.WaitedBeyond(210), c.writtenThen);
    }
}

TEST(DevicePacing, ALowQueueReleasesTheWriterWhateverTheClock) {
    Writer writer(40, 10);
    ASSERT_EQ(writer.WaitedAt(1), 210);
    // The clock stands still (a device whose clock moves in steps), but the device has taken
    // all but 40 of the queue: the writer fills it again to above its low mark of 50.
    writer.device_->Take(170);
    EXPECT_EQ(writer.WaitedBeyond(210), 230);
}

TEST(DevicePacing, ACutReleasesTheWriterForGood) {
    Writer writer(0, 10);
    ASSERT_EQ(writer.WaitedAt(1), 210);
    writer.sink->EndAt(0);
    // What it writes from now on is not heard, and not waited for: the writer runs on freely,
    // its hook never called again.
    const std::size_t waits = writer.waits();
    const std::vector<float> more(1000, 0.5f);
    EXPECT_TRUE(writer.sink->Write(more).ok());
    EXPECT_EQ(writer.waits(), waits);
}

// An edit heard at once: what was written from a sample on is written over by what is written
// next, with a fade between the two, as far back as the device reaches; a device that cannot
// reach what it was given has the next samples follow what it has.
TEST(DeviceRewrite, WhatIsWrittenNextTakesThePlaceOfWhatWasQueued) {
    std::atomic<std::int64_t> heard{0};
    auto owned = std::make_unique<HandDevice>(heard);
    HandDevice& device = *owned;
    DeviceOptions options;
    options.rate_hz = kRate;
    options.queue_ms = 50;
    // Started once 150 wait (the buffer of 100 and the queue of 50).
    const std::unique_ptr<DeviceSink> sink = QueueOnDevice(std::move(owned), options, 100);
    std::vector<float> first(150);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = 1.0f;
    ASSERT_TRUE(sink->Write(first).ok());
    device.Take(100);  // the device has 100; 50 wait

    // Within the queue: from 120 on, what comes next.
    EXPECT_EQ(sink->RewriteFrom(120), 120);
    ASSERT_TRUE(sink->Write(std::vector<float>(10, 2.0f)).ok());
    device.Take(30);
    const std::size_t fade = 3;  // 3 ms at 1000 samples a second
    for (std::size_t i = 100; i < 120 - fade; ++i)
        EXPECT_EQ(device.taken[i], 1.0f) << i;
    for (std::size_t i = 120 - fade; i < 120; ++i)
        EXPECT_LT(device.taken[i], 1.0f) << i;  // the old sound fades out
    EXPECT_LT(device.taken[120], 2.0f);         // the new one fades in
    EXPECT_EQ(device.taken[129], 2.0f);

    // Before what the device has: it cannot reach it here, so the next samples follow it.
    EXPECT_EQ(sink->RewriteFrom(50), 130);
    EXPECT_EQ(sink->RewriteFrom(1000), 130);  // nothing written there yet
}

}  // namespace
}  // namespace emulator
