/*
 * Runs the plan grid and flight path exports through the program and checks exit codes, console
 * text, run logs and the written files. One project is generated for the suite, and its samples
 * are collected in this process as the reference for the grid values. A test hands its settings to
 * config(), which completes them and saves them in the test's own folder; exportGrids() runs the
 * program on that file, and readLog() and readRaster() fetch the results. Exit code 1 means that
 * the command was refused as a whole, 2 that some output is missing. Tests that write into the
 * shared project remove their files again.
 */
#include "CliRunner.h"
#include "ProjectFixture.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "common/TestSupport.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "processing/LineCatalog.h"
#include "processing/PlanFields.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>

namespace {

// One generated survey for every run: 6 lines of 200 stations in EPSG:28352.
class ExportPlanGridsCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        testsupport::SurveyProjectOptions options;
        options.gates = 20;
        options.components = 1;
        QString error;
        project = new QString(testsupport::makeSurveyProject(folder->path(), options, &error));
        ASSERT_FALSE(project->isEmpty()) << error.toStdString();
        const testsupport::SurveyDataset loaded = testsupport::loadSurveyDataset(*project);
        ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
        // Collected once, because several tests need the bounds, the points or the values, and
        // none of them changes the samples.
        samples = new processing::plangrid::PlanMapSampleSet(
            processing::plangrid::collectPlanMapSamplesWithProgress(loaded.dataset, nullptr, {}));
        // One entry for each line, with the ID where a line has no name. The flight path test
        // compares the count with the exported features.
        lineKeys = new QStringList;
        for (const core::Line& line : loaded.dataset.lines)
            lineKeys->append(line.name.isEmpty() ? line.id : line.name);
        const core::Line& first = loaded.dataset.lines.first();
        // The ID and the two end stations are what the digitised surface test needs to write a
        // file that spans this line.
        firstLine = {first.id, first.stations.first().station, first.stations.last().station};
    }
    static void TearDownTestSuite()
    {
        // All four pointers start as null, so deleting them is valid even if the setup stopped at
        // a failed ASSERT.
        delete samples;
        delete lineKeys;
        delete project;
        delete folder;
    }

    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on a
    // temporary folder that was not created.
    void SetUp() override { ASSERT_TRUE(out.isValid()); }

    QString config(QJsonObject object) const
    {
        // Keys that the caller has set stay as they are: with cell_size 0.001 given, only the
        // output and the search radius are filled in. The object is passed by value, so the
        // caller's own is not changed.
        if (!object.contains(QStringLiteral("base_output")))
            object.insert(QStringLiteral("base_output"), out.filePath(QStringLiteral("grids/plan.ers")));
        if (!object.contains(QStringLiteral("cell_size")))
            object.insert(QStringLiteral("cell_size"), 25);
        if (!object.contains(QStringLiteral("search_radius")))
            object.insert(QStringLiteral("search_radius"), 150);
        const QString path = out.filePath(QStringLiteral("grids-%1.json").arg(++configs));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(object).toJson());
        return path;
    }

    // The default argument is evaluated at each call, not when the class is defined, so project
    // already points to the generated path by then.
    static ProgramRun exportGrids(const QString& configPath, const QString& projectPath = *project)
    {
        return runTessaron({QStringLiteral("--export-plan-grids"), configPath, projectPath});
    }

    static QStringList logFiles(const QString& dir)
    {
        // QDir::Files leaves out folders that merely have a log's name, and a folder that does not
        // exist lists nothing, so the count is then 0.
        return QDir(dir).entryList({QStringLiteral("plan_grid_log_*.log")}, QDir::Files);
    }

    static QString readLog(const QString& dir)
    {
        const QStringList logs = logFiles(dir);
        // Returns text only if there is exactly one log. Tests that run the command repeatedly
        // into one folder must clear it between the runs, or the result is empty and their checks
        // fail.
        if (logs.size() != 1)
            return QString();
        QFile file(QDir(dir).filePath(logs.first()));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // The gate number is padded to two digits: 1 gives Z_CH01 and 12 gives Z_CH12.
    static QString channel(int gate) { return QStringLiteral("Z_CH%1").arg(gate, 2, 10, QLatin1Char('0')); }

    QTemporaryDir out;
    // Mutable so that config() can number its files although it is const.
    mutable int configs = 0;
    static inline QTemporaryDir* folder = nullptr;
    static inline QString* project = nullptr;
    static inline processing::plangrid::PlanMapSampleSet* samples = nullptr;
    static inline QStringList* lineKeys = nullptr;
    struct LineSpan {
        QString id;
        double first;
        double last;
    };
    static inline LineSpan firstLine{};
};

