#pragma once

#include <QString>

// Trims, then removes one pair of matching enclosing quotes (double or single) and trims again.
QString stripEnclosingQuotes(const QString& text);

namespace core {

// A CSV field: quoted (inner quotes doubled) only when it holds a comma, quote, CR or LF.
QString quoteCsvField(const QString& text);

}  // namespace core
