/*
 * Turns the selected stations of a project into one table of text values, then lays that table out
 * as fixed-width input.dat text and a matching definition file. exportRunInput walks the dataset's
 * lines, fetches lines that hold no stations through SourceArchive, and has appendFieldValues add
 * each mapped value to one shared buffer together with its end offset. inputColumnWidths measures
 * that buffer, and the same widths have to go to both inputDataText and writeInputDefinition, or
 * the definition no longer describes the data. Failures come back as false or an empty result,
 * with a message for the caller.
 */
#include "RunInput.h"

#include "Failure.h"

#include "core/NumberText.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/Manifest.h"
#include "datareaders/Gdf2Writer.h"

#include <QDir>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstring>

namespace processing::external {

using detail::fail;

SourceArchive::SourceArchive(QString projectFolder) : m_folder(std::move(projectFolder)) {}
// Defined here, where Manifest is a complete type: the header only forward-declares it, and the
// unique_ptr member needs the full type to delete it.
SourceArchive::~SourceArchive() = default;

// The returned pointer belongs to this object and is valid only as long as it lives; null means
// the load failed.
const core::archive::Manifest* SourceArchive::manifest(QString* error)
{
    // A failed load is remembered as well as a good one, so later calls repeat the stored message
    // instead of reading the file again.
    if (!m_manifest && m_manifestError.isEmpty()) {
        const std::filesystem::path file =
            QDir(m_folder).filePath(QLatin1String(core::archive::kManifestFileName)).toStdU16String();
        std::error_code ec;
        auto loaded = std::make_unique<core::archive::Manifest>(core::archive::loadManifest(file, ec));
        if (ec)
            m_manifestError = core::archive::archiveErrorText(file, ec);
        else
            m_manifest = std::move(loaded);
    }
    if (!m_manifest && error)
        *error = m_manifestError;
    return m_manifest.get();
}

QString lineName(const core::Line& line)
{
    const QString name = line.name.trimmed();
    // The name is tested trimmed but returned as it is, while the id is returned trimmed: a name
    // of two blanks with id "L10 " gives "L10", and the name " A" stays " A".
    return name.isEmpty() ? line.id.trimmed() : line.name;
}

std::optional<core::Line> SourceArchive::readLine(const core::Line& line, QString* error)
{
    const core::archive::Manifest* index = manifest(error);
    if (!index)
        return std::nullopt;
    // Unlike lineName, this tests the id without trimming and prefers it to the name, because the
    // key has to match the archive's entry and not what a user sees.
    const QString key = line.id.isEmpty() ? line.name : line.id;
    std::error_code ec;
    auto read = core::archive::readArchiveLine(m_folder.toStdU16String(), *index, key.toStdString(), ec);
    // An error code counts as failure even if a line came back. When no line came back and no code
    // was set, a general I/O error stands in, so the message has a cause to show.
    if (!read || ec) {
        if (error)
            *error = core::archive::archiveErrorText(m_folder.toStdU16String(), ec ? ec : std::make_error_code(std::errc::io_error));
        return std::nullopt;
    }
    return read;
}

namespace {

enum class SourceKind { Line, Station, Easting, Northing, Elevation, Record, Series };

SourceKind sourceKind(const QString& source)
{
    static const QMap<QString, SourceKind> kinds{
        {QStringLiteral("@line"), SourceKind::Line},           {QStringLiteral("@station"), SourceKind::Station},
        {QStringLiteral("@easting"), SourceKind::Easting},     {QStringLiteral("@northing"), SourceKind::Northing},
        {QStringLiteral("@elevation"), SourceKind::Elevation}, {QStringLiteral("@record"), SourceKind::Record},
    };
    // Every name outside the table is taken as a series name, so a misspelt "@statoin" is reported
    // later as a missing field.
    return kinds.value(source, SourceKind::Series);
}

// The shortest text that reads back to the same value: as exact as 17 digits, without their noise.
void appendNumber(std::string& cells, double value)
{
    core::appendShortest(cells, value);
}

QString number17(double value)
{
    return core::shortestText(value);
}

// Where the values of one station go: texts back to back with their end offsets.
struct ValueSink {
    std::string& cells;
    std::vector<quint32>& ends;
    void close() { ends.push_back(quint32(cells.size())); }
};

bool lineIdentifier(const QString& name, bool numeric, QString* value, QString* error)
{
    if (!numeric) {
        *value = name;
        return true;
    }
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[^0-9.+-]*([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+))[^0-9.+-]*$)"));
    const QRegularExpressionMatch match = pattern.match(name.trimmed());
    if (!match.hasMatch())
        return fail(error, QStringLiteral("Line '%1' must contain one numeric identifier with at most one decimal "
                                          "point; map the line field to a numeric auxiliary field instead.")
                               .arg(name));
    *value = match.captured(1);
    return true;
}

// One field entry's values for one station into the sink.
bool appendFieldValues(const core::Line& line, const core::Station& station, const QString& source,
                       SourceKind kind, int count, int first, int record, double scale, bool numericLineNumbers,
                       ValueSink sink, bool& null, QString& error)
{
    // Only series may be scaled. The exact comparison with 1.0 is intended: a line name or
    // coordinate goes out unchanged or not at all.
    if (!std::isfinite(scale) || (kind != SourceKind::Series && scale != 1.0)) {
        error = QStringLiteral("Export scale for '%1' must be finite; core fields require 1.").arg(source);
        return false;
    }
    double single = 0;
    switch (kind) {
    case SourceKind::Line: {
        QString value;
        if (!lineIdentifier(lineName(line), numericLineNumbers, &value, &error))
            return false;
        // A line name is one value, so a field entry that asks for none or for several is refused
        // before anything is added.
        if (count != 1) {
            error = QStringLiteral("Field '%1' has 1 value; the profile requires %2.").arg(source).arg(count);
            return false;
        }
        const QByteArray text = value.toUtf8();
        sink.cells.append(text.constData(), size_t(text.size()));
        sink.close();
        return true;
    }
    case SourceKind::Station:
        single = station.station;
        break;
    case SourceKind::Easting:
        single = station.easting;
        break;
    case SourceKind::Northing:
        single = station.northing;
        break;
    case SourceKind::Elevation:
        single = station.rl;
        break;
    case SourceKind::Record:
        single = record;
        break;
    case SourceKind::Series:
        break;
    }
    // Core fields leave `values` null and supply the one number in `single`; series point it at
    // their samples. The loop at the end serves both.
    const core::SampleList* values = nullptr;
    qsizetype valuesFrom = 0;
    qsizetype found = 1;
    if (kind == SourceKind::Series) {
        const core::StationSeries* series = nullptr;
        // The first series with the name wins if a station holds the name twice.
        for (const core::StationSeries& candidate : station.series) {
            if (candidate.name == source) {
                series = &candidate;
                break;
            }
        }
        if (!series) {
            error = QStringLiteral("Missing field '%1' on line %2, station %3.")
                        .arg(source, lineName(line), number17(station.station));
            return false;
        }
        const qsizetype available = series->samples.size();
        // `first` counts from 1. With first 3 and count 4 the station needs 3 + 4 - 1 = 6 samples.
        // The sum is made in 64 bits, so large settings cannot overflow int and slip past the
        // check.
        if (first < 1 || qint64(first) + count - 1 > available) {
            error = QStringLiteral("Field '%1' requires %2 values starting at channel %3; only %4 available.")
                        .arg(source)
                        .arg(count)
                        .arg(first)
                        .arg(available);
            return false;
        }
        values = &series->samples;
        // From the 1-based channel to the 0-based sample index: channel 3 starts at sample 2.
        valuesFrom = first - 1;
        found = count;
    }
    // Can only differ for core fields, which have one value; for series `found` was just set to
    // `count`.
    if (found != count) {
        error = QStringLiteral("Field '%1' has %2 values; the profile requires %3.").arg(source).arg(found).arg(count);
        return false;
    }
    for (qsizetype i = 0; i < found; ++i) {
        // Series are kept in single precision: their values are written as the floats they are.
        const double value = values ? core::singlePrecisionDecimal(values->valueAt(valuesFrom + i)) : single;
        // The null text is written without scaling, so a reader finds the same marker in each
        // column whatever its scale.
        if (!std::isfinite(value)) {
            null = true;
            sink.cells.append(kExportNull);
        } else {
            const double scaled = value * scale;
            // A finite value can still overflow once scaled, for example 1e300 times 1e10. That is
            // an error and not a null, since the station does have a value.
            if (!std::isfinite(scaled)) {
                error = QStringLiteral("Export scaling overflow for field '%1' on line %2, station %3.")
                            .arg(source, lineName(line), number17(station.station));
                return false;
            }
            appendNumber(sink.cells, scaled);
        }
        sink.close();
    }
    return true;
}

// One entry of the Job's "fields" array, decoded once so that the export does not look up JSON
// keys for each station.
struct FieldPlan {
    QString label;
    QString source;
    SourceKind kind = SourceKind::Series;
    int first = 1;
    int count = 0;
    double scale = 1;
};

QList<FieldPlan> fieldPlans(const QJsonArray& fields)
{
    QList<FieldPlan> plans;
    for (const QJsonValue& value : fields) {
        const QJsonObject entry = value.toObject();
        FieldPlan plan;
        plan.label = entry.value(QStringLiteral("label")).toString();
        plan.source = entry.value(QStringLiteral("source")).toString();
        plan.kind = sourceKind(plan.source);
        plan.first = entry.value(QStringLiteral("first")).toInt(1);
        // Without a "count" the entry has no columns; a series then adds nothing, and a core field
        // is refused by the count check.
        plan.count = entry.value(QStringLiteral("count")).toInt(0);
        plan.scale = entry.value(QStringLiteral("scale")).toDouble(1);
        plans.append(plan);
    }
    return plans;
}

}  // namespace

