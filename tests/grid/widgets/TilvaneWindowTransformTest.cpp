/*
 * Runs grid transforms through a TilvaneWindow and checks the resulting records, files, messages
 * and logs. The fixture writes a small synthetic grid to a temporary folder, loads it into a fresh
 * window and points processing at the built GMT worker; tests that need a failing, slow or odd
 * worker put a shell script in its place. A transform works on the current grid, and its result is
 * appended and made current, so a test that wants the source again first selects index 0. The last
 * test swaps the synthetic grid for survey data.
 */
#include "../../processing/GmtWorkerFixture.h"
#include "common/ProjectSettingsTest.h"
#include "common/ReferenceCode.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"
#include "TransformDialogRun.h"

#include "grid/GridWriters.h"
#include "grid/widgets/MultiTransformDialog.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecord.h"
#include "../../gridrecord/GridFixtures.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "processing/GmtGridOperation.h"
#include "processing/GmtGridding.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

constexpr int kColumns = 30;
constexpr int kRows = 24;
// Index of the one empty cell, counted row by row: row 10, column 12 gives 10 * 30 + 12 = 312 of
// 720 cells. It lies near the peak and away from the edges.
constexpr int kHole = 10 * kColumns + 12;

// A smooth anomaly on a 30 x 24 grid of 25 m cells in GDA94 / MGA zone 56, one cell empty.
QString writeSource(const QString& folder, const QString& name)
{
    // Filled row by row, so values[r * kColumns + c] is column c of row r, the order kHole counts
    // in. The peak at column 15, row 11 holds 200 plus a ramp of 15 * 0.5, that is 207.5.
    QList<float> values;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            values << float(200.0 * std::exp(-((c - 15.0) * (c - 15.0) + (r - 11.0) * (r - 11.0)) / 40.0) + c * 0.5);
    // Marks the cell as empty for the writer; after loading and a transform the tests expect a
    // non-finite value here.
    values[kHole] = -99999.0f;
    GridWriteRequest request;
    request.outputPath = QDir(folder).filePath(name);
    request.format = 0;
    // Extent, cell size and counts have to agree: 30 * 25 m reaches from 500000 to 500750 in x,
    // and 24 * 25 m from 6960000 to 6960600 in y.
    request.region = {500000.0, 500000.0 + kColumns * 25.0, 6960000.0, 6960000.0 + kRows * 25.0, 25.0, kColumns, kRows};
    request.epsg = 28356;
    // The request keeps a pointer to this local list, which stays alive until the export below has
    // returned.
    request.values = &values;
    QString error;
    // A failed export is reported as an empty path and its error text is dropped; SetUp() stops on
    // the empty path.
    return exportGridWithEpsg(request, &error) ? request.outputPath : QString();
}

// Walks the raster cells and not the `cells` list, which leaves out empty ones. An empty cell thus
// keeps its place as a non-finite value, and kHole still points to it.
QList<float> valuesOf(const grid::GridRecord& r)
{
    QList<float> v;
    r.rasterCells.forEach([&](const heatmap::HeatmapCell& c) { v << float(c.value); });
    return v;
}