QJsonArray array(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// The first band of a grid file, stored row by row. In the transform, elements 0 and 3 are the
// left and top edges and element 1 is the cell width. Empty values mean that the file could not be
// opened or read.
struct Raster {
    int width = 0;
    int height = 0;
    double transform[6] = {};
    QList<float> values;
    bool hasNoData = false;
    double noData = 0;
};

Raster readRaster(const QString& path)
{
    // GDALOpen finds a format only among registered drivers, so the GDAL setup has to come first.
    initialiseGridGdal();
    Raster r;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return r;
    r.width = GDALGetRasterXSize(ds);
    r.height = GDALGetRasterYSize(ds);
    GDALGetGeoTransform(ds, r.transform);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int has = 0;
    // GDAL returns a number even if the band declares no such value; only the flag tells the two
    // cases apart.
    r.noData = GDALGetRasterNoDataValue(band, &has);
    r.hasNoData = has != 0;
    // GDALRasterIO writes straight into this buffer, so it needs its full size beforehand. The
    // product is formed in qsizetype so that a large grid does not overflow int.
    r.values.resize(qsizetype(r.width) * r.height);
    // After a failed read the buffer would still have its full size and look like data. Clearing
    // it lets callers detect the failure with isEmpty().
    if (GDALRasterIO(band, GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height, GDT_Float32, 0, 0)
        != CE_None)
        r.values.clear();
    GDALClose(ds);
    return r;
}

TEST_F(ExportPlanGridsCommandTest, AllThreeFormatsHoldTheSurveyInsideItsFootprint)
{
    // The value checks below index this channel's list by point, so the channel has to be present
    // under exactly this name.
    ASSERT_TRUE(samples->fieldNames.contains(channel(1))) << samples->fieldNames.join(',').toStdString();
    const struct {
        const char* format;
        const char* base;
    } formats[] = {{"ERS", "plan.ers"}, {"GRD", "plan.nc"}, {"Geosoft", "plan.grd"}};
    for (const auto& f : formats) {
        // A folder for each format, because readLog() accepts only one log in a folder.
        const QString base = out.filePath(QStringLiteral("%1/%2").arg(QLatin1String(f.format), QLatin1String(f.base)));
        QJsonObject object{{"base_output", base},
                           {"format", f.format},
                           {"selected_channels", array({channel(1), channel(3)})},
                           {"worker_threads", 2}};
        const ProgramRun run = exportGrids(config(object));
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Grid export complete: 2 succeeded, 0 failed, 0 skipped, 0 cancelled")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("result=OK status=Success")));
        const QString folderPath = QFileInfo(base).absolutePath();
        const QString log = readLog(folderPath);
        EXPECT_TRUE(log.contains(QStringLiteral("] plan_grid_export_begin\n")));
        EXPECT_TRUE(log.contains(QStringLiteral("] format=%1\n").arg(QLatin1String(f.format))));
        EXPECT_TRUE(log.contains(QStringLiteral("] cell_size=25.000000\n")));
        EXPECT_TRUE(log.contains(QStringLiteral("] coordinate_reference=EPSG:28352\n")));
        EXPECT_TRUE(log.contains(QStringLiteral("] summary=2 succeeded, 0 failed, 0 skipped, 0 cancelled\n")));
        EXPECT_TRUE(log.contains(QStringLiteral("] Survey footprint prepared (")));

        const QFileInfo info(base);
        // The channel goes between base name and suffix: plan.ers and Z_CH01 give plan_Z_CH01.ers.
        const QString grid = QDir(folderPath).filePath(QStringLiteral("plan_%1.%2").arg(channel(1), info.suffix()));
        ASSERT_TRUE(QFileInfo::exists(grid)) << grid.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("] produced_file=%1\n").arg(grid)));

        // The grid covers the sample bounds snapped to the cell, and the samples' values are there.
        const QRectF b = samples->bounds;
        // The edges move outwards to multiples of 25: a left bound of 1010 becomes 1000, an upper
        // bound of 2030 becomes 2050. QRectF calls its larger y bottom(), which is the northern
        // edge here.
        const double xmin = std::floor(b.left() / 25) * 25, ymax = std::ceil(b.bottom() / 25) * 25;
        QList<float> values;
        int width = 0, height = 0;
        float noData = -99999.0f;
        if (QLatin1String(f.format) == QLatin1String("Geosoft")) {
            GeosoftRaster raster;
            QString error;
            ASSERT_TRUE(readGeosoftGrid(grid, &raster, &error)) << error.toStdString();
            // The Geosoft origin is the centre of the first cell, half a cell of 25 in from the
            // edge, whereas the GDAL transform below gives the edge itself.
            EXPECT_DOUBLE_EQ(raster.originX, xmin + 12.5);
            EXPECT_DOUBLE_EQ(raster.cellSizeX, 25);
            width = raster.columns;
            height = raster.rows;
            values = raster.values;
            // This format marks empty cells with its own dummy value, so the comparisons below
            // must not use -99999 for it.
            noData = kGeosoftDummy;
        } else {
            const Raster r = readRaster(grid);
            ASSERT_FALSE(r.values.isEmpty());
            EXPECT_DOUBLE_EQ(r.transform[0], xmin);
            EXPECT_DOUBLE_EQ(r.transform[3], ymax);
            EXPECT_DOUBLE_EQ(r.transform[1], 25);
            EXPECT_TRUE(r.hasNoData);
            EXPECT_DOUBLE_EQ(r.noData, -99999.0);
            width = r.width;
            height = r.height;
            values = r.values;
        }
        // With xmin 1000 and a right bound of 1990, the snapped right edge is 2000 and the width
        // 40 columns. Rounding guards against a quotient just below the whole number.
        EXPECT_EQ(width, int(std::lround((std::ceil(b.right() / 25) * 25 - xmin) / 25)));
        ASSERT_EQ(values.size(), qsizetype(width) * height);
        // A sample's cell holds about its value; the grid's corners are off the survey (no data).
        const QList<double>& z = samples->values[channel(1)];
        // Every 97th point is enough. As 97 does not divide the 200 stations of a line, the points
        // fall at different places along the lines. The count makes sure that the loop did not
        // skip nearly all of them.
        int checked = 0;
        for (qsizetype k = 0; k < samples->points.size(); k += 97) {
            if (!std::isfinite(z[k]))
                continue;
            // Rows count downwards from the top edge, so y is subtracted from ymax: with ymax
            // 2050, a point at 2030 is in row 0 and one at 2020 in row 1.
            const int col = int((samples->points[k].x() - xmin) / 25), row = int((ymax - samples->points[k].y()) / 25);
            const float v = values[qsizetype(row) * width + col];
            EXPECT_NE(v, noData);
            // Gridding smooths and a cell may draw on several samples, so the tolerance is half
            // the value but at least 1: a sample of 10 allows 5 to 15, one of 0.4 allows -0.6 to
            // 1.4.
            EXPECT_NEAR(v, z[k], std::max(1.0, std::abs(z[k]) * 0.5)) << k;
            ++checked;
        }
        EXPECT_GT(checked, 5);
        const int inside = int(std::count_if(values.cbegin(), values.cend(), [&](float v) { return v != noData; }));
        // Together the two limits show that the survey area is filled and that cells outside the
        // footprint stay empty; a grid filled to its corners would fail the second.
        EXPECT_GT(inside, values.size() / 4);
        EXPECT_LT(inside, values.size());

        // Made for one format only and saved only if the environment names a folder. No check
        // depends on the picture.
        if (QLatin1String(f.format) == QLatin1String("ERS")) {
            // A quick look of the grid: the values in grey, no data transparent.
            float lo = INFINITY, hi = -INFINITY;
            for (float v : values)
                if (v != noData) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            QImage image(width, height, QImage::Format_ARGB32);
            for (int row = 0; row < height; ++row)
                for (int col = 0; col < width; ++col) {
                    const float v = values[qsizetype(row) * width + col];
                    // The lowest value gives 0 and a blue pixel, the highest 255 and a yellow one.
                    // The lower limit on the divisor avoids a division by zero when all values are
                    // equal.
                    const int g = v == noData ? 0 : int(255 * (v - lo) / std::max(1e-6f, hi - lo));
                    image.setPixel(col, row, v == noData ? qRgba(0, 0, 0, 0) : qRgba(g, g, 255 - g, 255));
                }
            const QString dir = qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                image.scaled(width * 4, height * 4).save(QDir(dir).filePath(QStringLiteral("plan-grid-quicklook.png")));
        }
    }
}

