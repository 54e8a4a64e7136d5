#pragma once

#include <QString>

namespace settings::section {

// What a section shows, and how stored CDI values are to be read. Unscoped on purpose: code
// that knows nothing of settings passes these as plain ints.
enum DisplayDataType : int { Resistivity = 0, LogResistivity = 1, Conductivity = 2, LogConductivity = 3 };

// Trimmed, ignoring case; any other text gives Resistivity.
DisplayDataType displayDataTypeFromString(const QString& text);
// Any other value gives "LogResistivity".
QString displayDataTypeName(int type);

}  // namespace settings::section