// A log that cannot be opened gives an empty list, which is how the cancel test sees that no entry
// was written. Blank lines are dropped, so first() is the first line with text.
QStringList logLines(const QString& source)
{
    QFile file(processing::gmt::transformLogPath(source));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives each test its own folders, source file and window, with the source loaded as record 0.
class TilvaneWindowTransformTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can count
        // on the folder and the source being there.
        ASSERT_TRUE(dir.isValid());
        source = writeSource(dir.path(), QStringLiteral("anomaly.ers"));
        ASSERT_FALSE(source.isEmpty());
        window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        addFile(source);
        // This goes through a free function and not through the window, so the setting outlives
        // the window and TearDown() has to reset it.
        processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    }
    void TearDown() override
    {
        // The window goes first, while the worker setting and the base class's project settings
        // are still in place. Resetting the program then drops the path of any script a test has
        // set, before the folder holding it is deleted.
        window.reset();
        processing::plangrid::setGmtWorkerProgramForTesting(QString());
        ProjectSettingsTest::TearDown();
    }
    void addFile(const QString& path)
    {
        grid::GridRecord record = grid::initialiseRecordForPath(path, false);
        grid::LoadOptions options;
        // Switched off so that loading adds no file beside the source, whose folder some tests
        // list.
        options.generateHistogramSidecar = false;
        QString error;
        ASSERT_TRUE(grid::loadGridFile(path, &record, &error, record.grdFlavor, options)) << error.toStdString();
        record.visible = true;
        window->addGridRecord(record, true);
    }
    // Shortens runGridTransform() by fixing the texts that most tests do not vary. `label` also
    // forms the note "<label> of the grid", which ends up in loadNote, and "%1 transformed" takes
    // the source's name for the status bar. Note the differing argument orders: here `beside` and
    // `error` come before the callback, there they come last. Left at their defaults, the rest
    // means no callback, no cancel flag and no dialog.
    bool transform(const QString& method, const QString& tag, const QString& label, bool beside, QString* error,
                   const std::function<void(const QString&)>& progress = {}, const std::atomic_bool* cancel = nullptr,
                   bool interactive = false)
    {
        return window->runGridTransform(label, method, QStringLiteral("transformed.nc"), tag, label,
                                        label + QStringLiteral(" of the grid"), QStringLiteral("%1 transformed"),
                                        progress, interactive, cancel, beside, error);
    }

    // Holds the source and whatever is written beside it. Worker scripts go to the second folder,
    // so they do not show up when a test lists this one.
    QTemporaryDir dir;
    QTemporaryDir scripts;
    QString source;
    std::unique_ptr<TilvaneWindow> window;
};

