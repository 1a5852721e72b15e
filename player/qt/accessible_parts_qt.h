// The accessible interfaces of the window's parts, made by the factory in accessibility_qt.cpp:
// the labels (captions, value labels, the grid's cells and column headers) and the grid's table
// with its row headers (accessible_grid_qt.cpp); the buttons, the priority list and the sliders
// (accessible_controls_qt.cpp).
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

#include <algorithm>

class QAccessibleInterface;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace zirpa::qt {

class WindowAccessibility;

QAccessibleInterface* NewLabelAccessible(QLabel* label, WindowAccessibility& owner);
QAccessibleInterface* NewGridTable(WindowAccessibility& owner);
// Not a widget: the owner registers it and deletes it.
QAccessibleInterface* NewRowHeader(WindowAccessibility& owner, int row);
QAccessibleInterface* NewButtonAccessible(QPushButton* button);
QAccessibleInterface* NewListAccessible(QComboBox* list, WindowAccessibility& owner);
QAccessibleInterface* NewSliderAccessible(QScrollBar* bar, WindowAccessibility& owner);

// Text that assistive technology reads and cannot change: no caret, no selection, no
// attributes; the text is ReadText().
class ReadOnlyText : public QAccessibleTextInterface {
public:
    virtual QString ReadText() const = 0;

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString shown = ReadText();
        if (endOffset < 0 || endOffset > shown.size()) endOffset = static_cast<int>(shown.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(ReadText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

// The row header of channel `row` (0 to 2), numbered from 1 as the key column numbers the
// channels at start: "ﾁｬﾝﾈﾙ1".
QString RowHeaderName(int row);
// The grid's table in words: "各ﾁｬﾝﾈﾙのｲﾍﾞﾝﾄ".
QString GridName();
// The text that the layout table gives the control named windowName ("Label7").
QString LayoutText(const char* windowName);

}  // namespace zirpa::qt
