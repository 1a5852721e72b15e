// The accessible interfaces of the window's parts, made by the factory in accessibility_qt.cpp:
// the labels (captions, value labels, the grid's cells and column headers) and the grid's table
// with its row headers (accessible_grid_qt.cpp); the buttons, the priority list and the sliders
// (accessible_controls_qt.cpp).
#pragma once

#include <QString>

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

// The row header of channel `row` (0 to 2), numbered from 1 as the key column numbers the
// channels at start: "ﾁｬﾝﾈﾙ1".
QString RowHeaderName(int row);
// The grid's table in words: "各ﾁｬﾝﾈﾙのｲﾍﾞﾝﾄ".
QString GridName();
// The text that the layout table gives the control named windowName ("Label7").
QString LayoutText(const char* windowName);

}  // namespace zirpa::qt