// Covers both destinations of a result, a record in memory and a file beside the source. The
// records line up as source 0, memory result 1 and file result 2, and later steps address them by
// these indexes.
TEST_F(TilvaneWindowTransformTest, ConvolutionInMemoryAndBesideTheSource)
{
    const QString sourceName = window->records()[0].name;
    QString error;
    ASSERT_TRUE(transform(QStringLiteral("custom-convolution-sobel"), QStringLiteral("Sobel"), QStringLiteral("Sobel"), false,
                          &error))
        << error.toStdString();
    ASSERT_EQ(window->records().size(), 2);
    // The new result is now current, so the source has to be selected again before the next run.
    EXPECT_EQ(window->currentIndex(), 1);
    const grid::GridRecord& memory = window->records()[1];
    EXPECT_EQ(memory.path, QStringLiteral("[Sobel] ") + sourceName);
    EXPECT_EQ(memory.name, QStringLiteral("Sobel: ") + sourceName);
    EXPECT_EQ(memory.loadNote, QStringLiteral("Sobel of the grid"));
    EXPECT_TRUE(memory.generated && memory.loaded && memory.visible && memory.previewValid);
    EXPECT_TRUE(grid::storedRecordValues(memory).isEmpty()) << "an in-memory result is never persisted";
    // The convolution leaves the hole empty at its old index, although the cells around it hold
    // values.
    EXPECT_FALSE(std::isfinite(valuesOf(memory)[kHole]));
    EXPECT_EQ(logLines(source).first(), QStringLiteral("status=ok | operation=Sobel | method=custom-convolution-sobel"));

    // Beside the source: a file already at the plain name is never touched; the result carries
    // the source's coordinate reference.
    window->setCurrentGridIndex(0);
    // This is the name the result would take if it were free. Occupying it forces a longer name,
    // which the check on the prefix "anomaly_sobel_" accepts without fixing the rest.
    const QString taken = dir.filePath(QStringLiteral("anomaly_sobel.nc"));
    ASSERT_TRUE(gridtest::writeFile(taken, "someone else's"));
    ASSERT_TRUE(transform(QStringLiteral("custom-convolution-sobel"), QStringLiteral("Sobel"), QStringLiteral("Sobel"), true,
                          &error))
        << error.toStdString();
    const grid::GridRecord& beside = window->records()[2];
    EXPECT_FALSE(beside.generated);
    EXPECT_TRUE(beside.path.startsWith(dir.filePath(QStringLiteral("anomaly_sobel_")))) << beside.path.toStdString();
    EXPECT_TRUE(QFileInfo(beside.path).isFile());
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
    QProcess srs;
    // An outside tool reads the file, so the check does not rest on the program's own reader. It
    // has to be on the PATH: if it cannot be started, waitForFinished() returns false and the test
    // stops.
    srs.start(QStringLiteral("gdalsrsinfo"), {QStringLiteral("-o"), QStringLiteral("epsg"), beside.path});
    ASSERT_TRUE(srs.waitForFinished(20000));
    // The ER Mapper source reads back as "MGA56"; the result declares the code itself, so it is
    // found for certain (no "Confidence in this match: 70 %").
    EXPECT_EQ(QString::fromUtf8(srs.readAllStandardOutput()).trimmed(), QStringLiteral("EPSG:28356"));
    EXPECT_EQ(testsupport::declaredEpsgCode(beside.path), 28356);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("%1 transformed (written beside source grid)").arg(sourceName));

    // The methods' own texts: a grid written beside its source is no temporary one.
    for (const bool besideSource : {false, true}) {
        // Calls the window directly because transform() fixes the status text. For the file result
        // the word "temporary" is taken out of the message and a suffix added; for the memory
        // result the text is used as given.
        window->setCurrentGridIndex(0);
        ASSERT_TRUE(window->runGridTransform(QStringLiteral("Sobel"), QStringLiteral("custom-convolution-sobel"),
                                             QStringLiteral("transformed.nc"), QStringLiteral("Sobel"), QStringLiteral("Sobel"),
                                             QStringLiteral("Sobel of the grid"), QStringLiteral("Created temporary Sobel grid: %1"),
                                             {}, false, nullptr, besideSource, &error))
            << error.toStdString();
        EXPECT_EQ(window->statusBar()->currentMessage(),
                  besideSource ? QStringLiteral("Created Sobel grid: %1 (written beside source grid)").arg(sourceName)
                               : QStringLiteral("Created temporary Sobel grid: %1").arg(sourceName));
    }
    // The loop above brought the list to five records. Removing from the end takes its two away
    // and leaves indexes 0 to 2 as they were, so index 1 is still the Sobel result in memory.
    while (window->records().size() > 3)
        window->removeGridRecordAt(int(window->records().size()) - 1);

    // A source without a file: the result is made, but there is no place beside it and no log.
    window->setCurrentGridIndex(1);
    EXPECT_FALSE(transform(QStringLiteral("custom-convolution-prewitt"), QStringLiteral("Prewitt"), QStringLiteral("Prewitt"),
                           true, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to determine output path beside source grid."));
    // The run adds no record, and the single log in the folder belongs to the source file.
    EXPECT_EQ(window->records().size(), 3);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.transform.log")}, QDir::Files),
              QStringList{QStringLiteral("anomaly.transform.log")});
}

// Sobel run twice on one grid from the Transform dialog: the grid list tells the two apart.
TEST_F(TilvaneWindowTransformTest, ARepeatedTransformIsListedUnderANameOfItsOwn)
{
    window->resize(1100, 650);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString sourceName = window->records()[0].name;
    auto* button = window->findChild<QPushButton*>(QStringLiteral("TilvaneTransformButton"));
    ASSERT_TRUE(button);
    for (int run = 0; run < 2; ++run) {
        // The first run leaves its result current; without this line the second would filter the
        // Sobel grid instead of the source.
        window->setCurrentGridIndex(0);
        const QString status = gridtest::runTransformFromDialog(*window, button, QStringLiteral("Sobel edge magnitude"));
        ASSERT_TRUE(status.startsWith(QStringLiteral("Completed selected transforms."))) << status.toStdString();
    }
    QStringList listed;
    for (int row = 0; row < window->gridTable()->rowCount(); ++row)
        listed << window->gridTable()->item(row, 1)->text();
    // One arg() call fills all three marks, since QString::arg() replaces every occurrence of the
    // lowest-numbered one. For a source named s the list reads "s | Sobel: s | Sobel: s_2".
    EXPECT_EQ(listed.join(QStringLiteral(" | ")).toStdString(),
              QStringLiteral("%1 | Sobel: %1 | Sobel: %1_2").arg(sourceName).toStdString());
    testsupport::saveScreenshot(window.get(), QStringLiteral("tilvane-sobel-twice"));
}

