#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

class QTableWidget;
class SortableTableWidgetItem;

namespace mainwindow {

// Colours of a side-panel table header, taken from a palette with fallbacks for unusable roles.
struct PanelHeaderColours {
    QColor text;
    QColor background;
    QColor hover;
    QColor border;
};
PanelHeaderColours panelHeaderColours(const QPalette& palette);
// The header's style sheet; colours are written without alpha.
QString panelHeaderStyleSheet(const PanelHeaderColours& colours, int paddingPx);
// Styles the header of the table with those colours, its visibility and colour icons on columns
// 0 and 1, and the text colour on the text headers from `firstTextColumn` to `lastTextColumn`.
void styleSidePanelTableHeader(QTableWidget* table, const QPalette& palette, int paddingPx, int firstTextColumn,
                               int lastTextColumn);

// The cell palette of a small side-panel table: follows a dark window even when the style
// leaves the base light, and keeps alternate rows distinct from the base.
QPalette sidePanelTablePalette(const QPalette& application, QPalette table);

// A number cell that sorts by value; an absent or non-finite value gives an empty cell that
// sorts after every number.
SortableTableWidgetItem* makeNumericTableItem(std::optional<double> value, int decimals, bool omitGroupSeparators);

// The default point annotation colour.
inline QColor defaultAnnotationPointColour()
{
    return QColor(0xf9, 0x73, 0x16);
}

}  // namespace mainwindow
