/*
 * Reads the column layout of a GDF2 definition, a Geosoft database or a delimited text file and
 * checks an import mapping against it. `validateSourceColumns` yields the `SourceColumns` that
 * `validateColumnMapping` takes; the latter passes each mapping through `resolveMappedColumn` and
 * writes the resolved columns and labels back. Two name lists travel together: `columnNames` sets
 * the column count, while `headerLabels` is what a lookup by name searches. Columns are 0-based in
 * the code and 1-based in messages. `findChannelRun` and `truncateChannelRun` stand apart and work
 * on plain lists.
 */
#include "import/SourceColumns.h"

#include "core/ColumnLabels.h"
#include "core/Paths.h"
#include "datareaders/DatasetReader.h"
#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Header.h"
#include "import/DataRecordLayout.h"
#include "import/ImportRequest.h"
#include "import/RowTokens.h"

#include <QDir>
#include <QFile>

#include <exception>
#include "core/ErrorOut.h"

namespace qirdata {

namespace {

// Goes by the suffix alone, without opening the file; case and surrounding blanks do not matter,
// so "survey.GDB " counts.
bool isGeosoftPath(const QString& path)
{
    return path.trimmed().endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive);
}

using core::fail;

}  // namespace

std::optional<SourceColumns> validateSourceColumns(const core::archive::ImportMapping& mapping, QString* error,
                                                   datareaders::DatasetReader* reader)
{
    QString scratch;
    // A null `error` is redirected to a local string, so that the branches below can write through
    // it without a check each.
    if (!error)
        error = &scratch;
    error->clear();
    SourceColumns source;

    // The flag is tested before the path, so a mapping with `useGdf2` set is read from its
    // definition even if its source path ends in .gdb.
    if (mapping.useGdf2) {
        try {
            gdf2::Definition definition;
            gdf2::readHeader(definition, mapping.defnPath);
            const std::optional<DataRecordLayout> layout = dataRecordType(definition);
            if (!layout) {
                *error = QStringLiteral("Definition contains no data fields: %1").arg(mapping.defnPath);
                return std::nullopt;
            }
            source.columnNames = layout->labels;
            // Labels and field names are separate lists here: a mapping without a column is looked
            // up by field name, while one with an explicit column may be confirmed by either.
            source.headerLabels = layout->fieldNames;
            source.arrayEnds = layout->arrayEnds;
            source.hasHeader = true;
        } catch (const std::exception& e) {
            *error = QStringLiteral("Cannot read definition %1: %2")
                         .arg(mapping.defnPath, QString::fromUtf8(e.what()));
            return std::nullopt;
        }
    } else if (isGeosoftPath(mapping.sourcePath)) {
        std::unique_ptr<datareaders::DatasetReader> own;
        if (!reader) {
            // `own` lives to the end of this branch, which keeps the pointer in `reader` valid for
            // the inspection. A reader passed in stays the caller's.
            own = std::make_unique<datareaders::GeosoftGdbReader>();
            reader = own.get();
        }
        QString inspectError;
        const datareaders::DatasetDescription description = reader->inspect(mapping.sourcePath.trimmed(), inspectError);
        if (!inspectError.isEmpty()) {
            *error = inspectError;
            return std::nullopt;
        }
        source.columnNames = QStringList{defaultLineColumnName()};
        for (const datareaders::DatasetChannel& channel : description.channels)
            source.columnNames.append(channel.name);
        source.headerLabels = source.columnNames;
        source.hasHeader = true;
    } else {
        DelimitedTextOptions options;
        options.maxPreviewRows = 50;
        options.delimiter = mapping.textDelimiter.isNull() ? QLatin1Char(',') : mapping.textDelimiter;
        options.hasHeader = mapping.textHasHeader;
        options.headerLine = mapping.textHeaderRow;
        options.linePrefix = mapping.textIgnorePrefix;
        DelimitedTextSample sample;
        QString sniffError;
        if (!sniffDelimitedText(mapping.sourcePath, options, &sample, &sniffError)) {
            *error = sniffError;
            return std::nullopt;
        }
        source.columnNames = sample.headers;
        source.hasHeader = sample.hasHeader;
        // Without header names the width is that of the first sampled row: three cells give three
        // made-up labels. With no rows either, the list stays empty and the call ends in an error
        // further down.
        if (source.columnNames.isEmpty() && !sample.rows.isEmpty())
            source.columnNames = core::synthesizeColumnLabels(int(sample.rows.first().size()));
        if (!source.hasHeader) {
            if (!mapping.columnLabels.isEmpty()) {
                // The user's labels replace the made-up ones by position, so there must be exactly
                // one per column.
                if (mapping.columnLabels.size() != source.columnNames.size()) {
                    *error = QStringLiteral("Headerless columnLabels has %1 entries; source has %2 columns.")
                                 .arg(mapping.columnLabels.size())
                                 .arg(source.columnNames.size());
                    return std::nullopt;
                }
                source.columnNames = mapping.columnLabels;
            }
            source.headerLabels.clear();
        } else {
            source.headerLabels = source.columnNames;
        }
        // A definition given beside a text file overrules both the file's own header and
        // `columnLabels`. It also sets `hasHeader`, which lets the columns of a headerless file be
        // mapped by name.
        if (!mapping.defnPath.trimmed().isEmpty()) {
            QString namesError;
            const QStringList names = readDefinitionFieldNames(mapping.defnPath, &namesError);
            if (!namesError.isEmpty()) {
                *error = namesError;
                return std::nullopt;
            }
            if (names.size() != source.columnNames.size()) {
                *error = QStringLiteral("Header has %1 fields; source has %2 columns.")
                             .arg(names.size())
                             .arg(source.columnNames.size());
                return std::nullopt;
            }
            source.columnNames = names;
            source.headerLabels = names;
            source.hasHeader = true;
        }
        // Only `columnNames` is filled in; a blank entry in `headerLabels` stays blank. A column
        // with a blank header therefore has to be mapped by number, because the name search does
        // not see its default label.
        for (int i = 0; i < source.columnNames.size(); ++i) {
            if (source.columnNames[i].trimmed().isEmpty())
                source.columnNames[i] = core::defaultColumnLabel(i);
        }
    }

    if (source.columnNames.isEmpty()) {
        *error = QStringLiteral("Source contains no columns: %1").arg(mapping.sourcePath);
        return std::nullopt;
    }
    return source;
}

