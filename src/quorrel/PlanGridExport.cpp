/*
 * Reads the settings of a plan-grid export from JSON, and turns a table of text rows into the
 * survey dataset and channel samples for it. The reader fills a local copy and hands it over only
 * when the last check has passed. The table is converted in passes that share per-row and per-line
 * arrays: rows lacking coordinates are marked, the others get a line, stations are numbered line
 * by line, then positions and channel values are written by that numbering. Each pass needs the
 * results of earlier ones. Marking and writing use the data worker pool; the passes between run on
 * the calling thread.
 */
#include "quorrel/PlanGridExport.h"
#include "core/Paths.h"

#include "app/PlanGridExportConfig.h"
#include "core/DataWorkPool.h"
#include "core/JsonValues.h"
#include "core/NumberParse.h"
#include "processing/PlanFields.h"
#include "core/ProjectDataset.h"
#include "platform/Allocator.h"
#include "quorrel/CompactRows.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>
#include <vector>

namespace quorrel {

namespace {

bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Only a JSON number counts. A quoted "25" gives the fallback just as a missing key does, so a
// required setting given as text fails the later range check through its 0.0 fallback.
double numberOr(const QJsonValue& value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

// The alias is read when the main key is missing or blank, so where both hold text the main key
// wins.
QString trimmedOrAlias(const QJsonObject& root, const char* key, const char* alias)
{
    const QString text = readJsonTrimmedString(root, QLatin1String(key));
    return text.isEmpty() ? readJsonTrimmedString(root, QLatin1String(alias)) : text;
}

// Free functions have no class context of their own, so each message here is looked up under this
// one fixed context. The translation files have to use the same string.
QString tr(const char* text)
{
    return QCoreApplication::translate("quorrel::GridExportConfig", text);
}

}  // namespace

// Values are all read first and checked afterwards, in a fixed order, so a file with several
// mistakes reports just the first one found.
bool readGridExportConfig(const QString& path, GridExportConfig* config, QString* error)
{
    // Returns false so that a check can end the function in one statement. Nothing has been
    // written to `config` at that point.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QFile file(path);
    QString notRegular;
    // The kind of file and its size are checked before opening, because readAll below takes the
    // whole content into memory.
    if (!core::checkRegularFile(path, &notRegular))
        return fail(notRegular);
    if (const QString tooLarge = core::projectFileTooLargeText(path); !tooLarge.isEmpty())
        return fail(tooLarge);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(tr("Unable to open grid export config: %1").arg(QDir::toNativeSeparators(path)));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Well-formed JSON whose top level is an array is refused too, since the settings are looked
    // up by key.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(tr("Invalid grid export JSON: %1").arg(parseError.errorString()));
    const QJsonObject root = document.object();

    GridExportConfig out;
    // An alias into `out`, so what is set through `r` reaches the caller with the single copy at
    // the end.
    exporting::GridExportRequest& r = out.request;
    out.inputFile = readJsonTrimmedString(root, QStringLiteral("input_file"));
    out.xColumn = readJsonTrimmedString(root, QStringLiteral("x_column"));
    out.yColumn = readJsonTrimmedString(root, QStringLiteral("y_column"));
    out.lineColumn = readJsonTrimmedString(root, QStringLiteral("line_column"));
    out.coordinateReference = trimmedOrAlias(root, "coordinate_reference", "crs");
    r.baseOutput = trimmedOrAlias(root, "base_output", "baseOutput");

    const QString formatText = readJsonTrimmedString(root, QStringLiteral("format")).toUpper();
    // A blank format means format 0, while an unknown one stays empty and is reported further
    // down. Interpolation is handled the same way.
    const auto format = formatText.isEmpty() ? std::optional<int>(0) : parsePlanGridFormat(formatText);
    const QString interpolationText = readJsonTrimmedString(root, QStringLiteral("interpolation")).toLower();
    const auto interpolation =
        interpolationText.isEmpty() ? std::optional<int>(0) : parsePlanGridInterpolation(interpolationText);

    const QJsonValue threads = root.value(QStringLiteral("worker_threads"));
    // Only whole numbers are taken: 2.5 or a string leaves the request's own default in place.
    // Values below 2 become 1, so 0 and -3 both mean one thread, and 5e9 is cut to 1000000 before
    // the cast, which could not hold it in an int.
    if (threads.isDouble() && std::isfinite(threads.toDouble()) && threads.toDouble() == std::floor(threads.toDouble()))
        r.workerThreads = threads.toDouble() < 2.0 ? 1 : int(std::min(threads.toDouble(), 1e6));
    // The 0.0 fallback is no usable default: it makes a missing cell size fail the positive check
    // below. The search radius works the same way.
    r.cellSize = numberOr(root.value(QStringLiteral("cell_size")), 0.0);
    const QJsonValue directional = root.value(QStringLiteral("directional_gridding"));
    const QJsonValue cellX = root.value(QStringLiteral("cell_size_x"));
    const QJsonValue cellY = root.value(QStringLiteral("cell_size_y"));
    const QJsonValue azimuth = root.value(QStringLiteral("gridding_azimuth"));
    r.directionalGridding = directional.toBool(false);
    r.cellSizeX = numberOr(cellX, 0.0);
    r.cellSizeY = numberOr(cellY, 0.0);
    r.griddingAzimuth = numberOr(azimuth, 0.0);
    r.searchRadius = numberOr(root.value(QStringLiteral("search_radius")), 0.0);
    r.noData = numberOr(root.value(QStringLiteral("no_data")), -99999.0);
    r.filterEnabled = readJsonFlag(root.value(QStringLiteral("filter_enabled")), false);
    r.filterBlockSpacing = numberOr(root.value(QStringLiteral("filter_block_spacing")), 0.0);
    r.filterSuffix = readJsonTrimmedString(root, QStringLiteral("filter_suffix"));
    const QJsonValue regionValue = root.value(QStringLiteral("region"));
    std::optional<QRectF> region;
    // An explicit null is treated like a missing region and leaves the request's region as it was.
    if (!regionValue.isUndefined() && !regionValue.isNull())
        region = parsePlanGridRegion(regionValue);
    r.selectedChannels = readJsonStringList(root.value(QStringLiteral("selected_channels")));
    r.lineSelection.selectedLines = readJsonStringList(root.value(QStringLiteral("selected_lines")));
    r.lineSelection.lineFilter = readJsonTrimmedString(root, QStringLiteral("line_filter"));
    const QString modeText = readJsonTrimmedString(root, QStringLiteral("line_selection_mode")).toLower();
    const auto mode = parsePlanGridLineSelectionMode(modeText);

    if (r.baseOutput.isEmpty())
        return fail(tr("Missing required field: base_output"));
    if (!format)
        return fail(formatInvalidValueMessage(QStringLiteral("format"), formatText,
                                              {QStringLiteral("ERS"), QStringLiteral("GRD"), QStringLiteral("NC"),
                                               QStringLiteral("NETCDF"), QStringLiteral("GEOSOFT"), QStringLiteral("GEO")}));
    if (!interpolation)
        return fail(formatInvalidValueMessage(
            QStringLiteral("interpolation"), interpolationText,
            {QStringLiteral("minimumcurvature"), QStringLiteral("minimum_curvature"), QStringLiteral("minimum-curvature"),
             QStringLiteral("nearestneighbour"), QStringLiteral("nearest_neighbor"), QStringLiteral("nearest-neighbour"),
             QStringLiteral("nearest")}));
    // A key that is present with the wrong type is an error, even when directional gridding is
    // off. Null counts as present here, unlike for the region, so "cell_size_x": null is refused.
    const auto badType = [](const QJsonValue& v, bool typeOk) { return !v.isUndefined() && !typeOk; };
    if (badType(directional, directional.isBool()) || badType(cellX, cellX.isDouble())
        || badType(cellY, cellY.isDouble()) || badType(azimuth, azimuth.isDouble()))
        return fail(tr("Invalid directional gridding settings."));
    if (!regionValue.isUndefined() && !regionValue.isNull()) {
        // Width and height must be above zero, so equal or swapped limits are refused: xmin 500
        // with xmax 500 gives width 0.
        const bool usable = region && std::isfinite(region->left()) && std::isfinite(region->right())
                            && std::isfinite(region->top()) && std::isfinite(region->bottom()) && region->width() > 0
                            && region->height() > 0;
        if (!usable)
            return fail(tr("region must contain finite xmin, xmax, ymin, and ymax values."));
        r.region = *region;
    }
    if (!mode)
        return fail(formatInvalidValueMessage(QStringLiteral("line_selection_mode"), modeText,
                                              {QStringLiteral("all"), QStringLiteral("selection"),
                                               QStringLiteral("selected"), QStringLiteral("filtered"),
                                               QStringLiteral("filter")}));
    // Both values are required in directional mode as well, in addition to the two directional
    // cell sizes.
    if (!positiveFinite(r.cellSize) || !positiveFinite(r.searchRadius))
        return fail(tr("Grid export requires positive finite cell size and search radius."));
    // The azimuth's type is tested again because its fallback, 0, is a valid angle. Without that
    // test a missing azimuth would pass as 0. Both ends of the range, 0 and 360, are accepted.
    if (r.directionalGridding
        && !(positiveFinite(r.cellSizeX) && positiveFinite(r.cellSizeY) && azimuth.isDouble()
             && std::isfinite(r.griddingAzimuth) && r.griddingAzimuth >= 0.0 && r.griddingAzimuth <= 360.0))
        return fail(tr("Directional gridding requires positive cell_size_x and cell_size_y and gridding_azimuth "
                       "between 0 and 360."));
    if (r.selectedChannels.isEmpty())
        return fail(tr("selected_channels must contain at least one channel."));
    r.lineSelection.mode = *mode;
    // The two narrowing modes need something to narrow by. An empty list or filter is an error,
    // not a request for all lines.
    if (*mode == int(exporting::LineSelectionMode::Selection) && r.lineSelection.selectedLines.isEmpty())
        return fail(tr("selected_lines must be provided for Selection mode."));
    if (*mode == int(exporting::LineSelectionMode::Filtered) && r.lineSelection.lineFilter.isEmpty())
        return fail(tr("line_filter must be provided for Filtered mode."));
    if (r.filterEnabled && !positiveFinite(r.filterBlockSpacing))
        return fail(tr("filter_block_spacing must be positive when filtering is enabled."));
    r.format = *format;
    r.interpolation = *interpolation;
    *config = out;
    if (error)
        error->clear();
    return true;
}

// The path is resolved and case-folded before hashing, so different spellings of one file share
// their settings. The hash also keeps path separators out of the key, where a slash would open
// another settings group.
QString gridExportSettingsPrefix(const QString& filePath)
{
    if (filePath.trimmed().isEmpty())
        return {};
    const QFileInfo info(filePath);
    // The canonical path is empty for a file that does not exist, in which case the absolute path
    // stands in.
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = info.absoluteFilePath();
    path = QDir::cleanPath(path).toCaseFolded();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("gridExport/quorrel/%1/").arg(QString::fromLatin1(hash));
}

namespace {

// The dataset and sample set of a table: each usable row placed on its line, each line's
// stations written once, then every other column as a channel over those stations.
class GridExportDatasetBuild {
public:
    // Keeps references to the headers, rows and dataset, so these must outlive the object and the
    // rows must not change between passes.
    GridExportDatasetBuild(const QStringList& headers, const CompactRows& rows, int lineColumn, int xColumn,
                           int yColumn, core::ProjectDataset& dataset)
        : headers(headers), rows(rows), lineColumn(lineColumn), xColumn(xColumn), yColumn(yColumn),
          dataset(dataset), placed(std::size_t(rows.size()))
    {
        // First row of each block handed to a worker: 40000 rows give 0, 16384 and 32768.
        for (qsizetype start = 0; start < rows.size(); start += kBlock)
            starts.append(start);
    }