bool exportFieldValues(const core::Line& line, const core::Station& station, const QString& source, int count,
                       int first, int record, double scale, bool numericLineNumbers, QStringList& values, bool& null,
                       QString& error)
{
    // Uses the same path as the full export, so a single looked-up value has the same text as in
    // input.dat. `values` is appended to, not cleared, and is left alone on failure.
    std::string cells;
    std::vector<quint32> ends;
    if (!appendFieldValues(line, station, source, sourceKind(source), count, first, record, scale, numericLineNumbers,
                           ValueSink{cells, ends}, null, error))
        return false;
    // Each value begins where the previous one ended: the texts "12" and "-99999" are stored as
    // "12-99999" with ends 2 and 8.
    quint32 start = 0;
    for (const quint32 end : ends) {
        values.append(QString::fromUtf8(cells.data() + start, end - start));
        start = end;
    }
    return true;
}

QStringList bindingSourceNames(const core::ProjectDataset& dataset)
{
    // The set drops names repeated from station to station. Only stations already in memory are
    // looked at, so a line whose stations are still in the archive adds no names.
    QSet<QString> names;
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            for (const core::StationSeries& series : station.series)
                names.insert(series.name);
        }
    }
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return QStringList{QStringLiteral("@line"),     QStringLiteral("@station"),   QStringLiteral("@easting"),
                       QStringLiteral("@northing"), QStringLiteral("@elevation"), QStringLiteral("@record")} +
           sorted;
}

