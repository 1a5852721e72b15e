#include "toolkit_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "accessibility_qt.h"
#include "keyboard_qt.h"
#include "player/window_controls.h"
#include "player/window_layout.h"

namespace zirpa::qt {
namespace {

using layout::Kind;
using layout::Pixels;

constexpr const char* kCaption = "Zirpa";

int ControlKey(ControlName name, int index) {
    return static_cast<int>(name) * 8 + index;
}

QRect Rect(const layout::Place& p) {
    return QRect(Pixels(p.left), Pixels(p.top), Pixels(p.width), Pixels(p.height));
}

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// The window itself: paints the grid, hands its close to the window logic and takes dropped
// song files.
class QtToolkit::Window final : public QWidget {
public:
    explicit Window(QtToolkit& toolkit) : toolkit_(toolkit) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        // Rectangles and lines cover the pixels that the window's own drawing covers: the
        // rectangle's right and bottom edge and a line's last point lie just inside its end.
        const QRect r = Rect(layout::kGridRectangle);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        for (int y : layout::kGridRowLines)
            painter.drawLine(Pixels(layout::kRowLineLeft), Pixels(y), Pixels(layout::kRowLineRight) - 1,
                             Pixels(y));
        for (int x : layout::kGridColumnLines)
            painter.drawLine(Pixels(x), Pixels(layout::kColumnLineTop), Pixels(x),
                             Pixels(layout::kColumnLineBottom) - 1);
    }
    void closeEvent(QCloseEvent* event) override { toolkit_.Close(event); }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (toolkit_.AcceptsDrop(event->mimeData(), nullptr)) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (toolkit_.AcceptsDrop(event->mimeData(), nullptr)) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        std::string path;
        if (!toolkit_.AcceptsDrop(event->mimeData(), &path)) return;
        event->acceptProposedAction();
        if (toolkit_.onFileDropped) toolkit_.Notify([&] { toolkit_.onFileDropped(path); });
    }

private:
    QtToolkit& toolkit_;
};

QtToolkit::QtToolkit() : window_(std::make_unique<Window>(*this)) {
    QWidget& w = *window_;
    // Before anything is set on the window: assistive technology may ask about it at once.
    accessibility_ = new WindowAccessibility(w);
    w.setWindowTitle(kCaption);
    // A fixed single border that cannot be resized, a close box and no minimize or maximize box.
    w.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint);
    w.setFixedSize(Pixels(layout::kClientWidth), Pixels(layout::kClientHeight));
    w.setFont(WindowFont());
    w.setAcceptDrops(true);
    CreateControls();
}

QtToolkit::~QtToolkit() = default;

QWidget& QtToolkit::window() const {
    return *window_;
}

QWidget* QtToolkit::Owner() const {
    return window_->isVisible() ? window_.get() : nullptr;
}