    void markRowsWithoutCoordinates();
    void assignRowLines(const QString& defaultName);
    void orderStations();
    void writeLineStations();
    QList<processing::plangrid::PlanChannelColumn> channelColumns();

    // Rows left out for want of coordinates, counted by assignRowLines and reported in the
    // caller's note.
    qsizetype skipped = 0;

private:
    // Index into dataset.lines, or a negative value for a row without a line. x and y count only
    // when the line is 0 or more, since x may have been filled before y failed.
    struct Placed {
        qsizetype line = -1;
        double x = 0.0;
        double y = 0.0;
    };
    static constexpr qsizetype kBlock = 16384;

    // Infinity and NaN are refused as well. A refused value may already stand in *value, so
    // callers must go by the result.
    bool number(qsizetype row, int column, double* value) const
    {
        return parseFlexibleCell(rows.cellUtf8(row, column), value) && std::isfinite(*value);
    }
    // Calls `work` once for each row, from several threads at a time and in no set order across
    // blocks, and returns when all are done. `work` may therefore write only to places that belong
    // to its own row. The last block is cut at the row count: with 40000 rows it covers 32768 to
    // 39999.
    void eachBlock(const std::function<void(qsizetype row)>& work) const
    {
        const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
        QtConcurrent::blockingMap(core::dataWorkPool(), starts, [&](const qsizetype& start) {
            const qsizetype end = std::min(rows.size(), start + kBlock);
            for (qsizetype r = start; r < end; ++r)
                work(r);
        });
    }