TEST_F(ExportPlanGridsCommandTest, FailuresBeforeTheRunAndTheirLogs)
{
    // The folder of the base output that config() fills in, which none of these cases overrides.
    const QString grids = out.filePath(QStringLiteral("grids"));
    const struct {
        const char* name;
        QJsonObject object;
        // Compared as the start of the first error line, since the cell size message goes on with
        // details of the region.
        QString error;
        // Tells whether the failure comes before or after the run log is begun. A bad region or
        // cell size is refused before it; the line selection and the sample count are judged only
        // once logging has started.
        bool log;
    } cases[] = {
        // An unreadable region is refused rather than replaced by the whole survey.
        {"region of three numbers", {{"selected_channels", array({channel(1)})}, {"region", "1,2,3"}},
         QStringLiteral("Grid export failed: region must hold four numbers: xmin, xmax, ymin, ymax"), false},
        {"cell far too small", {{"selected_channels", array({channel(1)})}, {"cell_size", 0.001}},
         QStringLiteral("Grid export failed: cell size 0.001 is too small for the region: "), false},
        {"NaN region", {{"selected_channels", array({channel(1)})}, {"region", QJsonArray{"NaN", 1, 2, 3}}},
         QStringLiteral("Grid export failed: invalid region/cell size."), false},
        {"unknown line", {{"selected_channels", array({channel(1)})}, {"line_selection_mode", "Selection"},
                          {"selected_lines", array({QStringLiteral("NoSuchLine")})}},
         QStringLiteral("Grid export failed: Line selection mode is set to Selection but no matching lines were found."), true},
        {"empty region", {{"selected_channels", array({channel(1)})}, {"region", QJsonArray{0, 100, 0, 100}}},
         QStringLiteral("Grid export failed: insufficient samples remain inside selected region."), true},
    };
    for (const auto& c : cases) {
        // Without this, the log of an earlier case would be counted for the next one.
        QDir(grids).removeRecursively();
        const ProgramRun run = exportGrids(config(c.object));
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.firstErrLine().startsWith(c.error)) << c.name << ": " << run.firstErrLine().toStdString();
        EXPECT_EQ(logFiles(grids).size(), c.log ? 1 : 0) << c.name;
    }
    // The loop clears the folder before a case, not after it, so the log of the last case, the
    // region without samples, is still there.
    EXPECT_TRUE(readLog(grids).contains(QStringLiteral("] ERROR insufficient samples in region count=0\n")));

    // A project without a coordinate reference, and none configured: no log either.
    const QString bare = out.filePath(QStringLiteral("bare"));
    std::error_code ec;
    core::archive::ArchiveWriter writer(core::toFsPath(bare));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writer.writeLine(fixture::makeLine("L" + std::to_string(i), 6, 7000000.0 + 100 * i, true), ec));
    // The manifest is saved without setting a coordinate reference, which is the condition under
    // test.
    ASSERT_TRUE(writer.saveManifest(ec));
    // Removes the log just read, as the check below expects none at all.
    QDir(grids).removeRecursively();
    const ProgramRun run = exportGrids(config({{"selected_channels", array({QStringLiteral("Alt")})}}), bare);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), QStringLiteral("Grid export failed: unable to resolve EPSG from coordinate reference."));
    EXPECT_TRUE(logFiles(grids).isEmpty());

    // The flight-path command stops there too, before any file.
    const ProgramRun paths = runTessaron({QStringLiteral("--export-flight-path"), QStringLiteral("out/f.gpkg"), bare});
    EXPECT_EQ(paths.exitCode, 1);
    EXPECT_EQ(paths.firstErrLine(), QStringLiteral("Flight path export failed: coordinate reference is not set. Use "
                                                   "--crs or set a project coordinate reference."));
    // The relative output would have landed in this project's folder, so that is where its absence
    // is checked.
    EXPECT_FALSE(QFileInfo::exists(QDir(bare).filePath(QStringLiteral("out/f.gpkg"))));
}

