// The grid window's grids made from grids, driven through the window: the difference, the
// multiband combine and split, the Multi transform dialog and the Contour section.

#include "LatticeGridRecord.h"
#include "ProcessingMenu.h"
#include "common/ProjectSettingsTest.h"
#include "common/ReferenceCode.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/GridGdal.h"
#include "grid/PublishStagedOutputs.h"
#include "grid/widgets/GridContourPanel.h"
#include "grid/widgets/GridToolPrompts.h"
#include "grid/widgets/MultiTransformDialog.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/ContourLevels.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridLoad.h"
#include "platform/ProcessGroups.h"
#include "processing/GmtGridding.h"
#include "ui/common/widgets/FileDialogsTestHook.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <gdal.h>
#include <cpl_conv.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using grid::GridRecord;

// One message box that the hook in SetUp() caught instead of showing it; tests read the list to
// check the icon, title and text the window asked for.
struct Message {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// A small lattice grid, value f(column, row).
GridRecord lattice(const QString& name, double cornerX, double cornerY, double cell, int columns, int rows,
                   const std::function<float(int, int)>& f)
{
    // Values go in row by row, so cell (c, r) sits at index r * columns + c. Later checks count on
    // this: latticeValues()[5] of a 16-column grid is column 5 of the first row.
    QList<float> values;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values << f(c, r);
    GridRecord record = gridtest::latticeGridRecord(name, cornerX, cornerY, cell, columns, rows, values);
    // The flag marks a grid that lives in memory. The combine tests expect it set on an in-memory
    // result and clear on one written to a file.
    record.generated = true;
    return record;
}

// Gives the well-known text of a coordinate system for writeGrid(), which stores it in the raster.
// The GDAL string and the reference object are both released here, so the caller owns only the
// returned bytes.
QByteArray wktOfEpsg(int code)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, code);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    // QByteArray copies the characters, so the copy has to be made before CPLFree() releases
    // GDAL's buffer.
    QByteArray out(wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return out;
}

// A Float32 raster through GDAL (ERS, GTiff ...), optionally with a coordinate system and band
// descriptions.
bool writeGrid(const QString& path, const char* driver, int columns, int rows, const QList<QList<float>>& bands,
               const std::array<double, 6>& gt, int epsg, const QList<std::optional<double>>& nodata = {},
               const QStringList& descriptions = {})
{
    // GDALGetDriverByName() finds only registered drivers, so the GDAL set-up has to come before
    // the lookup.
    initialiseGridGdal();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName(driver), path.toUtf8().constData(), columns, rows,
                                 int(bands.size()), GDT_Float32, nullptr);
    if (!ds)
        return false;
    // A local copy, so the caller's const array is not handed to the C call. The order is origin
    // x, cell width, row rotation, origin y, column rotation, cell height; the height is negative
    // because rows run downwards.
    std::array<double, 6> g = gt;
    GDALSetGeoTransform(ds, g.data());
    // Code 0 leaves the raster without a coordinate system. The projection chooser test needs such
    // files, because a grid that has a reference would not make the window ask.
    if (epsg)
        GDALSetProjection(ds, wktOfEpsg(epsg).constData());
    bool ok = true;
    for (int b = 0; b < bands.size(); ++b) {
        // GDAL counts bands from 1 while the lists count from 0.
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        // Both optional lists may be shorter than the band list. A band past the end, or one with
        // nullopt or an empty text, simply gets no null value or no description; {"Red", "Green",
        // ""} leaves the third band unnamed.
        if (b < nodata.size() && nodata[b])
            GDALSetRasterNoDataValue(band, *nodata[b]);
        if (b < descriptions.size() && !descriptions[b].isEmpty())
            GDALSetDescription(band, descriptions[b].toUtf8().constData());
        // GDALRasterIO() takes a non-const buffer even when it writes to the raster, so the const
        // band is copied first. The list must hold columns * rows values, the top row first.
        QList<float> v = bands[b];
        // Once a write fails, the short circuit skips the pixel writes of the later bands, and the
        // failure stays in the result.
        ok = ok && GDALRasterIO(band, GF_Write, 0, 0, columns, rows, v.data(), columns, rows, GDT_Float32, 0, 0) == CE_None;
    }
    // Closing writes out what GDAL still holds in its cache. Tests open the file as soon as this
    // function returns, so the data set must not stay open.
    GDALClose(ds);
    return ok;
}

// Numbers that rise evenly, used as recognisable band contents: ramp(24, 100, 1) is 100 to 123,
// and in a 6 x 4 raster the second row then begins at 106. The first value alone tells which
// source a band came from.
QList<float> ramp(int n, float start, float step)
{
    QList<float> v;
    for (int i = 0; i < n; ++i)
        v << start + step * i;
    return v;
}

// A file that cannot be opened gives the same empty result as an empty file. The cancel test
// relies on that when it polls for a file the script has not written yet.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Common ground of the tests: a real standalone window, a private temporary folder and a hook that
// records message boxes. The hooks are process-wide state, so whatever a test installs has to be
// taken out again in TearDown().
class GridsFromGridsTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        // A fatal failure here ends SetUp(), and GoogleTest then leaves out the test body but
        // still runs TearDown().
        ASSERT_TRUE(dir.isValid());
        // Installed before the window exists, so that no box can block the run. The hook returns
        // the current value of `answer`, which lets a test choose the reply to a question before
        // it triggers one.
        grid::setGridToolMessageHookForTests([this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            messages.append({icon, title, text});
            return answer;
        });
        window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        window->resize(1200, 800);
    }
    void TearDown() override
    {
        // The window goes first, while the hooks it may call are still in place. The message hook
        // captures this fixture, so it must be cleared before the fixture is destroyed or the next
        // test would call into a dead object.
        window.reset();
        grid::setGridToolMessageHookForTests({});
        grid::setCombineCrsChooserForTests({});
        grid::setGridTransformRunnerForTests({});
        // Puts back the interval that the paint slice test sets to 0, so that later tests run with
        // 40 again.
        grid::setDifferencePaintIntervalForTests(40);
        processing::polygonclip::setPublishTestHooks({});
        ProjectSettingsTest::TearDown();
    }
    // Loads a file as a record and adds it, returning its index in the window's list. Callers that
    // need the grid to be the current one pass that index to setCurrentGridIndex().
    int addFile(const QString& path, bool visible = true)
    {
        GridRecord record = grid::initialiseRecordForPath(path, false);
        grid::LoadOptions options;
        options.generateHistogramSidecar = false;
        QString error;
        // An ASSERT macro cannot be used in a function that returns a value, so a failed load is
        // reported here and the record is added all the same. Later checks may then fail as a
        // consequence of this one.
        EXPECT_TRUE(grid::loadGridFile(path, &record, &error, record.grdFlavor, options)) << error.toStdString();
        record.visible = visible;
        return window->addGridRecord(record, false);
    }
    // Empty when no box was asked for, so a test can print it in a failure message without
    // checking the list first.
    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }

    QTemporaryDir dir;
    std::unique_ptr<TilvaneWindow> window;
    QList<Message> messages;
    // The reply the hook gives to each box. A test that expects a question sets it to No before
    // the action, to check that declining leaves the records alone.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

// --- Difference ---------------------------------------------------------------------------------

