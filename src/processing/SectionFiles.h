#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace core {
struct Line;
}

namespace processing {

struct SectionCsvRecord;
struct SectionEndpoints;
struct SectionRaster;

// "-99999" for a non-finite value, else 15 significant digits.
QString formatSpecNumber(double value);

// The ten-line section file naming the grid and station files, with the section's
// display settings, geometry (stations, origin, azimuth, RL range) and baseline columns.
bool writeSectionGridSpecifications(const QString& path, const QString& description, const QString& gridFileName,
                                    const QString& stationFileName, const SectionRaster& raster,
                                    const core::Line& line, const SectionEndpoints& endpoints, int colourStyle,
                                    bool colourInversion, QString* error);
// "Stn East North Elev" and one row per station, one decimal, -99999.9 for missing values.
bool writeSectionStationFile(const QString& path, const core::Line& line, QString* error);
// The baseline definition list naming the section files of one export.
bool writeSectionBaselineList(const QString& path, const QStringList& paths, QString* error);
// The section's cells as CSV; masked values are empty fields.
bool writeSectionCsv(const QString& path, const QList<SectionCsvRecord>& records, int valueKind, QString* error);
// The raster as a Geosoft grid placed by its first column's and bottom row's cell centres.
bool writeSectionGridGeosoft(const QString& path, const SectionRaster& raster, QString* error);

}  // namespace processing
