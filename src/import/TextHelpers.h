#pragma once

#include <QString>

// Trims, then removes one pair of matching enclosing quotes (double or single) and trims again.
QString stripEnclosingQuotes(const QString& text);

namespace qirdata {

// Every run of characters other than letters, digits, "_" and "-" becomes "_", and doubled
// underscores collapse, so a name is safe as part of a file name.
QString collapseToFileNameCharacters(const QString& text);

}  // namespace qirdata
