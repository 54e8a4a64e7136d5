#pragma once

#include <QString>

// Trims, then removes one pair of matching enclosing quotes (double or single) and trims again.
QString stripEnclosingQuotes(const QString& text);

namespace core {

enum class CsvQuoting { WhenNeeded, Always };

// A CSV field: inner quotes doubled and the text enclosed in quotes, by default only when it
// holds a comma, quote, CR or LF. Files whose text columns are always quoted ask for Always.
QString quoteCsvField(const QString& text, CsvQuoting quoting = CsvQuoting::WhenNeeded);
// A header cell: quoted as above, and also when it holds a space.
QString quoteCsvHeaderField(const QString& text);

}  // namespace core
