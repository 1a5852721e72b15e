// The signal that asked the tool to stop (SIGINT, SIGTERM, SIGHUP), set by its handler: what
// the tool is doing ends as the Stop button would end it, or at once where it plays. Every wait
// of the tool's own sees it (the device, a stream's reader, the next save of a watched song);
// a second stop signal, or a stop not done within a few seconds, ends the tool in the handler
// (main.cpp).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace zirpa::cli {

// 0 while none has come.
inline std::atomic<int> stopSignal{0};

inline int StopSignal() {
    return stopSignal.load();
}

// A pipe that the handler writes a byte to at each stop signal (both ends -1 until the
// handler is installed): a thread can wait for a stop without looking for it.
inline int stopSignalPipe[2] = {-1, -1};

// Calls `wake` on a thread of its own at each stop signal, for as long as it lives: a host
// that sleeps until its next piece of work (live playback waiting for the device) hears of a
// stop at once, not at that piece.
class StopWaker {
public:
    explicit StopWaker(std::function<void()> wake);
    ~StopWaker();
    StopWaker(const StopWaker&) = delete;
    StopWaker& operator=(const StopWaker&) = delete;

private:
    std::function<void()> wake_;
    int quit_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace zirpa::cli
