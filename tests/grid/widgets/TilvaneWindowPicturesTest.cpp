/*
 * Drives a real TilvaneWindow with survey grids, checks its layout, labels and drawn images, and
 * saves screenshots along the way. Records reach the window by two roads: some tests load each
 * grid with loadGridFile before adding it, while others add bare records and wait until
 * isHydrationBusy() turns false. The fixture supplies the grid paths and the helpers that fill and
 * show a window. Pixel and size checks come after the window is exposed, since a widget's final
 * geometry is not settled before that.
 */
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "ui/common/widgets/ApplicationTheme.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"
#include "heatmap/ColourTable.h"
#include "heatmap/HeatmapBuffers.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/dock/AutoHidePanels.h"
#include "views/TerrariumRendering.h"

#include "grid/DigitisingEditor.h"
#include "grid/GridWriters.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const QString kRules = QStringLiteral("_rgb\\.tif$ | Colour composite of MagTMI and elevation\n"
                                      "_geosoft\\.grd$ | Total magnetic intensity (nT), Geosoft copy\n"
                                      "MagTMI | Total magnetic intensity (nT)\n"
                                      "Elevation | Ground elevation (m AHD)");

// The record's preview in the default colours, transparent where the grid is null.
QImage previewOf(const grid::GridRecord& r)
{
    // These records already hold a coloured picture, so it is returned untouched; the colour table
    // below applies only to grey previews.
    if (r.imageRaster || r.rgbComposite)
        return r.rasterImage;
    const LutColourTable table = heatmap::buildDefaultColourTable();
    // The new image starts with undefined pixels, and the loops write each one. A null preview has
    // size 0 x 0, so the loops do not run and a null image is returned.
    QImage image(r.previewImage.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Indexing the scan line by x reads one byte per pixel, so the preview and its mask
            // must be 8-bit images, and the mask at least as large as the preview.
            const int g = r.previewImage.constScanLine(y)[x];
            const int a = r.previewMask.isNull() ? 255 : r.previewMask.constScanLine(y)[x];
            // Scales grey 0..255 onto the whole table, whatever its length. With 101 entries, grey
            // 128 gives 128 * 100 / 255 = 50 and 255 gives 100, the last entry. Multiplying before
            // the integer division matters: the other way round, each grey below 255 would land on
            // entry 0.
            const QRgb c = table.at(g * (table.size() - 1) / 255);
            image.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
        }
    }
    return image;
}

// Fixture that holds the survey grid paths and builds filled windows from them. The tests that
// want the window to do its own reading use the shared grids directly and skip fill().
class TilvaneWindowPicturesTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
        // A fatal failure in SetUp keeps the test body from running, so the tests may index paths
        // without checking first that the grids were made.
        ASSERT_TRUE(grids.ok) << grids.error.toStdString();
        paths = grids.all();
    }

    // The six survey grids listed, the first four shown in a 2 x 2 array with their previews.
    void fill(TilvaneWindow& w)
    {
        for (int i = 0; i < paths.size(); ++i) {
            grid::GridRecord record = grid::initialiseRecordForPath(paths[i], false);
            QString error;
            grid::LoadOptions options;
            options.generateHistogramSidecar = false;
            // ASSERT needs a function returning void, and on failure it leaves fill() alone. The
            // caller then goes on with the records added so far.
            ASSERT_TRUE(grid::loadGridFile(paths[i], &record, &error, record.grdFlavor, options))
                << paths[i].toStdString() << ": " << error.toStdString();
            // Records 0 to 3 are visible and 4 and 5 are only listed, which is why the standalone
            // test expects six table rows but a 2 x 2 array.
            record.visible = i < 4;
            w.addGridRecord(record, false);
        }
        w.setPanelCount(4);
        // View i shows record i, and the loop below relies on this when it uses one index for
        // both.
        w.setViewRecordIndex({0, 1, 2, 3});
        for (int i = 0; i < 4; ++i) {
            const grid::GridRecord& r = w.records()[i];
            heatmap::PlanMapRasterWidget* view = w.mapViews()[i];
            view->setTitle(QString());
            // The preview may have fewer pixels than the grid; the four extents and the rotation
            // place it in ground coordinates, so its pixel size does not affect where it lies.
            view->setRasterImage(previewOf(r), r.imageX0, r.imageX1, r.imageY0, r.imageY1, r.rotationDegrees);
        }
        // Makes the second grid current. The standalone test sees this as a style sheet on view 1
        // and none on view 0.
        w.setCurrentGridIndex(1);
    }

    // Tilvane's window at 1400 x 900 with the grids, shown; the rules describe them.
    std::unique_ptr<TilvaneWindow> standalone()
    {
        // Stored at application scope, and before the window is built, so the rules are in place
        // from its construction on. The docked test stores the same key as a project value
        // instead.
        io().setValue(settings::Scope::Application, QStringLiteral("tilvane/sectionExport/descriptionRules"), kRules);
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1400, 900);
        fill(*w);
        // show() returns before the window is on screen, so callers must still wait for exposure.
        // The caller owns the window.
        w->show();
        return w;
    }

    // Order matters, as the tests pick grids by position: the expected labels need magnetic
    // intensity at 0 and elevation at 1.
    QStringList paths;
};

