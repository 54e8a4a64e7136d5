#pragma once

#include <QString>

// The trimmed text lower-cased, keeping only the letters and decimal digits of any script, taken
// by code point so letters outside the basic plane survive; may be empty. Names of components,
// line files and headers are matched through it.
QString lettersAndDigitsKey(const QString& text);

// Every comparison of TEM component names goes through this key: `lettersAndDigitsKey`, "tem"
// when nothing remains ("Z", "z-" and " Z " are one component).
QString normaliseTemComponentKey(const QString& text);
bool sameTemComponentKey(const QString& a, const QString& b);