// Pins the limit from both sides: 2000 * 2000 is exactly 4000000 cells and stays at full size,
// while 2001 * 2000 is 4002000 and is halved. The odd width also shows the rounding, as 2001
// columns become 1001 and not 1000.
TEST_F(TilvaneWindowTransformTest, GridsAboveFourMillionCellsAreHalvedInPlace)
{
    const struct {
        int columns;
        int rows;
        int outColumns;
        QString note;
    } cases[] = {{2000, 2000, 2000, QStringLiteral("Sobel of the grid")},
                 {2001, 2000, 1001, QStringLiteral("Sobel of the grid; Input auto-subsampled by 2x for performance")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        QList<float> values(qsizetype(c.columns) * c.rows);
        // A column index of at most 2000 times a factor of 0 to 6 stays within 0 to 12000, so the
        // range set below fits both sizes.
        for (qsizetype i = 0; i < values.size(); ++i)
            values[i] = float((i % c.columns) * (i % 7));
        // Built by hand and not loaded from a file, so cells, counts, flags and range are filled
        // in here, ahead of applyCellPreview(), which takes the finished record.
        grid::GridRecord big;
        big.name = QStringLiteral("big");
        big.path = QStringLiteral("[test] big");
        big.rasterCells = gridtest::northUpLattice(1000.0, 9000.0, 2.0, 2.0, c.columns, c.rows, values);
        big.cells = big.rasterCells.validCells();
        big.rasterColumns = big.columns = c.columns;
        big.rasterRows = big.rows = c.rows;
        big.loaded = true;
        big.dataMin = 0;
        big.dataMax = 12000;
        grid::applyCellPreview(&big);
        window->addGridRecord(big, true);
        QString error;
        ASSERT_TRUE(transform(QStringLiteral("custom-convolution-sobel"), QStringLiteral("s"), QStringLiteral("Sobel"), false,
                              &error))
            << error.toStdString();
        const grid::GridRecord& r = window->records().last();
        EXPECT_EQ(r.loadNote, c.note);
        EXPECT_EQ(r.rasterColumns, c.outColumns);
        // The first output cell sits at the centre of its block; the raster's corner stays put.
        const heatmap::HeatmapCell first = r.rasterCells.at(0);
        // Halving doubles the cell from 2 to 4. The first centre moves from (1001, 8999) to (1002,
        // 8998), while the corner remains at (1000, 9000).
        const double cell = c.outColumns == c.columns ? 2.0 : 4.0;
        EXPECT_DOUBLE_EQ(first.x, 1000.0 + cell / 2);
        EXPECT_DOUBLE_EQ(first.y, 9000.0 - cell / 2);
        EXPECT_DOUBLE_EQ(first.width, cell);
    }
}

TEST_F(TilvaneWindowTransformTest, EachGmtMethodThroughTheWorkerKeepsTheNullMask)
{
    const QStringList methods = {QStringLiteral("grdfft-vertical-derivative"),
                                 QStringLiteral("grdfft-second-vertical-derivative"),
                                 QStringLiteral("grdmath-edge-detect"), QStringLiteral("grdmath-total-horizontal-gradient"),
                                 QStringLiteral("grdmath-curvature")};
    for (const QString& method : methods) {
        SCOPED_TRACE(method.toStdString());
        // Each method starts from the source; otherwise the second one would work on the first
        // one's result.
        window->setCurrentGridIndex(0);
        QString error;
        ASSERT_TRUE(transform(method, QStringLiteral("t"), QStringLiteral("T"), false, &error)) << error.toStdString();
        const grid::GridRecord& r = window->records().last();
        // The added text says that the hole was taken over from the source. The checks below
        // confirm it: the cell at kHole is empty and 30 * 24 - 1 = 719 cells are filled.
        EXPECT_EQ(r.loadNote, QStringLiteral("T of the grid; Null mask copied from source grid"));
        ASSERT_EQ(r.rasterColumns, kColumns);
        ASSERT_EQ(r.rasterRows, kRows);
        const QList<float> v = valuesOf(r);
        EXPECT_FALSE(std::isfinite(v[kHole]));
        EXPECT_EQ(r.cells.size(), kColumns * kRows - 1);
        EXPECT_LT(r.dataMin, r.dataMax);
    }
    const QStringList log = logLines(source);
    // Runs on the same source share one log that grows with each of them, so five methods leave
    // five success marks.
    EXPECT_EQ(log.filter(QStringLiteral("worker=success")).size(), methods.size());
    EXPECT_TRUE(log.filter(QStringLiteral("v1|")).isEmpty()) << "no launch secrets in the log";
}

// A failed run fails with its text, writes nothing beside the source and logs an error entry
// with the message and the worker's trace; a log that cannot be written changes no outcome.
TEST_F(TilvaneWindowTransformTest, FailuresAreLoggedAndLeaveNoOutput)
{
    // The worker ends well but writes no grid: no command-line retry, a failure of its own text.
    processing::plangrid::setGmtWorkerProgramForTesting(
        gmtfake::writeScript(scripts, QStringLiteral("fail.sh"), QStringLiteral("echo 'grid is broken' >&2")));
    // Taken before the run and compared with the listing after it. Appending the log's name
    // matches the sorted listing because "anomaly.transform.log" sorts after "anomaly.ers".
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    QString error;
    EXPECT_FALSE(transform(QStringLiteral("grdmath-curvature"), QStringLiteral("curv"), QStringLiteral("Curvature"), true,
                           &error));
    // The caller sees the worker's message behind a general prefix; the log lines checked below
    // carry it without that prefix.
    const QString failure = QStringLiteral("GMT could not compute transform: GMT worker did not produce an output grid.");
    EXPECT_EQ(error, failure);
    EXPECT_EQ(window->records().size(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList(before) << QStringLiteral("anomaly.transform.log"))
        << "nothing but the log beside the source";
    const QStringList log = logLines(source);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("status=error | operation=Curvature | method=grdmath-curvature"));
    EXPECT_EQ(log.filter(QStringLiteral("success=false")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("message=GMT worker did not produce an output grid.")).size(), 2)
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("trace_begin")) && log.contains(QStringLiteral("trace_end")));
    EXPECT_EQ(log.filter(QStringLiteral("stderr=grid is broken")).size(), 1) << "the worker's words are in the trace";

    // A folder where the log goes: the log cannot be opened, and the runs end as they would.
    const QString logPath = processing::gmt::transformLogPath(source);
    // The log has to go before a folder can take its name. Opening a folder for writing fails
    // whatever the user's rights, which a changed file permission would not ensure.
    ASSERT_TRUE(QFile::remove(logPath));
    ASSERT_TRUE(QDir().mkpath(logPath));
    EXPECT_FALSE(transform(QStringLiteral("grdmath-curvature"), QStringLiteral("curv"), QStringLiteral("Curvature"), true,
                           &error));
    EXPECT_EQ(error, failure);
    EXPECT_EQ(window->records().size(), 1);
    window->setCurrentGridIndex(0);
    // The failing script is still set as the worker, yet Sobel succeeds, so the convolution does
    // not depend on the worker.
    ASSERT_TRUE(transform(QStringLiteral("custom-convolution-sobel"), QStringLiteral("Sobel"), QStringLiteral("Sobel"), true,
                          &error))
        << error.toStdString();
    ASSERT_EQ(window->records().size(), 2);
    EXPECT_TRUE(QFileInfo(window->records().last().path).isFile());
    // The folder is still there: the run did not replace it to get its log written.
    EXPECT_TRUE(QFileInfo(logPath).isDir());
}