TEST_F(TilvaneWindowPicturesTest, StandaloneWindowWithSurveyGrids)
{
    std::unique_ptr<TilvaneWindow> window = standalone();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window.get()));
    TilvaneWindow& w = *window;

    EXPECT_EQ(w.gridTable()->rowCount(), 6);
    EXPECT_EQ(w.laidOutShape(), std::make_pair(2, 2));
    const QString magName = w.records()[0].name;
    // The label joins the record's name and the matching description from kRules with a bar, so a
    // change to the text of a rule must be repeated here.
    EXPECT_EQ(w.mapViews()[0]->valueLabel(), magName + QStringLiteral(" | Total magnetic intensity (nT)"));
    EXPECT_EQ(w.mapViews()[1]->valueLabel(), w.records()[1].name + QStringLiteral(" | Ground elevation (m AHD)"));
    EXPECT_FALSE(w.mapViews()[1]->styleSheet().isEmpty());
    EXPECT_TRUE(w.mapViews()[0]->styleSheet().isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(w.mapViews()[i]->hasContent() && w.records()[i].previewValid) << i;
    testsupport::saveScreenshot(&w, QStringLiteral("grid-window-standalone"));
}

TEST_F(TilvaneWindowPicturesTest, DockedWindowAndFoldedLeftPanel)
{
    setProjectValue(QStringLiteral("tilvane/sectionExport/descriptionRules"), kRules);
    TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
    // The docked window is initialised explicitly before fill() touches its table and views.
    w.ensureInitialised();
    w.resize(1100, 760);
    fill(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A docked window may have no menu widget at all or a hidden one; both pass.
    EXPECT_TRUE(!w.menuWidget() || w.menuWidget()->isHidden());
    w.pinAllTools();
    // Runs the event loop briefly so that pinning has taken effect before button visibility is
    // read.
    QTest::qWait(20);
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Add") || b->text() == QLatin1String("Remove")) {
            EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        }
    }
    testsupport::saveScreenshot(&w, QStringLiteral("grid-window-docked"));

    w.autoHideAllTools();
    // Folding is not immediate, so the test polls for up to 20 seconds and goes on as soon as the
    // panel is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.leftPanel()->isVisible(); }, 20000));
    EXPECT_FALSE(w.leftPanel()->isVisible());
    testsupport::saveScreenshot(&w, QStringLiteral("grid-window-left-panel-folded"));
}

TEST_F(TilvaneWindowPicturesTest, DarkTheme)
{
    std::unique_ptr<TilvaneWindow> window = standalone();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window.get()));
    TilvaneWindow& w = *window;
    w.setThemeMode(QStringLiteral("dark"));
    // Delivers the events queued by the theme change before the colours are read and the picture
    // is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.mapViews()[0]->backgroundColours().first, QColor(Qt::black));
    testsupport::saveScreenshot(&w, QStringLiteral("grid-window-dark"));
    // The mode is put back while the window still exists, so the test does not end in the dark
    // theme.
    w.setThemeMode(QStringLiteral("system"));
    QCoreApplication::processEvents();
}