TEST_F(ExportPlanGridsCommandTest, ChannelFailuresExitTwoAndARunWithoutGridsIsAnError)
{
    // A relative base output lands in the project folder; a channel name cannot lead out of it.
    const QString relative = QStringLiteral("exports/sub/plan.ers");
    // One channel exists and the other does not, so the run can only succeed in part. The missing
    // name holds slashes and dots, to show that it is reported as an ordinary missing channel.
    const ProgramRun partial = exportGrids(config({{"base_output", relative},
                                                   {"interpolation", "Nearest"},
                                                   {"coordinate_reference", "EPSG:7852"},
                                                   {"selected_channels", array({channel(2), QStringLiteral("/../Missing")})}}));
    EXPECT_EQ(partial.exitCode, 2) << partial.out.toStdString() << partial.err.toStdString();
    const QString folderPath = QDir(*project).filePath(QStringLiteral("exports/sub"));
    EXPECT_TRUE(QFileInfo::exists(QDir(folderPath).filePath(QStringLiteral("plan_%1.ers").arg(channel(2)))));
    EXPECT_TRUE(partial.out.contains(QStringLiteral("channel=/../Missing result=FAIL status=Missing channel values")));
    const QString log = readLog(folderPath);
    EXPECT_TRUE(log.contains(QStringLiteral("produced_file=%1/plan_%2.ers").arg(folderPath, channel(2))));
    // The configuration says Nearest; the log records the method under its full name.
    EXPECT_TRUE(log.contains(QStringLiteral("] interpolation=NearestNeighbour\n")));
    EXPECT_TRUE(partial.out.contains(QStringLiteral("export-plan-grids")));

    // Even with no usable channel the run gets as far as gridding, so it exits with 2 rather than
    // 1 and still leaves a log, which states that nothing was produced.
    const ProgramRun none = exportGrids(config({{"selected_channels", array({QStringLiteral("Missing")})}}));
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(readLog(out.filePath(QStringLiteral("grids"))).contains(QStringLiteral("] produced_file=(none)\n")));
    // This output lies in the project that the other tests share.
    QDir(folderPath).removeRecursively();
}

