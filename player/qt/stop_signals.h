// The stop signals close the window as the user would close it: SIGINT (Ctrl-C in the terminal
// that started it), SIGTERM (kill, the end of a desktop session) and SIGHUP (that terminal
// gone). Playback stops and the settings are written, instead of the program ending on the spot
// and the settings of the session being lost.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace zirpa::qt {

class StopSignals final : public QObject {
public:
    // Installs the handlers, which close `window` from its event loop. One at a time.
    explicit StopSignals(QWidget& window);
    ~StopSignals() override;  // the signals' default actions again
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that closed the window, 0 while none has.
    int received() const { return received_; }

private:
    void Deliver();

    QWidget& window_;
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

}  // namespace zirpa::qt
