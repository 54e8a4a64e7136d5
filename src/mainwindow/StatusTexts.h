#pragma once

#include <QString>

#include <optional>

namespace mainwindow {

// The EPSG code a project's coordinate reference names, through the one EPSG parser; a bare
// number is not taken as a code here (the status bar shows it verbatim).
std::optional<int> epsgCodeFromCoordinateReference(const QString& text);

}  // namespace mainwindow