// Builds the whole table in a local and hands it over at the end, so `table` is unchanged on
// failure. Finding no station is not an error here; the caller checks the record list.
bool exportRunInput(const core::ProjectDataset& dataset, const Selection& selection, const QJsonArray& fields,
                    SourceArchive& archive, InputTable* table, QString* error)
{
    const QList<FieldPlan> plans = fieldPlans(fields);
    InputTable out;
    for (const FieldPlan& plan : plans)
        out.columns += plan.count;
    qsizetype expectedRows = 0;
    // Only a size estimate for the buffers below: lines still in the archive count as zero
    // stations, and indices outside the dataset are ignored.
    for (int lineIndex : selection.lineIndices) {
        if (lineIndex >= 0 && lineIndex < dataset.lines.size())
            expectedRows += dataset.lines.at(lineIndex).stations.size();
    }
    // Most values are 17 significant digits or fewer; growing a large buffer step by step
    // copies it many times.
    out.cells.reserve(size_t(expectedRows) * size_t(out.columns) * 20);
    out.ends.reserve(size_t(expectedRows) * size_t(out.columns));
    QMap<QString, int> nullCounts;
    bool elevationNulls = false;
    QString message;
    const double limit = selection.firstKilometres * 1000.0;
    // Goes by dataset order and not by the selection, because a QSet has no fixed order and the
    // rows must come out the same each time.
    for (int lineIndex = 0; lineIndex < dataset.lines.size(); ++lineIndex) {
        if (!selection.lineIndices.contains(lineIndex))
            continue;
        const core::Line* line = &dataset.lines.at(lineIndex);
        // Holds an archive line for this pass only, so the lines read here are not all kept in
        // memory together. `line` points into it below, so it has to outlive the station loop.
        std::optional<core::Line> loaded;
        if (line->stations.isEmpty()) {
            QString readError;
            if (!archive.manifest(&readError))
                return fail(error, QStringLiteral("Cannot read the source project archive: %1").arg(readError));
            loaded = archive.readLine(*line, &readError);
            if (!loaded)
                return fail(error,
                            QStringLiteral("Cannot load selected line %1 from the source archive: %2").arg(line->name, readError));
            line = &*loaded;
        }
        double distance = 0;
        qint64 inRange = 0;
        const core::Station* previous = nullptr;
        for (const core::Station& station : line->stations) {
            // The distance runs along the line from its first station, over stations outside the
            // range or stride too. The limit is therefore measured from the start of the line and
            // not from the first exported station.
            if (selection.firstKilometres > 0) {
                if (!std::isfinite(station.easting) || !std::isfinite(station.northing))
                    return fail(error, QStringLiteral("First X km requires valid projected coordinates on line %1.")
                                           .arg(line->name));
                if (previous)
                    distance += std::hypot(station.easting - previous->easting, station.northing - previous->northing);
                previous = &station;
                // A station exactly at the limit is still taken. With legs of 600 m and a limit of
                // 1 km, the stations at 0 and 600 m stay and the one at 1200 m ends the line.
                if (distance > limit)
                    break;
            }
            // The finite test comes first because a NaN station number would pass both range
            // comparisons.
            if (!std::isfinite(station.station) || station.station < selection.firstStation ||
                station.station > selection.lastStation)
                continue;
            // The stride counts stations within the range and starts again on each line: every 3rd
            // takes the 1st, 4th and 7th. A station later dropped for a null still uses up its
            // turn, and no neighbour replaces it.
            if (inRange++ % selection.everyNth != 0)
                continue;

            // Taken from the records kept so far, so a skipped station's number goes to the next
            // one and ids run 1, 2, 3 without gaps, in step with the rows.
            const int record = int(out.records.size()) + 1;
            // Remembers where this row begins, because a null may only turn up in a later column,
            // after earlier values were added.
            const size_t cellsBefore = out.cells.size();
            const size_t endsBefore = out.ends.size();
            bool stationNull = false;
            for (const FieldPlan& plan : plans) {
                bool null = false;
                if (!appendFieldValues(*line, station, plan.source, plan.kind, plan.count, plan.first, record, plan.scale,
                                       selection.numericLineNumbers, ValueSink{out.cells, out.ends}, null, message))
                    return fail(error, message);
                if (null) {
                    stationNull = true;
                    // Counted before the skip decision, so the warning also covers stations that
                    // are left out below.
                    ++nullCounts[QStringLiteral("%1 (%2)").arg(plan.label, plan.source)];
                    if (plan.kind == SourceKind::Elevation)
                        elevationNulls = true;
                }
            }
            if (stationNull && selection.skipNullRecords) {
                ++out.skippedNullRecords;
                // Both buffers go back together; if only one did, all later offsets would point at
                // the wrong text.
                out.cells.resize(cellsBefore);
                out.ends.resize(endsBefore);
                continue;
            }
            out.records.append(QJsonObject{{QStringLiteral("id"), record},
                                           {QStringLiteral("line"), lineName(*line)},
                                           {QStringLiteral("station"), station.station}});
        }
    }
    if (!nullCounts.isEmpty()) {
        QStringList items;
        // QMap iterates in key order, so the warning lists its fields in the same order on each
        // export.
        for (auto it = nullCounts.cbegin(); it != nullCounts.cend(); ++it)
            items << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        out.warnings << QStringLiteral("Mapped fields containing null/non-finite values (station counts): %1.")
                            .arg(items.join(QStringLiteral("; ")));
    }
    if (elevationNulls)
        out.warnings << QStringLiteral(
            "@elevation reads the source project's core ground elevation, not an auxiliary channel named DEM. Map to "
            "the actual DEM channel if it was imported as Auxiliary, or import that channel with the DEM role to "
            "populate core elevation. Skip null records on export excludes these stations; with it unchecked, "
            "missing elevation is exported as -99999.");
    if (table)
        *table = std::move(out);
    return true;
}