    const QStringList& headers;
    const CompactRows& rows;
    const int lineColumn;
    const int xColumn;
    const int yColumn;
    core::ProjectDataset& dataset;
    std::vector<Placed> placed;
    // Usable rows on each line, index for index with dataset.lines.
    std::vector<qsizetype> counts;
    QList<qsizetype> starts;
    // Where each line's stations begin in the overall numbering, with the total as one extra entry
    // at the end.
    std::vector<qsizetype> lineStart;
    qsizetype stationCount = 0;
    // This array and the next are inverses of each other: station to table row, and table row to
    // station, with -1 for a skipped row.
    std::vector<qsizetype> rowOfStation;
    std::vector<qsizetype> stationOfRow;
};

// Line -2 marks a row without numeric X and Y until its line is known.
void GridExportDatasetBuild::markRowsWithoutCoordinates()
{
    eachBlock([&](qsizetype r) {
        // Rows may be shorter than the header, so the field count is tested before a cell is read.
        const int present = rows.fieldCount(r);
        Placed& p = placed[std::size_t(r)];
        if (xColumn >= present || yColumn >= present || !number(r, xColumn, &p.x) || !number(r, yColumn, &p.y))
            p.line = -2;
    });
}

// The line of every usable row, so each line's stations are allocated once.
void GridExportDatasetBuild::assignRowLines(const QString& defaultName)
{
    // Lines are numbered as their names first appear, through one shared hash, so this pass runs
    // on a single thread.
    QHash<QString, qsizetype> lineOfName;
    QByteArrayView lastCell;  // the Line cell of the previous usable row, as read
    // Stays -1 until the first usable row. The test on it below matters when that row's Line cell
    // is empty: the cell would equal the initial empty view, and -1 would be used as an index.
    qsizetype lastLine = -1;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const int present = rows.fieldCount(r);
        Placed& p = placed[std::size_t(r)];
        // The mark becomes the ordinary "no line" value here, so later passes need only test for a
        // negative line.
        if (p.line == -2) {
            p.line = -1;
            ++skipped;
            continue;
        }
        // Without a Line column, or in a row that ends before it, the cell is empty and the row
        // goes to the default line.
        const QByteArrayView cell = lineColumn >= 0 && lineColumn < present ? rows.cellUtf8(r, lineColumn)
                                                                             : QByteArrayView();
        // Survey rows repeat their line: the name is made only where the cell's bytes change.
        if (lastLine < 0 || cell != lastCell) {
            // Cells that differ in bytes can still name one line: "L10" and " L10 " are both
            // trimmed to L10. A line that comes back after another one is found again through the
            // hash, so its rows join the same entry.
            QString name = QString::fromUtf8(cell).trimmed();
            if (name.isEmpty())
                name = defaultName;
            auto it = lineOfName.find(name);
            if (it == lineOfName.end()) {
                core::Line line;
                line.name = name;
                line.id = name;
                dataset.lines.append(line);
                // Grows together with dataset.lines, as the two share their indexes.
                counts.push_back(0);
                it = lineOfName.insert(name, dataset.lines.size() - 1);
            }
            lastCell = cell;
            lastLine = *it;
        }
        p.line = lastLine;
        ++counts[std::size_t(lastLine)];
    }
}

// The rows of each line in order, and each usable row's station in lines-then-stations order.
void GridExportDatasetBuild::orderStations()
{
    const qsizetype lineCount = dataset.lines.size();
    lineStart.assign(std::size_t(lineCount) + 1, 0);
    for (qsizetype l = 0; l < lineCount; ++l)
        lineStart[std::size_t(l) + 1] = lineStart[std::size_t(l)] + counts[std::size_t(l)];
    stationCount = lineStart.back();
    rowOfStation.assign(static_cast<std::size_t>(stationCount), 0);
    stationOfRow.assign(std::size_t(rows.size()), -1);
    // The next free station of each line. The closing total is left out, as no line starts there.
    std::vector<qsizetype> next(lineStart.cbegin(), lineStart.cend() - 1);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const qsizetype line = placed[std::size_t(r)].line;
        if (line < 0)
            continue;
        const qsizetype station = next[std::size_t(line)]++;
        rowOfStation[std::size_t(station)] = r;
        stationOfRow[std::size_t(r)] = station;
    }
}

// Each line's stations are written once, on several threads, in huge pages where the kernel
// has them.
void GridExportDatasetBuild::writeLineStations()
{
    // Taken once on the calling thread, so any detaching of the list happens before the workers
    // start. Each worker then changes only its own line through this pointer.
    core::Line* lines = dataset.lines.data();
    std::vector<int> lineIndexes(static_cast<std::size_t>(dataset.lines.size()));
    std::iota(lineIndexes.begin(), lineIndexes.end(), 0);
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), lineIndexes, [&](int l) {
        core::Line& line = lines[l];
        const qsizetype count = counts[std::size_t(l)];
        // The order counts: reserving gives a buffer that will not move while it is filled, and
        // the huge-page advice has to reach the kernel before the first write touches the memory.
        line.stations.reserve(count);
        platform::adviseHugePages(line.stations.data(), std::size_t(count) * sizeof(core::Station));
        for (qsizetype k = 0; k < count; ++k) {
            const qsizetype r = rowOfStation[std::size_t(lineStart[std::size_t(l)] + k)];
            const Placed& p = placed[std::size_t(r)];
            core::Station& station = line.stations.emplace_back();
            // The station number is the row's 1-based place in the whole table, while fid counts
            // from 0 along the line. The table's eighth row, third on its line, gets station 8 and
            // fid 2.
            station.station = double(r + 1);
            station.fid = double(k);
            station.lineId = line.name;
            station.easting = p.x;
            station.northing = p.y;
        }
    });
}

