#pragma once

// Files of the grid window's digitised polygons and open paths: GeoPackage, MapInfo TAB and
// Shapefile through OGR, DXF through our own release-12 writer, and the archive export's subset
// JSON. No widgets, no window state; failures come back as false or empty with a message.

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

class OGRGeometry;

namespace core {
class ReadWatch;
}
class QJsonValue;

namespace grid {

// One polygon (closed, its first point not repeated at the end) or open path in map coordinates.
struct DigitisingPath {
    QList<QPointF> points;
    bool open = false;
};

struct DigitisingSaveType {
    QString key;
    QString extension;  // with the dot
    QString label;
    QString filter;
    const char* driverName = nullptr;
};

// Finite points only; a closed path loses every trailing copy of its first point.
QList<QPointF> cleanDigitisingPoints(const QList<QPointF>& points, bool open);

// "gpkg", "tab", "shp", "dxf" (trimmed, any case); anything else is "gpkg".
QString normalizeDigitisingSaveType(const QString& text);
const QList<DigitisingSaveType>& digitisingSaveTypes();
DigitisingSaveType findDigitisingSaveType(const QString& key);

// The save command's choices of format and name.
QString digitisingSaveTypeFromPath(const QString& path);
QString digitisingSaveTypeFromFilter(const QString& filter);
// The default type's filter first, then the others in table order, then "All files (*)".
QStringList digitisingSaveFilters(const QString& defaultType);
QString digitisingSaveExtension(const QString& path, const QString& selectedFilter);

// The files beside `outputPath` that a save in its format may write and that exist already:
// `existing` lists them all (the output itself included), `foreign` those that are not part of an
// earlier set of that format with the output's name (a GDF survey.dat beside survey.tab).
struct DigitisingSaveClashes {
    QStringList existing;
    QStringList foreign;
};
DigitisingSaveClashes digitisingSaveClashes(const QString& outputPath);

// Writes the paths by the output's suffix: DXF through writeDigitisingDxf, else an OGR layer
// "digitised_polygons" written beside the target under a temporary name and moved into place
// only when complete; files of the earlier set that the new one lacks go with it, and nothing
// else is removed. An existing file that is not part of an earlier set of that format is
// replaced only when `acceptedForeign` names it; otherwise the save is refused.
// `count` (may be null) receives the number of paths written.
bool exportDigitisingPaths(const QList<DigitisingPath>& paths, const QString& outputPath, const QString& crsText,
                           bool localMetres, std::optional<int> epsgCode, QString* error, int* count = nullptr,
                           const QStringList& acceptedForeign = {});
bool writeDigitisingDxf(const QList<DigitisingPath>& paths, const QString& outputPath, QString* error,
                        int* count = nullptr);
// A line string (open, or asLineString, closed on its first point) or a polygon; null when fewer
// than two points remain. The caller destroys it with OGRGeometryFactory::destroyGeometry.
OGRGeometry* buildDigitisingGeometry(const DigitisingPath& path, bool asLineString);
QString formatDxfNumber(double value);

// A file the Digitising panel loads: suffix gpkg, tab, shp, dxf or json (any case).
bool isDigitisingFilePath(const QString& path);

// Subset JSON for a ".json" suffix, else the vector reader. `targetReference`, when not empty,
// is the reference the vector file's coordinates are transformed into.
QList<DigitisingPath> readDigitisingFile(const QString& path, QString* error, const QString& targetReference = {},
                                         core::ReadWatch* watch = nullptr);
QList<DigitisingPath> readSubsetPolygonJson(const QString& path, QString* error);
QList<DigitisingPath> readDigitisingVectorFile(const QString& path, QString* error,
                                               const QString& targetReference = {}, core::ReadWatch* watch = nullptr);
QList<QPointF> readJsonPointList(const QJsonValue& value);
// A DXF exactly as writeDigitisingDxf writes it, read without GDAL into what the vector reader
// would give; nullopt for any other file, which the vector reader then takes.
std::optional<QList<DigitisingPath>> readWrittenDigitisingDxf(const QString& path);

}  // namespace grid
