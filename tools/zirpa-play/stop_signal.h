// The signal that asked the tool to stop (SIGINT, SIGTERM, SIGHUP), set by its handler: what
// the tool is doing ends as the Stop button would end it, or at once where it plays.
#pragma once

#include <atomic>

namespace zirpa::cli {

// 0 while none has come.
inline std::atomic<int> stopSignal{0};

inline int StopSignal() {
    return stopSignal.load();
}

}  // namespace zirpa::cli