// Every column but X, Y and Line is a channel, NaN where its cell is no number, so a channel is
// offered whatever the first row holds.
QList<processing::plangrid::PlanChannelColumn> GridExportDatasetBuild::channelColumns()
{
    QList<processing::plangrid::PlanChannelColumn> channels;
    // Table column of each channel, index for index with `channels` and `targets`.
    QList<int> channelColumns;
    std::vector<double*> targets;
    const int columns = int(headers.size());
    for (int c = 0; c < columns; ++c) {
        if (c == xColumn || c == yColumn || c == lineColumn)
            continue;
        channels.append({headers.at(c), {}});
        channelColumns.append(c);
    }
    const qsizetype stationCount = this->stationCount;
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), channels, [&](processing::plangrid::PlanChannelColumn& channel) {
        // Space is reserved and advised before the NaN fill first writes to it. The fill leaves
        // each channel with one value per station, so cells that are missing or not numeric need
        // no further handling.
        channel.values.reserve(stationCount);
        platform::adviseHugePages(channel.values.data(), std::size_t(stationCount) * sizeof(double));
        channel.values.resize(stationCount, std::numeric_limits<double>::quiet_NaN());
    });
    // The buffers have their final size now. Resizing a channel after this would leave these
    // pointers dangling.
    for (auto& channel : channels)
        targets.push_back(channel.values.data());
    eachBlock([&](qsizetype r) {
        // Each usable row has a station of its own, so no two workers write the same element and
        // no lock is needed.
        const qsizetype index = stationOfRow[std::size_t(r)];
        if (index < 0)
            return;
        const int present = rows.fieldCount(r);
        for (qsizetype k = 0; k < channelColumns.size(); ++k) {
            const int c = channelColumns.at(k);
            // Parsed into a local first, because a refused number could otherwise overwrite the
            // NaN already in place.
            double value = 0.0;
            if (c < present && number(r, c, &value))
                targets[std::size_t(k)][index] = value;
        }
    });
    return channels;
}

}  // namespace

