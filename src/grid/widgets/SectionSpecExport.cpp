/*
 * Turns a sampled grid record into a raster for a section, with a straight station line along its
 * top edge, and ties section stations to map positions. For the latter, a station file is looked
 * up by the grid's name, read into a table sorted by station, and interpolated or extended to give
 * east and north at a station. The interpolation relies on the order the reader establishes.
 * Functions that can fail return false with a text in an optional error string, and fill their
 * output only once everything has passed.
 */
#include "grid/widgets/SectionSpecExport.h"

#include "core/Line.h"
#include "core/Paths.h"
#include "gridrecord/GridRecord.h"
#include "processing/SectionRaster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace grid {

namespace {

// Returns false so that a caller can set the text and leave in one statement; a null error pointer
// just drops the text.
bool failSection(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// No map coordinate lies beyond this (the import's own coordinate range).
constexpr double kLargestCoordinate = 1e9;

// Fifteen significant digits show a coordinate such as 1234567.125 in full, where the default of
// six would give 1.23457e+06.
QString tableNumber(double value)
{
    return QString::number(value, 'g', 15);
}

}  // namespace

// The values keep the order of the record's cells, and a single cell with bad geometry rejects the
// whole grid. The out pointer must not be null; it is left untouched on failure.
bool buildSectionGrid(const GridRecord& record, processing::SectionRaster* out, QString* error)
{
    const heatmap::CellArray& cells = record.rasterCells;
    if (cells.isEmpty() || record.rasterColumns <= 0 || record.rasterRows <= 0)
        return failSection(error, QStringLiteral("grid has no sampled cells"));
    // The product is formed in 64 bits, since 50000 x 50000 cells would overflow a 32-bit int.
    // Cells beyond this count are ignored, while too few are an error.
    const qint64 n = qint64(record.rasterColumns) * record.rasterRows;
    if (n <= 0 || cells.size() < n)
        return failSection(error, QStringLiteral("grid sampling metadata is inconsistent"));
    constexpr float kNull = -99999.9f;
    double left = std::numeric_limits<double>::infinity();
    double top = -std::numeric_limits<double>::infinity();
    double cellWidth = std::numeric_limits<double>::infinity();
    double cellHeight = std::numeric_limits<double>::infinity();
    QList<float> values;
    values.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        const heatmap::HeatmapCell c = cells.at(i);
        const double w = std::abs(c.width);
        const double h = std::abs(c.height);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
            return failSection(error, QStringLiteral("grid contains invalid cell geometry"));
        // Cell positions are taken as centres, so half a cell is added to reach the outer edge: a
        // leftmost centre at 100 with width 10 puts the origin at 95. The origin is the top left
        // corner, hence the smallest x but the largest y.
        left = std::min(left, c.x - w / 2.0);
        top = std::max(top, c.y + h / 2.0);
        cellWidth = std::min(cellWidth, w);
        cellHeight = std::min(cellHeight, h);
        const float v = float(c.value);
        // A cell without a finite value stays in the list as the null value, because dropping it
        // would shift every later cell.
        values.append(std::isfinite(v) ? v : kNull);
    }
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(cellWidth) || !std::isfinite(cellHeight)
        || cellWidth <= 0 || cellHeight <= 0)
        return failSection(error, QStringLiteral("grid extent metadata is invalid"));
    out->columns = record.rasterColumns;
    out->rows = record.rasterRows;
    out->originX = left;
    out->originY = top;
    out->cellWidth = cellWidth;
    out->cellHeight = cellHeight;
    out->nullValue = kNull;
    out->values = std::move(values);
    if (error)
        error->clear();
    return true;
}

// Stations run from the raster's left edge to its right edge, while eastings start at 0: origin 95
// with 20 columns of width 10 gives stations 95 to 295 and eastings 0 to 200. Northing stays 0
// throughout, which agrees with the azimuth of 90 degrees.
core::Line buildSectionStationLine(const processing::SectionRaster& raster, const QString& name)
{
    core::Line line;
    line.name = name;
    line.id = name;
    core::Station start;
    start.station = raster.originX;
    start.easting = 0.0;
    start.northing = 0.0;
    start.rl = raster.originY;
    core::Station end = start;
    end.station = raster.originX + raster.columns * raster.cellWidth;
    end.easting = end.station - raster.originX;
    line.stations = {start, end};
    line.stationOriginEast = 0.0;
    line.stationOriginNorth = 0.0;
    line.azimuthDegrees = 90.0;
    return line;
}

// Compares lower-case base names and keeps the longest match in which one name starts the other.
// For grid "LineA_res", "linea.stn" matches 5 characters and "linea_res_v2.stn" matches 9, so the
// second wins; "lineb.stn" does not qualify. Returns an empty string when nothing matches.
QString findGridStationFile(const QString& gridPath)
{
    const QFileInfo grid(gridPath);
    const QString g = grid.completeBaseName().trimmed().toLower();
    if (g.isEmpty())
        return {};
    QStringList folders;
    const QFileInfo sub(grid.dir().filePath(QStringLiteral(".stn")));
    if (sub.exists() && sub.isDir())
        folders.append(sub.absoluteFilePath());
    folders.append(grid.absolutePath());
    QString best;
    qsizetype bestLength = 0;
    for (const QString& folder : folders) {
        // Sorting by name makes the choice repeatable when two files in one folder match equally
        // well.
        const QFileInfoList files =
            QDir(folder).entryInfoList({QStringLiteral("*.stn"), QStringLiteral("*.STN")}, QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            const QString s = file.completeBaseName().trimmed().toLower();
            if (s.isEmpty())
                continue;
            qsizetype common = 0;
            while (common < g.size() && common < s.size() && g[common] == s[common])
                ++common;
            // One name must start the other; the first of equal matches (the sub-folder) wins.
            if (common > 0 && (common == g.size() || common == s.size()) && common > bestLength) {
                bestLength = common;
                best = file.absoluteFilePath();
            }
        }
    }
    return best;
}

