#include "accessibility_qt.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <utility>

#include "accessible_parts_qt.h"

namespace zirpa::qt {
namespace {

using layout::ControlEntry;

int ControlKey(ControlName name, int index) {
    return static_cast<int>(name) * 8 + index;
}

// The grid's label arrays in the order of its rows as a table, and the header label of each row.
constexpr ControlName kGridRowNames[kGridRows] = {ControlName::k_key, ControlName::l_len, ControlName::o_oct,
                                                  ControlName::d_dyu, ControlName::e_eve};
constexpr const char* kRowHeaderNames[kGridRows] = {"Label1", "Label2", "Label3", "Label4", "EVENTS"};

// The text that the layout table gives the control named windowName.
QString LayoutText(const char* windowName) {
    for (const ControlEntry& entry : layout::kControls)
        if (std::strcmp(entry.windowName, windowName) == 0) return QString::fromUtf8(entry.text);
    return {};
}

QString SliderCaption(int index) {
    return LayoutText(index == 0 ? "Label6(0)" : "Label6(1)");
}

// Every live WindowAccessibility, for the factory to tell the toolkit's windows from others.
std::vector<WindowAccessibility*>& Instances() {
    static std::vector<WindowAccessibility*> instances;
    return instances;
}

// The window: a frame named by its caption, its children in reading order with the grid's
// table among them, in place of the grid's labels.
class WindowAccessible final : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* window, WindowAccessibility& owner)
        : QAccessibleWidget(window, QAccessible::Window), owner_(&owner) {}

    int childCount() const override {
        return owner_ ? static_cast<int>(owner_->ReadingOrder().size()) : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        if (!owner_) return QAccessibleWidget::child(index);
        const std::vector<QObject*> order = owner_->ReadingOrder();
        if (index < 0 || index >= static_cast<int>(order.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(order[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!owner_) return QAccessibleWidget::indexOfChild(child);
        if (!child) return -1;
        const std::vector<QObject*> order = owner_->ReadingOrder();
        const auto at = std::find(order.begin(), order.end(), child->object());
        return at == order.end() ? -1 : static_cast<int>(at - order.begin());
    }

private:
    QPointer<WindowAccessibility> owner_;  // gone before the window's other children
};

// A slider: its caption names it, it reports its value and range and takes a value from
// assistive technology as from the keyboard (not while it is disabled); its value label is the
// label it controls.
class SliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    SliderAccessible(QScrollBar* bar, WindowAccessibility& owner)
        : QAccessibleWidget(bar, QAccessible::Slider), owner_(&owner) {}

    QString text(QAccessible::Text t) const override {
        const ControlEntry* entry = owner_ ? owner_->EntryOf(object()) : nullptr;
        if (t == QAccessible::Name && entry) {
            if (auto* caption = qobject_cast<QLabel*>(owner_->Control({ControlName::Label6, entry->index})))
                return caption->text();
        }
        if (t == QAccessible::Value) return QString::number(bar()->value());
        return QAccessibleWidget::text(t);
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        const ControlEntry* entry = owner_ ? owner_->EntryOf(object()) : nullptr;
        if (entry && (match & QAccessible::Controlled))
            if (QWidget* value = owner_->Control({ControlName::Label5, entry->index}))
                found.append({QAccessible::queryAccessibleInterface(value), QAccessible::Controlled});
        return found;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant& value) override {
        if (bar()->isEnabled()) bar()->setValue(value.toInt());  // clamped, and told as a change
    }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    QScrollBar* bar() const { return static_cast<QScrollBar*>(widget()); }
    QPointer<WindowAccessibility> owner_;
};

// Qt asks the factories, the latest installed first, for an interface of each object at its first
// query: this one answers for the toolkit's window, its labels and sliders, and the grid's
// table; Qt's own interfaces serve the rest (buttons, check box, list, the dialogs). A label is
// asked for while it is made (its text is set then), before AddControl: its interface finds out
// what the label is at each call.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object) return nullptr;
    if (!object->isWidgetType()) {
        auto* owner = dynamic_cast<WindowAccessibility*>(object);
        return owner ? NewGridTable(*owner) : nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (WindowAccessibility* owner = WindowAccessibility::Of(widget))
        return className == QLatin1String("QWidget") ? new WindowAccessible(widget, *owner) : nullptr;
    WindowAccessibility* owner = WindowAccessibility::Of(widget->parentWidget());
    if (!owner) return nullptr;
    if (className == QLatin1String("QLabel")) return NewLabelAccessible(static_cast<QLabel*>(widget), *owner);
    if (className == QLatin1String("QScrollBar"))
        return new SliderAccessible(static_cast<QScrollBar*>(widget), *owner);
    return nullptr;
}

}  // namespace

WindowAccessibility::WindowAccessibility(QWidget& window) : QObject(&window), window_(window) {
    static const bool installed = (QAccessible::installFactory(&Factory), true);
    (void)installed;
    Instances().push_back(this);
    for (int c = 0; c < kGridColumns; ++c)
        columnHeaders_[static_cast<std::size_t>(c)] =
            QAccessible::registerAccessibleInterface(NewColumnHeader(*this, c));
    publishTimer_.setSingleShot(true);
    QObject::connect(&publishTimer_, &QTimer::timeout, this, [this] { Publish(); });
    sincePublished_.start();
}

WindowAccessibility::~WindowAccessibility() {
    std::erase(Instances(), this);
    for (QAccessible::Id id : columnHeaders_)
        QAccessible::deleteAccessibleInterface(id);
}

WindowAccessibility* WindowAccessibility::Of(const QWidget* window) {
    for (WindowAccessibility* a : Instances())
        if (window && &a->window_ == window) return a;
    return nullptr;
}

void WindowAccessibility::AddControl(QWidget* widget, const ControlEntry& entry) {
    entries_[widget] = &entry;
    if (entry.hasName) controls_[ControlKey(entry.name, entry.index)] = widget;
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label) return;
    shown_[label] = label->text();
    for (int row = 0; row < kGridRows; ++row) {
        if (!entry.hasName && std::strcmp(entry.windowName, kRowHeaderNames[row]) == 0)
            rowHeaders_[static_cast<std::size_t>(row)] = label;
        if (entry.hasName && entry.name == kGridRowNames[row] && entry.index >= 0 &&
            entry.index < kGridColumns)
            cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(entry.index)] = label;
    }
    // A label without a name of its own tells every new text as a new name; the value labels
    // and the cells have names that say what they are instead, and their texts are told here.
    int row = 0, column = 0;
    if (GridPlace(label, &row, &column) && column >= 0) label->setAccessibleName(CellPlace(row, column));
    if (entry.hasName && entry.name == ControlName::Label5)
        label->setAccessibleName(SliderCaption(entry.index));
}

