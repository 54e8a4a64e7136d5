#pragma once

#include "core/QuotedText.h"

#include <QString>

namespace qirdata {

// Every run of characters other than letters, digits, "_" and "-" becomes "_", and doubled
// underscores collapse, so a name is safe as part of a file name.
QString collapseToFileNameCharacters(const QString& text);

}  // namespace qirdata
