#pragma once

// Which columns a source really has, and the check of a mapping against them.

#include "import/ImportMapping.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace datareaders {
class DatasetReader;
}

namespace qirdata {

struct SourceColumns {
    QStringList columnNames;
    QStringList headerLabels;
    QList<qint32> arrayEnds;  // GDF2 only
    bool hasHeader = false;
};

// A Geosoft database is inspected through `reader` when given (an open session to reuse),
// otherwise through a reader of its own.
std::optional<SourceColumns> validateSourceColumns(const core::archive::ImportMapping& mapping,
                                                   QString* error = nullptr,
                                                   datareaders::DatasetReader* reader = nullptr);
// Resolves every mapping to a 0-based column and rewrites names to the source's labels.
bool validateColumnMapping(const SourceColumns& source, core::archive::ImportMapping& mapping,
                           QString* error = nullptr);
// The 0-based column, or -1 with a message.
int resolveMappedColumn(const SourceColumns& source, const QString& fieldName, int column,
                        QString* error = nullptr);

// The columns of the channel array that begins at `start` (Z_1, Z_2, ... or Z3ms, Z4ms, ...).
QList<int> findChannelRun(int start, const QStringList& columnNames);
// Keeps the run's columns up to and including `lastColumn`.
void truncateChannelRun(QList<int>& run, int lastColumn);

QString syntheticColumnLabel(int index);

// The column names of a header file's data record, or an empty list with a message.
QStringList readDefinitionFieldNames(const QString& path, QString* error);

// Native separators in the file system's 8-bit encoding, for the std stream readers.
std::string toNativeFilePath(const QString& path);

}  // namespace qirdata