// A negative `column` asks for a search by name. Otherwise the column decides and the name only
// has to agree with it.
int resolveMappedColumn(const SourceColumns& source, const QString& fieldName, int column, QString* error)
{
    if (error)
        error->clear();
    const QString name = fieldName.trimmed();
    const int count = int(source.columnNames.size());
    if (column < 0) {
        if (!source.hasHeader) {
            fail(error, QStringLiteral("Headerless data requires an explicit 1-based column for '%1'.").arg(name));
            return -1;
        }
        if (name.isEmpty()) {
            fail(error, QStringLiteral("A named source mapping requires fieldName or an explicit column."));
            return -1;
        }
        QList<int> matches;
        // The whole list is scanned instead of stopping at the first hit, so that duplicates are
        // refused: labels X, Y, x and the name "x" give the error "columns 1, 3".
        for (int i = 0; i < source.headerLabels.size(); ++i) {
            if (source.headerLabels[i].trimmed().compare(name, Qt::CaseInsensitive) == 0)
                matches.append(i);
        }
        if (matches.size() == 1)
            return matches.first();
        if (matches.size() > 1) {
            QStringList numbers;
            for (int m : matches)
                numbers << QString::number(m + 1);
            fail(error, QStringLiteral("Mapped field '%1' is ambiguous (columns %2). Select an explicit 1-based column.")
                            .arg(name, numbers.join(QStringLiteral(", "))));
            return -1;
        }
        fail(error, QStringLiteral("Mapped field '%1' is absent from the source.").arg(name));
        return -1;
    }
    if (column < count) {
        // With no header or a blank name there is nothing to compare, and the column number stands
        // alone.
        if (source.hasHeader && !name.isEmpty()) {
            const QString header = source.headerLabels.value(column);
            const bool matchesHeader = header.trimmed().compare(name, Qt::CaseInsensitive) == 0;
            const bool matchesName = source.columnNames[column].trimmed().compare(name, Qt::CaseInsensitive) == 0;
            if (!matchesHeader && !matchesName) {
                fail(error, QStringLiteral("Field '%1' does not match column %2 ('%3').")
                                .arg(name)
                                .arg(column + 1)
                                .arg(header));
                return -1;
            }
        }
        return column;
    }
    fail(error, QStringLiteral("Column %1 is outside the source's %2 columns.").arg(column + 1).arg(count));
    return -1;
}

