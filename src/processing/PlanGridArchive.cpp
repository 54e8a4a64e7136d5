/*
 * Turns a plan grid export request into two records, a list of "key=value" log lines and a JSON
 * object, and writes each to disk. Both builders pass the format, interpolation and line mode
 * codes through the same naming functions, so the two records can't disagree on a name. A caller
 * with a table source gets the basic archive extended with its input file and columns. File names
 * are built from a stamp, and the search for a free stamp uses the same two name functions, so it
 * tests exactly the names they produce. No state is kept between calls.
 */
#include "processing/PlanGridArchive.h"

#include "processing/GridExportRequest.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/SafeWrite.h"

namespace processing::plangrid {

namespace {

QString archiveFixed6(double value)
{
    return QString::number(value, 'f', 6);
}

QString archiveFlag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// Any code other than the two tested, including one outside the enum, is named "Geosoft".
QString planGridFormatName(int format)
{
    if (format == int(exporting::GridExportFormat::Ers))
        return QStringLiteral("ERS");
    if (format == int(exporting::GridExportFormat::NetCdf))
        return QStringLiteral("GRD");
    return QStringLiteral("Geosoft");
}

// Nearest neighbour is the only code tested, as in the channel job that picks the gridding call,
// so an unknown code is named after the method that would run.
QString planGridInterpolationName(int interpolation)
{
    return interpolation == int(exporting::GridInterpolation::NearestNeighbour) ? QStringLiteral("NearestNeighbour")
                                                                                 : QStringLiteral("MinimumCurvature");
}

QString planGridLineModeName(int mode)
{
    if (mode == int(exporting::LineSelectionMode::Selection))
        return QStringLiteral("Selection");
    if (mode == int(exporting::LineSelectionMode::Filtered))
        return QStringLiteral("Filtered");
    return QStringLiteral("All");
}

QStringList planGridRunLogBegin(const exporting::GridExportRequest& request)
{
    const QRectF& r = request.region;
    // Settings that are switched off are still listed, so the number and order of lines are the
    // same for every request.
    return {QStringLiteral("plan_grid_export_begin"),
            QStringLiteral("base_output=%1").arg(QDir::toNativeSeparators(request.baseOutput)),
            QStringLiteral("format=%1").arg(planGridFormatName(request.format)),
            QStringLiteral("interpolation=%1").arg(planGridInterpolationName(request.interpolation)),
            QStringLiteral("worker_threads=%1").arg(request.workerThreads),
            QStringLiteral("cell_size=%1").arg(archiveFixed6(request.cellSize)),
            QStringLiteral("directional_gridding=%1 cell_size_x=%2 cell_size_y=%3 gridding_azimuth=%4")
                .arg(archiveFlag(request.directionalGridding), archiveFixed6(request.cellSizeX),
                     archiveFixed6(request.cellSizeY), archiveFixed6(request.griddingAzimuth)),
            QStringLiteral("search_radius=%1").arg(archiveFixed6(request.searchRadius)),
            QStringLiteral("no_data=%1").arg(archiveFixed6(request.noData)),
            QStringLiteral("region=%1,%2,%3,%4")
                .arg(archiveFixed6(r.left()), archiveFixed6(r.right()), archiveFixed6(r.top()),
                     archiveFixed6(r.bottom())),
            QStringLiteral("filter_enabled=%1").arg(archiveFlag(request.filterEnabled)),
            QStringLiteral("filter_block_spacing=%1").arg(archiveFixed6(request.filterBlockSpacing)),
            QStringLiteral("filter_suffix=%1").arg(request.filterSuffix),
            QStringLiteral("selected_channels=%1").arg(request.selectedChannels.join(QStringLiteral(", "))),
            QStringLiteral("line_selection_mode=%1").arg(planGridLineModeName(request.lineSelection.mode)),
            QStringLiteral("selected_lines=%1").arg(request.lineSelection.selectedLines.join(QStringLiteral(", "))),
            QStringLiteral("line_filter=%1").arg(request.lineSelection.lineFilter)};
}

QJsonObject writeExportPlanGridsArchive(const exporting::GridExportRequest& request, const QString& coordinateReference)
{
    const QRectF& r = request.region;
    QJsonObject o;
    // The keys match the log's names, but a reader of the JSON depends on them and on this schema
    // text, so renaming one changes the file format.
    o.insert(QStringLiteral("schema"), QStringLiteral("tessaron.export-plan-grids.v1"));
    // Taken at the time of the call, so two archives of one request differ here. The UTC time ends
    // in "Z".
    o.insert(QStringLiteral("created_at_utc"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("base_output"), QDir::toNativeSeparators(request.baseOutput));
    o.insert(QStringLiteral("format"), planGridFormatName(request.format));
    o.insert(QStringLiteral("interpolation"), planGridInterpolationName(request.interpolation));
    o.insert(QStringLiteral("worker_threads"), request.workerThreads);
    o.insert(QStringLiteral("cell_size"), request.cellSize);
    o.insert(QStringLiteral("directional_gridding"), request.directionalGridding);
    o.insert(QStringLiteral("cell_size_x"), request.cellSizeX);
    o.insert(QStringLiteral("cell_size_y"), request.cellSizeY);
    o.insert(QStringLiteral("gridding_azimuth"), request.griddingAzimuth);
    o.insert(QStringLiteral("search_radius"), request.searchRadius);
    o.insert(QStringLiteral("no_data"), request.noData);
    // The order is x, x, y, y, not corner by corner: a rectangle at (0, 10), 100 wide and 50 high,
    // gives [0, 100, 10, 60].
    o.insert(QStringLiteral("region"), QJsonArray{r.left(), r.right(), r.top(), r.bottom()});
    o.insert(QStringLiteral("filter_enabled"), request.filterEnabled);
    o.insert(QStringLiteral("filter_block_spacing"), request.filterBlockSpacing);
    o.insert(QStringLiteral("filter_suffix"), request.filterSuffix);
    // An array keeps each name separate, even one that contains the ", " used to join names in the
    // log.
    o.insert(QStringLiteral("selected_channels"), QJsonArray::fromStringList(request.selectedChannels));
    o.insert(QStringLiteral("line_selection_mode"), planGridLineModeName(request.lineSelection.mode));
    o.insert(QStringLiteral("selected_lines"), QJsonArray::fromStringList(request.lineSelection.selectedLines));
    o.insert(QStringLiteral("line_filter"), request.lineSelection.lineFilter);
    // Text of only whitespace counts as no reference; otherwise the trimmed text is what gets
    // stored.
    const QString crs = coordinateReference.trimmed();
    if (!crs.isEmpty())
        o.insert(QStringLiteral("coordinate_reference"), crs);
    return o;
}

QJsonObject writeExportPlanGridsArchive(const exporting::GridExportRequest& request, const QString& coordinateReference,
                                        const PlanGridArchiveSource& source)
{
    // Starts from the basic archive, so a member added there appears here too.
    QJsonObject o = writeExportPlanGridsArchive(request, coordinateReference);
    o.insert(QStringLiteral("input_file"), QDir::toNativeSeparators(source.inputFile));
    o.insert(QStringLiteral("x_column"), source.xColumn);
    o.insert(QStringLiteral("y_column"), source.yColumn);
    o.insert(QStringLiteral("line_column"), source.lineColumn);
    return o;
}

QString planGridLogFileName(const QString& stamp)
{
    return QStringLiteral("plan_grid_log_%1.log").arg(stamp);
}

QString planGridArchiveFileName(const QString& stamp)
{
    return QStringLiteral("export-plan-grids-%1.json").arg(stamp);
}

QString freePlanGridStamp(const QString& folder, const QString& stamp)
{
    const QDir dir(folder);
    // A stamp is taken if either file exists, so the log and archive of one run can share it
    // without one landing on an older file.
    auto taken = [&](const QString& candidate) {
        return QFileInfo::exists(dir.filePath(planGridLogFileName(candidate)))
               || QFileInfo::exists(dir.filePath(planGridArchiveFileName(candidate)));
    };
    QString candidate = stamp;
    // Each suffix is added to the original stamp, not the last candidate: with "A" and "A_2" taken
    // the result is "A_3", not "A_2_3".
    for (int n = 2; taken(candidate); ++n)
        candidate = QStringLiteral("%1_%2").arg(stamp).arg(n);
    return candidate;
}

bool writeRunLogFile(const QString& path, const QStringList& lines)
{
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // The last line gets a newline too, and an empty list gives an empty file.
    for (const QString& line : lines) {
        file.write(line.toUtf8());
        file.write("\n");
    }
    return file.commit();
}

bool writeJsonObjectFile(const QString& path, const QJsonObject& object)
{
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // QJsonObject keeps its keys sorted, so the file lists them alphabetically whatever the order
    // of the inserts.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit();
}

}  // namespace processing::plangrid