bool buildGridExportDataset(const QStringList& headers, const CompactRows& rows, int lineColumn, int xColumn,
                            int yColumn, const QString& currentFile, core::ProjectDataset& dataset,
                            processing::plangrid::PlanMapSampleSet& samples, QString* note)
{
    // Both results are reset before any check, so a failure cannot leave an earlier table's lines
    // or samples behind.
    dataset = core::ProjectDataset();
    samples = processing::plangrid::PlanMapSampleSet();
    dataset.timestamp = QDateTime::currentDateTimeUtc();
    if (!currentFile.trimmed().isEmpty())
        dataset.cdiFiles.append(currentFile);
    auto failWith = [&](const QString& text) {
        if (note)
            *note = text;
        return false;
    };
    const int columns = int(headers.size());
    if (xColumn < 0 || xColumn >= columns || yColumn < 0 || yColumn >= columns)
        return failWith(tr("Assign numeric X and Y columns before exporting grids."));
    // Only the last suffix is dropped: block.a.csv gives block.a.
    QString defaultName = QFileInfo(currentFile).completeBaseName().trimmed();
    if (currentFile.trimmed().isEmpty() || defaultName.isEmpty())
        defaultName = tr("Data");

    GridExportDatasetBuild build(headers, rows, lineColumn, xColumn, yColumn, dataset);
    build.markRowsWithoutCoordinates();
    build.assignRowLines(defaultName);
    // A line is added only for a usable row, so no lines means no row had both coordinates.
    if (dataset.lines.isEmpty())
        return failWith(tr("No rows with valid numeric X/Y coordinates are available."));

    // Stations carry positions only; the channels go to the sample set column by column, which
    // costs a fraction of one series per channel on every station.
    build.orderStations();
    build.writeLineStations();
    QList<processing::plangrid::PlanChannelColumn> channels = build.channelColumns();
    // Has to follow writeLineStations, which gives the lines their positions.
    for (core::Line& line : dataset.lines)
        line.updateGeometry();
    // Channel values carry no row or line key. They match stations purely by position, so lines
    // and stations must keep their order up to this call.
    samples = processing::plangrid::collectPlanMapSamplesFromColumns(dataset, std::move(channels));
    if (note)
        *note = build.skipped > 0 ? tr("Skipped %1 row(s) with missing or invalid coordinates.").arg(build.skipped)
                                   : QString();
    return true;
}

}  // namespace quorrel