std::vector<int> inputColumnWidths(const InputTable& table)
{
    std::vector<int> widths(size_t(table.columns), 24);
    quint32 start = 0;
    for (size_t i = 0; i < table.ends.size(); ++i) {
        // Offsets run row by row, so the index modulo the column count is the column: with 3
        // columns, value 7 is in column 1. A table without columns has no offsets and never gets
        // here.
        int& width = widths[i % size_t(table.columns)];
        width = std::max(width, int(table.ends[i] - start));
        start = table.ends[i];
    }
    return widths;
}

// Needs the widths measured from this same table; a narrower width would move the write position
// backwards and spoil the layout.
QByteArray inputDataText(const InputTable& table, const std::vector<int>& widths)
{
    qsizetype rowBytes = 0;
    // One extra byte per column for its tab, or for the line feed after the last one. Two columns
    // of width 24 give rows of 50 bytes.
    for (const int width : widths)
        rowBytes += width + 1;
    // Values are never wider than their column, so every row has the same length.
    QByteArray text(rowBytes * table.rowCount(), ' ');
    char* out = text.data();
    const char* cells = table.cells.data();
    quint32 start = 0;
    const size_t columns = size_t(table.columns);
    for (size_t i = 0; i < table.ends.size(); ++i) {
        const size_t column = i % columns;
        const quint32 end = table.ends[i];
        const int length = int(end - start);
        // The buffer is already filled with blanks, so stepping over the difference right-aligns
        // the value: "12.5" in a width of 24 has 20 blanks before it.
        out += widths[column] - length;
        std::memcpy(out, cells + start, size_t(length));
        out += length;
        *out++ = column + 1 == columns ? '\n' : '\t';
        start = end;
    }
    return text;
}