TEST_F(GridsFromGridsTest, DifferenceNeedsExactlyTwoVisibleGridsAndUsesTheFinerCells)
{
    // A: 25 m cells, B: 50 m cells over the same 400 m square; A - B = x-ramp minus 10.
    window->addGridRecord(lattice("fine", 0, 400, 25, 16, 16, [](int c, int) { return float(c); }), false);
    window->addGridRecord(lattice("coarse", 0, 400, 50, 8, 8, [](int, int) { return 10.0f; }), false);
    window->addGridRecord(lattice("third", 0, 400, 50, 8, 8, [](int, int) { return 1.0f; }), false);
    auto* diff = window->findChild<QToolButton*>(QStringLiteral("TilvaneDiffButton"));
    ASSERT_TRUE(diff);
    // Three grids are visible at this point, one more than a difference can use.
    EXPECT_FALSE(diff->isEnabled());

    // Called directly because the disabled button cannot be clicked. The method has to make the
    // same check itself, and it has to say why it refuses.
    window->createDifferenceGrid(false);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].title, "Grid difference");
    EXPECT_EQ(messages[0].text, "Show exactly two grids to create a difference grid.");
    // Hiding two of the three leaves one visible grid, so the test covers too few grids as well as
    // too many.
    window->setRecordVisible(1, false);
    window->setRecordVisible(2, false);
    window->createDifferenceGrid(false);
    EXPECT_EQ(lastText(), "Show exactly two grids to create a difference grid.");
    EXPECT_EQ(window->records().size(), 3);

    window->setRecordVisible(1, true);
    window->renderVisibleGrids();
    ASSERT_TRUE(diff->isEnabled());
    diff->click();  // the button's default action is "Diff"
    ASSERT_EQ(window->records().size(), 4);
    // This reference points into the window's own list and holds only while no record is added or
    // removed.
    const GridRecord& d = window->records()[3];
    EXPECT_EQ(window->currentIndex(), 3);
    EXPECT_EQ(d.name, "Diff: fine - coarse");
    EXPECT_EQ(d.path, "[Diff] fine - coarse");
    EXPECT_EQ(d.loadNote, "Difference grid from overlap using finer resolution (16 x 16)");
    EXPECT_TRUE(d.generated && d.loaded && d.visible);
    // The samples are reached through rasterCells; no separate list of values is kept for the
    // difference.
    EXPECT_TRUE(grid::storedRecordValues(d).isEmpty());
    // The fine grid's cells over the shared square: origin at x 0 and y 400, and 16 cells of 25 m
    // fill the 400 m.
    EXPECT_EQ(d.geoTransform, (std::array<double, 6>{0, 25, 0, 400, 0, -25}));
    // Column 5 of the first row is 5 in the fine grid and 10 in the coarse one, so the difference
    // is -5.
    EXPECT_EQ(d.rasterCells.latticeValues()[5], -5.0f);
    // The fine grid runs from 0 to 15 across its columns and the coarse one is 10 everywhere,
    // which gives 0 - 10 = -10 and 15 - 10 = 5 as the limits.
    EXPECT_EQ(d.rangeMin, -10);
    EXPECT_EQ(d.rangeMax, 5);
    EXPECT_EQ(window->statusBar()->currentMessage(), "Created temporary difference grid: fine - coarse");
}

TEST_F(GridsFromGridsTest, DiffAltKeepsOneSidedValuesAndAConstantDifferenceGetsARange)
{
    // B covers x 0..100; A only its right half: left of it "Diff alt" takes B's own value.
    window->addGridRecord(lattice("a", 50, 100, 50, 1, 2, [](int, int) { return 7.0f; }), false);
    window->addGridRecord(lattice("b", 0, 100, 50, 2, 2, [](int, int) { return 7.0f; }), false);
    auto* diff = window->findChild<QToolButton*>(QStringLiteral("TilvaneDiffButton"));
    // The second menu entry is taken by position, and the check of its text below catches a change
    // in the menu's order.
    QAction* alt = diff->menu()->actions().at(1);
    ASSERT_EQ(alt->text(), "Diff alt");
    alt->trigger();
    ASSERT_EQ(window->records().size(), 3);
    // The overlap is A's half only: every sample is 7 - 7 = 0, shown over 0..1.
    EXPECT_EQ(window->records()[2].rangeMin, 0);
    // Minimum and maximum would both be 0 for a constant difference, which leaves no width for a
    // colour scale. The upper limit is therefore expected to be moved to 1.
    EXPECT_EQ(window->records()[2].rangeMax, 1);

    // With a hole in A inside the overlap, Diff leaves NaN and Diff alt takes B unchanged (not -B).
    window->clearGridRecords();
    // Only column 0 of row 0 is empty, which is index 0 of the result; the other three cells have
    // values in both grids.
    window->addGridRecord(lattice("a", 0, 100, 50, 2, 2, [](int c, int r) { return c == 0 && r == 0 ? NAN : 1.0f; }), false);
    window->addGridRecord(lattice("b", 0, 100, 50, 2, 2, [](int, int) { return 4.0f; }), false);
    window->createDifferenceGrid(false);
    EXPECT_TRUE(std::isnan(window->records()[2].rasterCells.latticeValues()[0]));
    // The first result is visible too. Left so, it would make three visible grids and the next
    // difference would be refused.
    window->setRecordVisible(2, false);
    alt->trigger();
    ASSERT_EQ(window->records().size(), 4);
    EXPECT_EQ(window->records()[3].rasterCells.latticeValues()[0], 4.0f);
    // Where both grids have a value, "Diff alt" still subtracts: 1 - 4 = -3.
    EXPECT_EQ(window->records()[3].rasterCells.latticeValues()[1], -3.0f);
}

TEST_F(GridsFromGridsTest, LargeDifferencesAskFirstAndHugeOnesAreRefused)
{
    // A single 10 000 m x 8 000 m cell and a small cell that sets the resolution (2 m, then 1 m).
    const auto bigRecord = [](const QString& name, double small) {
        // Two cells are enough to ask for a huge result without storing one: the big cell sets the
        // extent and the tiny one the cell size. With 2 m this is 10000 / 2 by 8000 / 2, so 5000 x
        // 4000 = 20 000 000 cells.
        GridRecord r;
        r.name = name;
        r.path = "/data/" + name + ".grd";
        heatmap::HeatmapCell big{5000, 4000, 10000, 8000, 1.0, false};
        heatmap::HeatmapCell tiny{1, 1, small, small, 1.0, false};
        r.cells = heatmap::CellArray(QList<heatmap::HeatmapCell>{big, tiny});
        r.columns = 2;
        r.rows = 1;
        r.loaded = true;
        r.visible = true;
        r.generated = true;
        r.dataMin = 1;
        r.dataMax = 1;
        return r;
    };
    window->addGridRecord(bigRecord("a", 2), false);
    window->addGridRecord(bigRecord("b", 2), false);
    // The hook replies No to the question, so the record count below must stay at two.
    answer = QMessageBox::No;
    window->createDifferenceGrid(false);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, QMessageBox::Question);
    // The two memory figures work out at 48 and 72 bytes a cell: 20 000 000 x 48 / 1048576 is
    // about 916, and x 72 about 1373.
    EXPECT_EQ(messages[0].text,
              "Large difference grid requested (5000 x 4000, 20000000 cells).\n\nEstimated memory use is roughly 916 MB "
              "to 1373 MB and processing can take a while.\n\nContinue anyway?");
    EXPECT_EQ(window->records().size(), 2);

    window->clearGridRecords();
    window->addGridRecord(bigRecord("a", 1), false);
    window->addGridRecord(bigRecord("b", 1), false);
    // With 1 m cells the result would be 10000 x 8000 = 80 000 000 cells. That is refused with a
    // warning, not offered as a question.
    window->createDifferenceGrid(false);
    EXPECT_EQ(messages.last().icon, QMessageBox::Warning);
    EXPECT_EQ(lastText(), "Difference grid is too large to process safely (10000 x 8000). Please reduce overlap or "
                          "coarsen inputs.");
    EXPECT_EQ(window->records().size(), 2);
}

// Events handled while the difference paints may add records (the list reallocates); the
// difference keeps reading its own copies and stays right.
TEST_F(GridsFromGridsTest, DifferenceSurvivesRecordsAddedDuringItsPaintSlices)
{
    // The first grid is c + r and the second is c, so their difference is the row number alone. A
    // wrong or mixed-up input would show at once in the values checked at the end.
    window->addGridRecord(lattice("a", 0, 300, 1, 300, 300, [](int c, int r) { return float(c + r); }), false);
    window->addGridRecord(lattice("b", 0, 300, 1, 300, 300, [](int c, int) { return float(c); }), false);
    // An interval of 0 makes the painting hand control back to the event loop as often as it can,
    // which gives the timer below many chances to fire.
    grid::setDifferencePaintIntervalForTests(0);
    int added = 0;
    QTimer timer;
    timer.setInterval(0);
    // The test runs no event loop of its own, so this slot can fire only while
    // createDifferenceGrid() handles events. Each call grows the record list in the middle of the
    // calculation.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        window->addGridRecord(lattice(QStringLiteral("extra%1").arg(added), 0, 1, 1, 1, 1,
                                      [](int, int) { return 0.0f; }),
                              false);
        // Hidden straight away, so that the extra grids do not count among the visible ones.
        window->setRecordVisible(int(window->records().size()) - 1, false);
        ++added;
    });
    timer.start();
    window->createDifferenceGrid(false);
    timer.stop();
    // Shows that events really were handled during the painting. With no record added in between,
    // the checks that follow would prove nothing about it.
    EXPECT_GT(added, 10);
    // The difference does not sit at index 2 here, because the extra records came in before it;
    // the current index finds it.
    const GridRecord& d = window->records().at(window->currentIndex());
    ASSERT_EQ(d.name, "Diff: a - b");
    const QList<float>& v = d.rasterCells.latticeValues();
    // Column 11 of every 37th row: (11 + r) - 11 = r, for the rows 0, 37, 74 and so on up to 296.
    for (int r = 0; r < 300; r += 37)
        EXPECT_EQ(v[r * 300 + 11], float(r)) << r;
}

