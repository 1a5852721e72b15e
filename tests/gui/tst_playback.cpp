// The Qt window playing through the emulated PC speaker, offscreen: a song to its END through
// the audio device (SDL's disk driver, which plays in real time into a file), with the buttons
// and the caption of every situation; Stop; the focus when the buttons change; a bad command; no
// audio device; closing the window during playback, and a stop signal then. A screenshot of the
// window after playback is kept as an artefact.
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <csignal>
#include <functional>

#include "gui_support.h"
#include "stop_signals.h"

using namespace zirpa;
using namespace zirpa::qt;
using namespace zirpa::qt::testing;

namespace {

constexpr double kRate_hz = 48000;
// At the designed settings (length 400, tempo 120) a sixteenth-note tick lasts 20 x 400 loop
// iterations of 1/40000 s: 0.2 s.
constexpr double kTick_s = 0.2;

}  // namespace

class TestPlayback : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    std::unique_ptr<QtPlayer> player;

    QString Path(const QString& name) const { return home.filePath(name); }
    void Open(const QString& song) {
        QVERIFY(player->OpenSong(QFile::encodeName(song).toStdString()).completed);
    }
    void ClickPlay() { QTest::mouseClick(Control(*player, "Command1"), Qt::LeftButton); }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // One window for every test, as a user plays one song after another in it.
    void init() {
        if (!player) {
            player = std::make_unique<QtPlayer>();
            player->Show();
            QVERIFY(QTest::qWaitForWindowExposed(&player->toolkit().window()));
        }
        UseDiskDevice(Path("device.raw"));
        QFile::remove(Path("device.raw"));
    }
    void cleanup() { ForgetWhenModal(); }
    void cleanupTestCase() { player.reset(); }

    // A quarter note C4 (four ticks), then END: while it plays the buttons and the caption are
    // those of playing and the grid shows the ticks; afterwards those of an ended playback.
    // What reached the device is the note: four ticks of sound at the pitch of C4.
    void songPlaysToItsEnd() {
        Open(WriteSong(Path("note.mml"), {"##", "T  120", "C  4 4", "END"}));
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        // Looked at every 20 ms while it plays (the timer fires in the playback's yields), so
        // that a slow start on a busy machine changes only how many looks see the note.
        int looks = 0;
        bool noteShown = false;
        QTimer look;
        look.setInterval(20);
        connect(&look, &QTimer::timeout, [&] {
            ++looks;
            const QString tick = LabelText(*player, "e_eve(0)");
            // "T" is tick 1, the note ticks 2 to 5.
            noteShown = noteShown || (Now(*player) == State{false, true, false, kPlaying} &&
                                      LabelText(*player, "k_key(0)") == "C" && tick >= "2" && tick <= "5");
        });
        look.start();
        ClickPlay();
        look.stop();
        QVERIFY2(noteShown, qPrintable(QString("%1 looks, none saw the note playing").arg(looks)));
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        QCOMPARE(LabelText(*player, "e_eve(0)"), QStringLiteral("5"));  // END, at tick 6, is not shown

        const Heard heard = Listen(ReadFloats(Path("device.raw")), kRate_hz);
        const double expected = 4 * kTick_s * kRate_hz;
        QVERIFY2(
            std::abs(static_cast<double>(heard.soundingSamples) - expected) < 0.03 * expected,
            qPrintable(QString("%1 samples sounded, %2 expected").arg(heard.soundingSamples).arg(expected)));
        // C4 is 262 Hz; the tone routine's whole steps make it 259.7 Hz at these settings.
        QVERIFY2(std::abs(heard.frequency_hz - 262) < 0.02 * 262,
                 qPrintable(QString::number(heard.frequency_hz)));

        const QString artifacts = QStringLiteral(ARTIFACTS_DIR);
        QDir().mkpath(artifacts);
        const QPixmap shot = player->toolkit().window().grab();
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(409, 196));
        QVERIFY(shot.save(artifacts + "/zirpa-window.png"));
        // The grid is painted: its rectangle's top-left corner is black.
        QCOMPARE(shot.toImage().pixelColor(12, 8), QColor(Qt::black));
    }

    // The sliders as the user moves them between two playbacks: the length slider sets the
    // ticks' length; in counting mode (the check box ticked) the timer-frequency slider sets the
    // emulated loop speed, timerRate = value x 100 iterations per second, as on a PC whose loop
    // runs that fast. The pitch stays that of the note.
    void slidersSetTheTicksLength_data() {
        QTest::addColumn<bool>("counting");
        QTest::addColumn<int>("timerFrequency");
        QTest::addColumn<int>("length");
        QTest::addColumn<double>("tick_s");
        QTest::newRow("length 200") << false << 400 << 200 << 20.0 * 200 / 40000;
        QTest::newRow("counting mode at 800 per 100 s") << true << 800 << 400 << 20.0 * 400 / 80000;
    }
    void slidersSetTheTicksLength() {
        QFETCH(bool, counting);
        QFETCH(int, timerFrequency);
        QFETCH(int, length);
        QFETCH(double, tick_s);
        Open(WriteSong(Path("note.mml"), {"##", "C  4 4", "END"}));
        auto* box = Control<QCheckBox>(*player, "Check1");
        if (box->isChecked() != counting)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        Control<QScrollBar>(*player, "HScroll1(0)")->setValue(timerFrequency);
        Control<QScrollBar>(*player, "HScroll1(1)")->setValue(length);
        ClickPlay();
        if (counting) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        Control<QScrollBar>(*player, "HScroll1(0)")->setValue(400);
        Control<QScrollBar>(*player, "HScroll1(1)")->setValue(400);

        const Heard heard = Listen(ReadFloats(Path("device.raw")), kRate_hz);
        const double expected = 4 * tick_s * kRate_hz;
        QVERIFY2(
            std::abs(static_cast<double>(heard.soundingSamples) - expected) < 0.05 * expected,
            qPrintable(QString("%1 samples sounded, %2 expected").arg(heard.soundingSamples).arg(expected)));
        QVERIFY2(std::abs(heard.frequency_hz - 262) < 0.02 * 262,
                 qPrintable(QString::number(heard.frequency_hz)));
    }

    // Stop pressed during playback: the tick that sounds ends, one more plays, then playback
    // ends; the buttons come back at once.
    void stopDuringPlayback() {
        Open(WriteSong(Path("loop.mml"), {"##", "C  4 1", "RE 0 0"}));
        State afterStop{};
        DuringPlayback(300, [&] {
            QTest::mouseClick(Control(*player, "Command3"), Qt::LeftButton);
            afterStop = Now(*player);
        });
        ClickPlay();
        QCOMPARE(afterStop, (State{true, false, true, kPlaying}));
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        QVERIFY(Listen(ReadFloats(Path("device.raw")), kRate_hz).soundingSamples > 0);
    }

    // The keyboard's focus on a button that its press disables goes to the button that takes
    // over (Stop while playing, Play after it), by Space and by the access keys, not down the Tab
    // order to the priority list, where an arrow key would change the priority.
    void focusGoesToTheButtonThatTakesOver() {
        QWidget& window = player->toolkit().window();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* play = Control<QPushButton>(*player, "Command1");
        auto* stop = Control<QPushButton>(*player, "Command3");
        auto* open = Control<QPushButton>(*player, "Command2");
        Open(WriteSong(Path("loop.mml"), {"##", "C  4 1", "RE 0 0"}));
        struct Case {
            QWidget* from;
            std::function<void()> play, stop;
        };
        const Case cases[] = {
            {play, [&] { QTest::keyClick(play, Qt::Key_Space); },
             [&] { QTest::keyClick(stop, Qt::Key_Space); }},
            {open, [&] { QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier); },
             [&] { QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier); }},
        };
        for (const Case& c : cases) {
            c.from->setFocus();
            QWidget* whilePlaying = nullptr;
            DuringPlayback(300, [&] {
                whilePlaying = QApplication::focusWidget();
                c.stop();
            });
            c.play();
            QCOMPARE(whilePlaying, stop);
            QTRY_COMPARE(QApplication::focusWidget(), play);
        }
    }

    // A bad command: the message box (critical) comes while the caption says compiling; after
    // it the caption is idle and only Stop is enabled; Stop then enables Play and Open.
    void badCommand() {
        Open(WriteSong(Path("bad.mml"), {"##", "X  4 4", "END"}));
        State whileTold{};
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModal([&](QWidget* modal) {
            whileTold = Now(*player);
            icon = static_cast<QMessageBox*>(modal)->icon();
            static_cast<QDialog*>(modal)->accept();
        });
        ClickPlay();
        QCOMPARE(whileTold, (State{false, true, false, kCompiling}));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(Now(*player), (State{false, true, false, kIdle}));
        QTest::mouseClick(Control(*player, "Command3"), Qt::LeftButton);
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
    }

    // No audio device: Play says so, naming the device and SDL's reason, and changes nothing;
    // once there is a device again, Play plays.
    void noAudioDevice() {
        Open(WriteSong(Path("note.mml"), {"##", "C  4 16", "END"}));
        UseMissingSoundServer(home.path());
        QString told;
        WhenModal([&](QWidget* modal) {
            told = static_cast<QMessageBox*>(modal)->text();
            static_cast<QDialog*>(modal)->accept();
        });
        ClickPlay();
        QVERIFY2(told.startsWith(QStringLiteral(
                     "音声デバイスを開けないため、再生できません。\nデバイス：既定の音声デバイス")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("\n理由：")) && told.contains(QStringLiteral("PulseAudio")),
                 qPrintable(told));
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));

        UseDiskDevice(Path("device.raw"));
        ClickPlay();
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        QVERIFY(Listen(ReadFloats(Path("device.raw")), kRate_hz).soundingSamples > 0);
    }

    // Last, since it closes the window. Closing the window during playback: the close handling runs inside
    // the playback's yield (the settings are written), the playback returns without touching the window again
    // (the caption still says playing), and the window is gone from the screen.
    void closeDuringPlayback() {
        Open(WriteSong(Path("loop.mml"), {"##", "C  4 1", "RE 0 0"}));
        Control<QScrollBar>(*player, "HScroll1(1)")->setValue(1000);
        DuringPlayback(300, [&] { player->toolkit().window().close(); });
        ClickPlay();
        QVERIFY(player->toolkit().window().isHidden());
        QCOMPARE(player->toolkit().window().windowTitle(), kPlaying);
        QVERIFY(!player->form().playing());
        QFile written(Path("config/zirpa/zirpa.cfg"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray(" 400 \r\n 1000 \r\n"));
    }

    // A stop signal during playback (SIGTERM, as at the end of a desktop session; Ctrl-C in the
    // terminal is SIGINT) closes the window as the user would: playback ends, the settings are
    // written, and the program learns which signal it was.
    void stopSignalClosesTheWindow() {
        player.reset();  // closed by the test before
        init();
        const StopSignals stops(player->toolkit().window());
        Open(WriteSong(Path("loop.mml"), {"##", "C  4 1", "RE 0 0"}));
        Control<QScrollBar>(*player, "HScroll1(1)")->setValue(700);
        DuringPlayback(300, [] { raise(SIGTERM); });
        ClickPlay();
        QVERIFY(player->toolkit().window().isHidden());
        QVERIFY(!player->form().playing());
        QCOMPARE(stops.received(), SIGTERM);
        QFile written(Path("config/zirpa/zirpa.cfg"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray(" 400 \r\n 700 \r\n"));
    }
};

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
