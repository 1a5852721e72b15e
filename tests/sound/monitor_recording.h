// The null sink's monitor, recorded while something plays into the sink, and what is found in
// the recording: where the sound is, its gaps, where it falls silent. For the live drivers
// (live_window.cpp, live_probe.cpp, live_window_probe.cpp).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace live {

using Clock = std::chrono::steady_clock;
constexpr int kRate_hz = 48000;

// A number from the command line: the whole text, read with std::from_chars; a driver given
// anything else says so and ends with exit 2 (a wrong command line).
template <class T>
T NumberArgument(std::string_view text, const char* what) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        std::fprintf(stderr, "%s: not a number: %.*s\n", what, static_cast<int>(text.size()), text.data());
        std::exit(2);
    }
    return value;
}

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The recorder's latency, which is also the null sink's block: the sink renders each block of
// this length when it starts to play it, the least latency any of its streams asks for.
constexpr int kBlockMs = 10;

// The sink's monitor, recorded by parec on a thread of its own; every piece that arrives is
// stamped, so that a sample's moment on the steady clock is known: the piece that arrived
// soonest after its samples were made gives the recording's start. That piece is one that ends
// where a block of the sink ends, which the monitor has a block before the sink plays it, so
// the moment is a block later (within a millisecond or two: the stamps' own delay).
class Recorder {
public:
    ~Recorder() { Stop(); }

    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string latency = "--latency-msec=" + std::to_string(kBlockMs);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "-d", "nullsink.monitor", "--format=s16le", "--channels=1",
                   "--rate=48000", latency.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        pipe_ = fdopen(fds[0], "r");
        thread_ = std::thread([this] { Run(); });
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [this] {
            return !samples_.empty() || ended_;
        }) && !samples_.empty();
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);  // parec ends at SIGINT, and its pipe with it
        thread_.join();
        waitpid(pid_, nullptr, 0);
        std::fclose(pipe_);
        pid_ = -1;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }
    // Waits until the recording reaches the moment t.
    bool WaitUntilRecorded(Clock::time_point t) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return ended_ || TimeOf(samples_.size()) >= t; });
    }
    // Waits until a sample from `from` on is louder than `level` (of 32768); its index, or -1
    // when none came within `timeout`.
    std::int64_t WaitForSound(std::size_t from, int level, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::size_t looked = from;
        std::int64_t found = -1;
        arrived_.wait_for(lock, timeout, [&] {
            for (; looked < samples_.size(); ++looked)
                if (std::abs(int{samples_[looked]}) > level) {
                    found = static_cast<std::int64_t>(looked);
                    return true;
                }
            return ended_;
        });
        return found;
    }
    Clock::time_point TimeOf(std::size_t sample) const {
        return start_ + std::chrono::milliseconds(kBlockMs) +
               std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(static_cast<double>(sample) / kRate_hz));
    }
    std::vector<std::int16_t> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // The processor time that the recording thread has taken so far, in seconds: for a driver
    // that measures its own process without it.
    double cpu_s() {
        std::lock_guard lock(mutex_);
        return cpu_s_;
    }

private:
    void Run() {
        std::vector<std::int16_t> piece(1024);
        for (;;) {
            const std::size_t n = std::fread(piece.data(), sizeof(std::int16_t), piece.size(), pipe_);
            const Clock::time_point now = Clock::now();
            timespec cpu{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            std::lock_guard lock(mutex_);
            cpu_s_ = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
            samples_.insert(samples_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
            const auto start =
                now - std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(samples_.size()) / kRate_hz));
            if (n > 0 && (!started_ || start < start_)) start_ = start, started_ = true;
            if (n == 0) ended_ = true;
            arrived_.notify_all();
            if (n == 0) return;
        }
    }

    pid_t pid_ = -1;
    std::FILE* pipe_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::int16_t> samples_;
    Clock::time_point start_{};
    double cpu_s_ = 0;
    bool started_ = false, ended_ = false;
};

// The loudest sample of [first, last).
inline int Peak(const std::vector<std::int16_t>& x, std::size_t first, std::size_t last) {
    int peak = 0;
    for (std::size_t i = first; i < std::min(last, x.size()); ++i)
        peak = std::max(peak, std::abs(int{x[i]}));
    return peak;
}

