#pragma once

// Numbers of a source row's cells: a fixed-width field's bytes read as the field's decoder
// reads them, anything else by the import's text rules (RowTokens.h). A fixed-width value
// reads as the token the decoder's value would print as, bit for bit, without that text.

#include "import/SourceRow.h"

#include <QList>

#include <optional>
#include <vector>

namespace qirdata {

// One number: none for an absent value or text that holds no number.
std::optional<double> cellNumber(const SourceRow& row, qsizetype column);

// A fixed-width cell's value (its kind is not Text) as the field's decoder reads it; NaN when
// the field holds none.
double fixedCellValue(const SourceRow& row, qsizetype column);

// The cell's value list appended to `out` (an absent value adds nothing); the well-formed flag.
bool appendCellValues(const SourceRow& row, qsizetype column, QList<float>& out);
bool appendCellValues(const SourceRow& row, qsizetype column, QList<double>& out);
bool appendCellValues(const SourceRow& row, qsizetype column, std::vector<float>& out);
bool appendCellValues(const SourceRow& row, qsizetype column, std::vector<double>& out);

}  // namespace qirdata
