// Live playback from the window: plays a song from the Qt window (offscreen) through the audio
// device into a PulseAudio null sink, recording the sink's monitor meanwhile, then plays a held
// chord and presses Stop as a user would, and measures the time from the press to silence.
//   live_window SONG WORKDIR
// Writes WORKDIR/recording.raw (signed 16-bit mono at 48 kHz: the song, for sound_compare) and
// prints the Stop measurement. Exit status 1 when the recorder cannot run or Stop is heard
// later than its bound.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "monitor_recording.h"
#include "player_qt.h"

namespace {

using live::Clock;
// The held chord's tick: tempo 120 and the length slider at 100 give 20 x 100 loop iterations
// of 1/40000 s.
constexpr int kLength = 100;
constexpr double kTick_s = 20.0 * kLength / 40000;
// After a Stop the tick that was being heard at the press and one more are heard, then the
// sound is cut (whatever the device's deep buffer held beyond them is written over): at most
// two ticks and the cut's few milliseconds after the press is handled. The bound allows 30 ms
// for the cut and the recorder's latency, and 40 ms more for a busy machine.
constexpr double kHeardWithin_s = 2 * kTick_s + 0.030 + 0.040;

using live::Ms;
using live::Recorder;

void WriteSong(const QString& path, const std::vector<const char*>& lines) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (const char* line : lines)
        file.write(QByteArray(line) + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: live_window SONG WORKDIR\n", stderr);
        return 2;
    }
    const QString work = QFile::decodeName(argv[2]);
    QDir(work + "/config").removeRecursively();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + "/config"));  // the designed settings
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    Recorder recorder;
    if (!recorder.Start()) {
        std::fputs("live_window: the recorder (parec of nullsink.monitor) does not run\n", stderr);
        return 1;
    }
    zirpa::qt::QtPlayer player;
    player.Show();
    QWidget& window = player.toolkit().window();
    auto* play = window.findChild<QPushButton*>("Command1");
    auto* stop = window.findChild<QPushButton*>("Command3");

    // The song, to its END; the device has played it out when Play returns.
    if (!player.OpenSong(argv[1]).completed) {
        std::fprintf(stderr, "live_window: %s does not read\n", argv[1]);
        return 1;
    }
    play->click();
    const std::size_t songEnd = recorder.size();

    // A held chord that never ends, Stop pressed after a second. The press comes from outside
    // the window's thread, as a user's does: it waits in the event queue until the playback's
    // next yield handles it.
    WriteSong(work + "/held.mml", {"##", "C  4 1", "RE 0 0", "##", "E  4 1", "##", "G  4 1"});
    player.OpenSong(QFile::encodeName(work + "/held.mml").toStdString());
    window.findChild<QScrollBar*>("HScroll1(1)")->setValue(kLength);
    Clock::time_point pressed{}, handled{};
    QObject::connect(stop, &QPushButton::clicked, stop, [&] { handled = Clock::now(); });
    const Clock::time_point started = Clock::now();
    std::thread user([&] {
        std::this_thread::sleep_until(started + std::chrono::seconds(1));
        pressed = Clock::now();
        QMetaObject::invokeMethod(stop, "click", Qt::QueuedConnection);
    });
    play->click();
    user.join();
    recorder.WaitUntilRecorded(Clock::now() + std::chrono::milliseconds(300));
    const std::vector<std::int16_t> recorded = recorder.Samples();
    recorder.Stop();

    std::ofstream(QFile::encodeName(work + "/recording.raw").toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(recorded.data()), static_cast<std::streamsize>(songEnd * 2));

    // Silence: after the last sample above a tenth of the held chord's loudest.
    int peak = 0;
    for (std::size_t i = songEnd; i < recorded.size(); ++i)
        peak = std::max(peak, std::abs(int{recorded[i]}));
    std::size_t last = 0;
    for (std::size_t i = songEnd; i < recorded.size(); ++i)
        if (std::abs(int{recorded[i]}) > peak / 10) last = i;
    if (peak == 0 || handled == Clock::time_point{}) {
        std::fputs("live_window: the held chord was not heard, or Stop was not handled\n", stderr);
        return 1;
    }
    const Clock::time_point silent = recorder.TimeOf(last + 1);
    const double fromPress = Ms(silent - pressed), fromHandled = Ms(silent - handled);
    std::printf(
        "Stop to silence: %.0f ms from the press, %.0f ms from the yield that handled it "
        "(ticks of %.0f ms; bound %.0f ms from the yield)\n",
        fromPress, fromHandled, kTick_s * 1000, kHeardWithin_s * 1000);
    return fromHandled <= kHeardWithin_s * 1000 && fromPress >= fromHandled ? 0 : 1;
}