bool writeInputDefinition(const QString& path, const QJsonArray& fields, const std::vector<int>& widths,
                          bool numericLineNumbers, QString* error)
{
    static const QRegularExpression invalidName(QStringLiteral("[^A-Za-z0-9_]"));
    static const QRegularExpression separators(QStringLiteral("[;,:\r\n]"));
    gdf2::RecordType type;
    QSet<QString> used;
    size_t column = 0;
    for (const FieldPlan& plan : fieldPlans(fields)) {
        for (int k = 0; k < plan.count; ++k, ++column) {
            QString name = plan.label;
            // A single channel above the first also gets its number, so the name tells which one
            // it is. Label "dB/dt" with first 3 and count 2 becomes "dB_dt_3" and "dB_dt_4" after
            // the replacement below.
            if (plan.count > 1 || plan.first > 1)
                name += u'_' + QString::number(plan.first + k);
            name.replace(invalidName, QStringLiteral("_"));
            // Names have to start with a letter: "2x" becomes "F_2x". An empty label becomes "F_".
            if (name.isEmpty() || !name.at(0).isLetter())
                name.prepend(QStringLiteral("F_"));
            QString unique = name;
            // Uniqueness ignores case, so the labels "Z" and "z" give "Z" and "z_2". Different
            // labels can also meet after the replacement above, such as "a b" and "a-b".
            for (int suffix = 2; used.contains(unique.toLower()); ++suffix)
                unique = name + u'_' + QString::number(suffix);
            used.insert(unique.toLower());

            gdf2::Field field;
            field.name = unique.toStdString();
            // Line names are text; only a numeric line identifier is a number.
            field.type = plan.kind == SourceKind::Line && !numericLineNumbers ? gdf2::FormatType::A
                                                                                : gdf2::FormatType::E;
            // 24 is also the least width inputColumnWidths gives, used here when the list has
            // fewer entries than the fields have columns.
            const int width = column < widths.size() ? widths[column] : 24;
            // Every column but the first takes in the tab before it, so the widths add up to the
            // row without its line feed: 24 and 24 are declared as 24 and 25, which is 49 of 50
            // bytes.
            field.width = column == 0 ? width : width + 1;
            field.decimals = field.type == gdf2::FormatType::E ? 17 : 0;
            QString description = QStringLiteral("%1 channel %2 export scale %3")
                                      .arg(plan.source)
                                      .arg(plan.first + k)
                                      .arg(number17(plan.scale));
            // The source name is free text, so these characters are blanked before it enters the
            // definition.
            description.replace(separators, QStringLiteral(" "));
            field.description = description.toStdString();
            field.nullValue = std::string(kExportNull);
            type.fields.push_back(std::move(field));
        }
    }
    std::string writeError;
    if (!gdf2::writeDefinitionFile(path.toStdString(), type, &writeError))
        return fail(error, QStringLiteral("Cannot write input.dfn: %1").arg(QString::fromStdString(writeError)));
    return true;
}

}  // namespace processing::external
