/*
 * Writes the files that accompany a section: the grid specification, the station table, a baseline
 * list, a CSV of samples and the Geosoft grid. The text writers each pass a body to
 * saveSectionText, which runs it against a memory stream and publishes the result in one go, while
 * the grid goes through writeGeosoftGrid. Missing numbers are handled by format: a placeholder in
 * the specification and station files, an empty field in the CSV. Each writer returns false on
 * failure, and the text writers accept a null error pointer.
 */
#include "processing/SectionFiles.h"

#include "core/Line.h"
#include "core/QuotedText.h"
#include "grid/GeosoftGrid.h"
#include "grid/PublishStagedOutputs.h"
#include "processing/SectionGeometry.h"
#include "processing/SectionRaster.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QTextStream>

#include <cmath>
#include <functional>

namespace processing {

namespace {

// Fields laid out in 14-character columns: each further field starts at the next multiple of 14.
QString joinSectionColumns(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            // Moves on to the next column even when the line already ends on a boundary, so at
            // least one space parts two fields: 5 characters are padded to 14, and 14 to 28. A
            // field of 14 or more pushes the later ones along.
            const qsizetype next = (line.size() / 14 + 1) * 14;
            line += QString(next - line.size(), u' ');
        }
        line += fields[i];
    }
    return line;
}

// Day and month names stay English whatever the user's locale is.
QString englishDate(const char* format)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(QDate::currentDate(), QLatin1String(format));
}

// Writes the text file whole and puts it in place by one rename: nothing replaces an earlier
// file unless all of it was written, and a link in its place is replaced, not written through.
bool saveSectionText(const QString& path, const std::function<void(QTextStream&)>& body, const QString& openFailure,
                     const QString& commitFailure, QString* error)
{
    // Used only in messages; the file itself is published under the path as given.
    const QString nativePath = QDir::toNativeSeparators(path);
    QByteArray bytes;
    QTextStream stream(&bytes);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(false);
    stream.setLocale(QLocale::c());
    // The body runs once, before this function returns, so the callers' lambdas can safely capture
    // their locals by reference.
    body(stream);
    stream.flush();
    // The two message templates each take the path as %1: commitFailure serves a failed stream,
    // openFailure a failed publish.
    if (stream.status() != QTextStream::Ok) {
        if (error)
            *error = commitFailure.arg(nativePath);
        return false;
    }
    if (!polygonclip::publishFileBytes(path, bytes).isEmpty()) {
        if (error)
            *error = openFailure.arg(nativePath);
        return false;
    }
    if (error)
        error->clear();
    return true;
}

// For the CSV, where the commas keep an empty field in its column.
QString fixedOrEmpty(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString();
}

// The station file is split by single spaces, so a missing number needs a placeholder; an empty
// one would shift the fields after it.
QString stationNumber(double value)
{
    return std::isfinite(value) ? QString::number(value, 'f', 1) : QStringLiteral("-99999.9");
}

}  // namespace

// Up to 15 significant digits, without padding zeros, so 512000.5 is written as it stands. NaN and
// infinity become the placeholder.
QString formatSpecNumber(double value)
{
    return std::isfinite(value) ? QString::number(value, 'g', 15) : QStringLiteral("-99999");
}

// Origin and azimuth come from the section's endpoints when these are valid, else from the line
// and its stations. The grid and station file names are written as given, and nothing here checks
// that those files exist.
bool writeSectionGridSpecifications(const QString& path, const QString& description, const QString& gridFileName,
                                    const QString& stationFileName, const SectionRaster& raster,
                                    const core::Line& line, const SectionEndpoints& endpoints, int colourStyle,
                                    bool colourInversion, QString* error)
{
    double originEast = std::numeric_limits<double>::quiet_NaN();
    double originNorth = originEast;
    double azimuth = 0.0;
    if (endpoints.valid) {
        originEast = endpoints.startEast;
        originNorth = endpoints.startNorth;
        // East comes first in atan2, so the angle is measured clockwise from north, and negative
        // results are moved into the upper half of the circle: a section running due west gives
        // -90 and is written as 270.
        azimuth = std::atan2(endpoints.endEast - endpoints.startEast, endpoints.endNorth - endpoints.startNorth)
                * 57.29577951308232;
        if (azimuth < 0.0)
            azimuth += 360.0;
    } else {
        // East and north are taken as a pair from one source and never mixed. Without a line
        // origin, the first station with both coordinates serves; if there is none, both stay NaN
        // and are written as placeholders.
        if (std::isfinite(line.stationOriginEast) && std::isfinite(line.stationOriginNorth)) {
            originEast = line.stationOriginEast;
            originNorth = line.stationOriginNorth;
        } else {
            for (const core::Station& s : line.stations) {
                if (std::isfinite(s.easting) && std::isfinite(s.northing)) {
                    originEast = s.easting;
                    originNorth = s.northing;
                    break;
                }
            }
        }
        azimuth = std::isfinite(line.azimuthDegrees) ? line.azimuthDegrees : 0.0;
    }
    const double topRl = raster.originY;
    // The values carry no names in the file, so their order alone tells them apart. The empty last
    // entry still pads the line out to its column.
    const QStringList display{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("-99999"),
                              QStringLiteral("-99999"), QStringLiteral("-99999"), QStringLiteral("-99999"),
                              QString::number(colourStyle), QString::number(colourInversion ? 1 : 0),
                              QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("16777088"), QString()};
    // The raster's origin is its top left corner, so columns are added and rows subtracted: a top
    // at 300 with 50 rows of 2 gives a bottom at 200. The top level is written twice, on either
    // side of the bottom.
    const QStringList geometry{formatSpecNumber(raster.originX),
                               formatSpecNumber(raster.originX + raster.columns * raster.cellWidth),
                               formatSpecNumber(originEast),
                               formatSpecNumber(originNorth),
                               formatSpecNumber(azimuth),
                               formatSpecNumber(topRl),
                               formatSpecNumber(raster.originY - raster.rows * raster.cellHeight),
                               formatSpecNumber(topRl),
                               QStringLiteral("0"),
                               QStringLiteral("1"),
                               QStringLiteral("90")};
    QStringList baseline;
    for (const char* field : {"2", "1", "2", "3", "4", "1", "0", "0", "0", "0", "1", "0", "1", "1"})
        baseline << QLatin1String(field);
    return saveSectionText(
        path,
        [&](QTextStream& out) {
            // The blank and constant lines hold their places between the others and must stay,
            // since the lines are told apart by position.
            out << "[Section Grid Specifications] Version 5.3 " << englishDate("dddd, d MMMM yyyy") << '\n'
                << joinSectionColumns(display) << '\n'
                << description << '\n'
                << gridFileName << '\n'
                << '\n'
                << '\n'
                << " |  | " << '\n'
                << joinSectionColumns(geometry) << '\n'
                << stationFileName << '\n'
                << joinSectionColumns(baseline) << '\n';
        },
        QStringLiteral("Unable to open %1 for writing."), QStringLiteral("Failed to write %1"), error);
}