void WindowAccessibility::Complete() {
    // Buddies of labels without an access key: nothing changes on the screen; assistive
    // technology reads the caption as the control's label.
    const auto buddy = [this](ControlId caption, ControlId control) {
        if (auto* label = qobject_cast<QLabel*>(Control(caption))) label->setBuddy(Control(control));
    };
    buddy({ControlName::Label7}, {ControlName::Combo1});
    buddy({ControlName::Label6, 0}, {ControlName::HScroll1, 0});
    buddy({ControlName::Label6, 1}, {ControlName::HScroll1, 1});
    // The list's drop-down, a list of its own, named as the list is labelled.
    if (auto* list = qobject_cast<QComboBox*>(Control({ControlName::Combo1})))
        list->view()->setAccessibleName(LayoutText("Label7"));
}

void WindowAccessibility::CaptionChanged() {
    QAccessibleEvent named(&window_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

void WindowAccessibility::LabelChanged(QLabel* label) {
    const auto known = shown_.find(label);
    if (known == shown_.end()) return;
    int row = 0, column = 0;
    const bool cell = GridPlace(label, &row, &column) && column >= 0;
    if (!QAccessible::isActive()) {  // no one to tell: kept up to date for when someone comes
        known->second = label->text();
        return;
    }
    if (cell) {
        pending_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = true;
        if (!publishTimer_.isActive())
            publishTimer_.start(
                static_cast<int>(std::max<qint64>(0, kGridPublish_ms - sincePublished_.elapsed())));
        return;
    }
    const QString before = std::exchange(known->second, label->text());
    if (before == known->second) return;
    QAccessibleTextUpdateEvent text(label, 0, before, known->second);
    QAccessible::updateAccessibility(&text);
}

// Every cell that changed since the last update, told at once: a name and a text each.
void WindowAccessibility::Publish() {
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column) {
            bool& pending = pending_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            if (!pending) continue;
            pending = false;
            QLabel* cell = Cell(row, column);
            QString& shown = shown_[cell];
            if (shown == cell->text()) continue;
            const QString before = std::exchange(shown, cell->text());
            QAccessibleEvent named(cell, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
            QAccessibleTextUpdateEvent text(cell, 0, before, shown);
            QAccessible::updateAccessibility(&text);
        }
    sincePublished_.restart();
}

QWidget* WindowAccessibility::Control(ControlId id) const {
    const auto it = controls_.find(ControlKey(id.name, id.index));
    return it == controls_.end() ? nullptr : it->second;
}

const ControlEntry* WindowAccessibility::EntryOf(const QObject* widget) const {
    const auto it = entries_.find(widget);
    return it == entries_.end() ? nullptr : it->second;
}

std::vector<QObject*> WindowAccessibility::ReadingOrder() const {
    static constexpr ControlId kOrder[] = {
        {ControlName::Command1},  {ControlName::Command3},  {ControlName::Command2},
        {ControlName::Label7},    {ControlName::Combo1},    {ControlName::Check1},
        {ControlName::Label6, 0}, {ControlName::Label5, 0}, {ControlName::HScroll1, 0},
        {ControlName::Label6, 1}, {ControlName::Label5, 1}, {ControlName::HScroll1, 1},
    };
    std::vector<QObject*> order{const_cast<WindowAccessibility*>(this)};
    for (const ControlId& id : kOrder)
        if (QWidget* w = Control(id)) order.push_back(w);
    return order;
}

QAccessibleInterface* WindowAccessibility::ColumnHeader(int column) const {
    if (column < 0 || column >= kGridColumns) return nullptr;
    return QAccessible::accessibleInterface(columnHeaders_[static_cast<std::size_t>(column)]);
}

bool WindowAccessibility::GridPlace(const QObject* label, int* row, int* column) const {
    for (int r = 0; r < kGridRows; ++r) {
        if (label == rowHeaders_[static_cast<std::size_t>(r)]) {
            *row = r;
            *column = -1;
            return true;
        }
        for (int c = 0; c < kGridColumns; ++c)
            if (label == cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) {
                *row = r;
                *column = c;
                return true;
            }
    }
    return false;
}

QString WindowAccessibility::Published(const QLabel* cell) const {
    const auto it = shown_.find(cell);
    return it == shown_.end() ? QString() : it->second;
}

QString WindowAccessibility::CellPlace(int row, int column) {
    return ColumnHeaderName(column) + QLatin1Char(' ') + LayoutText(kRowHeaderNames[row]);
}

}  // namespace zirpa::qt