TEST_F(GridsFromGridsTest, SurveyDifferencePicture)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    // The magnetics and a copy at twice the cell size: their difference shows the short wavelengths.
    const QString coarse = dir.filePath("survey_MagTMI_coarse.tif");
    {
        GDALDatasetH src = GDALOpen(grids.magErs.toUtf8().constData(), GA_ReadOnly);
        ASSERT_TRUE(src);
        double gt[6];
        GDALGetGeoTransform(src, gt);
        // Half as many columns and rows over the same area means cells twice as wide and high. The
        // two byte arrays must outlive argv, which only points at their characters.
        const QByteArray w = QByteArray::number(GDALGetRasterXSize(src) / 2);
        const QByteArray h = QByteArray::number(GDALGetRasterYSize(src) / 2);
        // The option list has to end with a null pointer, because GDAL finds its length by looking
        // for one.
        const char* argv[] = {"-outsize", w.constData(), h.constData(), "-r", "average", nullptr};
        GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
        GDALDatasetH out = GDALTranslate(coarse.toUtf8().constData(), src, options, nullptr);
        GDALTranslateOptionsFree(options);
        ASSERT_TRUE(out);
        // The coarse file is complete only once its data set is closed, so this has to happen
        // before addFile() reads it.
        GDALClose(out);
        GDALClose(src);
    }
    addFile(grids.magErs);
    addFile(coarse);
    window->show();
    auto* diff = window->findChild<QToolButton*>(QStringLiteral("TilvaneDiffButton"));
    ASSERT_TRUE(diff->isEnabled());
    diff->click();
    ASSERT_EQ(window->records().size(), 3) << lastText().toStdString();
    const GridRecord& d = window->records()[2];
    EXPECT_EQ(window->currentIndex(), 2);
    // The cell width is compared exactly, since it should be taken over from the finer grid and
    // not calculated again.
    EXPECT_EQ(d.geoTransform[1], window->records()[0].geoTransform[1]) << "the finer of the two cell sizes";
    EXPECT_LT(d.rangeMin, 0);
    EXPECT_GT(d.rangeMax, 0);
    // Gives the event loop a moment to paint the new grid before the picture is taken.
    QTest::qWait(50);
    testsupport::saveScreenshot(window.get(), QStringLiteral("grid-list-difference"));
}

// --- Multiband combine --------------------------------------------------------------------------

class GridsFromGridsCombineTest : public GridsFromGridsTest {
protected:
    void SetUp() override
    {
        GridsFromGridsTest::SetUp();
        // Written where the pictures go when asked, so the combined raster stays for inspection.
        folder = testsupport::screenshotDir().isEmpty() ? dir.path() : testsupport::screenshotDir();
        QDir().mkpath(folder);
        // The folder may be the lasting screenshot folder, so files of an earlier run can still be
        // there. An old "line_mag_multiband_2" would push the numbering on and break the name
        // check. Each ER Mapper raster is a header, a data file without suffix and perhaps an
        // .aux.xml file.
        for (const QString& name : QStringList{"line1_mag", "line2_mag", "line_mag_multiband_2", "out"}) {
            QFile::remove(QDir(folder).filePath(name + QStringLiteral(".ers")));
            QFile::remove(QDir(folder).filePath(name));
            QFile::remove(QDir(folder).filePath(name + QStringLiteral(".ers.aux.xml")));
        }
        line1 = QDir(folder).filePath("line1_mag.ers");
        line2 = QDir(folder).filePath("line2_mag.ers");
        // GDA2020 / MGA zone 56: ER Mapper headers name it by its EPSG code, which any GDAL reads.
        ASSERT_TRUE(writeGrid(line1, "ERS", 6, 4, {ramp(24, 100, 1)}, gt, 7856, {-9999.0}));
        QList<float> second = ramp(24, 200, 2);
        // This grid marks its empty cell with NaN and declares no null value, while the first
        // declares -9999. Combining them has to bring the two conventions together.
        second[0] = NAN;
        ASSERT_TRUE(writeGrid(line2, "ERS", 6, 4, {second}, gt, 7856));
    }
    // 25 m cells from x 500000 and y 6960100 downwards; four rows reach y 6960000. The comparison
    // grids in the refusal test start from these same numbers.
    const std::array<double, 6> gt = {500000, 25, 0, 6960100, 0, -25};
    QString folder;
    QString line1;
    QString line2;
};

TEST_F(GridsFromGridsCombineTest, BesideTheFirstGridAsErMapperWithBandNamesAndNodata)
{
    // The raster of an earlier run goes first; this one stays for inspection.
    for (const QString& name : QStringList{"line_mag_multiband.ers", "line_mag_multiband", "line_mag_multiband.ers.aux.xml"})
        QFile::remove(QDir(folder).filePath(name));
    addFile(line1);
    addFile(line2);
    QString error, written;
    // The null order means the visible grids are used, and the empty path lets the window choose
    // the name. The path it chose comes back in `written`.
    ASSERT_TRUE(window->combineGridsToMultiband(true, &error, nullptr, QString(), false, std::nullopt, &written))
        << error.toStdString();
    // "line1_mag" and "line2_mag" give "line_mag", and the file goes into the folder of the first
    // grid.
    EXPECT_EQ(written, QDir(folder).filePath("line_mag_multiband.ers"));
    ASSERT_EQ(window->records().size(), 3);
    EXPECT_EQ(window->currentIndex(), 2);
    EXPECT_EQ(window->records()[2].name, "Combined multiband: line1_mag");
    // The result was written to a file, so it counts as an ordinary grid and not as one held in
    // memory.
    EXPECT_FALSE(window->records()[2].generated);
    EXPECT_EQ(window->statusBar()->currentMessage(), "Combined 2 grids into a multiband raster");

    GDALDatasetH ds = GDALOpen(written.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    ASSERT_EQ(GDALGetRasterCount(ds), 2);
    std::array<double, 6> read{};
    GDALGetGeoTransform(ds, read.data());
    // The tolerance has a relative and a fixed part: about 0.007 for y 6960100, and 1e-9 for the
    // two rotation terms, which are 0 and would otherwise allow no difference at all.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(read[i], gt[i], std::abs(gt[i]) * 1e-9 + 1e-9);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(GDALGetProjectionRef(ds));
    EXPECT_TRUE(OSRIsProjected(srs));
    OSRDestroySpatialReference(srs);
    EXPECT_STREQ(GDALGetDescription(GDALGetRasterBand(ds, 1)), "1");
    EXPECT_STREQ(GDALGetDescription(GDALGetRasterBand(ds, 2)), "2");
    // One null value for the file: the second grid's empty cell carries the first grid's -9999.
    int has = 0;
    EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), &has), -9999.0);
    EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 2), &has), -9999.0);
    float corner = 0;
    // Reads only the first cell of the second band, the one that was NaN in the source grid.
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 2), GF_Read, 0, 0, 1, 1, &corner, 1, 1, GDT_Float32, 0, 0), CE_None);
    EXPECT_EQ(corner, -9999.0f);
    GDALClose(ds);
    const QByteArray header = fileBytes(written);
    EXPECT_TRUE(header.contains("Projection\t= \"EPSG:7856\"")) << header.constData();

    // Again: the first name is taken, so the next one is numbered.
    const QList<int> again{0, 1};
    // The order is given this time, so that the inputs are the two line grids again whatever the
    // first combine left visible.
    ASSERT_TRUE(window->combineGridsToMultiband(true, &error, &again, QString(), false, std::nullopt, &written));
    EXPECT_EQ(written, QDir(folder).filePath("line_mag_multiband_2.ers"));
    // Chopping four characters takes ".ers" off and gives the data file beside the header. The
    // numbered copy is removed, while the first raster stays for inspection.
    for (const QString& path : {written, written.chopped(4), written + ".aux.xml", written.chopped(4) + ".hst"})
        QFile::remove(path);
}

TEST_F(GridsFromGridsCombineTest, InMemoryLeavesNoFileAndIsNotSaved)
{
    addFile(line1);
    addFile(line2);
    QString error, written;
    ASSERT_TRUE(window->combineGridsToMultiband(false, &error, nullptr, QString(), false, std::nullopt, &written))
        << error.toStdString();
    // `written` names the temporary raster the combine went through on its way. The name is
    // checked first, so that the two checks for absence are about the right file.
    EXPECT_TRUE(QFileInfo(written).fileName().startsWith("tessaron_multiband_"));
    EXPECT_FALSE(QFileInfo::exists(written));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(written).absolutePath())) << "the private folder is removed";
    const GridRecord& r = window->records()[2];
    // A grid without a file carries a bracketed label in place of a path.
    EXPECT_EQ(r.path, "[Combined] Combined multiband: line1_mag");
    EXPECT_TRUE(r.generated);
    EXPECT_TRUE(grid::storedRecordValues(r).isEmpty());
    EXPECT_TRUE(r.loaded);
}

