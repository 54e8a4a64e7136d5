#pragma once

// Section specifications of the grid window's shown grids: each grid becomes a section whose
// stations run along its x axis, placed on the map through a station table.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace core {
struct Line;
}
namespace processing {
struct SectionRaster;
}

namespace grid {

struct GridRecord;

struct SectionSpecExportResult {
    int displayedGridCount = 0;
    int exportedCount = 0;
    QString outputFolder;
    QString sectionListPath;
    QString logPath;
    QString message;
    QStringList warnings;
    QStringList exportedFiles;
};

// One row of a station table.
struct SectionStationRow {
    double station = 0.0;
    double east = 0.0;
    double north = 0.0;
};

// The record's complete raster as a section grid (left edge, top edge, smallest cell sizes).
bool buildSectionGrid(const GridRecord& record, processing::SectionRaster* out, QString* error);
// Two stations at the grid's ends on a local east-west baseline from (0, 0), azimuth 90.
core::Line buildSectionStationLine(const processing::SectionRaster& raster, const QString& name);
// The ".stn" beside the grid (its ".stn" sub-folder first) whose name shares the longest
// case-insensitive prefix with the grid's when one name starts the other; empty when none.
QString findGridStationFile(const QString& gridPath);
// Station, east and north of every numeric row, sorted by station, near-equal stations merged.
// A table that gives no direction (one station, or every station at one place) or holds a
// coordinate beyond any map is refused, saying why.
bool readStationTable(const QString& path, QList<SectionStationRow>* rows, QString* error);
// Easting and northing at a station, interpolated or extrapolated along the end rows.
std::optional<std::pair<double, double>> interpolateStationPosition(const QList<SectionStationRow>& rows,
                                                                    double station);

}  // namespace grid
