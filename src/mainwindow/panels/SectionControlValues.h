#pragma once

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

// Which of the theme menu's four entries a stored theme text checks: 0 System, 1 Fusion (System
// colours), 2 Light, 3 Dark, -1 none (the theme then falls back to System).
int themeMenuEntryForText(const QString& stored);
// The stored value of each theme menu entry.
const QList<QString>& themeMenuValues();

}  // namespace mainwindow
