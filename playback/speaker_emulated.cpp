/*
 * Keeps one emulated PC for the mix and one for each voice that has been given a sink, and drives
 * them in lockstep. Port writes and the start of a tone call go to the PCs one after another on
 * the caller's thread. ContinueTone, where a call is actually run, hands the voices' PCs to
 * Workers and runs the mix's itself. Sinks belong on before the playback starts: a voice's PC is
 * made by its first AttachVoice and has seen nothing that came earlier.
 */
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "playback/speaker.h"

namespace zirpa::playback {

// Threads that each run one job of a round and wait for the next: a round's jobs run at once,
// and Round returns when all have. Where no thread can be started, the jobs run in turn on
// the caller's.
class EmulatedSpeaker::Workers {
public:
    explicit Workers(std::size_t count) : count_(count) {
        try {
            for (std::size_t i = 0; i < count; ++i)
                threads_.emplace_back([this, i] { Work(i); });
        } catch (const std::system_error&) {
            // Joins the threads that did start and empties threads_, while count_ stays as asked:
            // that mismatch is what sends Round down its one-thread path.
            Stop();
        }
    }
    ~Workers() { Stop(); }
    std::size_t size() const { return count_; }

    // Runs job(i) for every worker i, the caller's own work `mine` meanwhile.
    void Round(const std::function<void(std::size_t)>& job, const std::function<void()>& mine) {
        if (threads_.size() != count_) {
            mine();
            for (std::size_t i = 0; i < count_; ++i)
                job(i);
            return;
        }
        {
            // The job, the count and the round number change under one lock, so a worker that
            // wakes sees all three of the same round.
            std::lock_guard lock(mutex_);
            job_ = &job;
            left_ = count_;
            ++round_;
        }
        started_.notify_all();
        mine();
        std::unique_lock lock(mutex_);
        // The job belongs to the caller and is held only by pointer, so Round may not return while
        // a worker could still be calling it.
        finished_.wait(lock, [&] { return left_ == 0; });
        job_ = nullptr;
    }

private:
    void Work(std::size_t i) {
        // Rounds count from 1, so a thread that first gets the lock after Round has raised round_
        // still finds that round new. None can be missed later, as a round ends only when each
        // worker has counted itself out.
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            started_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
            const std::function<void(std::size_t)>* job = job_;
            // Jobs run unlocked; held through the job, the mutex would make the workers take
            // turns.
            lock.unlock();
            (*job)(i);
            lock.lock();
            if (--left_ == 0) finished_.notify_all();
        }
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        started_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    const std::size_t count_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable started_, finished_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t left_ = 0;
    std::uint64_t round_ = 0;
    bool stopping_ = false;
};

EmulatedSpeaker::EmulatedSpeaker(const emulator::Settings& settings, std::uint8_t heard) : mix_(settings) {
    settingsStatus_ = mix_.pc.Configure(settings);
    mix_.pc.SetVoiceMask(heard);
}

EmulatedSpeaker::~EmulatedSpeaker() {
    Finish();
    workers_.reset();
}

emulator::Status EmulatedSpeaker::AttachMix(std::unique_ptr<emulator::Sink> sink) {
    mix_.attached = sink != nullptr;
    // Read before the sink is moved away, after which the pointer is null.
    mixRate_ = sink ? sink->rate_hz() : 0;
    return mix_.pc.Attach(std::move(sink));
}

emulator::Status EmulatedSpeaker::AttachVoice(int voice, std::unique_ptr<emulator::Sink> sink) {
    auto& alone = alone_[static_cast<std::size_t>(voice)];
    if (!alone) {
        // Takes the mix PC's settings as Configure left them, so both fall back alike.
        alone = std::make_unique<Pc>(mix_.pc.settings());
        alone->pc.SetVoiceMask(static_cast<std::uint8_t>(1u << voice));
    }
    alone->attached = sink != nullptr;
    return alone->pc.Attach(std::move(sink));
}

void EmulatedSpeaker::SetMixVoices(std::uint8_t heard) {
    mix_.pc.SetVoiceMask(heard);
}

// Reaches only the PCs that exist now; a voice first attached later does not get this end.
void EmulatedSpeaker::EndAt(double end_s, double fadeStart_s, double fade_s) {
    const auto end = [&](emulator::EmulatedPc& pc) {
        pc.EndAt(end_s);
        if (fade_s > 0) pc.FadeOut(fadeStart_s, fade_s);
    };
    end(mix_.pc);
    for (auto& a : alone_)
        if (a) end(a->pc);
}

void EmulatedSpeaker::AbandonTone() {
    mix_.pc.AbandonToneRoutine();
    for (auto& a : alone_)
        if (a) a->pc.AbandonToneRoutine();
}

void EmulatedSpeaker::EndNow() {
    const auto end = [](emulator::EmulatedPc& pc) {
        pc.EndAt(pc.render_s());
        pc.AbandonToneRoutine();
    };
    end(mix_.pc);
    for (auto& a : alone_)
        if (a) end(a->pc);
}

double EmulatedSpeaker::elapsed_s() const {
    // The PC's clock may run past a set end: at 10.2 s with an end at 10 s, this gives 10.
    return std::min(mix_.pc.render_s(), mix_.pc.end_s());
}

std::int64_t EmulatedSpeaker::mix_samples_written() const {
    return mix_.pc.samples_written();
}

emulator::Status EmulatedSpeaker::Finish() {
    emulator::Status first;
    const auto finish = [&](Pc& p) {
        if (!p.attached) return;
        // Cleared first, so a second Finish, such as the destructor's, skips this sink and returns
        // Ok.
        p.attached = false;
        const emulator::Status s = p.pc.Finish();
        if (first.ok() && !s.ok()) first = s;
    };
    finish(mix_);
    for (auto& a : alone_)
        if (a) finish(*a);
    return first;
}

void EmulatedSpeaker::Out8(std::uint16_t port, std::uint8_t value) {
    mix_.pc.Out8(port, value);
    for (auto& a : alone_)
        if (a) a->pc.Out8(port, value);
}

void EmulatedSpeaker::BeginTone(const speakerio::ToneCall& call) {
    for (auto& a : alone_)
        if (a) a->pc.BeginToneRoutine(a->voices, call);
    mix_.pc.BeginToneRoutine(mix_.voices, call);
}

bool EmulatedSpeaker::ContinueTone(std::uint32_t iterations, bool deliver) {
    // Packed without gaps: with only voice 2 attached, index 0 is voice 2.
    std::vector<Pc*> voices;
    for (auto& a : alone_)
        if (a) voices.push_back(a.get());
    if (voices.empty()) return mix_.pc.ContinueToneRoutine(iterations, deliver);
    // The voices' PCs at once, each on a thread of its own (they share nothing).
    if (!workers_ || workers_->size() != voices.size()) workers_ = std::make_unique<Workers>(voices.size());
    bool done = true;
    bool voiceDone[speakerio::kVoices] = {true, true, true};
    workers_->Round(
        [&](std::size_t i) { voiceDone[i] = voices[i]->pc.ContinueToneRoutine(iterations, deliver); },
        [&] { done = mix_.pc.ContinueToneRoutine(iterations, deliver); });
    for (std::size_t i = 0; i < voices.size(); ++i)
        done = voiceDone[i] && done;
    return done;
}

double EmulatedSpeaker::CallSeconds(std::int32_t loopCount, std::int32_t timerRate, bool counterMode) const {
    return mix_.pc.CallSeconds(loopCount, timerRate, counterMode);
}

emulator::Status EmulatedSpeaker::status() const {
    if (!mix_.pc.status().ok()) return mix_.pc.status();
    for (const auto& a : alone_)
        if (a && !a->pc.status().ok()) return a->pc.status();
    return {};
}

}  // namespace zirpa::playback