// An ER Mapper grid's data file has no suffix: a user's file of that name is not replaced. The
// channel fails and its file stays whole, while an earlier grid's own data file is replaced.
TEST_F(ExportPlanGridsCommandTest, AnErsDataFileNeverReplacesAFileOfAnotherKind)
{
    const QString grids = out.filePath(QStringLiteral("grids"));
    ASSERT_TRUE(QDir().mkpath(grids));
    // For the first channel this is plan_Z_CH01, the very name that the grid's data file would
    // take.
    const QString foreign = QDir(grids).filePath(QStringLiteral("plan_%1").arg(channel(1)));
    const QByteArray notes = "field notes\n";
    {
        // The block closes the file, so its content is on disk before the program looks at it.
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }
    const QString configPath = config({{"selected_channels", array({channel(1), channel(3)})}});
    const ProgramRun first = exportGrids(configPath);
    // The first channel is refused and the third is written, which makes the run incomplete but
    // not a failure as a whole.
    EXPECT_EQ(first.exitCode, 2) << first.out.toStdString() << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("channel=%1 result=FAIL status=%2 already exists and is not part of "
                                                  "an earlier grid of that name.")
                                       .arg(channel(1), foreign)))
        << first.out.toStdString();
    QFile kept(foreign);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), notes);
    // The refused channel leaves no header either; one beside the notes would present them as grid
    // data.
    EXPECT_FALSE(QFileInfo::exists(foreign + QStringLiteral(".ers")));
    const QString own = QDir(grids).filePath(QStringLiteral("plan_%1").arg(channel(3)));
    ASSERT_TRUE(QFileInfo::exists(own + QStringLiteral(".ers")));

    // The next run replaces the grid it wrote before.
    const ProgramRun again = exportGrids(configPath);
    // The third channel's data file now exists just as the notes do, but with its header beside
    // it, and is replaced. The exit code is not checked, because the notes still block the first
    // channel.
    EXPECT_TRUE(again.out.contains(QStringLiteral("channel=%1 result=OK").arg(channel(3)))) << again.out.toStdString();
}