// Tilvane with five grids read in the background and drawn by the window: a CET palette, an
// equalised grid, shaded grids, a colour composite and a grid that failed, titled by its error.
TEST_F(TilvaneWindowPicturesTest, FourGridsInTwoByTwoViewsWithTheirTitles)
{
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    for (const QString& path : {grids.magErs, grids.elevationErs, grids.magTif, grids.rgbTif}) {
        grid::GridRecord r = grid::initialiseRecordForPath(path, false);
        r.visible = true;
        // The record has only been initialised from its path; the window reads the file itself,
        // which is what the wait on isHydrationBusy() below is for.
        w->addGridRecord(r, false);
    }
    w->setCurrentGridIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isHydrationBusy(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->laidOutShape() == std::make_pair(2, 2); }, 20000));
    // The wait above yields just true or false; this comparison prints the actual shape when the
    // layout is wrong.
    EXPECT_EQ(w->laidOutShape(), std::make_pair(2, 2));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(w->mapViews()[i]->hasContent()) << i;
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-window-two-by-two"));
}

// Each shown image lies whole inside its panel, and the panel's title is not drawn over it.
void expectImagesFitTheirPanels(TilvaneWindow& w, const char* road)
{
    // Counts the panels really checked. Without it, a window whose views were all hidden or empty
    // would pass, because the loop skips those.
    int shown = 0;
    for (heatmap::PlanMapRasterWidget* view : w.mapViews()) {
        if (view->isHidden() || !view->hasContent())
            continue;
        ++shown;
        const heatmap::CdiRasterWidget::ViewportMetrics m = view->viewportMetrics();
        ASSERT_TRUE(m.isValid()) << road;
        const QRectF bounds = view->dataBounds();
        // Maps two opposite corners of the data bounds to widget pixels with the same metrics.
        // Ground y may run up while screen y runs down, which would give a negative height, so the
        // rectangle is normalised before it is tested and printed.
        const QRectF image =
            QRectF(view->mapFromData(bounds.topLeft(), m), view->mapFromData(bounds.bottomRight(), m)).normalized();
        // Allows half a pixel of rounding on each side: in a panel 600 wide, an image from -0.4 to
        // 600.4 passes and one starting at -0.6 fails.
        EXPECT_TRUE(QRectF(view->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(image))
            << road << ": image at " << image.x() << "," << image.y() << " " << image.width() << "x" << image.height()
            << " in a panel of " << view->width() << "x" << view->height();
        // A caption rectangle without area intersects nothing, so the overlap test below would
        // pass for a missing title; the text is therefore checked too.
        EXPECT_FALSE(view->valueLabel().isEmpty()) << road;
        EXPECT_FALSE(view->captionRect().intersects(image)) << road;
    }
    EXPECT_EQ(shown, 2) << road;
}

// Two grids read by the window side by side, then in a smaller window: each whole in its own
// panel, its title readable above it.
TEST_F(TilvaneWindowPicturesTest, TwoGridsEachFitTheirPanelWithATitleOffTheImage)
{
    // Two long north-south strips side by side, as lines of a narrow block: the pictures fill
    // their panels' height, where a title drawn over the plot would cover them.
    QTemporaryDir dir;
    QStringList strips;
    for (int k = 0; k < 2; ++k) {
        const int columns = 12;
        const int rows = 160;
        // Values go in row by row, 160 rows of 12, making 1920 in all. The phase k makes the two
        // strips differ.
        QList<float> values;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                values << float(100.0 * std::sin(r / 9.0 + k) * std::cos(c / 5.0) + r * 0.5);
        GridWriteRequest request;
        request.outputPath = dir.filePath(QStringLiteral("proj_Z_CH0%1.ers").arg(k + 5));
        // The second strip begins where the first ends: 12 columns of 25 are 300 wide, so they
        // span 640000 to 640300 and 640300 to 640600, both 4000 tall.
        const double west = 640000.0 + k * columns * 25.0;
        request.region = {west, west + columns * 25.0, 7400000.0, 7400000.0 + rows * 25.0, 25.0, columns, rows};
        request.epsg = 28352;
        // The request keeps only a pointer, so values must outlive the export call; it lasts to
        // the end of this loop pass.
        request.values = &values;
        QString error;
        ASSERT_TRUE(exportGridWithEpsg(request, &error)) << error.toStdString();
        strips << request.outputPath;
    }
    {
        // The inner block destroys the window before dir goes out of scope and deletes the strip
        // files.
        TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w.resize(1400, 900);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        for (const QString& path : strips) {
            grid::GridRecord r = grid::initialiseRecordForPath(path, false);
            r.visible = true;
            w.addGridRecord(r, false);
        }
        w.setCurrentGridIndex(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isHydrationBusy(); }, 20000));
        QTest::qWait(50);
        testsupport::saveScreenshot(&w, QStringLiteral("grid-window-two-grids"));
        expectImagesFitTheirPanels(w, "loaded");
        w.resize(1000, 700);
        // The window system may apply a resize later, so the new width is awaited before the
        // layout is checked again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.width() == 1000; }, 20000));
        QCoreApplication::processEvents();  // the layout the resize posted
        testsupport::saveScreenshot(&w, QStringLiteral("grid-window-two-grids-smaller"));
        expectImagesFitTheirPanels(w, "smaller window");
    }
}

