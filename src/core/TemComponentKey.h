#pragma once

#include <QString>

// Every comparison of TEM component names goes through this key: the letters and digits of the
// trimmed text, lower-cased; "tem" when none remain ("Z", "z-" and " Z " are one component).
QString normaliseTemComponentKey(const QString& text);
bool sameTemComponentKey(const QString& a, const QString& b);
