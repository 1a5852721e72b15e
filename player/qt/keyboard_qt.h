// What the keyboard reaches in the window beyond Qt's own controls: buttons that act the moment
// their access key is pressed, and the grid's place in the Tab order, where the arrow keys move
// from cell to cell. The window's look does not change: the grid's place paints nothing but the
// focus rectangle of its current cell, and only while it has the focus.
#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>

namespace zirpa::qt {

// A push button whose access key (Alt and the letter after "&") clicks it when the key is
// pressed. Qt's own buttons animate a press of about 100 ms first and click at its end, which
// delays Stop by that much; a click by the mouse or Space is Qt's as ever.
class PushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* e) override;
};

// The grid's shape: a row for each channel, a column for each quantity (key, length, octave,
// duty, event number), as the screen shows them.
constexpr int kGridRows = 3;
constexpr int kGridColumns = 5;

// The grid's place for the keyboard: a widget over the grid's rectangle that Tab reaches, with a
// current cell that the arrow keys move (Home and End: the row's first and last cell; with Ctrl,
// the grid's). Transparent for the mouse, which acts on the window below as before.
class GridFocus final : public QWidget {
public:
    // Named "Shape1", the rectangle it lies over.
    explicit GridFocus(QWidget* window);

    int row() const { return row_; }
    int column() const { return column_; }
    // Runs when the current cell moves, and when the grid takes the focus (queued after Qt has
    // told the grid's own focus, so that the cell is told last).
    std::function<void()> onCurrentCell;

    // A cell's rectangle in the grid's coordinates: inside the lines that bound it.
    QRect CellRect(int row, int column) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void MoveTo(int row, int column);

    int row_ = 0, column_ = 0;
};

}  // namespace zirpa::qt
