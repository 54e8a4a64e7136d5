#pragma once

// Streams the rows of a delimited text or GDF2 source to a visitor, one token list per row,
// without holding the source in memory.

#include "import/ImportMapping.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qirdata {

using ImportRowVisitor = std::function<bool(const QStringList& tokens)>;

// True when every row was visited; false when the visitor stopped (the error text stays empty)
// or the source could not be read (the error text says why). Text rows are the rows the import
// run reads: the same header row, and lines behind the ignore prefix read without it. GDF2
// rows are the records of the data record type, with tokens equal to a field's null value
// made empty.
bool visitImportSourceRows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor,
                           QString* error);

class SourceRow;

// One GDF2 record of the data record type whose number fields are read as the decoder reads
// them, without text; the tokens of visitImportSourceRows would give the same numbers. A cell
// holding its field's null value reads as absent: no number, empty text.
class Gdf2SourceCells {
public:
    struct Nulls;
    Gdf2SourceCells(const SourceRow& row, const Nulls& nulls) : m_row(row), m_nulls(nulls) {}
    // Whether the cell is a number field's (else it is a text cell).
    bool isNumber(qsizetype column) const;
    // A number cell's value; none when absent or null (NaN and infinities count as null).
    std::optional<double> number(qsizetype column) const;
    // A text cell's token; empty when null.
    QString text(qsizetype column) const;

private:
    const SourceRow& m_row;
    const Nulls& m_nulls;
};

using Gdf2CellsVisitor = std::function<bool(const Gdf2SourceCells& cells)>;

// The GDF2 rows of visitImportSourceRows as cells; `textColumns` stay text whatever their field.
bool visitGdf2SourceCells(const core::archive::ImportMapping& mapping, const std::vector<int>& textColumns,
                          const Gdf2CellsVisitor& visitor, QString* error);

}  // namespace qirdata
