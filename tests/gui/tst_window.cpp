// The Qt window offscreen: every control where the layout table puts it, with its kind, text,
// font and state; the access keys; the check box and the sliders acting on the labels; the
// file-open dialog's type list; songs and MIDI files dropped on the window; the settings file
// between starts.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QStyleOptionSlider>
#include <QUrl>

#include "gui_support.h"
#include "player/window_controls.h"
#include "player/window_layout.h"
#include "support/midi_fixture.h"

using namespace zirpa;
using namespace zirpa::qt;
using namespace zirpa::qt::testing;

class TestWindow : public QObject {
    Q_OBJECT
    QTemporaryDir home;
    std::unique_ptr<QtPlayer> player;

    QString Path(const QString& name) const { return home.filePath(name); }
    QString Song() { return WriteSong(Path("song.mml"), {"##", "C  4 4", "END"}); }
    void Start() {
        player = std::make_unique<QtPlayer>();
        player->Show();
        QVERIFY(QTest::qWaitForWindowActive(&player->toolkit().window()));
    }
    QScrollBar* Bar(int i) { return Control<QScrollBar>(*player, i == 0 ? "HScroll1(0)" : "HScroll1(1)"); }
    // Files dropped on the window: whether it took them.
    bool Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&player->toolkit().window(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&player->toolkit().window(), &dropped);
        return dropped.isAccepted();
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() { Start(); }
    void cleanup() {
        ForgetWhenModal();
        player.reset();
        QDir(Path("config")).removeRecursively();
    }