TEST_F(TilvaneWindowPicturesTest, FiveGridsRenderedByTheWindow)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken_MagTMI.grd"));
    {
        // The block closes the file, and so flushes it, before the window tries to read it. The
        // text is no grid, which forces the load error checked below.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a grid at all");
    }
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    const QStringList files = {grids.magErs, grids.elevationErs, grids.magTif, grids.rgbTif, broken};
    for (const QString& path : files) {
        grid::GridRecord r = grid::initialiseRecordForPath(path, false);
        r.visible = true;
        w->addGridRecord(r, false);
    }
    // Indexes follow the order of adding: 0 magErs, 1 elevationErs, 2 magTif, 3 rgbTif, 4 the
    // broken file. The palette and the equalising are set per record, the sun for the whole
    // window.
    w->record(0)->lutPath = QStringLiteral(":/app/lut/CET-L08.csv");
    w->record(1)->equalize = true;
    ui::SunShadingSettings sun;
    sun.enabled = true;
    sun.azimuth = 45;
    sun.elevation = 40;
    w->setSunShading(sun);
    w->setCurrentGridIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isHydrationBusy(); }, 20000));
    // Five records need six cells, so the array is 2 x 3. The failed grid keeps its place, and
    // view 4 shows its error as the title.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->laidOutShape() == std::make_pair(2, 3); }, 20000));
    EXPECT_EQ(w->laidOutShape(), std::make_pair(2, 3));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(w->records()[i].loaded && w->records()[i].loadError.isEmpty())
            << i << " " << w->records()[i].loadError.toStdString();
        EXPECT_TRUE(w->mapViews()[i]->hasContent()) << i;
    }
    EXPECT_TRUE(w->records()[3].rgbComposite);
    EXPECT_FALSE(w->records()[4].loadError.isEmpty());
    EXPECT_EQ(w->mapViews()[4]->title(), w->records()[4].loadError);
    EXPECT_TRUE(w->infoLabel()->text().contains(QStringLiteral("1 grid(s) failed to load")));
    EXPECT_TRUE(w->infoLabel()->text().contains(QStringLiteral("Sun shading on (45.0°, 40.0°)")));
    testsupport::saveScreenshot(w.get(), QStringLiteral("grid-window-five-grids"));

    // Grouped: two grids, the second moved by a third of its width, drawn as one.
    auto g = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    g->resize(1400, 900);
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    const grid::GridRecord mag = w->records()[0];
    // A copy by value, so shifting it leaves the record in the first window as it was.
    grid::GridRecord moved = w->records()[2];
    QList<heatmap::HeatmapCell> cells = moved.cells.toList();
    const double shift = (mag.imageX1 - mag.imageX0) / 3.0;
    for (heatmap::HeatmapCell& c : cells)
        c.x += shift;
    moved.cells = heatmap::CellArray(cells);
    // The extents must move by the same shift as the cells, or the two would disagree about where
    // the grid lies. The raster cells and the preview date from before the shift and are dropped.
    moved.imageX0 += shift;
    moved.imageX1 += shift;
    moved.rasterCells.clear();
    moved.previewValid = false;
    g->addGridRecord(mag, false);
    g->addGridRecord(moved, false);
    for (auto* radio : g->findChildren<QRadioButton*>()) {
        if (radio->text() == QLatin1String("Grouped"))
            radio->setChecked(true);
    }
    g->setCurrentGridIndex(0);
    EXPECT_EQ(g->laidOutShape(), std::make_pair(1, 1));
    ASSERT_TRUE(g->mapViews()[0]->hasContent());
    // Shows that both grids count towards the bounds. For two grids 3000 wide with equal extents,
    // the shift is 1000 and the union 4000, or 1.33 widths; one grid alone would give 1.0 and
    // fail.
    EXPECT_GT(g->mapViews()[0]->dataBounds().width(), (mag.imageX1 - mag.imageX0) * 1.2);
    testsupport::saveScreenshot(g.get(), QStringLiteral("grid-window-grouped"));
}

}  // namespace