// A channel whose every value is its declared null yields no grid: the run names it and does not
// pass, while the other channel's grid is still written.
TEST_F(ExportPlanGridsCommandTest, AChannelThatYieldsNoGridIsNamedAndFailsTheRun)
{
    // The survey once more, with MagTMI null on every row.
    const QString csv = QDir(folder->path()).entryList({QStringLiteral("*.csv")}, QDir::Files).value(0);
    // value(0) gives an empty string when nothing matches, so a missing source file is caught
    // here.
    ASSERT_FALSE(csv.isEmpty());
    QFile source(QDir(folder->path()).filePath(csv));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QList<QByteArray> rows = source.readAll().split('\n');
    // The header is trimmed so that a carriage return at its end cannot hide a match in the last
    // column.
    const qsizetype column = rows.first().trimmed().split(',').indexOf("MagTMI");
    ASSERT_GE(column, 0);
    // Starts at 1 to leave the header row as it is.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        QList<QByteArray> cells = rows[i].split(',');
        // Rows too short to hold the column are passed over, such as the empty piece that split()
        // yields after a final newline.
        if (cells.size() > column) {
            cells[column] = "-99999";
            rows[i] = cells.join(',');
        }
    }
    // The changed copy goes into this test's folder; the generated source stays intact for the
    // rest of the suite.
    const QString nullCsv = out.filePath(QStringLiteral("null-mag.csv"));
    QFile written(nullCsv);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(rows.join('\n'));
    // Closing flushes the buffered rows; the import below runs from this path and must find them
    // all.
    written.close();
    const QString configName = QDir(folder->path()).entryList({QStringLiteral("*csv*.import.json")}, QDir::Files).value(0);
    QFile configFile(QDir(folder->path()).filePath(configName));
    ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
    QJsonObject importConfig = QJsonDocument::fromJson(configFile.readAll()).object();
    // Only the source changes. The column settings and the declared null come from the
    // configuration of the generated survey, so both projects are imported alike.
    importConfig.insert(QStringLiteral("sourcePath"), nullCsv);
    const QString importPath = out.filePath(QStringLiteral("null-mag.import.json"));
    QFile importFile(importPath);
    ASSERT_TRUE(importFile.open(QIODevice::WriteOnly));
    importFile.write(QJsonDocument(importConfig).toJson());
    importFile.close();
    const QString nullProject = out.filePath(QStringLiteral("null-mag"));
    const ProgramRun imported = runTessaron({QStringLiteral("--import-json"), importPath, QStringLiteral("--output"), nullProject});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();

    // The second argument puts the changed project in place of the shared one.
    const ProgramRun run = exportGrids(config({{"interpolation", "Nearest"},
                                               {"selected_channels", array({channel(2), QStringLiteral("MagTMI")})}}),
                                       nullProject);
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("channel=MagTMI result=FAIL"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Grid export complete: 1 succeeded, 1 failed, 0 skipped, 0 cancelled")))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("No grid was written for 1 of 2 channel(s): MagTMI"))) << run.err.toStdString();
    const QString base = out.filePath(QStringLiteral("grids/plan.ers"));
    // Both paths come from the application's own naming function, so the absence of the MagTMI
    // grid is checked under the name it would really have had.
    EXPECT_TRUE(QFileInfo::exists(processing::plangrid::channelOutputPath(base, channel(2))));
    EXPECT_FALSE(QFileInfo::exists(processing::plangrid::channelOutputPath(base, QStringLiteral("MagTMI"))));
}

