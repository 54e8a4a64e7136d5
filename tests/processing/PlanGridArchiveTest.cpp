/*
 * Checks the records kept of a plan grid export: a JSON archive of the request, a run log in plain
 * text, and the stamp that keeps their file names apart. One filled-in request feeds both the
 * archive and the log tests, so a changed value there must be carried into the expectations of
 * both. The stamp and file tests work in temporary folders, because a stamp counts as taken by the
 * files that exist on disk.
 */
#include "processing/GridExportRequest.h"
#include "processing/PlanGridArchive.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace processing::plangrid;

exporting::GridExportRequest archiveRequest()
{
    exporting::GridExportRequest r;
    r.baseOutput = QStringLiteral("/data/grids/survey.nc");
    r.format = 1;
    r.interpolation = 1;
    r.workerThreads = 3;
    r.cellSize = 10;
    r.directionalGridding = true;
    r.cellSizeX = 10;
    r.cellSizeY = 25;
    r.griddingAzimuth = 45;
    r.searchRadius = 40;
    r.noData = -1;
    // The corners give x from 100 to 300 and y from 200 to 500. Archive and log both write the
    // region as xmin, xmax, ymin, ymax, so it reads 100, 300, 200, 500 there, not corner by
    // corner.
    r.region = QRectF(QPointF(100, 200), QPointF(300, 500));
    r.selectedChannels = {QStringLiteral("EMZ"), QStringLiteral("EMX")};
    r.filterEnabled = true;
    r.filterBlockSpacing = 20;
    r.filterSuffix = QStringLiteral("_f");
    r.lineSelection.mode = 1;
    r.lineSelection.selectedLines = {QStringLiteral("L2"), QStringLiteral("L1")};
    r.lineSelection.lineFilter = QStringLiteral("L*");
    return r;
}

TEST(PlanGridArchive, HoldsEveryRequestMemberUnderItsKey)
{
    const QJsonObject o = writeExportPlanGridsArchive(archiveRequest(), QStringLiteral("  EPSG:28355 "));
    EXPECT_EQ(o.value("schema").toString(), QStringLiteral("tessaron.export-plan-grids.v1"));
    // A creation time has no fixed value to compare, so the closing Z of a UTC time is all that is
    // checked.
    EXPECT_TRUE(o.value("created_at_utc").toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(o.value("base_output").toString(), QDir::toNativeSeparators(QStringLiteral("/data/grids/survey.nc")));
    EXPECT_EQ(o.value("format").toString(), QStringLiteral("GRD"));
    EXPECT_EQ(o.value("interpolation").toString(), QStringLiteral("NearestNeighbour"));
    EXPECT_EQ(o.value("worker_threads").toInt(), 3);
    EXPECT_EQ(o.value("cell_size_y").toDouble(), 25.0);
    EXPECT_EQ(o.value("gridding_azimuth").toDouble(), 45.0);
    EXPECT_EQ(o.value("no_data").toDouble(), -1.0);
    EXPECT_EQ(o.value("region").toArray(), QJsonArray({100, 300, 200, 500}));
    EXPECT_EQ(o.value("selected_channels").toArray(), QJsonArray({"EMZ", "EMX"}));
    EXPECT_EQ(o.value("line_selection_mode").toString(), QStringLiteral("Selection"));
    EXPECT_EQ(o.value("selected_lines").toArray(), QJsonArray({"L2", "L1"}));
    EXPECT_EQ(o.value("coordinate_reference").toString(), QStringLiteral("EPSG:28355"));

    exporting::GridExportRequest other = archiveRequest();
    // Format 1 is GRD above. Format 7 has no name of its own and gets the same one as 2, so an
    // unknown number still yields an archive.
    for (const auto& [format, name] : {std::pair{0, "ERS"}, {2, "Geosoft"}, {7, "Geosoft"}}) {
        other.format = format;
        EXPECT_EQ(writeExportPlanGridsArchive(other, {}).value("format").toString(), QLatin1String(name));
    }
    other.interpolation = 0;
    // Mode 9 is out of range and is archived as All. The blank coordinate reference below leaves
    // its key out instead of storing an empty string.
    other.lineSelection.mode = 9;
    const QJsonObject plain = writeExportPlanGridsArchive(other, QStringLiteral("   "));
    EXPECT_FALSE(plain.contains("coordinate_reference"));
    EXPECT_EQ(plain.value("interpolation").toString(), QStringLiteral("MinimumCurvature"));
    EXPECT_EQ(plain.value("line_selection_mode").toString(), QStringLiteral("All"));
}

TEST(PlanGridArchive, RunLogOpensWithTheRequest)
{
    const QStringList lines = planGridRunLogBegin(archiveRequest());
    // Ends the test here if lines are missing, since the checks below index up to 16.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], QStringLiteral("plan_grid_export_begin"));
    EXPECT_EQ(lines[6], QStringLiteral("directional_gridding=1 cell_size_x=10.000000 cell_size_y=25.000000 "
                                       "gridding_azimuth=45.000000"));
    EXPECT_EQ(lines[9], QStringLiteral("region=100.000000,300.000000,200.000000,500.000000"));
    EXPECT_EQ(lines[13], QStringLiteral("selected_channels=EMZ, EMX"));
    EXPECT_EQ(lines[16], QStringLiteral("line_filter=L*"));
}

TEST(PlanGridArchive, StampsOfOneSecondStayApart)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    EXPECT_EQ(freePlanGridStamp(folder, QStringLiteral("261218020000")), QStringLiteral("261218020000"));
    ASSERT_TRUE(writeRunLogFile(QDir(folder).filePath(planGridLogFileName(QStringLiteral("261218020000"))), {"a"}));
    // The log alone takes the stamp, so the first free number is 2; the unsuffixed stamp counts as
    // the first.
    EXPECT_EQ(freePlanGridStamp(folder, QStringLiteral("261218020000")), QStringLiteral("261218020000_2"));
    // An archive alone also takes the stamp.
    ASSERT_TRUE(writeJsonObjectFile(QDir(folder).filePath(planGridArchiveFileName(QStringLiteral("261218020000_2"))),
                                    QJsonObject{}));
    EXPECT_EQ(freePlanGridStamp(folder, QStringLiteral("261218020000")), QStringLiteral("261218020000_3"));
}

TEST(PlanGridArchive, WritesWholeFilesOrReportsFailure)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.log"));
    ASSERT_TRUE(writeRunLogFile(log, {QStringLiteral("one"), QStringLiteral("zwei \u00fc")}));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Every line ends with a newline, the last one included, and the text is UTF-8: the u with
    // umlaut becomes the two bytes c3 bc.
    EXPECT_EQ(file.readAll(), QByteArray("one\nzwei \xc3\xbc\n"));
    // A file where the folder should be.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(writeRunLogFile(dir.filePath(QStringLiteral("blocker/run.log")), {QStringLiteral("x")}));
    EXPECT_FALSE(writeJsonObjectFile(dir.filePath(QStringLiteral("blocker/a.json")), QJsonObject{}));
}

}  // namespace
