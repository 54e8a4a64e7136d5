#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;

namespace exporting {
struct GridExportRequest;
}

namespace processing::plangrid {

// The names the run log and the request archive use: "ERS", "GRD" (netCDF) or "Geosoft";
// "NearestNeighbour" or "MinimumCurvature"; "All", "Selection" or "Filtered".
QString planGridFormatName(int format);
QString planGridInterpolationName(int interpolation);
QString planGridLineModeName(int mode);

// The request as the run log opens: "plan_grid_export_begin" and one "key=value" line per member.
QStringList planGridRunLogBegin(const exporting::GridExportRequest& request);

// The request archive that `tessaron --export-plan-grids` reads back; no "coordinate_reference"
// member when the trimmed text is empty.
QJsonObject writeExportPlanGridsArchive(const exporting::GridExportRequest& request, const QString& coordinateReference);

// Where a table export's samples came from: Quorrel's archive names its input file and columns.
struct PlanGridArchiveSource {
    QString inputFile;
    QString xColumn;
    QString yColumn;
    QString lineColumn;
};
// The archive above plus "input_file" (native separators), "x_column", "y_column" and
// "line_column", written even when empty.
QJsonObject writeExportPlanGridsArchive(const exporting::GridExportRequest& request, const QString& coordinateReference,
                                        const PlanGridArchiveSource& source);

// The stamp that names both "plan_grid_log_<stamp>.log" and "export-plan-grids-<stamp>.json":
// `stamp` itself, or "<stamp>_2", "<stamp>_3", … when a file of either name already exists.
QString freePlanGridStamp(const QString& folder, const QString& stamp);
QString planGridLogFileName(const QString& stamp);
QString planGridArchiveFileName(const QString& stamp);

// Both write the whole file or leave any earlier one as it was.
bool writeRunLogFile(const QString& path, const QStringList& lines);
bool writeJsonObjectFile(const QString& path, const QJsonObject& object);

}  // namespace processing::plangrid
