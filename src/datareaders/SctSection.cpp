/*
 * Reads an SCT section file with its STN baseline and GRD grid and turns them into a core::Line.
 * readSctSection parses the ten header lines and records the first failure in the section's error;
 * scanSctSections gathers such results for a folder tree. buildSctLine refuses a section that has
 * an error, then loads and sorts the baseline, reads the grid and places each grid column by
 * interpolating between baseline stations. Grid cells without data become NaN.
 */
#include "datareaders/SctSection.h"
#include "core/Paths.h"

#include "core/Line.h"
#include "core/NumberParse.h"
#include "grid/GeosoftGrid.h"
#include "heatmap/SectionCells.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "core/Nan.h"

namespace qirdata {

namespace {

using core::kNaN;
constexpr double kStnNoData = -99999.0;

const QString kIncomplete = QStringLiteral("Expected a complete SCT version 5.3 specification.");
const QString kMissingReference = QStringLiteral("Referenced GRD or STN file is missing.");

struct BaselineStation {
    double station = 0.0;
    double easting = 0.0;
    double northing = 0.0;
    double elevation = 0.0;
};

// References come from the file: only regular files are read (a FIFO or device would hang).
bool isRegularFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool parseInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

// On failure the output is 0.0, which is also a valid reading, so callers must test the result and
// not the value.
bool parseDouble(const QString& text, double* value)
{
    const std::optional<double> parsed = core::parseDouble(QStringView(text));
    *value = parsed.value_or(0.0);
    return parsed.has_value();
}

QString baseNameOf(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

}  // namespace

QStringList splitSctFields(const QString& line)
{
    // A run of separators counts as one: "10, 20  30" gives three fields and "1,,2" gives two, so
    // a blank column does not hold its place.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return line.trimmed().split(separators, Qt::SkipEmptyParts);
}

QString resolveSctReference(const QDir& sctFolder, const QString& reference)
{
    QString text = reference.trimmed();
    // The length test keeps a lone quote mark from being taken for a pair.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    // Files written on Windows name their companions with back-slashes.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QDir::isAbsolutePath(text))
        text = sctFolder.absoluteFilePath(text);
    // With the SCT file in /data/a, the reference "..\grids\s1.grd" comes out as
    // /data/grids/s1.grd.
    return QDir::cleanPath(text);
}

SctSection readSctSection(const QString& path)
{
    SctSection section;
    const QFileInfo info(path);
    // Set before the first check, so that a failed section still names its file and can be sorted
    // by scanSctSections.
    section.sctPath = info.absoluteFilePath();
    if (!core::checkRegularFile(path, &section.error, QStringLiteral("Not a regular file")))
        return section;
    QFile file(section.sctPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        section.error = file.errorString();
        return section;
    }
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    QStringList lines;
    QString line;
    // Ten lines hold all that is used. By index: 1 display, 2 description, 3 GRD reference, 7
    // geometry, 8 STN reference, 9 baseline row and columns.
    while (lines.size() < 10 && stream.readLineInto(&line))
        lines.append(line);
    // Only the start of the first line is compared, so text after the version is accepted.
    if (lines.size() < 10 || !lines[0].startsWith(QLatin1String("[Section Grid Specifications] Version 5.3"))) {
        section.error = kIncomplete;
        return section;
    }
    section.description = lines[2].trimmed();
    const QDir folder = info.absoluteDir();
    section.grdPath = resolveSctReference(folder, lines[3]);
    section.stnPath = resolveSctReference(folder, lines[8]);
    if (lines[3].trimmed().isEmpty() || !isRegularFile(section.grdPath) || lines[8].trimmed().isEmpty() ||
        !isRegularFile(section.stnPath)) {
        section.error = kMissingReference;
        return section;
    }
    const QStringList display = splitSctFields(lines[1]);
    const QStringList geometry = splitSctFields(lines[7]);
    const QStringList baseline = splitSctFields(lines[9]);
    // These minimums cover the highest indexes read below: display[7], geometry[10] and
    // baseline[4]. Extra fields are ignored.
    if (display.size() < 8 || geometry.size() < 11 || baseline.size() < 5) {
        section.error = QStringLiteral("Incomplete SCT display, geometry or baseline fields.");
        return section;
    }
    int style = 0;
    const bool styleOk = parseInt(display[6], &style);
    section.colourStyle = style;
    if (!styleOk || style < 1 || style > 3) {
        section.error = QStringLiteral("Unsupported SCT colour style.");
        return section;
    }
    int invert = 0;
    if (!parseInt(display[7], &invert) || (invert != 0 && invert != 1)) {
        section.error = QStringLiteral("Invalid SCT colour inversion.");
        return section;
    }
    section.invertColour = invert != 0;
    // Geometry fields 9 to 11 must equal these values within 1e-8: 90.000000001 passes as 90, 89.9
    // does not. buildSctLine relies on this, as it applies no rotation or scaling of its own.
    const double expected[] = {0.0, 1.0, 90.0};
    for (int k = 0; k < 3; ++k) {
        double value = 0.0;
        if (!parseDouble(geometry[8 + k], &value) || !std::isfinite(value) || std::abs(value - expected[k]) > 1e-8) {
            section.error = QStringLiteral("Tilted or transformed SCT sections are not supported.");
            return section;
        }
    }
    // The order here is the order of the fields on the baseline line. A number below 1 is stored
    // as well as refused, so the indices may be used only when error is empty.
    qint32* targets[] = {&section.firstDataRow, &section.stationColumn, &section.eastingColumn,
                         &section.northingColumn, &section.elevationColumn};
    for (int k = 0; k < 5; ++k) {
        int value = 0;
        const bool parsed = parseInt(baseline[k], &value);
        if (parsed)
            *targets[k] = value;
        if (!parsed || value < 1) {
            section.error = QStringLiteral("Invalid SCT baseline row or column (expected 1-based indices).");
            return section;
        }
    }
    return section;
}

QList<SctSection> scanSctSections(const QString& rootFolder, const std::function<bool()>& cancelled)
{
    QList<SctSection> sections;
    // Folders are listed as entries too, so the cancel test runs while empty branches are walked.
    QDirIterator it(rootFolder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // An empty function means the scan cannot be cancelled. The test comes before hasNext(), so a
    // scan cancelled from the start returns an empty list.
    while (!(cancelled && cancelled()) && it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile() && it.fileInfo().suffix().compare(QLatin1String("sct"), Qt::CaseInsensitive) == 0)
            sections.append(readSctSection(path));
    }
    // The iterator promises no order of its own. Paths that differ only in case keep the order in
    // which they were found.
    std::stable_sort(sections.begin(), sections.end(), [](const SctSection& a, const SctSection& b) {
        return a.sctPath.compare(b.sctPath, Qt::CaseInsensitive) < 0;
    });
    return sections;
}

LineLoadResult buildSctLine(const SctSection& section)
{
    if (!section.error.isEmpty())
        return LineLoadResult::failure(section.error);

    // Time may have passed since readSctSection looked at these files, so both are tested again
    // before they are opened.
    if (!isRegularFile(section.stnPath) || !isRegularFile(section.grdPath))
        return LineLoadResult::failure(kMissingReference);
    QFile stn(section.stnPath);
    if (!stn.open(QIODevice::ReadOnly | QIODevice::Text))
        return LineLoadResult::failure(stn.errorString());
    QTextStream stream(&stn);
    stream.setEncoding(QStringConverter::Utf8);
    // The largest 1-based column is also the least number of fields a row must have: columns 1, 2,
    // 3 and 6 need six.
    const int columnsNeeded = std::max({section.stationColumn, section.eastingColumn, section.northingColumn,
                                        section.elevationColumn});
    std::vector<BaselineStation> baseline;
    QString text;
    int lineNumber = 0;
    while (stream.readLineInto(&text)) {
        // Counted before blank lines are skipped, so firstDataRow and the row numbers in messages
        // mean physical lines of the file.
        ++lineNumber;
        if (lineNumber < section.firstDataRow || text.trimmed().isEmpty())
            continue;
        const QStringList fields = splitSctFields(text);
        if (fields.size() < columnsNeeded)
            return LineLoadResult::failure(QStringLiteral("STN row %1 has too few columns.").arg(lineNumber));
        double values[4];
        const int columns[4] = {section.stationColumn, section.eastingColumn, section.northingColumn,
                                section.elevationColumn};
        for (int k = 0; k < 4; ++k) {
            // Columns are 1-based, hence the subtraction. One unreadable, non-finite or no-data
            // value fails the whole section instead of dropping the row, because a dropped row
            // would silently straighten the baseline.
            if (!parseDouble(fields[columns[k] - 1], &values[k]) || !std::isfinite(values[k]) ||
                values[k] == kStnNoData)
                return LineLoadResult::failure(QStringLiteral("Invalid STN value on row %1.").arg(lineNumber));
        }
        baseline.push_back({values[0], values[1], values[2], values[3]});
    }
    std::stable_sort(baseline.begin(), baseline.end(),
                     [](const BaselineStation& a, const BaselineStation& b) { return a.station < b.station; });
    if (baseline.size() < 2)
        return LineLoadResult::failure(QStringLiteral("At least two baseline stations are required."));
    // After the sort, equal stations are neighbours, so comparing each with the one before finds
    // them all. An equal pair would make the divisor of the interpolation below zero.
    for (std::size_t k = 1; k < baseline.size(); ++k) {
        if (baseline[k].station == baseline[k - 1].station) {
            return LineLoadResult::failure(QStringLiteral("Duplicate STN station %1.")
                                               .arg(QString::number(baseline[k].station, 'g',
                                                                    QLocale::FloatingPointShortest)));
        }
    }

    GeosoftRaster grid;
    grid.columns = 0;
    grid.rows = 0;
    grid.cellSizeX = 1.0;
    grid.cellSizeY = 1.0;
    grid.noDataValue = -1e32f;
    QString gridError;
    if (!readGeosoftGrid(section.grdPath, &grid, &gridError))
        return LineLoadResult::failure(gridError);
    // The negated comparisons also catch NaN, which "<= 0.0" would let through. The product is
    // formed in 64 bits because a grid of 100000 by 100000 cells exceeds 32 bits. The size test is
    // what keeps the indexing of grid.values below in range.
    if (grid.columns <= 0 || grid.rows <= 0 || !(grid.cellSizeX > 0.0) || !(grid.cellSizeY > 0.0) ||
        grid.values.size() != qint64(grid.columns) * grid.rows || !std::isfinite(grid.originX) ||
        !std::isfinite(grid.originY) || !std::isfinite(grid.cellSizeX) || !std::isfinite(grid.cellSizeY))
        return LineLoadResult::failure(QStringLiteral("Invalid section grid geometry."));

    core::Line line;
    // Only the last suffix is dropped: line.10.sct gives the id "line.10".
    const QString id = baseNameOf(section.sctPath);
    line.name = section.description.isEmpty() ? id : section.description;
    line.id = id;

    QVariantMap properties;
    properties.insert(QStringLiteral("sectionProduct"), QStringLiteral("SCT"));
    properties.insert(QStringLiteral("description"), line.name);
    properties.insert(QStringLiteral("sourceSct"), section.sctPath);
    properties.insert(QStringLiteral("cellWidth"), grid.cellSizeX);
    properties.insert(QStringLiteral("cellHeight"), grid.cellSizeY);
    properties.insert(QStringLiteral("colourStyle"), int(section.colourStyle));
    properties.insert(QStringLiteral("invertColour"), section.invertColour);

    const int n = int(baseline.size());
    const double halfHeight = grid.cellSizeY / 2.0;
    qint64 finiteTotal = 0;
    line.stations.reserve(grid.columns);
    for (int i = 0; i < grid.columns; ++i) {
        core::Station station;
        const double s = grid.originX + double(i) * grid.cellSizeX;
        station.station = s;
        station.fid = double(i);
        station.lineId = id;
        station.sourcePath = section.sctPath;

        // Finds the first baseline station beyond s, then clamps so that a neighbour exists on
        // both sides; this needs the two stations required above. With stations 0, 100 and 250, s
        // = 150 gives u = 2 and t = 50/150, a third of the way from 100 to 250. Outside the
        // baseline the end segment is extended: s = 300 gives u = 3, clamped to 2, and t =
        // 200/150; s = -10 gives u = 1 and t = -0.1.
        int u = 0;
        while (u < n && !(baseline[std::size_t(u)].station > s))
            ++u;
        u = std::clamp(u, 1, n - 1);
        const BaselineStation& a = baseline[std::size_t(u - 1)];
        const BaselineStation& b = baseline[std::size_t(u)];
        const double t = (s - a.station) / (b.station - a.station);
        station.easting = a.easting + t * (b.easting - a.easting);
        station.northing = a.northing + t * (b.northing - a.northing);
        station.rl = a.elevation + t * (b.elevation - a.elevation);

        core::SectionProduct product;
        product.kind = core::kDerivedSeriesKind;
        product.name = QStringLiteral("SCT");
        product.metadata = properties;
        product.samples.reserve(grid.rows);
        station.layers.reserve(grid.rows);
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (int k = 0; k < grid.rows; ++k) {
            // Values are stored row by row, so stepping k by one moves a full row of columns
            // onwards.
            const float raw = grid.values[qint64(k) * grid.columns + i];
            double v = double(raw);
            // Values at or below -1e30 count as empty even when the grid names another no-data
            // value.
            if (!std::isfinite(v) || v <= -1e30 || raw == grid.noDataValue)
                v = kNaN;
            // The first stored row is the highest. With origin 0, three rows and cell height 10,
            // rows 0, 1 and 2 have their centres at 20, 10 and 0, and the layer of row 0 runs from
            // 25 down to 15.
            const double e = grid.originY + double(grid.rows - 1 - k) * grid.cellSizeY;
            station.layers.append(core::CdiLayer{e + halfHeight, float(e - halfHeight), float(v)});
            product.samples.append(QPointF(e, v));
            // Empty cells still get a layer and a sample, which keeps both lists as long as the
            // grid has rows, but they stay out of the range and the total.
            if (std::isfinite(v)) {
                ++finiteTotal;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // A column without data gets an empty range rather than infinities.
        station.minValue = std::isfinite(lo) ? lo : 0.0;
        station.maxValue = std::isfinite(hi) ? hi : 0.0;
        station.series.append(std::move(product));
        line.stations.append(std::move(station));
    }
    if (finiteTotal == 0)
        return LineLoadResult::failure(QStringLiteral("Section grid contains no finite data values."));

    line.updateGeometry();
    heatmap::storeSectionCells(line);
    return LineLoadResult::success(std::move(line));
}

}  // namespace qirdata