TEST_F(GridsFromGridsCombineTest, RefusalsAndTheProjectionChooser)
{
    const QString small = dir.filePath("small.ers");
    const QString shifted = dir.filePath("shifted.ers");
    const QString nudged = dir.filePath("nudged.ers");
    ASSERT_TRUE(writeGrid(small, "ERS", 3, 4, {ramp(12, 0, 1)}, gt, 28356));
    ASSERT_TRUE(writeGrid(shifted, "ERS", 6, 4, {ramp(24, 0, 1)}, {500000.01, 25, 0, 6960100, 0, -25}, 28356));
    // This origin is 0.0004 m off and has to be accepted, while the one 0.01 m off is refused, so
    // the tolerance lies between the two. Its EPSG code also differs from that of the first line
    // grid, and that does not stop the combine.
    ASSERT_TRUE(writeGrid(nudged, "ERS", 6, 4, {ramp(24, 0, 1)}, {500000.0004, 25, 0, 6960100, 0, -25}, 28356));
    // A multiband grid held in memory only, without georeferencing.
    GridRecord bare;
    // The size matches the first grid on purpose: the size check passes, and the missing
    // georeferencing is what gets reported.
    bare.name = "bare";
    bare.path = "[Combined] bare";
    bare.generated = true;
    bare.loaded = true;
    bare.visible = false;
    bare.columns = 6;
    bare.rows = 4;
    bare.rasterBandCount = 3;
    bare.bandValues = {ramp(24, 0, 1), ramp(24, 0, 1), ramp(24, 0, 1)};
    bare.rasterImage = QImage(6, 4, QImage::Format_RGB32);
    bare.imageRaster = true;
    const int a = addFile(line1);
    const int s = addFile(small, false);
    const int b = window->addGridRecord(bare, false);
    const int sh = addFile(shifted, false);
    const int n = addFile(nudged, false);
    const struct {
        int other;
        const char* error;
    } rows[] = {
        {s, "Selected grids do not share the same dimensions."},
        {b, "Selected grids do not share compatible georeferencing."},
        {sh, "Selected grids do not share the same geotransform."},
        {n, nullptr},
    };
    // A row without a text must succeed. It comes last, and its in-memory result goes to the end
    // of the list, so the indices taken above stay right.
    for (const auto& row : rows) {
        QList<int> order{a, row.other};
        QString error;
        const bool ok = window->combineGridsToMultiband(false, &error, &order, QString(), false, std::nullopt, nullptr);
        EXPECT_EQ(ok, row.error == nullptr) << row.other;
        if (row.error) {
            EXPECT_EQ(error.toStdString(), row.error);
        }
    }
    QString error;
    // The same index twice counts as one grid, so the window falls back to the visible ones.
    // Hiding that grid leaves fewer than two of those as well.
    QList<int> one{a, a};
    window->setRecordVisible(a, false);
    EXPECT_FALSE(window->combineGridsToMultiband(false, &error, &one, QString(), false, std::nullopt, nullptr));
    EXPECT_EQ(error, "Select at least two grids to combine (or tick at least two as visible).");

    // Grids without a coordinate reference, written beside: the chooser decides.
    const QString plain1 = dir.filePath("p1.ers");
    const QString plain2 = dir.filePath("p2.ers");
    ASSERT_TRUE(writeGrid(plain1, "ERS", 6, 4, {ramp(24, 0, 1)}, gt, 0));
    ASSERT_TRUE(writeGrid(plain2, "ERS", 6, 4, {ramp(24, 5, 1)}, gt, 0));
    // A braced list is evaluated from left to right, so "p1" is added first and gives the first
    // band.
    QList<int> plain{addFile(plain1, false), addFile(plain2, false)};
    int asked = 0;
    // An empty answer from the chooser stands for a user who cancelled, which must end the combine
    // with a message of its own.
    grid::setCombineCrsChooserForTests([&]() -> std::optional<ui::ExportCoordinateReference> {
        ++asked;
        return std::nullopt;
    });
    EXPECT_FALSE(window->combineGridsToMultiband(true, &error, &plain, QString(), false, std::nullopt, nullptr));
    EXPECT_EQ(error, "Combine cancelled while choosing output projection.");
    // This chooser answers that the raster should have no reference. That is a decision, not a
    // cancel, so the file is written.
    grid::setCombineCrsChooserForTests([&]() -> std::optional<ui::ExportCoordinateReference> {
        ++asked;
        return ui::ExportCoordinateReference{ui::ExportCrsMode::Unreferenced, {}, {}, std::nullopt};
    });
    QString written;
    ASSERT_TRUE(window->combineGridsToMultiband(true, &error, &plain, QString(), false, std::nullopt, &written))
        << error.toStdString();
    // One question for each of the two calls above; a single combine must not ask twice.
    EXPECT_EQ(asked, 2);
    GDALDatasetH ds = GDALOpen(written.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    EXPECT_STREQ(GDALGetProjectionRef(ds), "");
    GDALClose(ds);
    // An EPSG code given by the caller is used without asking.
    ASSERT_TRUE(window->combineGridsToMultiband(true, &error, &plain, QString(), false, 28355, &written));
    EXPECT_EQ(asked, 2);
}

TEST_F(GridsFromGridsCombineTest, OrderOutputPathAndSafeReplacement)
{
    const QString third = QDir(folder).filePath("line3_mag.ers");
    ASSERT_TRUE(writeGrid(third, "ERS", 6, 4, {ramp(24, 300, 3)}, gt, 28356));
    addFile(line1);
    addFile(line2);
    addFile(third);
    // Order 2, 2, 0: bands from the third grid, then the first.
    QList<int> order{2, 2, 0};
    QString error, written;
    // "out" has neither folder nor suffix; the result is expected beside the grids, with ".ers"
    // added.
    ASSERT_TRUE(window->combineGridsToMultiband(true, &error, &order, "out", false, std::nullopt, &written))
        << error.toStdString();
    EXPECT_EQ(written, QDir(folder).filePath("out.ers"));
    GDALDatasetH ds = GDALOpen(written.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    float first = 0;
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 1, 1, &first, 1, 1, GDT_Float32, 0, 0), CE_None);
    float second = 0;
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 2), GF_Read, 0, 0, 1, 1, &second, 1, 1, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
    // The third grid starts at 300 and the first at 100. Band 1 being 300 shows that the given
    // order wins over the list order, and the repeated 2 adds no further band.
    EXPECT_EQ(first, 300.0f);
    EXPECT_EQ(second, 100.0f);
    // A second write replaces "out.ers" (order with one valid index falls back to the visible grids).
    window->setRecordVisible(3, false);
    // There are four records, so 9 points at nothing and only one index is left. The result of the
    // first write was hidden above, which keeps it out of the fallback.
    QList<int> single{0, 9};
    ASSERT_TRUE(window->combineGridsToMultiband(true, &error, &single, "out", false, std::nullopt, &written));
    EXPECT_EQ(written, QDir(folder).filePath("out.ers"));

    // Naming one of the grids as the output is refused; the grid is untouched.
    const QByteArray before = fileBytes(line1);
    // The first grid is an input of this order as well, so writing there would destroy a source
    // while it is being read. The bytes are compared to show that the refusal came before any
    // write.
    EXPECT_FALSE(window->combineGridsToMultiband(true, &error, &order, line1, false, std::nullopt, &written));
    EXPECT_EQ(error, "The output file is one of the combined grids.");
    EXPECT_EQ(fileBytes(line1), before);

    // Every rename failing: the older "out.ers" stays whole and nothing partial is left.
    const QByteArray oldHeader = fileBytes(QDir(folder).filePath("out.ers"));
    const QByteArray oldData = fileBytes(QDir(folder).filePath("out"));
    // Hidden entries are listed too, so a staged file with a leading dot would show up when the
    // list is compared after the failed publish.
    const QStringList listed = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    processing::polygonclip::PublishTestHooks hooks;
    // Makes every rename fail, as if the finished files could not be moved into place. The older
    // raster has to survive this, both header and data.
    hooks.failRename = [](const QString&, const QString&) { return true; };
    processing::polygonclip::setPublishTestHooks(hooks);
    EXPECT_FALSE(window->combineGridsToMultiband(true, &error, &order, "out", false, std::nullopt, &written));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(QDir(folder).filePath("out.ers")), oldHeader);
    EXPECT_EQ(fileBytes(QDir(folder).filePath("out")), oldData);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), listed);
    processing::polygonclip::setPublishTestHooks({});
    // Clears up what this test added to a folder that may outlive the run; the two line grids and
    // the first combined raster are not touched.
    for (const QString& name : QStringList{"out.ers", "out", "out.ers.aux.xml", "out.hst", "line3_mag.ers", "line3_mag"})
        QFile::remove(QDir(folder).filePath(name));
}