namespace {

// Grouped with one visible grid under the sun shows that grid's shaded picture; with two the
// merged values are drawn unshaded.
TEST_F(TilvaneWindowPicturesTest, GroupedLayoutShadesASingleVisibleGrid)
{
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    // One run of the loop: how many of the two grids are visible, and whether the panel should
    // equal the shaded picture of record 0.
    struct Case {
        int visible;
        bool shaded;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1000, 700);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QStringList files = {grids.magErs, grids.elevationErs};
        for (int i = 0; i < files.size(); ++i) {
            grid::GridRecord r = grid::initialiseRecordForPath(files[i], false);
            QString error;
            grid::LoadOptions options;
            options.generateHistogramSidecar = false;
            ASSERT_TRUE(grid::loadGridFile(files[i], &r, &error, r.grdFlavor, options)) << error.toStdString();
            r.visible = i < c.visible;
            w->addGridRecord(r, false);
        }
        ui::SunShadingSettings sun;
        sun.enabled = true;
        sun.azimuth = 315;
        sun.elevation = 35;
        w->setSunShading(sun);
        for (auto* radio : w->findChildren<QRadioButton*>()) {
            if (radio->text() == QLatin1String("Grouped"))
                radio->setChecked(true);
        }
        w->setCurrentGridIndex(0);
        // The records were loaded above, so the window can be told to draw at once, with no wait
        // for background reading.
        w->renderVisibleGrids();
        heatmap::PlanMapRasterWidget* view = w->mapViews()[0];
        ASSERT_TRUE(view->hasContent()) << c.visible;
        // Both images are brought to one format, so the comparison turns on pixels and not on how
        // each is stored.
        const QImage expected = w->renderRecordImage(0, 0).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(expected.isNull());
        const QImage shown = view->colouredImage().convertToFormat(QImage::Format_ARGB32);
        // Works both ways: with one visible grid the pictures must be identical, with two they
        // must differ.
        EXPECT_EQ(shown == expected, c.shaded) << c.visible;
        if (c.shaded) {
            EXPECT_NEAR(view->dataBounds().width(), w->records()[0].imageX1 - w->records()[0].imageX0, 1e-6);
            testsupport::saveScreenshot(w.get(), QStringLiteral("grid-window-grouped-shaded"));
        }
    }
}

