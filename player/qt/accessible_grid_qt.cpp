// The window's labels and the grid's table as assistive technology reads them.
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "accessibility_qt.h"
#include "accessible_parts_qt.h"

namespace zirpa::qt {
namespace {

// A label: static text whose name says what it is and whose text is what it shows. A caption
// (and a column header) is named by its own text; a value label by the caption of its slider,
// whose value it shows and which controls it; a grid cell by what it shows, as of the grid's
// last update for assistive technology, its place in words as its description.
class LabelAccessible final : public QAccessibleWidget,
                              public ReadOnlyText,
                              public QAccessibleTableCellInterface {
public:
    // The owner is held through a QPointer, so it reads as null once the owner is destroyed. Every
    // method then falls back to what the label alone can answer.
    LabelAccessible(QLabel* label, WindowAccessibility& owner)
        : QAccessibleWidget(label, QAccessible::StaticText), owner_(&owner) {}

    // Worked out on each call from the label's place, not from the StaticText given to the base
    // class. GridPlace reports row -1 for a column header, so the sign of the row separates header
    // from cell; the tests for row >= 0 in the other methods rest on the same rule.
    QAccessible::Role role() const override {
        int row = 0, column = 0;
        if (!Place(&row, &column)) return QAccessible::StaticText;
        return row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        int row = 0, column = 0;
        if (Place(&row, &column) && row >= 0) {
            // The grid's cells take the focus in turn, by the arrow keys, while the grid has it.
            state.focusable = true;
            // No null check is needed here: Place() returns true only while owner_ is set.
            state.focused = owner_->IsFocusedCell(row, column);
            state.readOnly = true;
        }
        return state;
    }
    // A value label gives its accessible name as Name and its text as Value, so both the quantity
    // and the number can be read. Every other label gives the same string for both. The
    // description is empty for a column header, since its row is -1.
    QString text(QAccessible::Text t) const override {
        int row = 0, column = 0;
        const bool cell = Place(&row, &column) && row >= 0;
        switch (t) {
            case QAccessible::Name:
                if (const layout::ControlEntry* entry = Entry();
                    entry && entry->hasName && entry->name == ControlName::Label5)
                    return label()->accessibleName();
                return Shown();
            case QAccessible::Description:
                return cell ? WindowAccessibility::CellPlace(row, column) : QString();
            case QAccessible::Value:
                return Shown();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    // Cells and column headers name the grid as their parent, not their parent widget, because
    // GridTableAccessible::child() lists them as its children. Walking up and walking down the
    // tree must agree; a label outside the grid keeps its widget parent.
    QAccessibleInterface* parent() const override {
        int row = 0, column = 0;
        if (Place(&row, &column) && owner_->Grid())
            return QAccessible::queryAccessibleInterface(owner_->Grid());
        return QAccessibleWidget::parent();
    }
    // Each pair states what the other object is to this label: the buddy is labelled by it, the
    // slider is its controller. Slider and value label are matched by the index of their layout
    // entries, so the value label with index 2 finds the HScroll1 with index 2. SliderAccessible
    // reports the opposite direction with the same index.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Labelled) && label()->buddy())
            found.append({QAccessible::queryAccessibleInterface(label()->buddy()), QAccessible::Labelled});
        const layout::ControlEntry* entry = Entry();
        if ((match & QAccessible::Controller) && entry && entry->hasName &&
            entry->name == ControlName::Label5)
            if (QWidget* slider = owner_->Control({ControlName::HScroll1, entry->index}))
                found.append({QAccessible::queryAccessibleInterface(slider), QAccessible::Controller});
        return found;
    }
    // The casts matter: each interface is a separate base with its own address within the object,
    // and the caller gets only a void pointer. A column header or a label outside the grid offers
    // its text but no cell interface.
    void* interface_cast(QAccessible::InterfaceType t) override {
        int row = 0, column = 0;
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::TableCellInterface && Place(&row, &column) && row >= 0)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // --- The text: read only, no caret, no selection ---
    QString ReadText() const override { return Shown(); }

    // --- A cell of the grid's table ---
    bool isSelected() const override { return false; }
    // ColumnHeader() indexes its array without a range check, so this relies on interface_cast()
    // giving the cell interface only to a label that has a row and column in the grid. A column
    // without a header label gives an empty list.
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QLabel* header = owner_ ? owner_->ColumnHeader(columnIndex()) : nullptr;
        return header ? QList<QAccessibleInterface*>{QAccessible::queryAccessibleInterface(header)}
                      : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override {
        QAccessibleInterface* header = owner_ ? owner_->RowHeader(rowIndex()) : nullptr;
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }
    int columnIndex() const override {
        int row = 0, column = 0;
        return Place(&row, &column) ? column : -1;
    }
    // -1 means either a column header or a label outside the grid; columnIndex() tells them apart,
    // as it is -1 only for the latter.
    int rowIndex() const override {
        int row = 0, column = 0;
        return Place(&row, &column) ? row : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The same object that parent() gives for a cell, reached through the grid widget.
    QAccessibleInterface* table() const override {
        return owner_ && owner_->Grid() ? QAccessible::queryAccessibleInterface(owner_->Grid()) : nullptr;
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    const layout::ControlEntry* Entry() const { return owner_ ? owner_->EntryOf(object()) : nullptr; }
    // When this returns false because the owner is gone, row and column are left untouched, so
    // callers must test the result before using them.
    bool Place(int* row, int* column) const { return owner_ && owner_->GridPlace(object(), row, column); }
    // A cell gives its text as of the last update, not the label's live text, so that what is read
    // on request matches the last change told. Other labels are read live.
    QString Shown() const {
        int row = 0, column = 0;
        return Place(&row, &column) && row >= 0 ? owner_->Published(label()) : label()->text();
    }

    QPointer<WindowAccessibility> owner_;  // gone before the window's labels
};

// The grid: a row for each channel (headed by the channels' names), a column for each quantity
// (headed by the grid's header labels), over the grid's place for the keyboard. Its children:
// the column headers, then each row's header and cells, as the screen shows them.
class GridTableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    GridTableAccessible(GridFocus* grid, WindowAccessibility& owner)
        : QAccessibleWidget(grid, QAccessible::Table), owner_(&owner) {}

    // With 3 columns and 2 rows this would be 3 + 2 * (1 + 3) = 11: the column headers, then for
    // each row one header and its cells.
    int childCount() const override { return kGridColumns + kGridRows * (1 + kGridColumns); }
    // The inverse of that count. With 3 columns, indexes 0 to 2 are column headers; index 7 leaves
    // 4, which is row 1, position 0, its row header; index 8 leaves 5, which is row 1, position 1,
    // its cell in column 0. Hence the at - 1 for cells.
    QAccessibleInterface* child(int index) const override {
        if (!owner_ || index < 0 || index >= childCount()) return nullptr;
        if (index < kGridColumns) return QAccessible::queryAccessibleInterface(owner_->ColumnHeader(index));
        const int row = (index - kGridColumns) / (1 + kGridColumns);
        const int at = (index - kGridColumns) % (1 + kGridColumns);
        return at == 0 ? owner_->RowHeader(row)
                       : QAccessible::queryAccessibleInterface(owner_->Cell(row, at - 1));
    }
    // Comparing pointers works because Qt keeps one interface for each object and returns it again
    // on the next query. A null child skips the loop and gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; child && i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // Row headers have an empty rectangle, so no point ever finds them; they are reached only
    // through child() or a cell's rowHeaderCells().
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    // The keyboard focus stays on the grid's own widget; the current cell stands in for it here,
    // and is null while the grid lacks the focus.
    QAccessibleInterface* focusChild() const override {
        const GridFocus* grid = owner_ ? owner_->Grid() : nullptr;
        return grid && grid->hasFocus() ? cellAt(grid->row(), grid->column()) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return GridName();
        if (t == QAccessible::Description && owner_) return owner_->GridInWords();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // The range check belongs here, since Cell() indexes its arrays unchecked and the row and
    // column come from outside.
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (!owner_ || row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) return nullptr;
        return QAccessible::queryAccessibleInterface(owner_->Cell(row, column));
    }
    // The grid has a current cell but no selection, so all selection queries answer none and the
    // requests to select or unselect return false, meaning refused.
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override {
        QLabel* header =
            owner_ && column >= 0 && column < kGridColumns ? owner_->ColumnHeader(column) : nullptr;
        return header ? header->text() : QString();
    }
    QString rowDescription(int row) const override {
        return row >= 0 && row < kGridRows ? RowHeaderName(row) : QString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return kGridColumns; }
    int rowCount() const override { return kGridRows; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to refresh: the table's size is constant and its children are looked up anew on each
    // call.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    QPointer<WindowAccessibility> owner_;
};

// A channel's header, which the window does not draw.
class RowHeaderAccessible final : public QAccessibleInterface {
public:
    // Holds a plain reference, unlike the other interfaces, so it must not outlive the owner.
    RowHeaderAccessible(WindowAccessibility& owner, int row) : owner_(owner), row_(row) {}

    bool isValid() const override { return true; }  // deleted by its owner
    // No QObject stands behind this header, so it cannot be found by querying an object; it is
    // handed out by the owner's RowHeader().
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_.window().windowHandle(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return owner_.Grid() ? QAccessible::queryAccessibleInterface(owner_.Grid()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? RowHeaderName(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Not drawn, so it has no place on the screen, and childAt() passes over it.
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::RowHeader; }
    QAccessible::State state() const override { return {}; }

private:
    WindowAccessibility& owner_;
    int row_;
};

}  // namespace

QAccessibleInterface* NewLabelAccessible(QLabel* label, WindowAccessibility& owner) {
    return new LabelAccessible(label, owner);
}

// Call only after SetGrid(): until then Grid() is null and the table would have no widget behind
// it.
QAccessibleInterface* NewGridTable(WindowAccessibility& owner) {
    return new GridTableAccessible(owner.Grid(), owner);
}

QAccessibleInterface* NewRowHeader(WindowAccessibility& owner, int row) {
    return new RowHeaderAccessible(owner, row);
}

// Rows count from 0 and channels from 1, so row 0 gives "ﾁｬﾝﾈﾙ1". The table's rowDescription() and
// the row header's name both come from here and so agree.
QString RowHeaderName(int row) {
    return QStringLiteral("ﾁｬﾝﾈﾙ") + QString::number(row + 1);
}

QString GridName() {
    return QStringLiteral("各ﾁｬﾝﾈﾙのｲﾍﾞﾝﾄ");
}

}  // namespace zirpa::qt
