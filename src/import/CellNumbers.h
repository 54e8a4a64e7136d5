#pragma once

// Numbers of a source row's cells: a decoded number as it is, anything else read from its text
// by the import's text rules (RowTokens.h).

#include "import/SourceRow.h"

#include <QList>

#include <optional>

namespace qirdata {

// One number: none for an absent value or text that holds no number.
std::optional<double> cellNumber(const SourceRow& row, qsizetype column);

// The cell's value list appended to `out` (an absent value adds nothing); the well-formed flag.
bool appendCellValues(const SourceRow& row, qsizetype column, QList<float>& out);
bool appendCellValues(const SourceRow& row, qsizetype column, QList<double>& out);

}  // namespace qirdata
