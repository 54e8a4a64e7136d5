/*
 * Turns what is known of a loaded text file into a layout for coordinate processing. The chosen
 * columns, names and header settings are copied first, which is enough for a delimited file. A
 * whitespace-separated file with a DFN beside it goes on to a second stage, where the field widths
 * give the character position of X and Y in each record. The request is filled in place, so a
 * failure in that second stage leaves it partly filled.
 */
#include "quorrel/TextFileLayout.h"

#include "core/NumberParse.h"
#include "datareaders/Gdf2Header.h"
#include "import/DataRecordLayout.h"
#include "processing/TextRecords.h"
#include "quorrel/Parsers.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <memory>

namespace quorrel {

namespace {

// Gives no value when the column has no field, the field has no null text, or that text is not a
// number, so a caller needs no checks of its own.
std::optional<double> fieldNull(const gdf2::Field* field)
{
    if (!field || !field->nullValue)
        return std::nullopt;
    double value = 0.0;
    if (!core::parseFlexibleDouble(std::string_view(*field->nullValue), &value))
        return std::nullopt;
    return value;
}

}  // namespace

bool resolveTextFileLayout(const TextFileSource& source, processing::CoordinateTextRequest& request, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (source.xColumn < 0 || source.yColumn < 0 || source.xColumn == source.yColumn)
        return fail(QStringLiteral("Set distinct X and Y columns first."));
    const QFileInfo info(source.path);
    request.inputPath = info.absoluteFilePath();
    processing::TextInputLayout& layout = request.layout;
    // A fresh layout drops whatever an earlier call left in the request, such as fixed-width
    // positions.
    layout = processing::TextInputLayout();
    layout.xColumn = source.xColumn;
    layout.yColumn = source.yColumn;
    layout.xName = source.xColumn < source.headers.size() ? source.headers[source.xColumn] : QString();
    layout.yName = source.yColumn < source.headers.size() ? source.headers[source.yColumn] : QString();
    double noData = 0.0;
    if (core::parseFlexibleDouble(QStringView(source.noDataText), &noData))
        layout.noData = noData;
    layout.delimiter = source.delimiter;
    layout.hasHeader = source.hasHeader;
    layout.headerRow = source.headerRow;
    layout.whitespaceSeparated = isGdfLikeSuffix(info.suffix()) && !fileLooksDelimited(info.absoluteFilePath());
    request.recordWidth = 0;
    request.newFieldRecordType.clear();

    // Only the last suffix is replaced: "survey.v2.dat" looks for "survey.v2.dfn".
    const QString definitionPath = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".dfn"));
    if (!layout.whitespaceSeparated || info.suffix().compare(QLatin1String("dfn"), Qt::CaseInsensitive) == 0
        || !QFileInfo(definitionPath).isFile())
        return true;

    const auto sharedDefinition = std::make_shared<gdf2::Definition>();
    gdf2::Definition& definition = *sharedDefinition;
    std::optional<qirdata::DataRecordLayout> columns;
    try {
        gdf2::readHeader(definition, definitionPath);
        columns = qirdata::dataRecordType(definition);
    } catch (const std::exception& failure) {
        return fail(QStringLiteral("Cannot read the DFN: %1").arg(QString::fromUtf8(failure.what())));
    }
    // The table's column numbers are used as indexes into the DFN's columns, so both must lie
    // within that list.
    if (!columns || source.xColumn >= columns->columns.size() || source.yColumn >= columns->columns.size())
        return fail(QStringLiteral("Selected X/Y columns are not present in the DFN."));
    const gdf2::RecordType* data = definition.findRecordType(columns->recordType.toStdString());
    if (!data)
        return fail(QStringLiteral("Selected X/Y columns are not present in the DFN."));
    // The fields of an unnamed record type are laid out after those of a named one. When the data
    // type is itself unnamed this stays null, or its fields would be counted twice.
    const gdf2::RecordType* shared = nullptr;
    if (!data->name.empty()) {
        const gdf2::RecordType* unnamed = definition.findRecordType(std::string());
        if (unnamed && !unnamed->fields.empty())
            shared = unnamed;
    }
    layout.fixedWidth = true;
    layout.hasHeader = false;
    layout.definitionFile = definitionPath;
    layout.recordType = columns->recordType;
    // Keeps the definition alive with the layout after this function returns.
    layout.definition = sharedDefinition;
    const qirdata::RecordColumn& xColumn = columns->columns[source.xColumn];
    const qirdata::RecordColumn& yColumn = columns->columns[source.yColumn];
    layout.xNull = fieldNull(xColumn.field);
    layout.yNull = fieldNull(yColumn.field);

    // Every field takes its characters, also one that gives no column in the table.
    int running = 0;
    // Fields are matched by address, so the columns must point into this same definition. With a
    // field of width 5 and then one of width 4 repeated 3 times, the elements start at 0, 5, 9 and
    // 13, and the record is 17 wide.
    for (const gdf2::RecordType* type : {data, shared}) {
        if (!type)
            continue;
        for (const gdf2::Field& field : type->fields) {
            // A repeat of 0 or less still takes up one element.
            const int elements = std::max(field.repeat, 1);
            for (int e = 0; e < elements; ++e) {
                if (xColumn.field == &field && int(xColumn.element) == e)
                    layout.xField = {running, field.width};
                if (yColumn.field == &field && int(yColumn.element) == e)
                    layout.yField = {running, field.width};
                running += field.width;
            }
        }
    }
    request.recordWidth = running;
    request.newFieldRecordType = shared ? QString() : layout.recordType;
    return true;
}

}  // namespace quorrel
