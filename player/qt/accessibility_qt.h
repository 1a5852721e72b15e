// What assistive technology (a screen reader, through Qt's accessibility bridge: AT-SPI on
// Linux) reads of the window: every control with its role, a name that says what it is and a
// value that follows what is shown; the grid as a table the way the screen shows it, a row for
// each channel and a column for each quantity, whose cells follow the display at most four times
// a second, each update told as one change of the table, so that a song's ticks do not flood a
// screen reader while the visible grid keeps its pace.
#pragma once

#include <QtGui/qaccessible.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <map>
#include <vector>

#include "keyboard_qt.h"
#include "player/window_layout.h"

class QLabel;
class QWidget;

namespace zirpa::qt {

// The least time between two updates of the grid's cells for assistive technology.
constexpr int kGridPublish_ms = 250;

// The accessibility of the toolkit's window. A child of the window, made before its controls.
class WindowAccessibility final : public QObject {
public:
    explicit WindowAccessibility(QWidget& window);
    ~WindowAccessibility() override;
    WindowAccessibility(const WindowAccessibility&) = delete;
    WindowAccessibility& operator=(const WindowAccessibility&) = delete;

    // A control of the window, made from its entry of the layout table.
    void AddControl(QWidget* widget, const layout::ControlEntry& entry);
    // The grid's place for the keyboard, which is also the object behind the grid's table.
    void SetGrid(GridFocus* grid);
    // Once every control is there: the captions become the labels of their controls.
    void Complete();
    // The window's caption changed: told as a change of the window's name.
    void CaptionChanged();
    // A label's text changed: a value label is told at once, a grid cell at the next update.
    void LabelChanged(QLabel* label);

    // --- For the accessible interfaces ---
    // The accessibility of this window, or nullptr when it is none of ours.
    static WindowAccessibility* Of(const QWidget* window);
    QWidget& window() const { return window_; }
    QWidget* Control(ControlId id) const;
    // The entry a widget was made from; nullptr for another widget, or before AddControl.
    const layout::ControlEntry* EntryOf(const QObject* widget) const;
    // The window's children in the order of the screen, top to bottom and left to right: the
    // grid, the buttons beside it, then the bottom rows from the left, each caption before its
    // control. The controls among them that take the focus are also the Tab order.
    std::vector<QWidget*> ReadingOrder() const;

    GridFocus* Grid() const { return grid_; }
    // The grid: the label of each cell and column header (the header labels that the window
    // shows); the row headers, which the window does not show (the channels, numbered as the key
    // column numbers them at start).
    QLabel* Cell(int row, int column) const { return cells_[row][column]; }
    QLabel* ColumnHeader(int column) const { return columnHeaders_[column]; }
    QAccessibleInterface* RowHeader(int row) const;
    // Where a label stands in the grid: row and column of a cell, -1 and the column of a column
    // header; false for any other widget.
    bool GridPlace(const QObject* label, int* row, int* column) const;
    // True for the grid's current cell while the grid has the focus.
    bool IsFocusedCell(int row, int column) const;
    // What assistive technology reads of a cell: its text as of the last update.
    QString Published(const QLabel* cell) const;
    // A cell's place in words: its channel and its quantity ("ﾁｬﾝﾈﾙ1 ｷｰ").
    static QString CellPlace(int row, int column);
    // The whole grid in words as of the last update, a channel after another:
    // "ﾁｬﾝﾈﾙ1 ｷｰ E ﾚﾝｼﾞ 8 ...、ﾁｬﾝﾈﾙ2 ..." (a cell that shows nothing is left out).
    QString GridInWords() const;

private:
    void Publish();
    void CurrentCellMoved();

    QWidget& window_;
    GridFocus* grid_ = nullptr;
    std::map<const QObject*, const layout::ControlEntry*> entries_;
    std::map<int, QWidget*> controls_;  // by ControlName and element
    std::array<std::array<QLabel*, kGridColumns>, kGridRows> cells_{};
    std::array<QLabel*, kGridColumns> columnHeaders_{};
    std::array<QAccessible::Id, kGridRows> rowHeaders_{};
    // Every label's text as assistive technology was last told it: a cell's as of the last
    // update, any other label's as of its last change.
    std::map<const QLabel*, QString> shown_;
    bool pending_ = false;  // a cell changed since the last update
    QTimer publishTimer_;
    QElapsedTimer sincePublished_;
};

}  // namespace zirpa::qt
