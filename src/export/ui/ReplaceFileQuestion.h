#pragma once

#include <QString>

class QWidget;

namespace ui {

// Before an existing file at `path` is replaced: "Replace File" asks once per path. True when
// nothing is there (the confirmation is dropped), the path was confirmed before, or the answer
// is Yes (the path becomes the confirmed one).
bool confirmFileReplacement(QWidget* parent, const QString& path, QString* confirmedPath);

}  // namespace ui
