#include "accessibility_qt.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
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

// The grid's label arrays in the order of its columns, and the header label of each column.
constexpr ControlName kGridColumnNames[kGridColumns] = {
    ControlName::k_key, ControlName::l_len, ControlName::o_oct, ControlName::d_dyu, ControlName::e_eve};
constexpr const char* kColumnHeaderNames[kGridColumns] = {"Label1", "Label2", "Label3", "Label4", "EVENTS"};

// Every live WindowAccessibility, for the factory to tell the toolkit's windows from others.
std::vector<WindowAccessibility*>& Instances() {
    static std::vector<WindowAccessibility*> instances;
    return instances;
}

// The window: a frame named by its caption, its children in reading order, the grid's table
// among them in place of the grid's labels.
class WindowAccessible final : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* window, WindowAccessibility& owner)
        : QAccessibleWidget(window, QAccessible::Window), owner_(&owner) {}

    int childCount() const override {
        return owner_ ? static_cast<int>(owner_->ReadingOrder().size()) : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        if (!owner_) return QAccessibleWidget::child(index);
        const std::vector<QWidget*> order = owner_->ReadingOrder();
        if (index < 0 || index >= static_cast<int>(order.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(order[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!owner_) return QAccessibleWidget::indexOfChild(child);
        if (!child) return -1;
        const std::vector<QWidget*> order = owner_->ReadingOrder();
        const auto at = std::find(order.begin(), order.end(), child->object());
        return at == order.end() ? -1 : static_cast<int>(at - order.begin());
    }

private:
    QPointer<WindowAccessibility> owner_;  // gone before the window's other children
};

// Qt asks the factories, the latest installed first, for an interface of each object at its first
// query: this one answers for the toolkit's window, its buttons, labels, list and sliders, and
// the grid's table; Qt's own interfaces serve the rest (the check box, the list's drop-down, the
// dialogs). A label is asked for while it is made (its text is set then), before AddControl: its
// interface finds out what the label is at each call.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (WindowAccessibility* owner = WindowAccessibility::Of(widget))
        return className == QLatin1String("QWidget") ? new WindowAccessible(widget, *owner) : nullptr;
    WindowAccessibility* owner = WindowAccessibility::Of(widget->parentWidget());
    if (!owner) return nullptr;
    if (widget == owner->Grid()) return NewGridTable(*owner);
    if (className == QLatin1String("QLabel")) return NewLabelAccessible(static_cast<QLabel*>(widget), *owner);
    if (className == QLatin1String("QScrollBar"))
        return NewSliderAccessible(static_cast<QScrollBar*>(widget), *owner);
    if (className == QLatin1String("QPushButton"))
        return NewButtonAccessible(static_cast<QPushButton*>(widget));
    if (className == QLatin1String("QComboBox"))
        return NewListAccessible(static_cast<QComboBox*>(widget), *owner);
    return nullptr;
}

}  // namespace

WindowAccessibility::WindowAccessibility(QWidget& window) : QObject(&window), window_(window) {
    static const bool installed = (QAccessible::installFactory(&Factory), true);
    (void)installed;
    Instances().push_back(this);
    for (int r = 0; r < kGridRows; ++r)
        rowHeaders_[static_cast<std::size_t>(r)] =
            QAccessible::registerAccessibleInterface(NewRowHeader(*this, r));
    publishTimer_.setSingleShot(true);
    QObject::connect(&publishTimer_, &QTimer::timeout, this, [this] { Publish(); });
    sincePublished_.start();
}

WindowAccessibility::~WindowAccessibility() {
    std::erase(Instances(), this);
    for (QAccessible::Id id : rowHeaders_)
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
    for (int column = 0; column < kGridColumns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        if (!entry.hasName && std::strcmp(entry.windowName, kColumnHeaderNames[column]) == 0)
            columnHeaders_[c] = label;
        if (entry.hasName && entry.name == kGridColumnNames[column] && entry.index >= 0 &&
            entry.index < kGridRows)
            cells_[static_cast<std::size_t>(entry.index)][c] = label;
    }
    // A label without a name of its own tells every new text as a new name; the value labels
    // and the cells have names that say what they are instead, and their texts are told here.
    int row = 0, column = 0;
    if (GridPlace(label, &row, &column) && row >= 0) label->setAccessibleName(CellPlace(row, column));
    if (entry.hasName && entry.name == ControlName::Label5)
        label->setAccessibleName(LayoutText(entry.index == 0 ? "Label6(0)" : "Label6(1)"));
}

