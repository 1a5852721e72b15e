#include "stop_signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace zirpa::qt {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A handler may do next to nothing; it writes the signal's number into this pipe, and the event
// loop, which watches the pipe, closes the window.
int g_pipe[2] = {-1, -1};

void SetAll(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

void OnStopSignal(int signal) {
    // A second stop signal ends the program at once: for a close that waits on a message box
    // nobody can see, say.
    SetAll(SIG_DFL);
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &number, 1);
}

}  // namespace

StopSignals::StopSignals(QWidget& window) : window_(window) {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals then keep their default
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Deliver(); });
    SetAll(OnStopSignal);
}

StopSignals::~StopSignals() {
    if (!notifier_) return;
    SetAll(SIG_DFL);
    delete notifier_;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void StopSignals::Deliver() {
    unsigned char number = 0;
    while (read(g_pipe[0], &number, 1) == 1)
        if (received_ == 0) received_ = number;
    window_.close();
}

}  // namespace zirpa::qt
