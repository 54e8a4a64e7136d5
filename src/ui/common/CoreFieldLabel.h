#pragma once

#include <QString>

namespace ui {

// The label users see for a built-in coordinate field key ("core:easting" is "Easting");
// any other key is its own label.
QString coreFieldLabel(const QString& key);

}  // namespace ui
