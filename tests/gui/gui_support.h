// What the Qt window's tests share: a window in a temporary home, songs written on the fly,
// the buttons and caption read back, actions run when a modal window appears or inside a
// playback's yield, and the sound that reached the audio device read back.
#pragma once

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "player_qt.h"

namespace zirpa::qt::testing {

// The buttons Play, Stop and Open, and the caption.
struct State {
    bool play, stop, open;
    QString caption;
    bool operator==(const State&) const = default;
};

inline char* toString(const State& s) {
    return QTest::toString(QStringLiteral("Play %1, Stop %2, Open %3, caption \"%4\"")
                               .arg(s.play)
                               .arg(s.stop)
                               .arg(s.open)
                               .arg(s.caption));
}

inline const QString kIdle = QStringLiteral("Zirpa");
inline const QString kPlaying = QStringLiteral("再生中 - Zirpa");
inline const QString kCompiling = QStringLiteral("中間コードに翻訳しています - Zirpa");

template <class W = QWidget>
W* Control(QtPlayer& player, const char* windowName) {
    return player.toolkit().window().findChild<W*>(QString::fromUtf8(windowName));
}

inline State Now(QtPlayer& player) {
    return {Control(player, "Command1")->isEnabled(), Control(player, "Command3")->isEnabled(),
            Control(player, "Command2")->isEnabled(), player.toolkit().window().windowTitle()};
}

inline QString LabelText(QtPlayer& player, const char* windowName) {
    return Control<QLabel>(player, windowName)->text();
}

// A song file of these lines, CR LF after each.
inline QString WriteSong(const QString& path, const std::vector<const char*>& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    for (const char* line : lines) {
        file.write(line);
        file.write("\r\n");
    }
    return path;
}

// Runs action once, on the modal window (a message box, the file dialog) as soon as one is
// shown; the action closes it.
inline void WhenModal(std::function<void(QWidget*)> action) {
    auto* poll = new QTimer(qApp);
    poll->setObjectName(QStringLiteral("WhenModal"));
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start(10);
}

// Forgets the actions of WhenModal that no modal window has met (a test that failed before
// its window came), so that they do not act on the next test's windows.
inline void ForgetWhenModal() {
    for (QTimer* poll : qApp->findChildren<QTimer*>(QStringLiteral("WhenModal"), Qt::FindDirectChildrenOnly))
        delete poll;
}

// Runs action at the first yield of a playback at least `ms` from now: timers fire only while
// the playback lets the window process its events.
inline void DuringPlayback(int ms, std::function<void()> action) {
    QTimer::singleShot(ms, qApp, std::move(action));
}

// Plays through SDL's disk driver: the window opens the audio device as for a sound card, and
// SDL writes what it plays, in real time, to a file of 32-bit floats at 48 kHz.
inline void UseDiskDevice(const QString& path) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path));
}

// A sound server that is not there: opening the audio device fails as it does on a machine
// whose sound server has not started.
inline void UseMissingSoundServer(const QString& folder) {
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + folder + "/no-server"));
}

inline std::vector<float> ReadFloats(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// What a recording of a held note holds: how many samples sound (above a tenth of the
// loudest), and the strongest frequency from 100 to 1000 Hz, 1 Hz apart, over the first
// quarter second of sound.
struct Heard {
    std::size_t soundingSamples = 0;
    double frequency_hz = 0;
};

inline Heard Listen(const std::vector<float>& x, double rate_hz) {
    float peak = 0;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    Heard heard;
    std::size_t onset = x.size();
    for (std::size_t i = 0; i < x.size(); ++i)
        if (peak > 0 && std::fabs(x[i]) > 0.1f * peak) {
            ++heard.soundingSamples;
            onset = std::min(onset, i);
        }
    const std::size_t n = static_cast<std::size_t>(rate_hz / 4);
    if (onset + n > x.size()) return heard;
    double best = 0;
    for (double hz = 100; hz <= 1000; hz += 1) {  // Goertzel, Hann window
        const double c = 2 * std::cos(2 * M_PI * hz / rate_hz);
        double q1 = 0, q2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double q0 = c * q1 - q2 + (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1))) * x[onset + i];
            q2 = q1;
            q1 = q0;
        }
        const double power = q1 * q1 + q2 * q2 - c * q1 * q2;
        if (power > best) best = power, heard.frequency_hz = hz;
    }
    return heard;
}

}  // namespace zirpa::qt::testing
