// Measures the window (offscreen) playing live into the PulseAudio null sink "nullsink", from the
// sink's monitor recorded meanwhile (see monitor_recording.h), with the window's designed
// settings (both sliders at 400, the high-resolution counter):
//   live_window_probe play SONG SECONDS WORKDIR
//     plays SONG, presses Stop after SECONDS, and counts the gaps of 1 ms or more in the sound
//     recorded; prints them and the processor time that the window's process took meanwhile
//     (the recorder's thread left out). Exit 3 where there were gaps.
//   live_window_probe stop SONG RUNS WORKDIR
//     RUNS times: plays SONG, presses Stop once it is heard, at a moment that falls anywhere
//     within its ticks, and measures the time from the press to silence. Prints each and their
//     median.
//   live_window_probe grid SONG WORKDIR
//     plays SONG to its end and compares the moments at which the grid shows a note in channel
//     1 after a rest with the onsets of the notes heard.
// Exit 1 where nothing was heard or the song does not read, 2 for a wrong command line or a
// recorder that does not run.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <random>
#include <string>

#include "monitor_recording.h"
#include "player_qt.h"

namespace {

using live::Clock;
using live::Ms;

constexpr auto kAfter = std::chrono::milliseconds(400);
constexpr int kHeardLevel = 1000;

double ProcessCpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The moments at which a label is painted with a text other than its last.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QLabel* label) : label_(label) { label->installEventFilter(this); }
    std::vector<std::pair<Clock::time_point, QString>> changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint && label_->text() != last_) {
            last_ = label_->text();
            changes.emplace_back(Clock::now(), last_);
        }
        return false;
    }

private:
    QLabel* label_;
    QString last_;
};

class Window {
public:
    Window() {
        player_.Show();
        QWidget& window = player_.toolkit().window();
        play_ = window.findChild<QPushButton*>("Command1");
        stop_ = window.findChild<QPushButton*>("Command3");
        QObject::connect(stop_, &QPushButton::clicked, stop_, [this] { handled_ = Clock::now(); });
    }
    bool Open(const char* song) { return player_.OpenSong(song).completed; }
    QWidget& window() { return player_.toolkit().window(); }

    // Plays, and presses Stop from another thread, as a user does, when `press` returns (a
    // press that waits in the event queue for the playback's next yield); never where it
    // returns false.
    struct Pressed {
        Clock::time_point pressed{}, handled{};
    };
    template <class When>
    Pressed PlayAndPress(When press) {
        handled_ = {};
        Pressed p;
        std::thread user([&] {
            if (!press()) return;
            p.pressed = Clock::now();
            QMetaObject::invokeMethod(stop_, "click", Qt::QueuedConnection);
        });
        play_->click();
        user.join();
        QCoreApplication::processEvents();  // a press that came after the end
        p.handled = handled_;
        return p;
    }

private:
    zirpa::qt::QtPlayer player_;
    QPushButton *play_ = nullptr, *stop_ = nullptr;
    Clock::time_point handled_{};
};

int PlayMode(Window& window, live::Recorder& recorder, double seconds) {
    const std::size_t from = recorder.size();
    const double cpuBefore = ProcessCpu_s() - recorder.cpu_s();
    const Clock::time_point began = Clock::now();
    window.PlayAndPress([&] {
        std::this_thread::sleep_until(
            began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        return true;
    });
    const Clock::time_point ended = Clock::now();
    const double cpu_s = ProcessCpu_s() - recorder.cpu_s() - cpuBefore;
    recorder.WaitUntilRecorded(ended + kAfter);
    const std::vector<std::int16_t> x = recorder.Samples();
    const live::Span span = live::Sounding(x, from, x.size());
    if (!span.found) {
        std::puts("nothing heard");
        return 1;
    }
    const live::Gaps g = live::SilentStretches(x, span, 0.001);
    const double wall_s = Ms(ended - began) / 1000;
    live::PrintGapsAndCpu(g, span, cpu_s, wall_s);
    std::printf("\n");
    return g.count > 0 ? 3 : 0;
}

int StopMode(Window& window, live::Recorder& recorder, int runs) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> after_ms(300, 700);
    std::vector<double> fromPress, fromHandled;
    for (int run = 0; run < runs; ++run) {
        const std::size_t from = recorder.size();
        std::int64_t heard = -1;
        const Window::Pressed p = window.PlayAndPress([&] {
            heard = recorder.WaitForSound(from, kHeardLevel, std::chrono::seconds(20));
            if (heard < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms(random)));
            return true;
        });
        if (heard < 0 || p.handled == Clock::time_point{}) {
            std::printf("run %d: nothing heard, or Stop not handled\n", run + 1);
            return 1;
        }
        recorder.WaitUntilRecorded(Clock::now() + kAfter);
        const std::vector<std::int16_t> x = recorder.Samples();
        const live::Span span = live::Sounding(x, static_cast<std::size_t>(heard), x.size());
        const Clock::time_point silent = recorder.TimeOf(span.last + 1);
        fromPress.push_back(Ms(silent - p.pressed));
        fromHandled.push_back(Ms(silent - p.handled));
        std::printf("run %d: Stop to silence %.1f ms from the press, %.1f ms from its handling\n", run + 1,
                    fromPress.back(), fromHandled.back());
    }
    std::printf("median %.1f ms from the press (longest %.1f), %.1f ms from its handling, of %d runs\n",
                live::Median(fromPress), *std::max_element(fromPress.begin(), fromPress.end()),
                live::Median(fromHandled), runs);
    return 0;
}

int GridMode(Window& window, live::Recorder& recorder) {
    PaintWatch key(window.window().findChild<QLabel*>("k_key(0)"));
    const std::size_t from = recorder.size();
    window.PlayAndPress([] { return false; });
    recorder.WaitUntilRecorded(Clock::now() + kAfter);
    const std::vector<std::int16_t> x = recorder.Samples();
    std::vector<Clock::time_point> shown;
    const auto isNote = [](const QString& k) { return !k.isEmpty() && k[0] >= 'A' && k[0] <= 'G'; };
    QString last;
    for (const auto& [at, text] : key.changes) {
        if (isNote(text) && !isNote(last)) shown.push_back(at);
        last = text;
    }
    return live::ReportShownAgainstHeard(shown, recorder, x, from) < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int want = mode == "play" || mode == "stop" ? 5 : mode == "grid" ? 4 : 0;
    if (want == 0 || argc != want) {
        std::fputs(
            "usage: live_window_probe play SONG SECONDS WORKDIR | stop SONG RUNS WORKDIR | grid SONG "
            "WORKDIR\n",
            stderr);
        return 2;
    }
    const QString work = QFile::decodeName(argv[argc - 1]);
    QDir(work + "/config").removeRecursively();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + "/config"));  // the designed settings
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    live::Recorder recorder;
    if (!recorder.Start()) {
        std::fputs("live_window_probe: the recorder (parec of nullsink.monitor) does not run\n", stderr);
        return 2;
    }
    Window window;
    if (!window.Open(argv[2])) {
        std::fprintf(stderr, "live_window_probe: %s does not read\n", argv[2]);
        return 1;
    }
    if (mode == "play") return PlayMode(window, recorder, live::NumberArgument<double>(argv[3], "SECONDS"));
    if (mode == "stop") return StopMode(window, recorder, live::NumberArgument<int>(argv[3], "RUNS"));
    return GridMode(window, recorder);
}