TEST_F(ExportPlanGridsCommandTest, ADigitisedSurfaceFileGridsItsChannel)
{
    // A surface file written by hand beside the archive project, named for the line's id.
    const QString surfaceFile = QDir(*project).filePath(firstLine.id + QStringLiteral("-inter1.csv"));
    {
        QFile file(surfaceFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        // Declared after the file and so destroyed before it: the stream writes out its buffer
        // while the file is still open.
        QTextStream text(&file);
        // Two points at the ends of the line, with levels of 100 and 50. Everything interpolated
        // between them must lie in that range.
        text << "Line,Station,RL,Original\n"
             << firstLine.id << ',' << firstLine.first << ",100,1\n"
             << firstLine.id << ',' << firstLine.last << ",50,1\n";
    }
    const ProgramRun run = exportGrids(config({{"interpolation", "Nearest"},
                                               {"selected_channels", array({QStringLiteral("Surface 1_RL")})}}));
    // Removed before the first ASSERT, so that a failure cannot leave the surface in the shared
    // project and affect other tests.
    QFile::remove(surfaceFile);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const Raster grid = readRaster(processing::plangrid::channelOutputPath(out.filePath(QStringLiteral("grids/plan.ers")),
                                                                           QStringLiteral("Surface 1_RL")));
    ASSERT_FALSE(grid.values.isEmpty()) << run.out.toStdString();
    int finite = 0;
    for (float v : grid.values) {
        // The empty-cell value is compared as a float because the cells were read as floats; a
        // double with more digits than a float holds would never match.
        if (std::isfinite(v) && (!grid.hasNoData || v != float(grid.noData))) {
            ++finite;
            // The small margin allows for rounding in single precision.
            EXPECT_GE(v, 50 - 1e-3);
            EXPECT_LE(v, 100 + 1e-3);
        }
    }
    // The range checks run only for filled cells, so a wholly empty grid would otherwise pass.
    EXPECT_GT(finite, 0);
}

TEST_F(ExportPlanGridsCommandTest, GridFilesAreNamedForTheirFormat)
{
    // The format decides the suffix, not the base name: a missing one is added and a different one
    // replaced, so plan.ers with Geosoft gives plan_Z_CH01.grd. The %1 stands for the channel.
    const struct {
        const char* format;
        const char* base;
        const char* written;
    } cases[] = {
        {"GRD", "named/plan", "named/plan_%1.nc"},
        {"Geosoft", "named/plan.ers", "named/plan_%1.grd"},
        {"ERS", "named/plan.grd", "named/plan_%1.ers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const ProgramRun run = exportGrids(config({{"base_output", out.filePath(QLatin1String(c.base))},
                                                   {"format", c.format},
                                                   {"interpolation", "Nearest"},
                                                   {"selected_channels", array({channel(1)})}}));
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QString written = out.filePath(QString::fromUtf8(c.written).arg(channel(1)));
        EXPECT_TRUE(QFileInfo(written).isFile()) << written.toStdString();
        EXPECT_TRUE(readLog(out.filePath(QStringLiteral("named"))).contains(QStringLiteral("] produced_file=") + written));
        // All cases write to the same folder, and readLog() needs a single log in it.
        QDir(out.filePath(QStringLiteral("named"))).removeRecursively();
    }
}

// A command exits 0 only when everything it writes was written: the run log too.
TEST_F(ExportPlanGridsCommandTest, ARunLogThatCannotBeWrittenFailsTheRunAndIsNotAnnounced)
{
    // The two words also appear in the program's message as the kind of object found, so the check
    // below reuses them.
    for (const char* kind : {"a folder", "a FIFO"}) {
        SCOPED_TRACE(kind);
        // Such names stand where the next minutes' log files would go; the grids themselves can be written.
        const QString grids = out.filePath(QStringLiteral("grids"));
        QDir(grids).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(grids));
        const QDateTime now = QDateTime::currentDateTime();
        // The log is named for the second in which it is written. From two seconds back to almost
        // two minutes ahead, every such name is taken, so the run meets one of them.
        for (int s = -2; s < 120; ++s) {
            const QString name = QDir(grids).filePath(
                QStringLiteral("plan_grid_log_%1.log").arg(now.addSecs(s).toString(QStringLiteral("yyMMddHHmmss"))));
            // Converted to std::string because comparing two char pointers would compare
            // addresses, not text.
            if (std::string(kind) == "a folder")
                ASSERT_TRUE(QDir().mkdir(name));
            else
                ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        }
        const ProgramRun run = exportGrids(config({{"interpolation", "Nearest"}, {"selected_channels", array({channel(1)})}}));
        // The grid itself is complete, as the next check shows; the missing log alone turns the
        // exit code into 2.
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(QFileInfo(QDir(grids).filePath(QStringLiteral("plan_%1.ers").arg(channel(1)))).isFile());
        EXPECT_TRUE(run.err.contains(QStringLiteral("Error: unable to write run log %1/plan_grid_log_").arg(grids)))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral(": Not a regular file (%1): %2/plan_grid_log_").arg(kind, grids)))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Grid export complete: 1 succeeded")));
        EXPECT_FALSE(run.out.contains(QStringLiteral("Run log: "))) << run.out.toStdString();
    }
}

