#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zirpa::cli {

StopWaker::StopWaker(std::function<void()> wake) : wake_(std::move(wake)) {
    // Without the handler's pipe (a host that installed no handler) there is nothing to wait for.
    if (stopSignalPipe[0] < 0 || pipe2(quit_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{stopSignalPipe[0], POLLIN, 0}, {quit_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;  // EINTR: a signal that this thread caught
            if (fds[1].revents != 0) return;
            if (fds[0].revents != 0) {
                char bytes[64];
                while (read(stopSignalPipe[0], bytes, sizeof bytes) > 0) {
                }
                if (StopSignal() != 0) wake_();
            }
        }
    });
}

StopWaker::~StopWaker() {
    if (thread_.joinable()) {
        const char quit = 1;
        (void)!write(quit_[1], &quit, 1);
        thread_.join();
    }
    for (int fd : quit_)
        if (fd >= 0) close(fd);
}

}  // namespace zirpa::cli
