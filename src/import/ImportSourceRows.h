#pragma once

// Streams the rows of a delimited text or GDF2 source to a visitor, one token list per row,
// without holding the source in memory.

#include "import/ImportMapping.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qirdata {

using ImportRowVisitor = std::function<bool(const QStringList& tokens)>;

// True when every row was visited; false when the visitor stopped (the error text stays empty)
// or the source could not be read (the error text says why). Text rows are the rows the import
// run reads: the same header row, and lines behind the ignore prefix read without it. GDF2
// rows are the records of the data record type, with tokens equal to a field's null value
// made empty.
bool visitImportSourceRows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor,
                           QString* error);

}  // namespace qirdata