TEST_F(ExportPlanGridsCommandTest, RegionAndDirectionalGriddingSettings)
{
    const QRectF b = samples->bounds;
    // A corner inside the survey, on a multiple of 25: a left bound of 1010 gives 1000 + 200 =
    // 1200. QRectF calls its smaller y top(), so y0 is the southern edge.
    const double x0 = std::floor(b.left() / 25) * 25 + 200, y0 = std::floor(b.top() / 25) * 25 + 100;
    // config() still adds cell_size 25 here, and the result shows that it does not count once the
    // two directional sizes are given.
    const ProgramRun run = exportGrids(config({{"selected_channels", array({channel(1)})},
                                               {"region", QJsonArray{x0, x0 + 1000, y0, y0 + 400}},
                                               {"directional_gridding", true},
                                               {"cell_size_x", 10},
                                               {"cell_size_y", 40},
                                               {"gridding_azimuth", 30}}));
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const Raster r = readRaster(out.filePath(QStringLiteral("grids/plan_%1.ers").arg(channel(1))));
    // The smaller of the two cell sizes is the grid's cell.
    EXPECT_EQ(r.width, 100);
    // 400 / 10 = 40 rows, and 1000 / 10 = 100 columns. The general size of 25 would have given 16
    // by 40, the larger directional size 10 by 25.
    EXPECT_EQ(r.height, 40);
    EXPECT_DOUBLE_EQ(r.transform[0], x0);
    // The top edge is the region's upper limit as given, without any widening to the survey
    // bounds.
    EXPECT_DOUBLE_EQ(r.transform[3], y0 + 400);
    const QString log = readLog(out.filePath(QStringLiteral("grids")));
    EXPECT_TRUE(log.contains(QStringLiteral("] directional_gridding=1 cell_size_x=10.000000 gridding_azimuth=30.000000\n")));
    // Coordinates are logged with six decimals, in the order xmin, xmax, ymin, ymax.
    EXPECT_TRUE(log.contains(QStringLiteral("] region=%1,%2,%3,%4\n")
                                 .arg(QString::number(x0, 'f', 6), QString::number(x0 + 1000, 'f', 6),
                                      QString::number(y0, 'f', 6), QString::number(y0 + 400, 'f', 6))));
}

}  // namespace

namespace {

// The flight-path command on the same generated survey.
TEST_F(ExportPlanGridsCommandTest, FlightPathCommandNamesFormatsAndFolders)
{
    // A known suffix selects the driver whatever its case and stays as typed. For one the command
    // does not support, .gpkg is appended rather than substituted, so lines.shp becomes
    // lines.shp.gpkg.
    const struct {
        const char* output;
        const char* written;  // relative to the project folder
        const char* driver;
    } cases[] = {
        {"paths/new/lines.TAB", "paths/new/lines.TAB", "MapInfo File"},
        {"paths/lines.GPKG", "paths/lines.GPKG", "GPKG"},
        {"paths/lines.shp", "paths/lines.shp.gpkg", "GPKG"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runTessaron({QStringLiteral("--export-flight-path"), QLatin1String(c.output), *project});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString path = QDir(*project).filePath(QLatin1String(c.written));
        EXPECT_TRUE(run.out.contains(QStringLiteral("Flight paths exported to %1").arg(path))) << run.out.toStdString();
        // Needed before GDAL can open anything in this process; calling it again for each case
        // does no harm.
        GDALAllRegister();
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_TRUE(ds) << path.toStdString();
        EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(ds)), c.driver);
        // One feature is expected for each survey line. TRUE asks for an exact count even if the
        // layer has to be read through for it.
        EXPECT_EQ(OGR_L_GetFeatureCount(GDALDatasetGetLayer(ds, 0), TRUE), lineKeys->size());
        GDALClose(ds);
    }
    // The relative outputs were written to the shared project, so their folder is removed for the
    // tests that follow.
    QDir(QDir(*project).filePath(QStringLiteral("paths"))).removeRecursively();

    // An output made only of a space counts as no output at all: the command refuses it.
    const ProgramRun blank = runTessaron({QStringLiteral("--export-flight-path"), QStringLiteral(" "), *project});
    EXPECT_EQ(blank.exitCode, 1);
}

}  // namespace
