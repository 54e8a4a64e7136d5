#pragma once

#include "ui/common/widgets/ApplicationTheme.h"

#include <QColor>
#include <QList>
#include <QString>

class QPalette;

namespace mainwindow {

// The V:H presets, in menu order.
const QList<double>& verticalExaggerationPresets();
// "1 x", "10 x" for whole numbers, else one decimal: "0.5 x".
QString verticalExaggerationText(double value);

// The colour a new auxiliary curve takes: eight colours in turn; a negative index counts as 0.
QColor defaultAuxiliaryColour(int index, const QPalette& palette);

using ::themeMenuEntryForText;
// The stored value of each theme menu entry.
const QList<QString>& themeMenuValues();

}  // namespace mainwindow
