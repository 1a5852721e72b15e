// The accessible interfaces of the window's parts, made by the factory in accessibility_qt.cpp:
// the labels (captions, value labels, the grid's cells and row headers) and the grid's table
// with its column headers (accessible_grid_qt.cpp).
#pragma once

#include <QString>

class QAccessibleInterface;
class QLabel;

namespace zirpa::qt {

class WindowAccessibility;

QAccessibleInterface* NewLabelAccessible(QLabel* label, WindowAccessibility& owner);
QAccessibleInterface* NewGridTable(WindowAccessibility& owner);
// Not a widget: the owner registers it and deletes it.
QAccessibleInterface* NewColumnHeader(WindowAccessibility& owner, int column);

// The column header of channel `column` (0 to 2), numbered from 1 as the key column numbers the
// channels at start: "ﾁｬﾝﾈﾙ1".
QString ColumnHeaderName(int column);

}  // namespace zirpa::qt