// --- Multiband split ----------------------------------------------------------------------------

TEST_F(GridsFromGridsTest, SplitBesideAndInMemory)
{
    const QString survey = dir.filePath("survey.ers");
    const std::array<double, 6> gt = {500000, 25, 0, 6960100, 0, -25};
    ASSERT_TRUE(writeGrid(survey, "ERS", 5, 3, {ramp(15, 0, 1), ramp(15, 100, 1), ramp(15, 200, 1)}, gt, 28356, {},
                          {"Red", "Green", ""}));
    const int single = addFile(dir.filePath("survey.ers"));
    window->setCurrentGridIndex(single);
    ASSERT_EQ(window->records()[single].rasterBandCount, 3);
    // A file already has the name the first band would take, so the split must choose
    // "survey_Red_2.ers" and not write over it.
    ASSERT_TRUE(gridtest::writeFile(dir.filePath("survey_Red.ers"), "taken"));
    QString error;
    ASSERT_TRUE(window->splitMultibandGrid(true, &error)) << error.toStdString();
    ASSERT_EQ(window->records().size(), 4);
    EXPECT_EQ(window->records()[1].path, dir.filePath("survey_Red_2.ers"));
    EXPECT_EQ(window->records()[2].path, dir.filePath("survey_Green.ers"));
    // The third band has no description, so its name comes from its position, counted from 1.
    EXPECT_EQ(window->records()[3].path, dir.filePath("survey_Band3.ers"));
    EXPECT_EQ(window->records()[1].name, "Red: survey");
    EXPECT_EQ(window->records()[3].name, "Band3: survey");
    // The first of the new grids becomes the current one, not the last.
    EXPECT_EQ(window->currentIndex(), 1);
    EXPECT_EQ(window->statusBar()->currentMessage(), "Created 3 split band grid(s)");
    GDALDatasetH ds = GDALOpen(dir.filePath("survey_Green.ers").toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    float v = 0;
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 1, 1, &v, 1, 1, GDT_Float32, 0, 0), CE_None);
    // The second band starts at 100, which shows that "survey_Green" holds that band and not its
    // neighbour.
    EXPECT_EQ(v, 100.0f);
    EXPECT_STRNE(GDALGetProjectionRef(ds), "");
    GDALClose(ds);

    // In memory, with the second band's values cut short: it is skipped and the third keeps its
    // own number.
    window->setCurrentGridIndex(single);
    // One value short of the 15 that a 5 x 3 band needs, so the band cannot be made into a grid.
    window->record(single)->bandValues[1].removeLast();
    // Other programs or runs may have left such folders, so the test compares the list before and
    // after and does not expect it to be empty.
    const QStringList tempBefore = QDir::temp().entryList({"tessaron_split_*"});
    ASSERT_TRUE(window->splitMultibandGrid(false, &error)) << error.toStdString();
    // Four records from before and two new ones, since the shortened band gives none.
    ASSERT_EQ(window->records().size(), 6);
    EXPECT_EQ(window->records()[4].path, "[Split:Red] survey");
    EXPECT_EQ(window->records()[5].path, "[Split:Band3] survey");
    EXPECT_TRUE(window->records()[5].generated);
    EXPECT_TRUE(grid::storedRecordValues(window->records()[5]).isEmpty());
    EXPECT_EQ(QDir::temp().entryList({"tessaron_split_*"}), tempBefore);

    // A single-band grid is refused.
    window->setCurrentGridIndex(2);
    // Record 2 is the green band written above, which has a single band.
    EXPECT_FALSE(window->splitMultibandGrid(true, &error));
    EXPECT_EQ(error, "Selected grid is not a multiband raster.");
}

// File > Open: the grid just opened is the current one once it is loaded, so Info, the colour
// panel and the grid tools speak of it, not of the grid shown before.
TEST_F(GridsFromGridsTest, AGridOpenedFromTheFileMenuBecomesCurrent)
{
    const std::array<double, 6> gt = {500000, 25, 0, 6960100, 0, -25};
    const QString single = dir.filePath("mag.ers");
    const QString bands = dir.filePath("bands.ers");
    ASSERT_TRUE(writeGrid(single, "ERS", 5, 3, {ramp(15, 0, 1)}, gt, 28356));
    ASSERT_TRUE(writeGrid(bands, "ERS", 6, 4, {ramp(24, 500, 1), ramp(24, 600, 1), ramp(24, 700, 1)}, gt, 28356));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QMenu* file = testsupport::windowMenu(*window, QStringLiteral("&File"));
    QAction* open = testsupport::menuEntry(file, QStringLiteral("&Open\u2026"));
    ASSERT_TRUE(open && open->isEnabled());
    // Runs File > Open with a prepared answer. The answer has to be set before the action is
    // triggered, since the chooser is asked during the trigger; the captured caption shows that
    // the expected chooser appeared.
    const auto openThroughTheMenu = [&](const QString& path) {
        QString caption;
        ui::filedialogs::answerNextChooserForTests([&](ui::filedialogs::DialogMode, const QString& asked) {
            caption = asked;
            return QStringList{path};
        });
        open->trigger();
        EXPECT_EQ(caption, QStringLiteral("Add grid files"));
        // Loading goes on after the action returns, so this waits up to 20 seconds until the
        // window is idle and the last record is loaded. A timeout gives false, and the caller's
        // assertion fails.
        return QTest::qWaitFor([&] { return !window->isHydrationBusy() && window->records().last().loaded; }, 20000);
    };
    ASSERT_TRUE(openThroughTheMenu(single));
    ASSERT_EQ(window->currentIndex(), 0);
    ASSERT_TRUE(openThroughTheMenu(bands));
    ASSERT_EQ(window->records().size(), 2);
    EXPECT_EQ(window->currentIndex(), 1);
    EXPECT_EQ(window->records()[1].rasterBandCount, 3);
    EXPECT_TRUE(window->infoLabel()->text().startsWith(QStringLiteral("bands (6 x 4)"))) << window->infoLabel()->text().toStdString();
    // The colour panel shows the opened grid's three bands (500 to 523 for the first).
    EXPECT_EQ(window->records()[window->currentIndex()].path, bands);
    EXPECT_TRUE(window->records()[window->currentIndex()].rgbComposite);
    testsupport::saveScreenshot(window.get(), QStringLiteral("tilvane-file-open-current"));
    QString error;
    EXPECT_TRUE(window->splitMultibandGrid(false, &error)) << error.toStdString();
    // The split names no grid, so it works only if the opened multiband grid really is current:
    // two records and three bands make five.
    EXPECT_EQ(window->records().size(), 5);
}

TEST_F(GridsFromGridsTest, SplitOfAnUnsupportedSuffixWritesNetCdf)
{
    const QString img = dir.filePath("stack.img");
    ASSERT_TRUE(writeGrid(img, "HFA", 4, 2, {ramp(8, 0, 1), ramp(8, 10, 1), ramp(8, 20, 1)}, {0, 1, 0, 2, 0, -1}, 0));
    GridRecord record = grid::initialiseRecordForPath(img, false);
    QString error;
    // Whether .img can be read depends on the loader, so a failed load skips the test; only the
    // output format of the split is checked here.
    if (!grid::loadGridFile(img, &record, &error, record.grdFlavor, {}))
        GTEST_SKIP() << "the grid loader does not read .img: " << error.toStdString();
    record.visible = true;
    window->addGridRecord(record, true);
    ASSERT_TRUE(window->splitMultibandGrid(true, &error)) << error.toStdString();
    ASSERT_EQ(window->records().size(), 4);
    // The three bands follow the source at index 0. The source's own suffix is not one the split
    // writes, so each file is expected as .nc with the name of the stack in front.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(window->records()[i].path.startsWith(dir.filePath("stack_"))) << window->records()[i].path.toStdString();
        EXPECT_TRUE(window->records()[i].path.endsWith(".nc")) << window->records()[i].path.toStdString();
        EXPECT_TRUE(QFileInfo(window->records()[i].path).isFile());
    }
}

// --- Multi transform dialog ---------------------------------------------------------------------

struct RecordedTransform {
    QString operation;
    // The id and not the index, because adding or removing records can shift an index while the id
    // still names the same grid.
    int sourceRecordId;
    bool beside;
};