// Takes one window through several runs in a row, so each run also shows that the one before it
// released the running state; otherwise it would be refused.
TEST_F(TilvaneWindowTransformTest, CancelRefusalAndChangedSize)
{
    // A sleeping worker: the caller's flag, set at the GMT stage, ends the run silently.
    processing::plangrid::setGmtWorkerProgramForTesting(
        gmtfake::writeScript(scripts, QStringLiteral("sleep.sh"), QStringLiteral("sleep 20")));
    std::atomic_bool cancel{false};
    // The initial text proves that a cancelled run clears the caller's error: it has to be empty
    // afterwards, not merely untouched. The refused run reports into its own variable, so the two
    // outcomes cannot mix.
    QString error = QStringLiteral("stale"), second;
    QElapsedTimer clock;
    clock.start();
    // The callback is called from inside the running transform, which makes the nested call a true
    // overlap. The nested call gets no callback of its own and so cannot recurse.
    EXPECT_FALSE(transform(QStringLiteral("grdmath-curvature"), QStringLiteral("c"), QStringLiteral("C"), false, &error,
                           [&](const QString& stage) {
                               if (stage == QLatin1String("Running transform...")) {
                                   // Meanwhile a second transform is refused.
                                   EXPECT_FALSE(transform(QStringLiteral("custom-convolution-sobel"), QStringLiteral("s"),
                                                          QStringLiteral("S"), false, &second));
                                   // The flag is set 200 ms later, in the middle of the wait for
                                   // the worker. The timer can fire then because the run keeps
                                   // processing events while it waits.
                                   QTimer::singleShot(200, [&] { cancel = true; });
                               }
                           },
                           &cancel));
    // Far below the script's 20 seconds, so the run did not wait for the worker to finish by
    // itself.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(second, QStringLiteral("A grid transform is already running."));
    EXPECT_EQ(window->records().size(), 1);
    EXPECT_TRUE(logLines(source).isEmpty()) << "a cancelled run writes no log entry";
    EXPECT_FALSE(window->isGridTransformRunning());

    // Closing the window cancels too.
    clock.restart();
    // No cancel flag is passed, so it is closing the window that ends this run early.
    EXPECT_FALSE(transform(QStringLiteral("grdmath-curvature"), QStringLiteral("c"), QStringLiteral("C"), false, &error,
                           [&](const QString& stage) {
                               if (stage == QLatin1String("Running transform..."))
                                   QTimer::singleShot(200, [&] { window->close(); });
                           }));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(error.isEmpty());

    // A result of another size keeps its own empty cells.
    const QString other = writeSource(scripts.path(), QStringLiteral("other.ers"));
    QString converted = scripts.filePath(QStringLiteral("other.nc"));
    QProcess translate;
    // Cuts the 20 x 20 cells at the top left out of the 30 x 24 grid. The hole at column 12, row
    // 10 lies inside, so the smaller grid has an empty cell of its own.
    translate.start(QStringLiteral("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("netCDF"),
                                                       QStringLiteral("-srcwin"), QStringLiteral("0"), QStringLiteral("0"),
                                                       QStringLiteral("20"), QStringLiteral("20"), other, converted});
    ASSERT_TRUE(translate.waitForFinished(20000) && translate.exitCode() == 0);
    // The script walks its arguments while remembering the previous one. With "--grid-output
    // out.nc", p is "--grid-output" when a is "out.nc", so o becomes "out.nc" and the prepared
    // grid is copied there as the worker's result.
    processing::plangrid::setGmtWorkerProgramForTesting(gmtfake::writeScript(
        scripts, QStringLiteral("resize.sh"),
        QStringLiteral("o=\"\"; p=\"\"; for a in \"$@\"; do [ \"$p\" = --grid-output ] && o=\"$a\"; p=\"$a\"; done\n"
                       "cp '%1' \"$o\"")
            .arg(converted)));
    // The window was closed above, but the fixture still owns it and a new transform runs as
    // usual: closing cancels the run in progress, not later ones.
    ASSERT_TRUE(transform(QStringLiteral("grdmath-curvature"), QStringLiteral("c"), QStringLiteral("C"), false, &error))
        << error.toStdString();
    EXPECT_EQ(window->records().last().loadNote,
              QStringLiteral("C of the grid; Source null mask could not be applied (grid dimensions changed)"));
    EXPECT_EQ(window->records().last().rasterColumns, 20);
}

