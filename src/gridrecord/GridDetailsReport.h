#pragma once

// The grid window's "Grid Details" text: file, storage, geometry, ranges, extents and value
// statistics of each shown grid, in fixed-width lines.

#include <QString>

#include <optional>

class QTextStream;

namespace grid {

struct GridRecord;

// "  name;<padded to 16> value".
void writeGridDetailLine(QTextStream& out, const QString& name, const QString& value);
// "n/a" for a value that is not finite, else fixed notation with `decimals`.
QString formatGridDetailNumber(double value, int decimals);

// Appends one grid's block. `loadError` set means the grid could not be loaded: its name, path
// and the error only. Computes (and caches) the record's statistics with median and outliers.
void appendGridDetails(QTextStream& out, GridRecord* record, const std::optional<QString>& loadError);
// The header, then the given blocks' text or the no-grids line when `blocks` is empty.
QString gridDetailsText(const QString& blocks);

}  // namespace grid
