#pragma once

#include <QString>

// Trims, then removes one pair of matching enclosing quotes (double or single) and trims again.
QString stripEnclosingQuotes(const QString& text);