TEST_F(TilvaneWindowPicturesTest, GridDigitisingPolygonsOverASurveyGrid)
{
    auto window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    TilvaneWindow& w = *window;
    w.resize(1400, 900);
    grid::GridRecord r = grid::initialiseRecordForPath(paths[2], false);
    QString error;
    grid::LoadOptions options;
    options.generateHistogramSidecar = false;
    ASSERT_TRUE(grid::loadGridFile(paths[2], &r, &error, r.grdFlavor, options)) << error.toStdString();
    r.visible = true;
    w.setCurrentGridIndex(w.addGridRecord(r, true));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.renderVisibleGrids();
    w.resetViewToGrids();
    heatmap::PlanMapRasterWidget* view = w.mapViews()[0];
    ASSERT_TRUE(view->hasContent());

    const grid::GridRecord& g = w.records()[0];
    // Turns fractions of the grid's extent into ground coordinates, so the points fit whichever
    // grid is used. With imageX0 = 1000 and imageX1 = 3000, fx = 0.25 gives x = 1500.
    const auto at = [&g](double fx, double fy) {
        return QPointF(g.imageX0 + fx * (g.imageX1 - g.imageX0), g.imageY0 + fy * (g.imageY1 - g.imageY0));
    };
    // Emits the view's own signals with ground coordinates, so the test depends on neither mouse
    // positions nor the zoom.
    const auto click = [view](QPointF p) { emit view->digitizePointActivated(p, Qt::NoModifier); };
    // Ctrl-clicking the only selected node leaves no active polygon: the next click starts anew.
    const auto leave = [view](QPointF node) {
        // The plain click makes this node the only selected one, which the Ctrl-click then needs.
        // The node must be given by the same fractions it was drawn with.
        emit view->digitizeNodeClicked(node.x(), node.y(), Qt::NoModifier);
        emit view->digitizeNodeClicked(node.x(), node.y(), Qt::ControlModifier);
    };
    w.findChild<QToolButton*>(QStringLiteral("TilvaneDigitisingEditToggle"))->click();
    for (const QPointF& p : {at(0.1, 0.55), at(0.4, 0.6), at(0.35, 0.9), at(0.12, 0.85)})
        click(p);
    leave(at(0.1, 0.55));
    for (const QPointF& p : {at(0.55, 0.5), at(0.9, 0.55), at(0.8, 0.9), at(0.6, 0.85)})
        click(p);
    leave(at(0.55, 0.5));
    // Clicked after leave(), while no polygon is active, so it bears on the polygon drawn next;
    // polygons[2] is expected to be open.
    for (QCheckBox* box : w.digitisingPanel()->findChildren<QCheckBox*>()) {
        if (box->text() == QLatin1String("Open"))
            box->click();
    }
    for (const QPointF& p : {at(0.1, 0.1), at(0.45, 0.3), at(0.9, 0.15)})
        click(p);
    const QPointF middle = at(0.45, 0.3);
    emit view->digitizeNodeClicked(middle.x(), middle.y(), Qt::NoModifier);

    ASSERT_EQ(w.digitising().polygons.size(), 3);
    EXPECT_TRUE(w.digitising().polygons[2].open);
    int cyan = 0, orange = 0, yellow = 0;
    for (const heatmap::OverlayPolyline& line : view->overlayPolylines()) {
        // Lines are told apart by exact colour, alpha included, so a change of any overlay colour
        // must be repeated here.
        cyan += line.colour == QColor(0, 229, 255, 235) ? 1 : 0;
        orange += line.colour == QColor(249, 115, 22, 230) ? 1 : 0;
        yellow += line.colour == QColor(255, 214, 10, 235) ? 1 : 0;
    }
    EXPECT_EQ(cyan, 3);
    EXPECT_EQ(orange, 1);
    EXPECT_EQ(yellow, 1);
    // Nodes are listed polygon by polygon: 4 + 4 + 3 = 11. The middle node of the third has index
    // 4 + 4 + 1 = 9, and it was the last one clicked, hence selected.
    ASSERT_EQ(view->digitizedNodes().size(), 11);
    EXPECT_TRUE(view->digitizedNodes()[9].selected);
    EXPECT_TRUE(w.findChild<QToolButton*>(QStringLiteral("TilvaneDigitisingUndoButton"))->isEnabled());
    EXPECT_FALSE(w.findChild<QToolButton*>(QStringLiteral("TilvaneDigitisingClipButton"))->isEnabled());
    testsupport::saveScreenshot(&w, QStringLiteral("grid-digitising"));
    testsupport::saveScreenshot(w.digitisingPanel(), QStringLiteral("grid-digitising-panel"));
}

}  // namespace