bool writeSectionStationFile(const QString& path, const core::Line& line, QString* error)
{
    return saveSectionText(
        path,
        [&](QTextStream& out) {
            out << "Stn East North Elev\n";
            for (qsizetype i = 0; i < line.stations.size(); ++i) {
                const core::Station& s = line.stations[i];
                // A station without a number gets its place in the line counted from 1, so the
                // third becomes 3.0. Stations without coordinates keep their row, with
                // placeholders.
                const double station = std::isfinite(s.station) ? s.station : double(i + 1);
                out << QString::number(station, 'f', 1) << ' ' << stationNumber(s.easting) << ' '
                    << stationNumber(s.northing) << ' ' << stationNumber(s.rl) << '\n';
            }
        },
        QStringLiteral("Unable to open %1 for writing."), QStringLiteral("Failed to write %1"), error);
}

bool writeSectionBaselineList(const QString& path, const QStringList& paths, QString* error)
{
    // Paths are written one to a line with the platform's separators; an empty list leaves just
    // the heading.
    return saveSectionText(
        path,
        [&](QTextStream& out) {
            out << "[Section baseline definition list] Version; 1.0 " << englishDate("d-MMM-yyyy") << '\n';
            for (const QString& p : paths)
                out << QDir::toNativeSeparators(p) << '\n';
        },
        QStringLiteral("Unable to open %1 for writing."), QStringLiteral("Failed to write %1"), error);
}

bool writeSectionCsv(const QString& path, const QList<SectionCsvRecord>& records, int valueKind, QString* error)
{
    return saveSectionText(
        path,
        [&](QTextStream& out) {
            // The label and the line names are quoted as needed because a comma inside them would
            // otherwise start a new column.
            out << "Line,East,North,RL,LocalEast,LocalNorth," << core::quoteCsvField(sectionValueKindLabel(valueKind))
                << '\n';
            QString row;
            for (const SectionCsvRecord& r : records) {
                // Assignment starts the row afresh while the variable is reused. Each row has
                // seven fields, as the heading does, also when numbers are missing.
                row = core::quoteCsvField(r.line);
                for (double v : {r.east, r.north, r.rl, r.localEast, r.localNorth}) {
                    row += u',';
                    row += fixedOrEmpty(v, 3);
                }
                row += u',';
                row += fixedOrEmpty(r.value, 6);
                row += u'\n';
                out << row;
            }
        },
        QStringLiteral("Failed to open %1 for writing."), QStringLiteral("Failed to save %1."), error);
}

bool writeSectionGridGeosoft(const QString& path, const SectionRaster& raster, QString* error)
{
    // The format places a grid by the centres of its first column and its bottom row.
    GeosoftRaster grid;
    grid.columns = raster.columns;
    grid.rows = raster.rows;
    grid.originX = raster.originX + raster.cellWidth / 2.0;
    // Half a cell is taken off the full height to reach the centre of the bottom row: with a top
    // at 300 and 50 rows of 2, that is 300 - 99 = 201, one unit above the bottom edge at 200.
    grid.originY = raster.originY - (raster.rows - 0.5) * raster.cellHeight;
    grid.cellSizeX = raster.cellWidth;
    grid.cellSizeY = raster.cellHeight;
    grid.noDataValue = raster.nullValue;
    // The values go over in the raster's own order, with its null value alongside; nothing is
    // flipped or converted here.
    grid.values = raster.values;
    return writeGeosoftGrid(path, grid, error);
}

}  // namespace processing