class GridsFromGridsTransformTest : public GridsFromGridsTest {
protected:
    void SetUp() override
    {
        GridsFromGridsTest::SetUp();
        grid::setGridTransformRunnerForTests([this](TilvaneWindow& w, const grid::GridTransformDefinition& d,
                                                    const std::function<void(const QString&)>& progress,
                                                    const std::atomic_bool* cancel, bool beside, QString* error) {
            // Logged before anything can fail, so failed and cancelled transforms count as calls
            // too.
            calls.append({d.operation, w.records()[w.currentIndex()].recordId, beside});
            progress(QStringLiteral("working"));
            // Lets a test act in the middle of a transform, such as clicking Cancel or removing
            // the grid. It runs before the two checks below so that they see what it did.
            if (during)
                during(d);
            if (cancel && *cancel)
                return false;
            // The current index is read again because `during` may have removed the grid.
            if (failWith || w.currentIndex() < 0) {
                *error = failWith.value_or(QStringLiteral("No grid is selected."));
                return false;
            }
            // The result is a renamed copy and is made current. The next transform would therefore
            // run on it if the dialog did not go back to its source grid.
            GridRecord result = w.records()[w.currentIndex()];
            result.name = d.displayTag + QStringLiteral(": ") + result.name;
            result.generated = true;
            w.addGridRecord(result, true);
            return true;
        });
    }
    // Opens the dialog through "Transform" and runs `act` inside it; the dialog is closed after.
    void withDialog(const std::function<void(grid::MultiTransformDialog&)>& act)
    {
        auto* button = window->findChild<QPushButton*>(QStringLiteral("TilvaneTransformButton"));
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        bool ran = false;
        // Queued before the click, because the click opens a modal dialog and returns only once
        // that is closed. The timer fires inside the dialog's own event loop, which is the one
        // place where `act` can reach it.
        QTimer::singleShot(0, window.get(), [&] {
            auto* dialog = window->findChild<grid::MultiTransformDialog*>();
            if (dialog) {
                act(*dialog);
                ran = true;
                // Closes the dialog; without this the click below would never return.
                dialog->cancelButton()->click();
            }
        });
        button->click();
        // Catches a dialog that did not open, in which case none of the checks inside `act` would
        // have run.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(window->findChild<grid::MultiTransformDialog*>()) << "deleted when closed";
    }

    QList<RecordedTransform> calls;
    // Unset means that transforms succeed. A text that is set but empty is a failure without a
    // message, which is a case of its own.
    std::optional<QString> failWith;
    std::function<void(const grid::GridTransformDefinition&)> during;
};

TEST_F(GridsFromGridsTransformTest, RunsCheckedTransformsOnTheSourceGrid)
{
    window->addGridRecord(lattice("a", 0, 100, 10, 10, 10, [](int c, int) { return float(c); }), true);
    withDialog([&](grid::MultiTransformDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Multi transform");
        EXPECT_EQ(d.statusLabel()->text(), "Ready.");
        d.process();
        EXPECT_EQ(d.statusLabel()->text(), "Select at least one transform or multiband operation.");
        d.transformBoxes()[0]->setChecked(true);
        d.transformBoxes()[3]->setChecked(true);
        QList<int> shown;
        // The dialog is the context object, so the connection ends with it and cannot write to
        // `shown` later.
        QObject::connect(d.progressBar(), &QProgressBar::valueChanged, &d, [&](int v) { shown << v; });
        EXPECT_EQ(d.cancelButton()->text(), "Cancel");
        d.processButton()->click();
        EXPECT_EQ(d.statusLabel()->text(), "Completed selected transforms.");
        // Finished: nothing is left to cancel, the button closes the dialog.
        EXPECT_EQ(d.cancelButton()->text(), "Close");
        testsupport::saveScreenshot(&d, QStringLiteral("tilvane-multi-transform-finished"));
        // Four steps a grid: each finished grid moves the bar on by its share.
        EXPECT_EQ(d.progressBar()->maximum(), 8);
        EXPECT_EQ(d.progressBar()->value(), 8);
        EXPECT_EQ(shown, QList<int>({4, 8}));
    });
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].operation, "grdfft-vertical-derivative");
    EXPECT_EQ(calls[1].operation, "custom-convolution-sobel");
    EXPECT_EQ(calls[0].sourceRecordId, calls[1].sourceRecordId) << "each transform runs on the source, not the last result";
    // The source and one result for each of the two transforms.
    EXPECT_EQ(window->records().size(), 3);
}

// The transform runs on the grid the list highlights, after None and a ticked Visible box too.
TEST_F(GridsFromGridsTransformTest, ATransformRunsOnTheHighlightedGrid)
{
    for (const char* name : {"MagTMI", "Survey_Z_CH05"})
        window->addGridRecord(lattice(name, 0, 100, 10, 10, 10, [](int c, int r) { return float(c * r); }), false);
    window->show();
    QTableWidget* table = window->gridTable();
    table->selectRow(0);
    // The current index may follow the table selection with a delay, so the test waits for it and
    // does not read it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->currentIndex() == 0; }, 5000));
    window->findChild<QPushButton*>(QStringLiteral("TilvaneNoGrids"))->click();
    // Ticking Visible on the second row has to move the highlight there too. Otherwise the
    // transform would run on a grid other than the one the user sees marked.
    table->item(1, 0)->setCheckState(Qt::Checked);
    QStringList highlighted;
    for (int i : window->selectedRecordIndices())
        highlighted << window->records()[i].name;
    EXPECT_EQ(highlighted, QStringList{"Survey_Z_CH05"});
    withDialog([&](grid::MultiTransformDialog& d) {
        d.transformBoxes()[0]->setChecked(true);
        d.processButton()->click();
    });
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].sourceRecordId, window->records()[1].recordId);
    EXPECT_EQ(window->records().last().name, QStringLiteral("1VD: Survey_Z_CH05"));
    // The result is the last record and takes over the highlight.
    EXPECT_EQ(window->selectedRecordIndices(), QList<int>{int(window->records().size()) - 1});
}

