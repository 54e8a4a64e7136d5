/*
 * Streams a delimited text or GDF2 source to a callback one row at a time. Text goes through
 * DelimitedRowStream; GDF2 goes through readGdf2Source, which reads the definition and layout once
 * and hands them to either the token or the cell visitor. Both GDF2 paths collect the declared
 * nulls before the first record and apply them to every row. A false result with an empty error
 * text means the callback stopped the scan, which is why the public functions clear that text
 * first.
 */
#include "import/ImportSourceRows.h"

#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Header.h"
#include "import/CellNumbers.h"
#include "import/DataRecordLayout.h"
#include "import/Gdf2ImportStream.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"
#include "import/SourceRow.h"
#include "import/TextRowStream.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>
#include "core/ErrorOut.h"

namespace qirdata {

// A column's declared null value: its text, and its number when the text is one.
struct Gdf2ColumnNull {
    // Index into the layout's columns, and equally the index of the token in a row.
    qsizetype column = 0;
    QString text;
    // Unset when the text is not a finite number; no numeric comparison is made then.
    std::optional<double> number;
};

namespace {

using core::fail;

bool visitTextRows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor, QString* error)
{
    QString notRegular;
    if (!checkRegularFile(mapping.sourcePath, &notRegular))
        return fail(error, notRegular);
    {
        // Opened and closed again inside this block, so that an unreadable file is reported with
        // the system's own reason before the stream opens it.
        QFile probe(mapping.sourcePath);
        if (!probe.open(QIODevice::ReadOnly))
            return fail(error, probe.errorString());
    }
    DelimitedRowStream::Options options;
    options.delimiter = mapping.textDelimiter.isNull() ? QLatin1Char(',') : mapping.textDelimiter;
    options.hasHeader = mapping.textHasHeader;
    // Header rows count from 1; a mapping that holds 0 or less means the first line.
    options.headerLine = std::max(mapping.textHeaderRow, 1);
    options.linePrefix = mapping.textIgnorePrefix;
    DelimitedRowStream stream;
    QString message;
    if (!stream.open(mapping.sourcePath, options, &message))
        return fail(error, message);
    QStringList row;
    while (stream.readRow(row)) {
        // The error text stays untouched here: that is how a caller tells a stop from a failure.
        if (!visitor(row))
            return false;
    }
    // The loop ends the same way at the end of the file and on a read failure; only the stream's
    // error text tells them apart.
    if (!stream.errorString().isEmpty())
        return fail(error, stream.errorString());
    return true;
}

std::vector<Gdf2ColumnNull> columnNulls(const DataRecordLayout& layout)
{
    std::vector<Gdf2ColumnNull> nulls;
    for (qsizetype i = 0; i < layout.columns.size(); ++i) {
        // Columns without a field or without a declared null get no entry, so their tokens are
        // passed on unchanged.
        const gdf2::Field* field = layout.columns[i].field;
        if (!field || !field->nullValue)
            continue;
        Gdf2ColumnNull null;
        null.column = i;
        null.text = QString::fromStdString(*field->nullValue).trimmed();
        // Only a text that is wholly a finite number counts as one.
        if (const std::optional<double> number = parseNumberToken(null.text); number && std::isfinite(*number))
            null.number = number;
        nulls.push_back(std::move(null));
    }
    return nulls;
}

// Compares text first, then value: with a null of "-9999", the token "-9999" matches at once,
// while "-9999.0" goes on to the numeric comparison.
bool isNullToken(const QString& token, const Gdf2ColumnNull& null)
{
    const QStringView trimmed = QStringView(token).trimmed();
    if (trimmed == null.text)
        return true;
    const std::optional<double> value = parseNumberToken(trimmed);
    if (!value)
        return false;
    // NaN and infinities count as null even when the declared null is plain text.
    if (!std::isfinite(*value))
        return true;
    if (!null.number)
        return false;
    return matchesNullValue(*value, *null.number);
}

// Reads the definition and the data record layout, then runs `read(definition, layout)`; the
// definition's and the data's failures are the error text.
template <typename Read>
bool readGdf2Source(const core::archive::ImportMapping& mapping, QString* error, const Read& read)
{
    // The visitor runs inside this try as well, so a std::exception it throws also ends up as the
    // error text.
    try {
        gdf2::Definition definition;
        gdf2::readHeader(definition, mapping.defnPath);
        const std::optional<DataRecordLayout> layout = dataRecordType(definition);
        if (!layout)
            return fail(error, QStringLiteral("Definition contains no data fields."));
        return read(definition, *layout);
    } catch (const std::exception& e) {
        return fail(error, QStringLiteral("Cannot scan GDF2 data: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool visitGdf2Rows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor, QString* error)
{
    return readGdf2Source(mapping, error, [&](const gdf2::Definition& definition, const DataRecordLayout& layout) {
        const std::vector<Gdf2ColumnNull> nulls = columnNulls(layout);
        Gdf2RowReader reader(definition, layout);
        return reader.read(toNativeFilePath(mapping.sourcePath), [&](const QStringList& row, int) {
            // The copy shares its data with the row until the first token is indexed for writing,
            // so a layout without nulls costs no real copy.
            QStringList tokens = row;
            for (const Gdf2ColumnNull& null : nulls) {
                QString& token = tokens[null.column];
                // The index relies on the reader giving a token for each layout column.
                if (!token.isEmpty() && isNullToken(token, null))
                    token.clear();
            }
            return visitor(tokens);
        });
    });
}

}  // namespace

// The null values of one scan with a lookup by column. The pointers aim into the vector beside
// them, so that vector must not grow, and this struct must not be copied, once they are set.
struct Gdf2SourceCells::Nulls {
    std::vector<const Gdf2ColumnNull*> byColumn;  // null where the field declares none
    std::vector<Gdf2ColumnNull> nulls;
};

bool Gdf2SourceCells::isNumber(qsizetype column) const
{
    return m_row.kindAt(column) != SourceRow::CellKind::Text;
}

std::optional<double> Gdf2SourceCells::number(qsizetype column) const
{
    // Non-finite values are dropped for any column, whether or not it declares a null.
    const std::optional<double> value = cellNumber(m_row, column);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // A number cell's token is the value's own text, so the text rule adds nothing here.
    const Gdf2ColumnNull* null = std::size_t(column) < m_nulls.byColumn.size() ? m_nulls.byColumn[std::size_t(column)] : nullptr;
    if (null && null->number && matchesNullValue(*value, *null->number))
        return std::nullopt;
    return value;
}

// Applies the same null test as the token rows, so a text cell reads alike through both visitors.
QString Gdf2SourceCells::text(qsizetype column) const
{
    QString token = m_row.value(column);
    const Gdf2ColumnNull* null = std::size_t(column) < m_nulls.byColumn.size() ? m_nulls.byColumn[std::size_t(column)] : nullptr;
    if (null && !token.isEmpty() && isNullToken(token, *null))
        token.clear();
    return token;
}

// The cells handed to the visitor refer to the current row and to nulls local to this scan; a
// visitor must copy out what it needs and not keep them.
bool visitGdf2SourceCells(const core::archive::ImportMapping& mapping, const std::vector<int>& textColumns,
                          const Gdf2CellsVisitor& visitor, QString* error)
{
    if (error)
        error->clear();
    return readGdf2Source(mapping, error, [&](const gdf2::Definition& definition, const DataRecordLayout& layout) {
        Gdf2SourceCells::Nulls nulls;
        nulls.nulls = columnNulls(layout);
        nulls.byColumn.assign(std::size_t(layout.columns.size()), nullptr);
        // Filled only after the vector is complete, since a later push_back could move the entries
        // these pointers refer to.
        for (const Gdf2ColumnNull& null : nulls.nulls)
            nulls.byColumn[std::size_t(null.column)] = &null;
        Gdf2RowReader reader(definition, layout);
        // Has to be set before read() starts, as the cells' kinds depend on it.
        reader.setTextColumns(textColumns);
        return reader.read(toNativeFilePath(mapping.sourcePath),
                           [&](SourceRow& row, int) { return visitor(Gdf2SourceCells(row, nulls)); });
    });
}

bool visitImportSourceRows(const core::archive::ImportMapping& mapping, const ImportRowVisitor& visitor,
                           QString* error)
{
    if (error)
        error->clear();
    return mapping.useGdf2 ? visitGdf2Rows(mapping, visitor, error) : visitTextRows(mapping, visitor, error);
}

}  // namespace qirdata
