#include "import/ImportSourceRows.h"

#include "datareaders/Gdf2Header.h"
#include "import/DataRecordLayout.h"
#include "import/Gdf2ImportStream.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"
#include "import/TextRowStream.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>
#include "core/ErrorOut.h"

namespace qirdata {

namespace {

using core::fail;

bool visitTextRows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor, QString* error)
{
    {
        QFile probe(mapping.sourcePath);
        if (!probe.open(QIODevice::ReadOnly))
            return fail(error, probe.errorString());
    }
    DelimitedRowStream::Options options;
    options.delimiter = mapping.textDelimiter.isNull() ? QLatin1Char(',') : mapping.textDelimiter;
    options.hasHeader = mapping.textHasHeader;
    options.headerLine = std::max(mapping.textHeaderRow, 1);
    options.linePrefix = mapping.textIgnorePrefix;
    DelimitedRowStream stream;
    QString message;
    if (!stream.open(mapping.sourcePath, options, &message))
        return fail(error, message);
    QStringList row;
    while (stream.readRow(row)) {
        if (!visitor(row))
            return false;
    }
    if (!stream.errorString().isEmpty())
        return fail(error, stream.errorString());
    return true;
}

// A column's declared null value: its text, and its number when the text is one.
struct ColumnNull {
    qsizetype column = 0;
    QString text;
    std::optional<double> number;
};

std::vector<ColumnNull> columnNulls(const DataRecordLayout& layout)
{
    std::vector<ColumnNull> nulls;
    for (qsizetype i = 0; i < layout.columns.size(); ++i) {
        const gdf2::Field* field = layout.columns[i].field;
        if (!field || !field->nullValue)
            continue;
        ColumnNull null;
        null.column = i;
        null.text = QString::fromStdString(*field->nullValue).trimmed();
        // Only a text that is wholly a finite number counts as one.
        if (const std::optional<double> number = parseNumberToken(null.text); number && std::isfinite(*number))
            null.number = number;
        nulls.push_back(std::move(null));
    }
    return nulls;
}

bool isNullToken(const QString& token, const ColumnNull& null)
{
    const QStringView trimmed = QStringView(token).trimmed();
    if (trimmed == null.text)
        return true;
    const std::optional<double> value = parseNumberToken(trimmed);
    if (!value)
        return false;
    if (!std::isfinite(*value))
        return true;
    if (!null.number)
        return false;
    return matchesNullValue(*value, *null.number);
}

bool visitGdf2Rows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor, QString* error)
{
    try {
        gdf2::Definition definition;
        gdf2::readHeader(definition, mapping.defnPath);
        const std::optional<DataRecordLayout> layout = dataRecordType(definition);
        if (!layout)
            return fail(error, QStringLiteral("Definition contains no data fields."));
        const std::vector<ColumnNull> nulls = columnNulls(*layout);
        Gdf2RowReader reader(definition, *layout);
        return reader.read(toNativeFilePath(mapping.sourcePath), [&](const QStringList& row, int) {
            QStringList tokens = row;
            for (const ColumnNull& null : nulls) {
                QString& token = tokens[null.column];
                if (!token.isEmpty() && isNullToken(token, null))
                    token.clear();
            }
            return visitor(tokens);
        });
    } catch (const std::exception& e) {
        return fail(error, QStringLiteral("Cannot scan GDF2 data: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace

bool visitImportSourceRows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor,
                           QString* error)
{
    if (error)
        error->clear();
    return mapping.useGdf2 ? visitGdf2Rows(mapping, visitor, error) : visitTextRows(mapping, visitor, error);
}

}  // namespace qirdata
