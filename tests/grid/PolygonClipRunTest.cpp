/*
 * Runs whole raster clipping plans through runRaster on real files and checks both the returned
 * result and what is left on disk. Each test gets its own temporary folder holding two grids, a
 * polygon that overlaps them and one that does not, then builds a plan with source() and passes
 * hooks where it must watch or steer the run. The result, the output files, the JSON report and
 * the log have to tell the same story, for runs that succeed, publish nothing, are cancelled, fail
 * midway or cannot start. logMessages() reads the log back without its time stamps.
 */
#include "ClipFixtures.h"

#include "grid/GridGdal.h"
#include "grid/PolygonClipRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace processing::polygonclip;
using clipfixtures::GridFixture;
using clipfixtures::Layer;

namespace {

class PolygonClipRunTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the grid library is ready
    // before SetUp writes any raster.
    static void SetUpTestSuite() { initialiseGridGdal(); }

    void SetUp() override
    {
        clipfixtures::writeGrid(path("a.tif"), GridFixture{});
        clipfixtures::writeGrid(path("b.tif"), GridFixture{});
        // The square is 4 units wide, yet the tests expect 5 columns and 5 rows from it. That fits
        // cell centres at 2.5, 3.5, 4.5, 5.5 and 6.5, so centres lying exactly on the polygon's
        // edge count as inside.
        clipfixtures::writeGpkg(path("block.gpkg"),
                                {Layer{"areas", {QStringLiteral("POLYGON ((2.5 2.5, 6.5 2.5, 6.5 6.5, 2.5 6.5, 2.5 2.5))")}}});
        // This triangle starts at 50, beyond the 10x10 grid, so a pair that uses it has to end as
        // skipped rather than failed.
        clipfixtures::writeGpkg(path("far.gpkg"),
                                {Layer{"areas", {QStringLiteral("POLYGON ((50 50, 60 50, 60 60, 50 50))")}}});
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Builds one source of a plan from names relative to the temporary folder. The report and log
    // paths are the same for every source built here, so a plan with several sources still yields
    // one report and one log. The "logs" folder is not made here: the run has to create it.
    RasterClipSource source(const QString& grid, const QList<QPair<QString, QString>>& pairs) const
    {
        RasterClipSource s;
        s.inputPath = path(grid);
        s.reportPath = path(QStringLiteral("logs/clip_1.json"));
        s.logPath = path(QStringLiteral("logs/clip_log_1.log"));
        for (const auto& [polygon, output] : pairs) {
            RasterClipPair pair;
            pair.polygonPath = path(polygon);
            pair.outputPath = path(output);
            s.pairs << pair;
        }
        return s;
    }

    // The log's messages without their time stamps.
    QStringList logMessages() const
    {
        QStringList messages;
        const QString text = QString::fromUtf8(clipfixtures::fileBytes(path(QStringLiteral("logs/clip_log_1.log"))));
        static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
        // This helper returns a value, so it can only use EXPECT checks; the fatal ASSERT macros
        // need a function returning void.
        EXPECT_TRUE(text.endsWith(u'\n'));
        // Skipping empty parts drops the empty piece after the final newline, which would
        // otherwise count as a message without a stamp.
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
            // A matching stamp is 26 characters long, brackets and trailing space included.
            // Without a match the captured length is 0, so the whole line is kept and shows up in
            // later comparisons.
            messages << line.mid(stamp.match(line).capturedLength());
        }
        return messages;
    }

    QTemporaryDir dir;
};