// Works on `mapping` in place and stops at the first failure, so after false the mappings ahead of
// the failing one are already rewritten, while the label lists at the end are not.
bool validateColumnMapping(const SourceColumns& source, core::archive::ImportMapping& mapping, QString* error)
{
    if (error)
        error->clear();
    const int count = int(source.columnNames.size());
    // An expected count below 1 means no expectation.
    if (mapping.expectedColumnCount >= 1 && mapping.expectedColumnCount != count)
        return fail(error, QStringLiteral("Source has %1 columns; expectedColumnCount requires %2.")
                               .arg(count)
                               .arg(mapping.expectedColumnCount));
    const auto labelOf = [&](int column) {
        return source.hasHeader ? source.headerLabels.value(column) : source.columnNames.value(column);
    };
    for (core::archive::ColumnMapping& m : mapping.columnMappings) {
        QString message;
        const int column = resolveMappedColumn(source, m.fieldName, m.column, &message);
        if (column < 0)
            return fail(error, message);
        m.column = column;
        // With a header the stored name becomes the source's own spelling; without one a name the
        // user gave is kept and only a blank one is filled in.
        if (source.hasHeader)
            m.fieldName = source.headerLabels.value(column);
        else if (m.fieldName.trimmed().isEmpty())
            m.fieldName = source.columnNames.value(column);

        // Either a name or a number marks a last channel as given, and it is resolved by the same
        // rules as the field. It may equal the field's column, which makes an array of one
        // channel.
        if (!m.temLastChannel.trimmed().isEmpty() || m.temLastChannelColumn >= 0) {
            const int last = resolveMappedColumn(source, m.temLastChannel, m.temLastChannelColumn, &message);
            if (last < 0)
                return fail(error, message);
            if (last < column)
                return fail(error, QStringLiteral("Last channel '%1' precedes field '%2'.").arg(m.temLastChannel, m.fieldName));
            m.temLastChannelColumn = last;
            m.temLastChannel = labelOf(last);
        }
    }
    mapping.columnLabels = source.columnNames;
    mapping.headerLabels = source.headerLabels;
    return true;
}

// The result is a gapless series of column numbers, since the scan ends at the first name that
// does not fit. A valid `start` is always in it, even if its name does not parse as a channel; a
// `start` out of range gives an empty list.
QList<int> findChannelRun(int start, const QStringList& columnNames)
{
    QList<int> run;
    if (start < 0 || start >= columnNames.size())
        return run;
    run.append(start);
    const std::optional<ChannelArrayName> first = parseChannelArrayName(columnNames[start]);
    if (!first)
        return run;
    qint32 previous = first->index;
    for (int c = start + 1; c < columnNames.size(); ++c) {
        const std::optional<ChannelArrayName> next = parseChannelArrayName(columnNames[c]);
        if (!next)
            break;
        if (next->base.compare(first->base, Qt::CaseInsensitive) != 0
            || next->suffix.compare(first->suffix, Qt::CaseInsensitive) != 0)
            break;
        const bool innerDigits = first->style == 3 || next->style == 3;
        // Style 3 on either side only needs a rising index, so 3 then 5 continues the run; for the
        // other styles 5 after 3 ends it. The sum is taken in 64 bits because `previous` + 1 could
        // overflow 32 bits.
        const bool continues = innerDigits ? next->index > previous : qint64(next->index) == qint64(previous) + 1;
        if (!continues)
            break;
        run.append(c);
        previous = next->index;
    }
    return run;
}

void truncateChannelRun(QList<int>& run, int lastColumn)
{
    // A last column that is negative or lies before the run leaves the run whole.
    if (run.isEmpty() || lastColumn < 0 || lastColumn < run.first())
        return;
    // Counting by subtraction relies on the run having no gaps: for columns 4 to 9 and last column
    // 6, 6 - 4 + 1 = 3 are kept. A last column past the end changes nothing.
    const qsizetype keep = qsizetype(lastColumn) - run.first() + 1;
    if (keep < run.size())
        run.resize(keep);
}

QString syntheticColumnLabel(int index)
{
    return QStringLiteral("__qir_colidx:%1").arg(index);
}

QStringList readDefinitionFieldNames(const QString& path, QString* error)
{
    QString scratch;
    if (!error)
        error = &scratch;
    error->clear();
    if (!core::checkRegularFile(path, error))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read header %1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray bytes = file.readAll();
    // `readAll` returns what it got before a read error, so the error state has to be checked
    // before the bytes are parsed.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return {};
    }
    try {
        gdf2::Definition definition;
        gdf2::parseHeaderText(definition, QString::fromUtf8(bytes));
        const std::optional<DataRecordLayout> layout = dataRecordType(definition);
        // Success returns here with `error` still empty, which is what `validateSourceColumns`
        // tests. A layout without labels falls through to the message instead of passing as an
        // empty success.
        if (layout && !layout->labels.isEmpty())
            return layout->labels;
        *error = QStringLiteral("No data columns in header %1").arg(path);
    } catch (const std::exception& e) {
        *error = QStringLiteral("Invalid header %1: %2").arg(path, QString::fromUtf8(e.what()));
    }
    return {};
}

std::string toNativeFilePath(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

}  // namespace qirdata