// Where the sound is within [first, last): the first and the last sample above a tenth of its
// loudest; found false in silence.
struct Span {
    std::size_t first = 0, last = 0;
    bool found = false;
};
inline Span Sounding(const std::vector<std::int16_t>& x, std::size_t first, std::size_t last) {
    const int threshold = Peak(x, first, last) / 10;
    Span s;
    for (std::size_t i = first; i < std::min(last, x.size()); ++i)
        if (threshold > 0 && std::abs(int{x[i]}) > threshold) {
            if (!s.found) s.first = i;
            s.last = i;
            s.found = true;
        }
    return s;
}

// Stretches of at least `minimum_s` below 2 % of the loudest sample, inside the span: a held
// chord of three voices never comes near silence (its samples lie between a tenth and a half of
// its loudest, crossing zero in a few samples), so each is a dropout.
struct Gaps {
    int count = 0;
    double longest_s = 0, first_at_s = -1;
};
inline Gaps SilentStretches(const std::vector<std::int16_t>& x, const Span& span, double minimum_s) {
    Gaps g;
    if (!span.found) return g;
    const int threshold = Peak(x, span.first, span.last + 1) / 50;
    const auto minimum = static_cast<std::size_t>(minimum_s * kRate_hz);
    std::size_t run = 0;
    for (std::size_t i = span.first; i <= span.last; ++i) {
        if (std::abs(int{x[i]}) < threshold) {
            ++run;
            continue;
        }
        if (run >= minimum) {
            if (g.count++ == 0) g.first_at_s = static_cast<double>(i - run - span.first) / kRate_hz;
            g.longest_s = std::max(g.longest_s, static_cast<double>(run) / kRate_hz);
        }
        run = 0;
    }
    return g;
}

// Where the sound starts again after at least `quiet_s` below a tenth of its loudest (the first
// sound of [first, last) included): the onsets of notes that follow rests.
inline std::vector<std::size_t> Onsets(const std::vector<std::int16_t>& x, std::size_t first,
                                       std::size_t last, double quiet_s) {
    const int threshold = Peak(x, first, last) / 10;
    const auto quiet = static_cast<std::size_t>(quiet_s * kRate_hz);
    std::vector<std::size_t> onsets;
    bool heard = false;
    std::size_t lastLoud = 0;
    for (std::size_t i = first; i < std::min(last, x.size()); ++i) {
        if (threshold == 0 || std::abs(int{x[i]}) <= threshold) continue;
        if (!heard || i - lastLoud > quiet) onsets.push_back(i);
        heard = true;
        lastLoud = i;
    }
    return onsets;
}

// The median of some values (the mean of the middle two of an even count); 0 for none.
// Prints the gaps found and the processor time a player took, without an end of line:
// "gaps 1 (the first at 0.339 s, the longest 5.5 ms); sound 9.604 s; cpu 91 ms in 9.66 s:
// 0.95 % of a core".
inline void PrintGapsAndCpu(const Gaps& g, const Span& span, double cpu_s, double wall_s) {
    std::printf("gaps %d", g.count);
    if (g.count > 0)
        std::printf(" (the first at %.3f s, the longest %.1f ms)", g.first_at_s, 1000 * g.longest_s);
    std::printf("; sound %.3f s; cpu %.0f ms in %.2f s: %.2f %% of a core",
                static_cast<double>(span.last - span.first) / kRate_hz, 1000 * cpu_s, wall_s,
                100 * cpu_s / wall_s);
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Compares the moments at which a grid showed a note after a rest with the onsets of the notes
// heard in `x` (the recording) from sample `from` on: prints both counts, each difference
// (shown minus heard), their median and the furthest. The furthest in milliseconds; negative
// where nothing was shown or the counts differ.
inline double ReportShownAgainstHeard(const std::vector<Clock::time_point>& shown, Recorder& recorder,
                                      const std::vector<std::int16_t>& x, std::size_t from) {
    std::vector<Clock::time_point> heard;
    for (std::size_t onset : Onsets(x, from, x.size(), 0.1))
        heard.push_back(recorder.TimeOf(onset));
    std::printf("notes shown %zu, heard %zu\n", shown.size(), heard.size());
    if (shown.empty() || shown.size() != heard.size()) return -1;
    std::vector<double> late;
    double furthest = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        late.push_back(Ms(shown[i] - heard[i]));
        std::printf(" %+.1f", late.back());
        furthest = std::max(furthest, std::fabs(late.back()));
    }
    std::printf(" ms (shown minus heard); median %+.1f ms, furthest %.1f ms\n", Median(late), furthest);
    return furthest;
}

}  // namespace live
