#pragma once

#include <QString>

class QWidget;

namespace mainwindow {

// The EPSG picker preset with `initial`; the chosen text, normalised, becomes the project's
// coordinate reference and the first recent one. Empty when cancelled or nothing was chosen.
QString pickProjectCoordinateReference(QWidget* parent, const QString& initial);

// Before an export that needs a coordinate reference: true at once when `text` holds one;
// otherwise "Missing Coordinate Reference System" offers the picker. `changed` tells whether the
// project setting was set here.
bool promptForMissingCoordinateReference(QWidget* parent, const QString& title, QString* text, bool* changed);

}  // namespace mainwindow