// Takes station, east and north from the first three fields of each line and ignores further
// fields. Lines that do not parse, such as headings, are skipped, but a finite coordinate out of
// range fails the whole file.
bool readStationTable(const QString& path, QList<SectionStationRow>* rows, QString* error)
{
    // A FIFO or device would hold the export until something writes to it.
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular))
        return failSection(error, notRegular);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return failSection(error, QStringLiteral("unable to read %1").arg(QDir::toNativeSeparators(path)));
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    // The C locale reads a point as the decimal sign whatever the user's regional settings are.
    const QLocale c = QLocale::c();
    QList<SectionStationRow> read;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(separators, Qt::SkipEmptyParts);
        if (parts.size() < 3)
            continue;
        bool ok[3] = {};
        SectionStationRow row{c.toDouble(parts[0], &ok[0]), c.toDouble(parts[1], &ok[1]), c.toDouble(parts[2], &ok[2])};
        // The finite check is needed besides the parse flags, because text such as "nan" or "inf"
        // can parse as a number.
        if (!ok[0] || !ok[1] || !ok[2] || !std::isfinite(row.station) || !std::isfinite(row.east)
            || !std::isfinite(row.north))
            continue;
        for (const auto& [axis, value] : {std::pair{"east", row.east}, std::pair{"north", row.north}}) {
            if (std::abs(value) > kLargestCoordinate)
                return failSection(error, QStringLiteral("station %1 has %2 %3, beyond any map coordinate")
                                              .arg(tableNumber(row.station), QLatin1String(axis), tableNumber(value)));
        }
        read.append(row);
    }
    if (read.isEmpty())
        return failSection(error, QStringLiteral("no numeric station/east/north rows found"));
    // A stable sort keeps rows of equal station in file order, so the merge below lets the later
    // line win: station 100 given first with east 500 and then with east 510 ends up at 510.
    std::stable_sort(read.begin(), read.end(),
                     [](const SectionStationRow& a, const SectionStationRow& b) { return a.station < b.station; });
    QList<SectionStationRow> merged;
    for (const SectionStationRow& row : read) {
        if (!merged.isEmpty() && std::abs(row.station - merged.last().station) <= 1e-9)
            merged.last() = row;
        else
            merged.append(row);
    }
    // The section's bearing runs from one place to another: one place gives none.
    if (merged.size() < 2)
        return failSection(error, QStringLiteral("only one station (%1) found; a section's direction needs two stations")
                                      .arg(tableNumber(merged.first().station)));
    const auto atFirstPlace = [&merged](const SectionStationRow& row) {
        return row.east == merged.first().east && row.north == merged.first().north;
    };
    if (std::all_of(merged.cbegin(), merged.cend(), atFirstPlace))
        return failSection(error, QStringLiteral("every station is at one place (%1, %2); a section's direction needs "
                                                 "two places")
                                      .arg(tableNumber(merged.first().east), tableNumber(merged.first().north)));
    *rows = merged;
    if (error)
        error->clear();
    return true;
}

// The rows must be sorted by ascending station, as readStationTable leaves them. An empty table or
// a non-finite station gives no position, and a single row gives its own position for every
// station.
std::optional<std::pair<double, double>> interpolateStationPosition(const QList<SectionStationRow>& rows,
                                                                    double station)
{
    if (rows.isEmpty() || !std::isfinite(station))
        return std::nullopt;
    if (rows.size() == 1)
        return std::make_pair(rows[0].east, rows[0].north);
    // Places the station on the straight line through a and b; t may lie outside 0 to 1, which
    // extends the line. With station 0 at east 1000 and station 100 at east 1050, station 120
    // gives t = 1.2 and east 1060.
    auto along = [station](const SectionStationRow& a, const SectionStationRow& b)
        -> std::optional<std::pair<double, double>> {
        const double span = b.station - a.station;
        // Two rows at practically the same station would mean dividing by almost zero, so the
        // first row's position is used.
        if (!std::isfinite(span) || std::abs(span) <= 1e-9)
            return std::make_pair(a.east, a.north);
        const double t = (station - a.station) / span;
        const double east = a.east + t * (b.east - a.east);
        const double north = a.north + t * (b.north - a.north);
        // Far beyond two close stations the line runs off every map.
        if (!std::isfinite(east) || !std::isfinite(north))
            return std::nullopt;
        return std::make_pair(east, north);
    };
    if (station <= rows.first().station)
        return along(rows[0], rows[1]);
    if (station >= rows.last().station)
        return along(rows[rows.size() - 2], rows.last());
    // The station now lies strictly between the first and last rows, so the search can return
    // neither begin nor end, and both the found row and the one before it exist.
    const auto it = std::lower_bound(rows.begin(), rows.end(), station,
                                     [](const SectionStationRow& r, double s) { return r.station < s; });
    if (std::abs(it->station - station) <= 1e-9)
        return std::make_pair(it->east, it->north);
    return along(*(it - 1), *it);
}

}  // namespace grid