void WindowAccessibility::SetGrid(GridFocus* grid) {
    grid_ = grid;
    grid_->setAccessibleName(GridName());
    grid_->onCurrentCell = [this] { CurrentCellMoved(); };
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
    // The list's drop-down, a list of its own, named as the list is.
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
    const bool cell = GridPlace(label, &row, &column) && row >= 0;
    if (!QAccessible::isActive()) {  // no one to tell: kept up to date for when someone comes
        known->second = label->text();
        return;
    }
    if (cell) {
        pending_ = true;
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

// Every cell takes what the grid shows now, and the update is told once, as a change of the
// table's description (the grid in words): Qt's bridge passes on no event of a table's data as
// a whole, and one event for each cell is what floods a screen reader.
void WindowAccessibility::Publish() {
    sincePublished_.restart();
    if (!std::exchange(pending_, false)) return;
    bool changed = false;
    for (const auto& row : cells_)
        for (QLabel* cell : row) {
            QString& shown = shown_[cell];
            if (shown == cell->text()) continue;
            shown = cell->text();
            changed = true;
        }
    if (!changed || !grid_) return;
    QAccessibleEvent told(grid_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&told);
}

void WindowAccessibility::CurrentCellMoved() {
    if (!grid_ || !grid_->hasFocus()) return;
    QAccessibleEvent focus(Cell(grid_->row(), grid_->column()), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

QWidget* WindowAccessibility::Control(ControlId id) const {
    const auto it = controls_.find(ControlKey(id.name, id.index));
    return it == controls_.end() ? nullptr : it->second;
}

const ControlEntry* WindowAccessibility::EntryOf(const QObject* widget) const {
    const auto it = entries_.find(widget);
    return it == entries_.end() ? nullptr : it->second;
}

// Top to bottom, left to right: the grid (its top edge is level with Play's, and it stands to
// the left) before the buttons, which stand beside it one above the other; then the row of the
// list and the sliders (their captions a little above them), then the check box below the list.
std::vector<QWidget*> WindowAccessibility::ReadingOrder() const {
    static constexpr ControlId kOrder[] = {
        {ControlName::Command1},  {ControlName::Command3},    {ControlName::Command2},
        {ControlName::Label7},    {ControlName::Combo1},      {ControlName::Label6, 0},
        {ControlName::Label5, 0}, {ControlName::HScroll1, 0}, {ControlName::Label6, 1},
        {ControlName::Label5, 1}, {ControlName::HScroll1, 1}, {ControlName::Check1},
    };
    std::vector<QWidget*> order;
    if (grid_) order.push_back(grid_);
    for (const ControlId& id : kOrder)
        if (QWidget* w = Control(id)) order.push_back(w);
    return order;
}

QAccessibleInterface* WindowAccessibility::RowHeader(int row) const {
    if (row < 0 || row >= kGridRows) return nullptr;
    return QAccessible::accessibleInterface(rowHeaders_[static_cast<std::size_t>(row)]);
}

bool WindowAccessibility::GridPlace(const QObject* label, int* row, int* column) const {
    for (int c = 0; c < kGridColumns; ++c) {
        if (label == columnHeaders_[static_cast<std::size_t>(c)]) {
            *row = -1;
            *column = c;
            return true;
        }
        for (int r = 0; r < kGridRows; ++r)
            if (label == cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) {
                *row = r;
                *column = c;
                return true;
            }
    }
    return false;
}

bool WindowAccessibility::IsFocusedCell(int row, int column) const {
    return grid_ && grid_->hasFocus() && grid_->row() == row && grid_->column() == column;
}

QString WindowAccessibility::Published(const QLabel* cell) const {
    const auto it = shown_.find(cell);
    return it == shown_.end() ? QString() : it->second;
}

QString WindowAccessibility::CellPlace(int row, int column) {
    return RowHeaderName(row) + QLatin1Char(' ') + LayoutText(kColumnHeaderNames[column]);
}

QString WindowAccessibility::GridInWords() const {
    QStringList channels;
    for (int r = 0; r < kGridRows; ++r) {
        QString words = RowHeaderName(r);
        for (int c = 0; c < kGridColumns; ++c) {
            const QString shown = Published(Cell(r, c));
            if (!shown.isEmpty())
                words += QLatin1Char(' ') + LayoutText(kColumnHeaderNames[c]) + QLatin1Char(' ') + shown;
        }
        channels.append(words);
    }
    return channels.join(QStringLiteral("、"));
}

QString LayoutText(const char* windowName) {
    for (const ControlEntry& entry : layout::kControls)
        if (std::strcmp(entry.windowName, windowName) == 0) return QString::fromUtf8(entry.text);
    return {};
}

}  // namespace zirpa::qt