TEST_F(GridsFromGridsTransformTest, FailuresCancelAndARemovedSource)
{
    window->addGridRecord(lattice("a", 0, 100, 10, 10, 10, [](int c, int) { return float(c); }), true);
    // A failure without text names the transform log; later transforms do not run.
    failWith = QString();
    withDialog([&](grid::MultiTransformDialog& d) {
        d.transformBoxes()[1]->setChecked(true);
        d.transformBoxes()[2]->setChecked(true);
        d.process();
        EXPECT_EQ(d.statusLabel()->text(), "Stopped: Second vertical derivative (2VD) failed. See transform log.");
    });
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(messages.last().title, "Transform failed");

    // Cancel during the first of three: no further transform starts.
    failWith.reset();
    calls.clear();
    // `during` outlives the dialog, and a QPointer turns null when the dialog is deleted, so the
    // hook cannot use a dead pointer.
    QPointer<grid::MultiTransformDialog> open;
    during = [&](const grid::GridTransformDefinition&) {
        if (open && calls.size() == 1)
            open->cancelButton()->click();
    };
    withDialog([&](grid::MultiTransformDialog& d) {
        open = &d;
        for (int i : {0, 1, 2})
            d.transformBoxes()[i]->setChecked(true);
        d.process();
        EXPECT_EQ(d.statusLabel()->text(), "Cancelled.");
        EXPECT_TRUE(d.processButton()->isEnabled());
    });
    EXPECT_EQ(calls.size(), 1);

    // The source removed during the first transform: the second never runs on another grid.
    calls.clear();
    // A second grid is needed here, because the window then still has something that could become
    // current once the source is gone.
    window->addGridRecord(lattice("other", 0, 100, 10, 10, 10, [](int, int) { return 1.0f; }), false);
    window->setCurrentGridIndex(0);
    const int sourceId = window->records()[0].recordId;
    // The index is looked up from the id at the moment of removal. The first transform still ends
    // normally on the remaining grid, and the dialog has to notice before the second.
    during = [&](const grid::GridTransformDefinition&) {
        if (calls.size() == 1)
            window->removeGridRecordAt(window->indexOfRecordId(sourceId));
    };
    withDialog([&](grid::MultiTransformDialog& d) {
        d.transformBoxes()[0]->setChecked(true);
        d.transformBoxes()[1]->setChecked(true);
        d.process();
        EXPECT_EQ(d.statusLabel()->text(),
                  "Stopped: Second vertical derivative (2VD) failed. The source grid was removed.");
    });
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(GridsFromGridsTransformTest, SplitAndCombineSteps)
{
    window->addGridRecord(lattice("single", 0, 100, 10, 10, 10, [](int c, int) { return float(c); }), true);
    window->addGridRecord(lattice("b", 0, 100, 10, 10, 10, [](int, int r) { return float(r); }), false);
    window->addGridRecord(lattice("c", 0, 100, 10, 10, 10, [](int, int) { return 3.0f; }), false);
    window->setCurrentGridIndex(0);
    withDialog([&](grid::MultiTransformDialog& d) {
        // Only "Split multiband": one step; it fails on a single-band grid and skips the rest.
        d.splitBox()->setChecked(true);
        d.combineBox()->setChecked(true);
        d.transformBoxes()[0]->setChecked(true);
        d.process();
        EXPECT_EQ(d.statusLabel()->text(), "Stopped: Split multiband failed. Selected grid is not a multiband raster.");
        // Three ticked operations of four steps each, counting the split and the combine like
        // transforms.
        EXPECT_EQ(d.progressBar()->maximum(), 12);
        EXPECT_EQ(d.progressBar()->value(), 1) << "the step under way when it failed";
        EXPECT_EQ(window->records().size(), 3);

        // "Combine multiband" enables "Specify order"; unchecking it clears and disables it.
        EXPECT_TRUE(d.orderBox()->isEnabled());
        d.orderBox()->setChecked(true);
        d.combineBox()->setChecked(false);
        EXPECT_FALSE(d.orderBox()->isEnabled());
        EXPECT_FALSE(d.orderBox()->isChecked());

        // Combine in memory with a chosen order (three visible grids), then the transform on the
        // grid that was current at Process.
        d.splitBox()->setChecked(false);
        d.combineBox()->setChecked(true);
        d.orderBox()->setChecked(true);
        // Process opens the order dialog as a modal one, so the code that handles it has to be
        // queued beforehand. It runs within process() and returns control by accepting the dialog.
        QTimer::singleShot(0, [&] {
            auto* order = d.findChild<QDialog*>(QStringLiteral("MultibandOrderDialog"));
            ASSERT_TRUE(order);
            auto* list = order->findChild<QListWidget*>();
            ASSERT_EQ(list->count(), 3);
            QPushButton* up = nullptr;
            QPushButton* down = nullptr;
            for (auto* b : order->findChildren<QPushButton*>()) {
                if (b->text() == "Up")
                    up = b;
                if (b->text() == "Down")
                    down = b;
            }
            up->click();  // on the top row: nothing
            EXPECT_EQ(list->item(0)->text(), "single");
            // Row 2 holds "c". Down has nowhere to go from there, and Up then swaps it with "b",
            // which gives the order single, c, b.
            list->setCurrentRow(2);
            down->click();  // on the bottom row: nothing
            up->click();    // "c" above "b"
            EXPECT_EQ(list->item(1)->text(), "c");
            testsupport::saveScreenshot(order, QStringLiteral("multiband-order-dialog"));
            order->accept();
        });
        // All three grids are made visible before Process, since the order dialog lists the
        // visible ones.
        for (int i : {0, 1, 2})
            window->setRecordVisible(i, true);
        calls.clear();
        d.process();
        EXPECT_EQ(d.statusLabel()->text(), "Completed selected transforms.");
    });
    // The three inputs, the combined grid and the transform's result.
    ASSERT_EQ(window->records().size(), 5);
    EXPECT_EQ(window->records()[3].name, "Combined multiband: single");
    EXPECT_EQ(window->records()[3].rasterBandCount, 3);
    // "c" is 3 everywhere while the first value of "b" is 0, so the second band tells the two
    // orders apart.
    EXPECT_EQ(window->records()[3].bandValues[1].first(), 3.0f) << "band order single, c, b";
    ASSERT_EQ(calls.size(), 1);
    // The combine has added a grid in the meantime, but the transform still belongs to the grid
    // that was current when Process was pressed.
    EXPECT_EQ(calls[0].sourceRecordId, window->records()[0].recordId);
}

TEST_F(GridsFromGridsTransformTest, DialogPictureWithSurveyGrids)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    window->setCurrentGridIndex(addFile(grids.magErs));
    // Takes the picture while the second of four transforms is under way, so that the dialog shows
    // a half-finished run.
    during = [&](const grid::GridTransformDefinition& d) {
        if (d.tag != "Sobel")
            return;
        auto* dialog = window->findChild<grid::MultiTransformDialog*>();
        EXPECT_TRUE(dialog->statusLabel()->text().startsWith("[2/4] Sobel edge magnitude: "));
        testsupport::saveScreenshot(dialog, QStringLiteral("multi-transform-dialog"));
    };
    withDialog([&](grid::MultiTransformDialog& d) {
        d.show();
        for (int i : {0, 3, 4, 6})
            d.transformBoxes()[i]->setChecked(true);
        d.process();
    });
    EXPECT_EQ(calls.size(), 4);
}

TEST_F(GridsFromGridsTest, RealFirstVerticalDerivativeThroughTheWorker)
{
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    QList<float> values;
    // A smooth bump of 200 at column 15, row 11, which fades towards the edges and gives the
    // derivative something to work on.
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 30; ++c)
            values << float(200.0 * std::exp(-((c - 15.0) * (c - 15.0) + (r - 11.0) * (r - 11.0)) / 40.0));
    const QString source = dir.filePath("anomaly.tif");
    ASSERT_TRUE(writeGrid(source, "GTiff", 30, 24, {values}, {500000, 25, 0, 6960600, 0, -25}, 28356));
    window->setCurrentGridIndex(addFile(source));
    auto* button = window->findChild<QPushButton*>(QStringLiteral("TilvaneTransformButton"));
    // Runs the dialog once with only the first box ticked and returns the values the progress bar
    // showed. `shown` may be captured by reference because the click returns only after the queued
    // code has closed the dialog.
    const auto runFirstVerticalDerivative = [&](bool beside) {
        QList<int> shown;
        QTimer::singleShot(0, window.get(), [&] {
            auto* d = window->findChild<grid::MultiTransformDialog*>();
            ASSERT_TRUE(d);
            d->transformBoxes()[0]->setChecked(true);
            if (beside)
                d->besideButton()->setChecked(true);
            QObject::connect(d->progressBar(), &QProgressBar::valueChanged, d, [&](int v) { shown << v; });
            d->process();
            EXPECT_TRUE(d->statusLabel()->text().startsWith("Completed selected transforms. Log: "))
                << d->statusLabel()->text().toStdString();
            // Ends the modal dialog, so that the click that opened it can return.
            d->reject();
        });
        // The result of an earlier run may be current, so the source is chosen again before each
        // run.
        window->setCurrentGridIndex(0);
        button->click();
        return shown;
    };
    // Each stage of the one grid moves the bar: loading, the temporary raster, GMT, reading back.
    EXPECT_EQ(runFirstVerticalDerivative(false), QList<int>({1, 2, 3, 4}));
    ASSERT_EQ(window->records().size(), 2);
    EXPECT_EQ(window->records()[1].name, "1VD: anomaly");
    EXPECT_TRUE(window->records()[1].loaded);
    EXPECT_TRUE(window->records()[1].generated);
    EXPECT_EQ(testsupport::epsgOfWkt(grid::recordReferenceWkt(window->records()[1])), 28356) << "held in memory, still referenced";

    runFirstVerticalDerivative(true);
    processing::plangrid::setGmtWorkerProgramForTesting(QString());
    ASSERT_EQ(window->records().size(), 3);
    const QString written = window->records()[2].path;
    EXPECT_TRUE(written.endsWith(".nc")) << written.toStdString();
    GDALDatasetH ds = GDALOpen(written.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    // The derivative keeps the 30 x 24 size of its source.
    EXPECT_EQ(GDALGetRasterXSize(ds), 30);
    EXPECT_EQ(GDALGetRasterYSize(ds), 24);
    EXPECT_EQ(testsupport::epsgOfWkt(GDALGetProjectionRef(ds)), 28356);
    GDALClose(ds);
}

// --- Contour panel ------------------------------------------------------------------------------

// The sidecar as the program writes it: a last record of no points ends the file.
QByteArray conBytes(const QList<QList<QPointF>>& lines)
{
    return gridtest::conSidecarBytes(lines) + QByteArray(38, '\0');
}