TEST_F(TilvaneWindowTransformTest, InteractiveProgressDialogCancels)
{
    processing::plangrid::setGmtWorkerProgramForTesting(
        gmtfake::writeScript(scripts, QStringLiteral("sleep.sh"), QStringLiteral("sleep 20")));
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    bool sawDialog = false;
    // Set up before the call because transform() returns only when the run has ended; the timer
    // fires from the event processing inside it.
    QTimer::singleShot(400, [&] {
        QProgressDialog* dialog = window->findChild<QProgressDialog*>();
        // With no dialog, sawDialog stays false and the checks at the end fail, instead of the
        // test crashing on a null pointer.
        if (!dialog)
            return;
        // Loading and writing the temporary raster are behind it: the bar stands at two of four.
        sawDialog = dialog->isVisible() && dialog->labelText() == QLatin1String("Running transform...")
                    && dialog->maximum() == 4 && dialog->value() == 2;
        testsupport::saveScreenshot(dialog, QStringLiteral("grid-transform-progress"));
        // A click takes the dialog's own way to cancel, with no flag passed in by the caller as in
        // the test before.
        QPushButton* cancelButton = dialog->findChild<QPushButton*>();
        if (cancelButton)
            QTest::mouseClick(cancelButton, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    QString error;
    EXPECT_FALSE(transform(QStringLiteral("grdmath-curvature"), QStringLiteral("c"), QStringLiteral("Curvature"), false,
                           &error, {}, nullptr, true));
    EXPECT_LT(clock.elapsed(), 3500);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(error.isEmpty());
    // A cancelled run also tidies up: no override cursor stays behind and the status bar shows no
    // message.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

TEST_F(TilvaneWindowTransformTest, SurveyMagneticsBesideItsSobelAndVerticalDerivative)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    // Replaces the fixture's window, so the survey grid becomes record 0 and the synthetic one is
    // gone from the list.
    window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    window->resize(1500, 620);
    addFile(grids.magErs);
    QString error;
    ASSERT_TRUE(transform(QStringLiteral("custom-convolution-sobel"), QStringLiteral("sobel"), QStringLiteral("Sobel"),
                          false, &error))
        << error.toStdString();
    // Back to the survey grid, or the derivative would be computed from the Sobel result.
    window->setCurrentGridIndex(0);
    ASSERT_TRUE(transform(QStringLiteral("grdfft-vertical-derivative"), QStringLiteral("vd"),
                          QStringLiteral("First vertical derivative"), false, &error))
        << error.toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Side by side, the derived grids stretched over their central 94 % as a user would.
    for (QRadioButton* radio : window->findChildren<QRadioButton*>())
        if (radio->text() == QLatin1String("Row"))
            radio->click();
    // The preset acts on the current grid, so each derived grid is selected in turn; the source
    // keeps its own stretch.
    for (int i : {1, 2}) {
        window->setCurrentGridIndex(i);
        window->applyPercentilePreset(94.0);
    }
    window->setCurrentGridIndex(0);
    window->renderVisibleGrids();
    // Lets the event loop run so that the views are laid out and painted before they are checked
    // and captured.
    QTest::qWait(100);
    // Fatal on purpose, since the loop below reads records 0 to 2 by index.
    ASSERT_EQ(window->records().size(), 3);
    EXPECT_EQ(window->laidOutShape(), std::make_pair(1, 3));
    const QStringList labels = {QString(), QStringLiteral("Sobel: "), QStringLiteral("First vertical derivative: ")};
    for (int i = 0; i < 3; ++i) {
        // Records and map views go by the same index, so view i has to show the name of record i
        // in its value label.
        const grid::GridRecord& r = window->records()[i];
        EXPECT_TRUE(r.name.startsWith(labels[i])) << r.name.toStdString();
        EXPECT_LT(r.dataMin, r.dataMax);
        EXPECT_TRUE(window->mapViews()[i]->hasContent()) << i;
        EXPECT_TRUE(window->mapViews()[i]->valueLabel().startsWith(r.name)) << window->mapViews()[i]->valueLabel().toStdString();
    }
    testsupport::saveScreenshot(window.get(), QStringLiteral("grid-transforms"));
}

}  // namespace