QFont QtToolkit::WindowFont() {
    // A Japanese font that the bootstrap installs, by name, 9 points; Qt's font matching finds
    // another one with the same characters where it is missing.
    QFont font(QStringLiteral("IPAGothic"), 9);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void QtToolkit::CreateControls() {
    QWidget* parent = window_.get();
    for (const layout::ControlEntry& entry : layout::kControls) {
        QWidget* control = nullptr;
        const QString text = Text(entry.text);
        switch (entry.kind) {
            case Kind::kButton: {
                auto* button = new PushButton(text, parent);
                button->setAutoDefault(false);
                ConnectButton(button, entry.name);
                control = button;
                break;
            }
            case Kind::kCheckBox: {
                auto* box = new QCheckBox(text, parent);
                // A click that changed the state, by mouse or keyboard; not a change made by
                // the program.
                QObject::connect(box, &QCheckBox::clicked, box,
                                 [this] { Notify([this] { events_->Check1_Click(); }); });
                control = box;
                break;
            }
            case Kind::kList: {
                auto* list = new QComboBox(parent);
                list->setEditable(false);
                for (const PriorityEntry& priority : kPriorityEntries)
                    list->addItem(Text(priority.text),
                                  QVariant::fromValue(static_cast<qint64>(priority.itemData)));
                list->setCurrentIndex(-1);  // none until the window's load selects one
                control = list;
                break;
            }
            case Kind::kSlider: {
                auto* bar = new QScrollBar(Qt::Horizontal, parent);
                const int i = entry.index;
                bar->setRange(0, kSliderMax[i]);
                bar->setSingleStep(layout::kSliderSmallStep);
                bar->setPageStep(layout::kSliderLargeStep);
                bar->setValue(0);
                // Left and Home towards 0, Right and End towards the end, as the arrows show.
                bar->setInvertedControls(false);
                bar->setFocusPolicy(Qt::StrongFocus);
                QObject::connect(bar, &QScrollBar::sliderPressed, bar,
                                 [this, i, bar] { valueBeforeDrag_[i] = bar->value(); });
                QObject::connect(bar, &QScrollBar::valueChanged, bar,
                                 [this, i, bar] { Slid(i, bar->isSliderDown()); });
                QObject::connect(bar, &QScrollBar::sliderReleased, bar, [this, i, bar] {
                    const int before = valueBeforeDrag_[i];
                    valueBeforeDrag_[i] = -1;
                    if (before >= 0 && bar->value() != before) Slid(i, false);
                });
                control = bar;
                break;
            }
            case Kind::kLabel:
            case Kind::kCentredLabel: {
                auto* label = new QLabel(text, parent);
                // Texts as they stand: a song's key is never taken for markup or an access key.
                label->setTextFormat(Qt::PlainText);
                label->setAlignment((entry.kind == Kind::kCentredLabel ? Qt::AlignHCenter : Qt::AlignLeft) |
                                    Qt::AlignTop);
                // Opaque: a label that changes (the grid's, at every tick) is painted alone, not
                // over a repaint of the window beneath it. No label lies on the grid's lines.
                label->setAutoFillBackground(true);
                control = label;
                break;
            }
        }
        control->setObjectName(entry.windowName);
        control->setGeometry(Rect(entry.place));
        control->setEnabled(entry.enabled);
        if (entry.hasName) controls_[ControlKey(entry.name, entry.index)] = control;
        accessibility_->AddControl(control, entry);
    }
    // The grid's place in the Tab order, made last so that it lies over the grid's labels and
    // its focus rectangle is painted over them.
    accessibility_->SetGrid(new GridFocus(parent));
    accessibility_->Complete();
    // Tab follows the screen, top to bottom and left to right, as a screen reader reads it.
    QWidget* before = nullptr;
    for (QWidget* w : accessibility_->ReadingOrder()) {
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        if (before) QWidget::setTabOrder(before, w);
        before = w;
    }
}

void QtToolkit::ConnectButton(QPushButton* button, ControlName name) {
    QObject::connect(button, &QPushButton::clicked, button, [this, name] {
        Notify([this, name] {
            if (name == ControlName::Command1) events_->Command1_Click();
            if (name == ControlName::Command2) events_->Command2_Click();
            if (name == ControlName::Command3) events_->Command3_Click();
        });
    });
}

// While the box is dragged each new position raises the drag notification; every other change
// (an arrow, a click beside the box, the keyboard, the program) raises the change notification,
// and so does letting go of the box when the value differs from the one before the drag.
void QtToolkit::Slid(int index, bool dragging) {
    const auto i = static_cast<std::int16_t>(index);
    if (dragging)
        Notify([this, i] { events_->HScroll1_Scroll(i); });
    else
        Notify([this, i] { events_->HScroll1_Change(i); });
}

void QtToolkit::Fault(const std::string& what) {
    MessageBox("内部エラーのため、Zirpa を終了します。\r\n" + what, kCaption, kMessageBoxCritical);
    std::fflush(nullptr);
    std::_Exit(70);
}

void QtToolkit::Notify(const std::function<void()>& handler) {
    if (!events_) return;
    ++handlerDepth_;
    try {
        handler();
    } catch (const std::exception& e) {
        Fault(e.what());
    } catch (...) {
        Fault("");
    }
    --handlerDepth_;
}

void QtToolkit::Show() {
    window_->show();
    window_->activateWindow();
    // The focus on the first control that takes it, so that Tab starts there.
    for (const layout::ControlEntry& entry : layout::kControls) {
        QWidget* w = entry.hasName ? Widget({entry.name, entry.index}) : nullptr;
        if (w && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

// Closing runs the window's close handling once. Closed during playback, from inside its yield,
// the window leaves the screen now; it is destroyed with the toolkit, after the playback has
// returned and the program's event loop has ended.
void QtToolkit::Close(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        std::int16_t cancel = 0;
        Notify([&] { events_->Form_Unload(cancel); });
    }
    event->accept();
}

bool QtToolkit::AcceptsDrop(const QMimeData* data, std::string* path) const {
    // As through the dialog: only while Open is enabled, and one file at a time.
    if (closing_ || !Enabled({ControlName::Command2}) || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return false;
    if (path) *path = QFile::encodeName(urls.front().toLocalFile()).toStdString();
    return true;
}

QWidget* QtToolkit::Widget(ControlId control) const {
    const auto it = controls_.find(ControlKey(control.name, control.index));
    return it == controls_.end() ? nullptr : it->second;
}

void QtToolkit::SetCaption(std::string_view text) {
    window_->setWindowTitle(Text(text));
    accessibility_->CaptionChanged();
}

void QtToolkit::SetEnabled(ControlId control, bool enabled) {
    QWidget* w = Widget(control);
    if (!w) return;
    // A button that has the focus and is disabled (Stop by its own press or at the song's end,
    // Open or Play by Play) hands the focus on down the Tab order, where the next enabled control
    // may be the priority list, on which an arrow key would change the priority. Once the
    // handler has set every state, the focus goes to the first enabled button instead: Play
    // after a stop, Stop while playing.
    if (!enabled && w->hasFocus() && qobject_cast<QPushButton*>(w))
        QTimer::singleShot(0, window_.get(), [this] { FocusOnAButton(); });
    w->setEnabled(enabled);
}

void QtToolkit::FocusOnAButton() {
    const QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() != window_.get()) return;  // a dialog shown meanwhile keeps it
    if (qobject_cast<const QPushButton*>(focused)) return;
    for (const ControlName name : {ControlName::Command1, ControlName::Command3, ControlName::Command2}) {
        QWidget* button = Widget({name, 0});
        if (button && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool QtToolkit::Enabled(ControlId control) const {
    const QWidget* w = Widget(control);
    return w && w->isEnabled();
}

void QtToolkit::SetLabelText(ControlId label, std::string_view text) {
    if (auto* w = qobject_cast<QLabel*>(Widget(label))) {
        // The grid sets every cell at every tick, most of them to what they show already:
        // nothing to paint or announce then.
        const QString shown = Text(text);
        if (w->text() == shown) return;
        w->setText(shown);
        accessibility_->LabelChanged(w);
    }
}

std::int16_t QtToolkit::SliderValue(int index) const {
    const auto* bar = static_cast<const QScrollBar*>(Widget({ControlName::HScroll1, index & 1}));
    return static_cast<std::int16_t>(bar->value());
}

// The bar clamps the value to its range and raises the change notification when it changed.
void QtToolkit::SetSliderValue(int index, std::int16_t value) {
    static_cast<QScrollBar*>(Widget({ControlName::HScroll1, index & 1}))->setValue(value);
}

int QtToolkit::CheckBoxState() const {
    switch (static_cast<const QCheckBox*>(Widget({ControlName::Check1}))->checkState()) {
        case Qt::Checked:
            return kChecked;
        case Qt::PartiallyChecked:
            return kGrayed;
        default:
            return kUnchecked;
    }
}

int QtToolkit::ComboSelectedIndex() const {
    return static_cast<const QComboBox*>(Widget({ControlName::Combo1}))->currentIndex();
}

void QtToolkit::SetComboSelectedIndex(int index) {
    static_cast<QComboBox*>(Widget({ControlName::Combo1}))->setCurrentIndex(index);
}

std::int32_t QtToolkit::ComboItemData(int index) const {
    const QVariant data = static_cast<const QComboBox*>(Widget({ControlName::Combo1}))->itemData(index);
    return data.isValid() ? static_cast<std::int32_t>(data.toLongLong()) : 0;
}

// Every pending event, the window's repaints and input included.
void QtToolkit::Yield() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (onYield) onYield();
}

// Events as they come, in a loop of their own that a timer or Wake ends: the window answers at
// once while it waits, and the thread sleeps in between.
void QtToolkit::WaitForEvents(std::chrono::steady_clock::time_point until) {
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    if (until > now && !woken_.exchange(false)) {
        QEventLoop loop;
        if (!waitTimer_) {
            waitTimer_ = std::make_unique<QTimer>();
            waitTimer_->setSingleShot(true);
            waitTimer_->setTimerType(Qt::PreciseTimer);
        }
        const QMetaObject::Connection quit =
            QObject::connect(waitTimer_.get(), &QTimer::timeout, &loop, &QEventLoop::quit);
        // At least every hour: a wait for nothing in particular still ends.
        waitTimer_->start(static_cast<int>(
            ceil<milliseconds>(std::min<steady_clock::duration>(until - now, hours(1))).count()));
        QEventLoop* outer = std::exchange(waiting_, &loop);
        loop.exec();
        waiting_ = outer;
        QObject::disconnect(quit);
        waitTimer_->stop();
        // A wait inside a wait (a handler that waited) took the timer: the outer one returns too,
        // and its caller looks again.
        if (outer) outer->quit();
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    woken_.store(false);
    if (onYield) onYield();
}

void QtToolkit::Wake() {
    woken_.store(true);
    QMetaObject::invokeMethod(
        window_.get(),
        [this] {
            if (waiting_) waiting_->quit();
        },
        Qt::QueuedConnection);
}

}  // namespace zirpa::qt