// Replaces the contour program with a shell script in a private folder that comes first on PATH.
// Each test writes the script it needs, so success, missing output, failure and cancel can all be
// produced on demand.
class GridsFromGridsContourTest : public GridsFromGridsTest {
protected:
    void SetUp() override
    {
        GridsFromGridsTest::SetUp();
        ASSERT_TRUE(bin.isValid());
        oldPath = qgetenv("PATH");
        // The private folder goes in front, so its script is found before any installed program of
        // that name, while the rest of PATH still serves the script's own commands.
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
        source = dir.filePath("area.ers");
        QList<float> values;
        // Values run from 0 to 19 * 5 + 19 = 114, which is the range the suggested levels are
        // taken from. The raster covers x 1000 to 1200 and y 2000 to 2200.
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c)
                values << float(c * 5 + r);
        ASSERT_TRUE(writeGrid(source, "ERS", 20, 20, {values}, {1000, 10, 0, 2200, 0, -10}, 28356));
        panel = window->contourPanel();
        ASSERT_TRUE(panel);
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        GridsFromGridsTest::TearDown();
    }
    // Writes the program for the next runs, replacing an earlier one. It has to be made
    // executable, as it could not be started otherwise.
    void script(const QByteArray& body)
    {
        const QString path = bin.filePath("wdcontour");
        ASSERT_TRUE(gridtest::writeFile(path, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void select()
    {
        window->setCurrentGridIndex(addFile(source));
        // Brings the panel up to date with the chosen grid and with the program on PATH; tests
        // that need an enabled button therefore write the script first.
        panel->updateContourControls();
    }
    // True means only that the run ended within 10 seconds, not that it succeeded; the tests read
    // the outcome from the hint or the message.
    bool runAndWait()
    {
        panel->generateButton()->click();
        return QTest::qWaitFor([&] { return !panel->isRunning(); }, 10000);
    }

    QTemporaryDir bin;
    QByteArray oldPath;
    QString source;
    grid::GridContourPanel* panel = nullptr;
};

TEST_F(GridsFromGridsContourTest, PrefillSaveAndCount)
{
    EXPECT_FALSE(panel->editor()->isEnabled());
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    EXPECT_FALSE(panel->generateButton()->isEnabled());
    EXPECT_EQ(panel->generateButton()->toolTip(), "wdcontour is not available on PATH");
    // The first line is the number of levels and the levels follow, so this is 10, 20 and 30.
    ASSERT_TRUE(gridtest::writeFile(dir.filePath("area.cnt"), "3\n10\n20\n30\n"));
    select();
    EXPECT_TRUE(panel->editor()->isEnabled());
    EXPECT_EQ(panel->startBox()->value(), 10);
    EXPECT_EQ(panel->stopBox()->value(), 30);
    EXPECT_EQ(panel->hintLabel()->text(), "Loaded existing .cnt values. Adjust and save to update.");
    EXPECT_EQ(panel->countLabel()->text(), "Count: 3");
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    EXPECT_FALSE(panel->generateButton()->isEnabled()) << "no program on PATH";
    panel->statsButton()->click();
    EXPECT_EQ(panel->hintLabel()->text(), "Suggested values from grid min/max.");
    EXPECT_EQ(panel->startBox()->value(), 0);
    // The grid runs from 0 to 114, for which an interval of 10 from 0 is suggested in place of the
    // values read from the file.
    EXPECT_EQ(panel->intervalBox()->value(), 10);

    panel->startBox()->setValue(10);
    panel->stopBox()->setValue(5);
    EXPECT_EQ(panel->countLabel()->text(), "Count: invalid range");
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    // More levels than can be written: said so, nothing can be saved.
    panel->startBox()->setValue(-1e12);
    panel->stopBox()->setValue(1e12);
    // From -1e12 to 1e12 in steps of 0.000001 would be about 2e18 levels. The count has to be
    // refused by calculation, as listing them would never end.
    panel->intervalBox()->setValue(0.000001);
    EXPECT_EQ(panel->countLabel()->text(), "Count: too many levels (over 100000)");
    EXPECT_FALSE(panel->saveButton()->isEnabled());

    panel->startBox()->setValue(0);
    panel->stopBox()->setValue(1);
    panel->intervalBox()->setValue(0.25);
    panel->saveButton()->click();
    // Both ends belong to the range: 0 to 1 in steps of 0.25 gives five levels, with the count on
    // the first line.
    EXPECT_EQ(fileBytes(dir.filePath("area.cnt")), "5\n0\n0.25\n0.5\n0.75\n1\n");
    EXPECT_EQ(panel->hintLabel()->text(), "Saved 5 contour level(s) to .cnt sidecar.");
    window->show();
    testsupport::saveScreenshot(panel->editor()->parentWidget()->parentWidget(), QStringLiteral("contour-panel"));

    // Docked in Tessaron the left panel carries the section as well.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    ASSERT_TRUE(docked.contourPanel());
    EXPECT_TRUE(docked.leftPanel()->isAncestorOf(docked.contourPanel()->editor()));
}

TEST_F(GridsFromGridsContourTest, RunsOfTheProgram)
{
    const QString payload = dir.filePath("payload.con");
    // One line of two points and one of three, all within the grid's extent, so they can be used
    // as map coordinates just as they are.
    ASSERT_TRUE(gridtest::writeFile(payload, conBytes({{{1010, 2010}, {1100, 2100}}, {{1050, 2000}, {1050, 2150}, {1190, 2190}}})));
    const QString args = dir.filePath("args.txt");
    // The script notes each argument on a line of its own and copies the prepared file to its
    // third argument, the .con path. This shows both the order of the arguments and that the
    // output is read from there.
    script("printf '%s\\n' \"$@\" > '" + args.toUtf8() + "'\ncp '" + payload.toUtf8() + "' \"$3\"\n");
    select();
    EXPECT_TRUE(panel->generateButton()->isEnabled());
    EXPECT_EQ(panel->generateButton()->toolTip(), "Run wdcontour and load the generated .con sidecar for the selected grid");
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(panel->hintLabel()->text(), "Generated and loaded 2 contour strip(s) from .con sidecar.");
    EXPECT_EQ(window->records()[0].contourStrips.size(), 2);
    EXPECT_EQ(fileBytes(args), (source + "\n" + dir.filePath("area.cnt") + "\n" + dir.filePath("area.con") + "\n").toUtf8());
    EXPECT_TRUE(messages.isEmpty()) << lastText().toStdString();

    // The same .con again, untouched by a run that "succeeds": not loaded as new.
    script("exit 0\n");
    // The strips of the first run are cleared, so that loading the old file again would be
    // noticed.
    window->record(0)->contourStrips.clear();
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(lastText(), "wdcontour completed but did not write a new .con file:\n" + dir.filePath("area.con"));
    EXPECT_TRUE(window->records()[0].contourStrips.isEmpty());

    // Without any .con file the message differs from the one for an old file that was not
    // rewritten.
    QFile::remove(dir.filePath("area.con"));
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(lastText(), "wdcontour completed but no .con output file was found:\n" + dir.filePath("area.con"));

    // What the program printed is added to the message, so the user sees the program's own reason.
    script("echo 'level file unreadable'\nexit 1\n");
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(messages.last().title, "Contour control");
    EXPECT_EQ(lastText(), "wdcontour failed while generating contours.\n\nlevel file unreadable");
}

TEST_F(GridsFromGridsContourTest, ErsPixelContoursAreMovedAndNoted)
{
    // Lines in pixel coordinates (columns and rows of the 20 x 20 grid).
    const QString payload = dir.filePath("payload.con");
    // These points lie between 1 and 18, inside 20 columns and rows but far from x 1000 to 1200,
    // which is how pixel coordinates can be told from map coordinates.
    ASSERT_TRUE(gridtest::writeFile(payload, conBytes({{{1, 1}, {18, 18}}, {{2, 17}, {17, 2}}})));
    script("cp '" + payload.toUtf8() + "' \"$3\"\n");
    select();
    // An existing note must be kept, with the new text added after a semicolon.
    window->record(0)->loadNote = QStringLiteral("earlier note");
    ASSERT_TRUE(runAndWait());
    EXPECT_TRUE(window->records()[0].loadNote.startsWith("earlier note; Adjusted ERS contour coordinates from pixel space"))
        << window->records()[0].loadNote.toStdString();
    // With 10 m cells from x 1000, column 1 lands close to 1010. The check asks only that it lies
    // to the right of the edge.
    EXPECT_GT(window->records()[0].contourStrips[0][0].x(), 1000);
}

TEST_F(GridsFromGridsContourTest, CancelStopsTheWholeProcessGroup)
{
    const QString pids = dir.filePath("pids.txt");
    // The shell starts a second process in the background, writes both process ids and waits.
    // Stopping the shell alone would leave the sleep running, which is the case this test is
    // about.
    script("sleep 600 &\necho $$ $! > '" + pids.toUtf8() + "'\nwait\n");
    select();
    panel->generateButton()->click();
    ASSERT_TRUE(panel->isRunning());
    // The blank between the two ids shows that the script has got as far as starting its child;
    // cancelling earlier would not test the group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileBytes(pids).contains(' '); }, 5000));
    // The window keeps working while the program runs.
    QProgressDialog* progress = panel->progressDialog();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->labelText(), "Running wdcontour…");
    const QList<QByteArray> ids = fileBytes(pids).trimmed().split(' ');
    // The shell's own id also serves as the id of the process group, since the panel starts the
    // program as the leader of a new group.
    const qint64 leader = ids[0].toLongLong();
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isRunning(); }, 10000));
    // The processes may take a moment to disappear after the panel reports the end, so the group
    // is polled for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !platform::processGroupExists(leader); }, 5000));
    // A cancel is the user's own wish and must not be reported as a failure of the program.
    EXPECT_TRUE(messages.isEmpty()) << lastText().toStdString();
    EXPECT_TRUE(panel->generateButton()->isEnabled());
}

}  // namespace