TEST_F(PolygonClipRunTest, InvalidPlansFailWithoutWritingAnything)
{
    RasterClipPlan empty;
    RasterRunResult result = runRaster(empty, {}, {});
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.cancelled);
    // A plan without sources is refused even though it lists no errors, which leaves nothing after
    // the colon.
    EXPECT_EQ(result.message, QStringLiteral("Invalid raster clipping plan: "));
    EXPECT_TRUE(result.writtenFiles.isEmpty());

    RasterClipPlan twoErrors;
    twoErrors.sources << source(QStringLiteral("a.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("o.tif")}});
    // Recorded errors are enough to refuse a plan whose source is usable. They are joined by a
    // newline, in the order they were added.
    twoErrors.errors << QStringLiteral("first problem") << QStringLiteral("second problem");
    result = runRaster(twoErrors, {}, {});
    EXPECT_EQ(result.message, QStringLiteral("Invalid raster clipping plan: first problem\nsecond problem"));
    EXPECT_TRUE(result.writtenFiles.isEmpty());
    // The missing folder shows that the plan is checked before the log is opened, so a refused
    // plan leaves no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("o.tif"))));
}

TEST_F(PolygonClipRunTest, FullRunReportsLogsAndLoadsASharedPolygonFileOnce)
{
    RasterClipPlan plan;
    plan.sources << source(QStringLiteral("a.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("out/block_a.tif")},
                                                     {QStringLiteral("far.gpkg"), QStringLiteral("out/far_a.tif")}})
                 << source(QStringLiteral("b.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("out/block_b.tif")}});
    QJsonObject base;
    base.insert(QStringLiteral("polygon_input"), path(QStringLiteral("block.gpkg")));
    // The run's own keys must win over the caller's: this value has to be replaced in the report,
    // while "polygon_input" has to come through unchanged.
    base.insert(QStringLiteral("schema"), QStringLiteral("caller's"));
    QList<RasterRunStage> stages;
    QList<double> progress;
    RasterRunHooks hooks;
    hooks.stageChanged = [&](RasterRunStage stage, int, int, const QString&, const QString&) { stages << stage; };
    // The count covers the pairs of the whole plan, 2 for the first source plus 1 for the second,
    // and the index starts at 1. Keeping just the calls with fraction 0.0 gives one entry per
    // pair, the skipped one included.
    hooks.progress = [&](int index, int count, double fraction) {
        EXPECT_EQ(count, 3);
        if (fraction == 0.0)
            progress << index;
    };
    const RasterRunResult result = runRaster(plan, base, hooks);
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_TRUE(result.message.isEmpty());
    // Three pairs name two distinct polygon files. A count of 3 would mean that block.gpkg was
    // loaded again for the second grid.
    EXPECT_EQ(stages.count(RasterRunStage::LoadingPolygons), 2);
    EXPECT_EQ(stages.last(), RasterRunStage::WritingRunMetadata);
    EXPECT_EQ(progress, (QList<double>{1, 2, 3}));
    // The order matters: rasters in plan order, then the report, then the log. The skipped pair
    // adds no file here but still has its entry in the outputs.
    EXPECT_EQ(result.writtenFiles,
              (QStringList{path(QStringLiteral("out/block_a.tif")), path(QStringLiteral("out/block_b.tif")),
                           path(QStringLiteral("logs/clip_1.json")), path(QStringLiteral("logs/clip_log_1.log"))}));
    // A fatal check, because the next lines index into the list.
    ASSERT_EQ(result.outputs.size(), 3);
    EXPECT_EQ(result.outputs[1].status, QStringLiteral("skipped: no overlap"));
    EXPECT_EQ(result.outputs[1].columns, 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/far_a.tif"))));
    EXPECT_GE(result.durationMs, 0);

    const QByteArray reportText = clipfixtures::fileBytes(path(QStringLiteral("logs/clip_1.json")));
    const QJsonObject report = QJsonDocument::fromJson(reportText).object();
    EXPECT_EQ(report.value(QStringLiteral("schema")).toString(), QStringLiteral("tessaron.polygon-raster-clip.v1"));
    EXPECT_EQ(report.value(QStringLiteral("polygon_input")).toString(), path(QStringLiteral("block.gpkg")));
    EXPECT_EQ(report.value(QStringLiteral("coordinate_reference")).toString(),
              QStringLiteral("same_as_polygons_no_reprojection"));
    EXPECT_EQ(report.value(QStringLiteral("cell_selection")).toString(),
              QStringLiteral("centre_inside_including_boundary"));
    EXPECT_EQ(report.value(QStringLiteral("crop")).toString(),
              QStringLiteral("tight_retained_cell_window_on_source_lattice"));
    EXPECT_EQ(report.value(QStringLiteral("log_file")).toString(), path(QStringLiteral("logs/clip_log_1.log")));
    EXPECT_EQ(report.value(QStringLiteral("written_raster_files")).toArray().size(), 2);
    const QJsonObject first = report.value(QStringLiteral("outputs")).toArray().at(0).toObject();
    EXPECT_EQ(first.keys(), (QStringList{"columns", "input", "inside_cells", "output", "outside_cells", "polygon",
                                         "rows", "source_columns", "source_rows", "status"}));
    EXPECT_EQ(first.value(QStringLiteral("inside_cells")).toInteger(), 25);
    EXPECT_EQ(first.value(QStringLiteral("columns")).toInt(), 5);
    // Keys appear in the file in alphabetical order.
    QStringList fileKeys;
    // Exactly four spaces before the quote pick out the top-level keys, as keys nested in the
    // outputs are indented further. The multiline option lets ^ match at the start of each line
    // instead of just the start of the text.
    static const QRegularExpression topKey(QStringLiteral("^    \"([a-z_]+)\":"), QRegularExpression::MultilineOption);
    for (auto it = topKey.globalMatch(QString::fromUtf8(reportText)); it.hasNext();)
        fileKeys << it.next().captured(1);
    QStringList sorted = fileKeys;
    sorted.sort();
    EXPECT_EQ(fileKeys, sorted);
    EXPECT_TRUE(fileKeys.contains(QStringLiteral("completed_at")));
    EXPECT_TRUE(fileKeys.contains(QStringLiteral("duration_ms")));

    const QStringList log = logMessages();
    // One opening line, two lines for each of the 3 pairs and one closing line make 1 + 3 * 2 + 1
    // = 8. The result of pair n, counted from 1, is therefore at index 2n, so index 4 is the
    // skipped pair.
    ASSERT_EQ(log.size(), 8);
    EXPECT_EQ(log[0], QStringLiteral("raster_clip_begin"));
    EXPECT_EQ(log[1], QStringLiteral("pair_begin input=%1 polygon=%2 output=%3")
                          .arg(path(QStringLiteral("a.tif")), path(QStringLiteral("block.gpkg")),
                               path(QStringLiteral("out/block_a.tif"))));
    EXPECT_EQ(log[2], QStringLiteral("input=%1 polygon=%2 status=written source=10x10 output=5x5 inside=25 outside=0")
                          .arg(path(QStringLiteral("a.tif")), path(QStringLiteral("block.gpkg"))));
    EXPECT_EQ(log[4], QStringLiteral("input=%1 polygon=%2 status=skipped: no overlap source=10x10 output=0x0 "
                                     "inside=0 outside=0")
                          .arg(path(QStringLiteral("a.tif")), path(QStringLiteral("far.gpkg"))));
    // On success the error field is still written, but empty. The duration must be the very number
    // in the result, not a second measurement.
    EXPECT_EQ(log[7], QStringLiteral("raster_clip_end status=success duration_ms=%1 error=").arg(result.durationMs));
}

TEST_F(PolygonClipRunTest, RunPublishingNothingStillReports)
{
    // Place markers in a file name must reach the log as they are.
    clipfixtures::writeGrid(path(QStringLiteral("grid %2 of %1.tif")), GridFixture{});
    RasterClipPlan plan;
    plan.sources << source(QStringLiteral("grid %2 of %1.tif"),
                           {{QStringLiteral("far.gpkg"), QStringLiteral("out/far_a.tif")}});
    const RasterRunResult result = runRaster(plan, {}, {});
    ASSERT_TRUE(result.success);
    // Passing both values to a single arg() call replaces the markers in one pass. With chained
    // calls, the "%2" inside the file name would itself be replaced by the polygon path.
    EXPECT_EQ(logMessages().at(2),
              QStringLiteral("input=%1 polygon=%2 status=skipped: no overlap source=10x10 output=0x0 inside=0 outside=0")
                  .arg(path(QStringLiteral("grid %2 of %1.tif")), path(QStringLiteral("far.gpkg"))));
    // Skipping every pair is still a success, so the report and the log are written and listed
    // although no raster is.
    EXPECT_EQ(result.writtenFiles, (QStringList{path(QStringLiteral("logs/clip_1.json")),
                                                path(QStringLiteral("logs/clip_log_1.log"))}));
    const QJsonObject report =
        QJsonDocument::fromJson(clipfixtures::fileBytes(path(QStringLiteral("logs/clip_1.json")))).object();
    EXPECT_EQ(report.value(QStringLiteral("outputs")).toArray().size(), 1);
    EXPECT_TRUE(report.value(QStringLiteral("written_raster_files")).toArray().isEmpty());
}

TEST_F(PolygonClipRunTest, CancelBetweenPairsKeepsTheFirstAndWritesNoReport)
{
    RasterClipPlan plan;
    plan.sources << source(QStringLiteral("a.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("out/block_a.tif")}})
                 << source(QStringLiteral("b.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("out/block_b.tif")}});
    // Both hooks capture this flag by reference: the progress hook sets it and the cancel hook
    // reports it, so the request arrives while the first pair is already under way.
    bool cancel = false;
    RasterRunHooks hooks;
    hooks.cancelRequested = [&] { return cancel; };
    hooks.progress = [&](int index, int, double fraction) {
        if (index == 1 && fraction == 0.0)
            cancel = true;
    };
    const RasterRunResult result = runRaster(plan, {}, hooks);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, QStringLiteral("Polygon clipping cancelled."));
    ASSERT_EQ(result.outputs.size(), 1);
    // The first pair is finished and kept even though the request came at its start. The log is
    // listed because it was written, whereas the report is left out for a cancelled run.
    EXPECT_EQ(result.writtenFiles, (QStringList{path(QStringLiteral("out/block_a.tif")),
                                                path(QStringLiteral("logs/clip_log_1.log"))}));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("logs/clip_1.json"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/block_b.tif"))));
    const QStringList log = logMessages();
    // The opening line, the two lines of the first pair and the closing line: the second pair is
    // not even announced.
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log[3].startsWith(QStringLiteral("raster_clip_end status=cancelled duration_ms=")));
    EXPECT_TRUE(log[3].endsWith(QStringLiteral(" error=Polygon clipping cancelled.")));
}

TEST_F(PolygonClipRunTest, AFailingPairStopsTheRunAndIsLogged)
{
    RasterClipPlan plan;
    // The third pair would work by itself, with a polygon file that has already been used, so its
    // missing output shows that the run stops at the failure instead of going on to the next pair.
    plan.sources << source(QStringLiteral("a.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("out/block_a.tif")},
                                                     {QStringLiteral("missing.gpkg"), QStringLiteral("out/x.tif")},
                                                     {QStringLiteral("block.gpkg"), QStringLiteral("out/again.tif")}});
    const RasterRunResult result = runRaster(plan, {}, {});
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Cannot open polygon file ")));
    // The pair finished before the failure stays in the result; the failing pair gets no entry.
    EXPECT_EQ(result.outputs.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/again.tif"))));
    const QStringList log = logMessages();
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("raster_clip_end status=failed")));
}

TEST_F(PolygonClipRunTest, UnopenableLogFailsWithoutWrittenFiles)
{
    // A plain file called "logs" makes it impossible to create a folder of that name.
    clipfixtures::writeBytes(path(QStringLiteral("logs")), "a file where the log folder goes");
    RasterClipPlan plan;
    plan.sources << source(QStringLiteral("a.tif"), {{QStringLiteral("block.gpkg"), QStringLiteral("out/block_a.tif")}});
    const RasterRunResult result = runRaster(plan, {}, {});
    EXPECT_EQ(result.message, QStringLiteral("Cannot create log folder."));
    EXPECT_TRUE(result.writtenFiles.isEmpty());
    // The log is opened before any clipping, so not even the output folder may exist after this
    // failure.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

}  // namespace
