#pragma once

#include <optional>

class QString;

namespace qirdata {

// The EPSG code a free coordinate-reference text stands for, or none.
// WKT and PROJ strings are identified through OSR; other texts must name the code
// explicitly ("EPSG:n", "EPSG = n", "EPSG n", a bare number, a trailing "(n)").
// Safe to call from any thread.
std::optional<int> parseEpsgCode(const QString& text);

// The code of parseEpsgCode when OSR also knows that code (PROJ's database must be set up);
// none for a text the exports could not use.
std::optional<int> resolveEpsgCode(const QString& text);

} // namespace qirdata
