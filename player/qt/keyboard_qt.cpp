#include "keyboard_qt.h"

#include <QKeyEvent>
#include <QShortcutEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

#include "player/window_layout.h"

namespace zirpa::qt {
namespace {

using layout::Pixels;

// The grid's cell boundaries in twips, from its rectangle's edges and its lines: the columns
// between the left edge, the four vertical lines and the right edge; the channel rows below the
// header row, between the horizontal lines and the bottom edge.
constexpr int kColumnEdges[kGridColumns + 1] = {
    layout::kGridRectangle.left, layout::kGridColumnLines[0],
    layout::kGridColumnLines[1], layout::kGridColumnLines[2],
    layout::kGridColumnLines[3], layout::kGridRectangle.left + layout::kGridRectangle.width};
constexpr int kRowEdges[kGridRows + 1] = {layout::kGridRowLines[0], layout::kGridRowLines[1],
                                          layout::kGridRowLines[2],
                                          layout::kGridRectangle.top + layout::kGridRectangle.height};
// The focus rectangle stands this many pixels inside a cell's lines.
constexpr int kFocusInset_px = 2;

}  // namespace

bool PushButton::event(QEvent* e) {
    if (e->type() == QEvent::Shortcut) {
        const auto* shortcut = static_cast<QShortcutEvent*>(e);
        // An ambiguous key (two controls with the same letter) moves the focus as Qt does; this
        // window has none.
        if (!shortcut->isAmbiguous() && shortcut->key() == QKeySequence::mnemonic(text())) {
            click();  // nothing when disabled
            return true;
        }
    }
    return QPushButton::event(e);
}

GridFocus::GridFocus(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("Shape1"));
    const layout::Place& p = layout::kGridRectangle;
    setGeometry(Pixels(p.left), Pixels(p.top), Pixels(p.width), Pixels(p.height));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRect GridFocus::CellRect(int row, int column) const {
    const int left = Pixels(kColumnEdges[column]) - x(), right = Pixels(kColumnEdges[column + 1]) - x();
    const int top = Pixels(kRowEdges[row]) - y(), bottom = Pixels(kRowEdges[row + 1]) - y();
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
        .adjusted(kFocusInset_px, kFocusInset_px, -kFocusInset_px, -kFocusInset_px);
}

void GridFocus::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The grid takes the focus only from the keyboard (Tab), where a style draws the rectangle.
    option.state |= QStyle::State_KeyboardFocusChange;
    option.rect = CellRect(row_, column_);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void GridFocus::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Left:
            MoveTo(row_, column_ - 1);
            break;
        case Qt::Key_Right:
            MoveTo(row_, column_ + 1);
            break;
        case Qt::Key_Up:
            MoveTo(row_ - 1, column_);
            break;
        case Qt::Key_Down:
            MoveTo(row_ + 1, column_);
            break;
        case Qt::Key_Home:
            MoveTo(ctrl ? 0 : row_, 0);
            break;
        case Qt::Key_End:
            MoveTo(ctrl ? kGridRows - 1 : row_, kGridColumns - 1);
            break;
        default:
            QWidget::keyPressEvent(event);  // Tab and the rest: the window's
            return;
    }
    event->accept();
}

void GridFocus::MoveTo(int row, int column) {
    row = std::clamp(row, 0, kGridRows - 1);
    column = std::clamp(column, 0, kGridColumns - 1);
    if (row == row_ && column == column_) return;
    row_ = row;
    column_ = column;
    update();
    if (onCurrentCell) onCurrentCell();
}

void GridFocus::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    // Qt tells assistive technology of the grid's focus after this handler: the cell follows.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus() && onCurrentCell) onCurrentCell();
    });
}

void GridFocus::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace zirpa::qt