    // Every control of the table: its kind, place (logical pixels, 15 twips each), text and
    // enabled state once the window has opened with no settings file (both sliders at 400).
    void layoutOfEveryControl() {
        QWidget& window = player->toolkit().window();
        QCOMPARE(window.size(), QSize(409, 196));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.windowTitle(), kIdle);
        QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        for (const layout::ControlEntry& entry : layout::kControls) {
            const QString name = QString::fromUtf8(entry.windowName);
            QWidget* w = Control(*player, entry.windowName);
            QVERIFY2(w, qPrintable(name));
            const layout::Place& p = entry.place;
            QCOMPARE(w->geometry(), QRect(p.left / 15, p.top / 15, p.width / 15, p.height / 15));
            QString text = QString::fromUtf8(entry.text);
            if (name.startsWith("Label5")) text = "400";  // the value of its slider, from the load
            bool kindFits = false;
            switch (entry.kind) {
                case layout::Kind::kButton:
                    kindFits = qobject_cast<QPushButton*>(w) && static_cast<QPushButton*>(w)->text() == text;
                    break;
                case layout::Kind::kCheckBox:
                    kindFits = qobject_cast<QCheckBox*>(w) && static_cast<QCheckBox*>(w)->text() == text &&
                               !static_cast<QCheckBox*>(w)->isChecked();
                    break;
                case layout::Kind::kList:
                    kindFits = qobject_cast<QComboBox*>(w) && !static_cast<QComboBox*>(w)->isEditable();
                    break;
                case layout::Kind::kSlider:
                    kindFits = qobject_cast<QScrollBar*>(w) &&
                               static_cast<QScrollBar*>(w)->orientation() == Qt::Horizontal;
                    break;
                case layout::Kind::kLabel:
                case layout::Kind::kCentredLabel: {
                    auto* label = qobject_cast<QLabel*>(w);
                    const Qt::Alignment along =
                        entry.kind == layout::Kind::kCentredLabel ? Qt::AlignHCenter : Qt::AlignLeft;
                    kindFits = label && label->text() == text && (label->alignment() & along);
                    break;
                }
            }
            QVERIFY2(kindFits,
                     qPrintable(name + ": not a control of its kind with the text \"" + text + "\""));
            QVERIFY2(w->isEnabled() == entry.enabled, qPrintable(name + ": enabled state at start"));
        }
    }

    void priorityListAndSliders() {
        auto* list = Control<QComboBox>(*player, "Combo1");
        QCOMPARE(list->count(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(list->itemText(i), QString::fromUtf8(kPriorityEntries[i].text));
            QCOMPARE(player->toolkit().ComboItemData(i),
                     static_cast<std::int32_t>(kPriorityEntries[i].itemData));
        }
        QCOMPARE(list->currentText(), QStringLiteral("NORMAL_PRIORITY_CLASS"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Bar(i)->maximum(), static_cast<int>(kSliderMax[i]));
            QCOMPARE(Bar(i)->minimum(), 0);
            QCOMPARE(Bar(i)->singleStep(), 10);
            QCOMPARE(Bar(i)->pageStep(), 100);
            QCOMPARE(Bar(i)->value(), 400);
        }
    }

    // IPAGothic at 9 points, and a glyph of it for every character that the window shows.
    void japaneseFont() {
        QWidget& window = player->toolkit().window();
        QCOMPARE(QFontInfo(window.font()).family(), QStringLiteral("IPAGothic"));
        QCOMPARE(window.font().pointSize(), 9);
        const QFontMetrics metrics(window.font());
        QString missing;
        for (const layout::ControlEntry& entry : layout::kControls)
            for (char32_t c : QString::fromUtf8(entry.text).toUcs4())
                if (!metrics.inFontUcs4(c)) missing += QString::fromUcs4(&c, 1);
        QVERIFY2(missing.isEmpty(), qPrintable("no glyph for: " + missing));
    }

    // Alt and the letter after "&" click the button (Qt animates the press: the click comes
    // about 100 ms later). Alt+O opens the dialog; Alt+P and Alt+S are clicked on a player
    // whose Play and Stop are enabled, with no audio device at hand (nothing plays).
    void accessKeys() {
        QWidget& window = player->toolkit().window();
        bool dialogShown = false;
        WhenModal([&](QWidget* modal) {
            dialogShown = qobject_cast<QFileDialog*>(modal) != nullptr;
            static_cast<QDialog*>(modal)->reject();
        });
        QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(dialogShown);
        window.activateWindow();  // back from the dialog: access keys reach the active window
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QCOMPARE(player->OpenSong(QFile::encodeName(Song()).toStdString()).completed, true);
        UseMissingSoundServer(home.path());
        QString told;
        WhenModal([&](QWidget* modal) {
            told = static_cast<QMessageBox*>(modal)->text();
            static_cast<QDialog*>(modal)->accept();
        });
        QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(told.startsWith(QStringLiteral("音声デバイスを開けないため")));

        // Stop, as after a bad command: it enables Play and Open and disables itself.
        player->toolkit().SetEnabled({ControlName::Command3}, true);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(Now(*player), (State{true, false, true, kIdle}));
    }

    // The access keys click while the key is pressed, without waiting for an animated press:
    // each button's handler has run (Open's dialog shown and closed, Play's refusal told, Stop's
    // states set) when the press returns, before the key is let go.
    void accessKeysActOnThePress() {
        QWidget& window = player->toolkit().window();
        QCOMPARE(player->OpenSong(QFile::encodeName(Song()).toStdString()).completed, true);
        UseMissingSoundServer(home.path());
        bool dialogShown = false;
        WhenModal([&](QWidget* modal) {
            dialogShown = qobject_cast<QFileDialog*>(modal) != nullptr;
            static_cast<QDialog*>(modal)->reject();
        });
        QTest::keyPress(&window, Qt::Key_O, Qt::AltModifier);
        QVERIFY(dialogShown);
        QTest::keyRelease(&window, Qt::Key_O, Qt::AltModifier);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QString told;
        WhenModal([&](QWidget* modal) {
            told = static_cast<QMessageBox*>(modal)->text();
            static_cast<QDialog*>(modal)->accept();
        });
        QTest::keyPress(&window, Qt::Key_P, Qt::AltModifier);
        QVERIFY(told.startsWith(QStringLiteral("音声デバイスを開けないため")));
        QTest::keyRelease(&window, Qt::Key_P, Qt::AltModifier);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        player->toolkit().SetEnabled({ControlName::Command3}, true);
        player->toolkit().SetEnabled({ControlName::Command1}, false);
        QTest::keyPress(&window, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        QTest::keyRelease(&window, Qt::Key_S, Qt::AltModifier);
    }

    // A press from assistive technology clicks at the window's next turn of its event loop
    // (after the request is answered), not after an animated press; not while disabled.
    void pressActionActsAtOnce() {
        auto* stop = Control<QPushButton>(*player, "Command3");
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(stop);
        QVERIFY(button && button->actionInterface());
        QAccessibleActionInterface* actions = button->actionInterface();
        QVERIFY(!actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        player->toolkit().SetEnabled({ControlName::Command3}, true);
        QCOMPARE(actions->actionNames().first(), QAccessibleActionInterface::pressAction());
        QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{QStringLiteral("Alt+S")});
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("停止(S)"));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(Now(*player).stop, true);  // the request is answered first
        QCoreApplication::processEvents();
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
    }

    // Tab follows the screen, top to bottom and left to right: the grid (whose top is level
    // with Play's, to its left), the buttons beside it, the list and the sliders, and the check
    // box below the list; round again.
    void tabFollowsTheScreen() {
        QWidget& window = player->toolkit().window();
        for (QWidget* w : window.findChildren<QWidget*>())
            w->setEnabled(true);
        QWidget* grid = window.findChild<QWidget*>(QStringLiteral("Shape1"));
        QVERIFY(grid);
        QStringList order;
        QWidget* w = grid;
        do {
            if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != grid && order.size() < 20);
        QCOMPARE(order, (QStringList{"Shape1", "Command1", "Command3", "Command2", "Combo1", "HScroll1(0)",
                                     "HScroll1(1)", "Check1"}));
        // The start's focus as before: the first button that takes it (Open, the one enabled).
        player = std::make_unique<QtPlayer>();
        player->Show();
        QVERIFY(QTest::qWaitForWindowActive(&player->toolkit().window()));
        QCOMPARE(QApplication::focusWidget(), Control(*player, "Command2"));
    }

    // The grid as a table the way the screen shows it: a channel a row, a quantity a column.
    void gridAsTable() {
        QWidget* grid = Control(*player, "Shape1");
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(table && table->tableInterface());
        QAccessibleTableInterface* t = table->tableInterface();
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(t->columnCount(), 5);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 5; ++column) {
                const char* quantity[] = {"k_key(%1)", "l_len(%1)", "o_oct(%1)", "d_dyu(%1)", "e_eve(%1)"};
                QCOMPARE(t->cellAt(row, column)->object()->objectName(),
                         QString::fromLatin1(quantity[column]).arg(row));
            }
        QCOMPARE(t->rowDescription(2), QStringLiteral("ﾁｬﾝﾈﾙ3"));
        QCOMPARE(t->columnDescription(3), QStringLiteral("ﾃﾞｭｰﾃｨｰ比"));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Control(*player, "Combo1"));
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("ﾌﾟﾛｾｽの優先順位:"));
        QCOMPARE(list->text(QAccessible::Value), QStringLiteral("NORMAL_PRIORITY_CLASS"));
    }

    // The grid shows its focus by a rectangle in its current cell, which the arrow keys move;
    // without the focus the window looks as before.
    void gridFocusRectangle() {
        QWidget& window = player->toolkit().window();
        auto* grid = Control(*player, "Shape1");
        const QImage before = window.grab().toImage();
        for (int i = 0; i < 4; ++i)  // from Open: the list, the length slider, the check box, the grid
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Down);
        const QImage focused = window.grab().toImage();
        QDir().mkpath(QStringLiteral(ARTIFACTS_DIR));
        QVERIFY(focused.save(QStringLiteral(ARTIFACTS_DIR) + "/zirpa-grid-focus.png"));
        // What changed lies inside channel 2's length cell, between the grid's lines at twips
        // 900 and 1560 across, 900 and 1320 down (pixels 60, 104, 60, 88).
        const QRect cell(QPoint(61, 61), QPoint(103, 87));
        QRect changed;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != focused.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        QVERIFY2(!changed.isEmpty() && cell.contains(changed),
                 qPrintable(QStringLiteral("changed: %1,%2 %3x%4")
                                .arg(changed.x())
                                .arg(changed.y())
                                .arg(changed.width())
                                .arg(changed.height())));
        QTest::keyClick(grid, Qt::Key_Tab);
        QTRY_VERIFY(!grid->hasFocus());
        const QRect shape = grid->geometry();  // the button that has the focus now shows it
        QCOMPARE(window.grab().toImage().copy(shape), before.copy(shape));
    }

    // The check box enables the timer-frequency slider and its two labels and turns the
    // high-resolution timer off; unticked, the opposite.
    void checkBoxActsOnTheTimerControls() {
        auto* box = Control<QCheckBox>(*player, "Check1");
        const QPoint indicator(8, box->height() / 2);
        for (bool ticked : {true, false}) {
            QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
            QCOMPARE(box->isChecked(), ticked);
            QCOMPARE(player->form().song().UseHighResTimer, !ticked);
            for (const char* name : {"Label6(0)", "Label5(0)", "HScroll1(0)"})
                QVERIFY2(Control(*player, name)->isEnabled() == ticked, name);
        }
    }

    // Every way of moving a slider shows its value in its label: arrows and keys by 10, a
    // click beside the box by 100, the ends, and dragging the box (the label follows the drag).
    void slidersShowTheirValues() {
        QScrollBar* bar = Bar(1);
        bar->setFocus();
        const QPoint rightArrow(bar->width() - 4, bar->height() / 2);
        QTest::mouseClick(bar, Qt::LeftButton, {}, rightArrow);
        QCOMPARE(LabelText(*player, "Label5(1)"), QStringLiteral("410"));
        QTest::keyClick(bar, Qt::Key_Left);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(LabelText(*player, "Label5(1)"), QStringLiteral("390"));
        QTest::keyClick(bar, Qt::Key_End);
        QCOMPARE(LabelText(*player, "Label5(1)"), QStringLiteral("6000"));
        QTest::keyClick(bar, Qt::Key_Home);
        QCOMPARE(LabelText(*player, "Label5(1)"), QStringLiteral("0"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 24, bar->height() / 2));
        QCOMPARE(LabelText(*player, "Label5(1)"), QStringLiteral("100"));

        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        const QRect handle =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
        QTest::mouseMove(bar, handle.center() + QPoint(30, 0));
        QVERIFY(bar->value() > 100);
        QCOMPARE(LabelText(*player, "Label5(1)"), QString::number(bar->value()));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, handle.center() + QPoint(30, 0));
        QCOMPARE(LabelText(*player, "Label5(1)"), QString::number(bar->value()));
        QCOMPARE(player->toolkit().SliderValue(1), bar->value());
    }

    // The window's type list, each entry's text as given; "*.MML" lists .mml files as well,
    // "*.*" every file, also one without a dot, and the MIDI entry .mid files in either case.
    void openDialogTypeList() {
        const QString folder = Path("songs");
        QDir().mkpath(folder);
        for (const char* name : {"A.MML", "b.mml", "c.txt", "README", "d.mid", "E.MID"})
            WriteSong(folder + "/" + name, {"##"});
        QStringList shown, listedFirst, listedSecond, listedThird;
        QString title;
        WhenModal([&](QWidget* modal) {
            auto* dialog = static_cast<QFileDialog*>(modal);
            title = dialog->windowTitle();
            dialog->setDirectory(folder);
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            const auto listed = [&] {
                QStringList names;
                for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                    names << view->model()->index(r, 0, view->rootIndex()).data().toString();
                names.sort();
                return names;
            };
            // The dialog lists a folder as its file system model has read it, a moment later.
            (void)QTest::qWaitFor([&] { return listed().size() == 2; });
            listedFirst = listed();
            dialog->selectNameFilter(dialog->nameFilters().at(1));
            (void)QTest::qWaitFor([&] { return listed().size() == 6; });
            listedSecond = listed();
            dialog->selectNameFilter(dialog->nameFilters().at(2));
            (void)QTest::qWaitFor([&] { return listed().size() == 2; });
            listedThird = listed();
            // The name typed, as a user does, then Open.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("b.mml"));
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(Control(*player, "Command2"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("How many files(0-15)?"));
        QCOMPARE(shown, (QStringList{"Original MML(*.MML)", "その他の拡張子(*.*)", "MIDIファイル(*.MID)"}));
        QCOMPARE(listedFirst, (QStringList{"A.MML", "b.mml"}));
        QCOMPARE(listedSecond, (QStringList{"A.MML", "E.MID", "README", "b.mml", "c.txt", "d.mid"}));
        QCOMPARE(listedThird, (QStringList{"E.MID", "d.mid"}));
        QCOMPARE(QString::fromStdString(player->toolkit().DialogFileName()), folder + "/b.mml");
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));  // the read completed
    }

    void dialogNameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qt");
        QTest::newRow("the window's list")
            << QStringLiteral("Original MML(*.MML)|*.MML|その他の拡張子(*.*)|*.*")
            << QStringList{"Original MML(*.MML) (*.MML *.mml)", "その他の拡張子(*.*) (*)"};
        QTest::newRow("patterns joined by ;")
            << QStringLiteral("Songs|*.MML;*.txt;*.mml") << QStringList{"Songs (*.MML *.mml *.txt)"};
        QTest::newRow("a name without a pattern") << QStringLiteral("Songs") << QStringList{};
    }
    void dialogNameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, qt);
        QStringList made;
        for (const std::string& entry : DialogNameFilters(filter.toStdString()))
            made << QString::fromStdString(entry);
        QCOMPARE(made, qt);
    }

    // A song dropped on the window is read as if chosen with Open: one local file, and only
    // while Open is enabled.
    void droppedSong() {
        const QString song = WriteSong(Path("dropped.mml"), {"##", "E  4 8", "END"});
        const auto drop = [&](const QList<QUrl>& urls) { return Drop(urls); };
        QVERIFY(!drop({QUrl::fromLocalFile(song), QUrl::fromLocalFile(Song())}));
        QVERIFY(!drop({QUrl(QStringLiteral("https://example.invalid/song.mml"))}));
        player->toolkit().SetEnabled({ControlName::Command2}, false);  // as during playback
        QVERIFY(!drop({QUrl::fromLocalFile(song)}));
        QCOMPARE(Now(*player).play, false);
        player->toolkit().SetEnabled({ControlName::Command2}, true);
        QVERIFY(drop({QUrl::fromLocalFile(song)}));
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        QCOMPARE(KeyText(player->form().song().SrcTable.at(0, 0).key), std::string("E"));
    }

    // A MIDI file dropped is converted: the song made of it read, its report in a box of
    // information. A folder by a MIDI file's name is told with the system's reason.
    void droppedMidiFile() {
        const std::string tune = zirpa::testing::MidiFileBytes({{"Melody", 0, {{72, 0, 1}, {76, 1, 1}}}});
        QFile file(Path("tune.mid"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tune.data(), static_cast<qint64>(tune.size()));
        file.close();
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("folder.mid")));
        const struct {
            QString path, told;
            QMessageBox::Icon icon;
        } cases[] = {
            {Path("tune.mid"),
             "MIDIファイルを曲に変換しました。\nファイル：" + Path("tune.mid") +
                 "\nチャンネル1：track 2 \"Melody\", MIDI channel 1（音符 2 個）\nチャンネル2：なし",
             QMessageBox::Information},
            {Path("folder.mid"),
             "ファイルを読み込めませんでした。\nファイル：" + Path("folder.mid") + "\n理由：Is a directory",
             QMessageBox::Critical},
        };
        for (const auto& c : cases) {
            QString told;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            WhenModal([&](QWidget* modal) {
                auto* box = static_cast<QMessageBox*>(modal);
                told = box->text();
                icon = box->icon();
                box->accept();
            });
            QVERIFY(Drop({QUrl::fromLocalFile(c.path)}));
            QVERIFY2(told.startsWith(c.told), qPrintable(told));
            QCOMPARE(icon, c.icon);
        }
        QCOMPARE(Now(*player), (State{true, false, true, kIdle}));
        QVERIFY(!KeyText(player->form().song().SrcTable.at(0, 0).key).empty());
    }

    // The settings survive the window: what the length slider was moved to is written when it
    // closes and read when it opens again. A folder that cannot be made is told once, with the
    // file and the reason, and the window closes all the same.
    void settingsKeptBetweenStarts() {
        Bar(1)->setValue(1234);
        player->toolkit().window().close();
        QFile written(Path("config/zirpa/zirpa.cfg"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray(" 400 \r\n 1234 \r\n"));
        Start();
        QCOMPARE(Bar(1)->value(), 1234);
        QCOMPARE(LabelText(*player, "Label5(1)"), QStringLiteral("1234"));
        QCOMPARE(Bar(0)->value(), 400);

        WriteSong(Path("config/zirpa-as-a-file"), {});
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config/zirpa-as-a-file")));
        QString told;
        WhenModal([&](QWidget* modal) {
            told = static_cast<QMessageBox*>(modal)->text();
            static_cast<QDialog*>(modal)->accept();
        });
        player->toolkit().window().close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
        QVERIFY2(told.startsWith(QStringLiteral("設定を保存できませんでした。\nファイル：") +
                                 Path("config/zirpa-as-a-file/zirpa/zirpa.cfg") + "\n理由："),
                 qPrintable(told));
        QVERIFY(player->toolkit().window().isHidden());
    }

    void settingsFolder_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/cfg") << QByteArray("/home/u") << "/cfg/zirpa";
        QTest::newRow("unset: ~/.config") << QByteArray() << QByteArray("/home/u") << "/home/u/.config/zirpa";
        QTest::newRow("relative: ignored")
            << QByteArray("cfg") << QByteArray("/home/u") << "/home/u/.config/zirpa";
    }
    void settingsFolder() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, home);
        QFETCH(QString, folder);
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME"), savedHome = qgetenv("HOME");
        config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
        qputenv("HOME", home);
        const QString found = QString::fromStdString(SettingsFolder());
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("HOME", savedHome);
        QCOMPARE(found, folder);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
