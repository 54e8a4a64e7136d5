#include "WindowFixture.h"

#include "common/Screenshot.h"
#include "common/SurveyGrids.h"
#include "common/SurveyProject.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/GridWindowView.h"
#include "mainwindow/widgets/WindowAnnotations.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "digitising/AnnotationStore.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gdal.h>

#include <cmath>

namespace shelltest {

namespace {

// A 60 x 40 GeoTIFF of a smooth anomaly over the survey area's scale, with a few null cells.
QString writeSurveyGrid(const QString& path)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), 60, 40, 1, GDT_Float32, nullptr);
    if (!ds)
        return {};
    double gt[6] = {500000.0, 25.0, 0.0, 7000000.0, 0.0, -25.0};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -99999.0);
    std::vector<float> values(60 * 40);
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 60; ++c) {
            const double dx = (c - 35) / 12.0, dy = (r - 18) / 9.0;
            values[size_t(r * 60 + c)] = float(50000.0 + 300.0 * std::exp(-(dx * dx + dy * dy)) + 2.0 * c);
        }
    }
    for (int i = 0; i < 60 * 40; i += 37)
        values[size_t(i)] = -99999.0f;
    const CPLErr err = GDALRasterIO(band, GF_Write, 0, 0, 60, 40, values.data(), 60, 40, GDT_Float32, 0, 0);
    GDALClose(ds);
    return err == CE_None ? path : QString();
}

// The widget position of a map point, from the view's (linear) mapping of two widget points.
QPoint widgetPointOf(const heatmap::PlanMapRasterWidget* view, QPointF data)
{
    const QPointF a = view->mapToData(QPoint(0, 0));
    const QPointF b = view->mapToData(QPoint(100, 100));
    return QPoint(int(std::lround((data.x() - a.x()) / (b.x() - a.x()) * 100.0)),
                  int(std::lround((data.y() - a.y()) / (b.y() - a.y()) * 100.0)));
}

// Pixels of the view's picture within `tolerance` of the colour.
int pixelsNear(const QImage& image, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

}  // namespace

// The docked grid window on a generated survey: the project's flight paths and viewed station
// ranges are drawn over a survey grid, a cursor from elsewhere shows as a marker, hovering the
// grid publishes the cursor only from the view the user points at, and a double click on a flight
// line activates its station.
TEST_F(WindowTest, DockedGridWindowShowsTheProjectLinesAndSharesTheCursor)
{
    QString error;
    const QString folder = testsupport::makeSurveyProject(temp.filePath("survey"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    store().setProjectFolder(folder);
    Fakes::uninstall();

    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const mainwindow::project::ProjectController* controller = window->projectController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); },
                                10000));
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    auto* dock = qobject_cast<mainwindow::GridWindowView*>(window->viewFeeds().tilvaneWindow());
    ASSERT_TRUE(dock);
    TilvaneWindow* grid = dock->gridWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->isInitialised(); }, 5000));
    // The program's overlay file list is the docked window's, and so is its drilling model with
    // the grid's own drilling panel.
    EXPECT_TRUE(grid->findChild<QWidget*>(QStringLiteral("TilvaneSpatialOverlayPanel")));
    ASSERT_TRUE(grid->drillingPanel());
    EXPECT_EQ(grid->drillingPanel()->objectName(), QStringLiteral("TilvaneDrillingPanel"));
    EXPECT_FALSE(grid->drillingPanelHost()->isHidden());

    grid->addGridFilePaths({grids.magErs});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->records().isEmpty() && grid->records()[0].loaded; }, 10000));
    heatmap::PlanMapRasterWidget* view = grid->mapViews().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasContent() && !view->overlayPolylines().isEmpty(); }, 5000));

    // Flight paths, black over the grid.
    auto* flight = grid->findChild<QCheckBox*>(QStringLiteral("TilvaneShowFlightPath"));
    ASSERT_TRUE(flight && flight->isChecked());
    QTest::qWait(50);
    const QImage withPaths = view->grab().toImage();
    flight->setChecked(false);
    QTest::qWait(50);
    const QImage withoutPaths = view->grab().toImage();
    EXPECT_GT(pixelsNear(withPaths, Qt::black, 30), pixelsNear(withoutPaths, Qt::black, 30) + 100);
    flight->setChecked(true);

    // Viewed station ranges, orange, once switched on.
    auto* ranges = grid->findChild<QCheckBox*>(QStringLiteral("TilvaneShowCurrentViewExtent"));
    ASSERT_TRUE(ranges);
    ranges->setChecked(true);
    window->viewRefresh().refreshVisibleViews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->overlayPolylines().size() > 6; }, 3000));
    QTest::qWait(50);
    EXPECT_GT(pixelsNear(view->grab().toImage(), QColor(0xf9, 0x73, 0x16), 40), 20);

    // A cursor from another view is a marker on the grid.
    const QList<QPointF>& firstLine = view->overlayPolylines().first().points;
    ASSERT_GT(firstLine.size(), 10);
    const QPointF onLine = firstLine[firstLine.size() / 2];
    dock->showLinkedCursor(onLine);
    EXPECT_TRUE(view->cursorMarker().visible);
    EXPECT_EQ(view->cursorMarker().dataPoint, onLine);
    // The grid dock floats beside the main window: both in one picture.
    if (const QString shots = testsupport::screenshotDir(); !shots.isEmpty()) {
        QCoreApplication::processEvents();
        const QImage main = window->grab().toImage();
        const QImage docked = dock->window()->grab().toImage();
        QImage both(main.width() + docked.width(), std::max(main.height(), docked.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(0, 0, main);
        painter.drawImage(main.width(), 0, docked);
        painter.end();
        EXPECT_TRUE(both.save(QDir(shots).filePath(QStringLiteral("grid-docked-overlays.png"))));
    }

    // Hovering publishes the cursor only from the view the user works in.
    QSignalSpy published(dock, &mainwindow::GridView::cursorPositionChanged);
    grid->setFocus();
    emit view->hoverDataChanged(onLine + QPointF(1, 1));
    EXPECT_TRUE(published.isEmpty());
    QApplication::setActiveWindow(view->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    view->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), view);
    emit view->hoverDataChanged(onLine);
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0][0].toDouble(), onLine.x());
    EXPECT_TRUE(published[0][3].toBool());
    EXPECT_FALSE(dock->updatesProfileOnHover());

    // A double click on another flight line makes that line the profile's.
    QList<QPointF> lastLine;
    for (const heatmap::OverlayPolyline& line : view->overlayPolylines())
        if (line.colour == QColor(Qt::black))
            lastLine = line.points;
    ASSERT_GT(lastLine.size(), 10);
    const QString before = window->viewFeeds().profileLinePath();
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, widgetPointOf(view, lastLine[lastLine.size() / 2]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewFeeds().profileLinePath() != before; }, 3000)) << before.toStdString();
    EXPECT_FALSE(window->viewFeeds().profileLinePath().isEmpty());

    // The project's annotation points and the line joining them reach the grid views as the plan
    // map gets them, in the Points colour.
    auto* digitising = dynamic_cast<mainwindow::WindowDigitising*>(window->neighbours().digitising.get());
    ASSERT_TRUE(digitising);
    ASSERT_TRUE(digitising->annotations().ensureAnnotationRuntime(true, &error)) << error.toStdString();
    const QStringList labels = {"North", "South"};
    for (int i = 0; i < 2; ++i) {
        core::NewAnnotationPoint point;
        point.type = QStringLiteral("Points");
        point.lineKey = QStringLiteral("1");
        point.label = labels[i];
        point.linkGroup = QStringLiteral("ridge");
        point.linkOrder = i + 1;
        point.station = 0.0;
        point.rl = 0.0;
        const QPointF at = lastLine[lastLine.size() * (i + 1) / 3];
        point.x = at.x();
        point.y = at.y();
        qint64 fid = -1;
        ASSERT_TRUE(digitising->annotations().annotationRuntime()->createPoint(point, &error, &fid)) << error.toStdString();
    }
    ASSERT_TRUE(digitising->ensureAnnotationStoreLoaded(true));
    window->viewRefresh().refreshVisibleViews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->markers().size() == 2; }, 3000));
    EXPECT_EQ(grid->annotationLabels(), labels);
    EXPECT_EQ(view->markerPaths().size(), 1);
    EXPECT_EQ(view->markerColour(), digitising->annotations().annotationPointsColour());
    auto* labelled = grid->findChild<QCheckBox*>(QStringLiteral("TilvaneShowAnnotationLabels"));
    ASSERT_TRUE(labelled);
    labelled->setChecked(true);
    EXPECT_TRUE(view->showMarkerLabels());
    QTest::qWait(50);
    testsupport::saveScreenshot(dock->window(), QStringLiteral("grid-docked-annotations"));
}

// Ctrl+G shows the real grid window, docked, set up once; "Add" lists a grid that is drawn, and
// the project lists it again when it is opened next time.
TEST_F(WindowTest, GridWindowIsDockedAddsGridsAndKeepsThemWithTheProject)
{
    QString error;
    const QString folder = testsupport::makeSurveyProject(temp.filePath("survey"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/grids")));
    const QString gridPath = writeSurveyGrid(folder + QStringLiteral("/grids/MagTMI.tif"));
    ASSERT_FALSE(gridPath.isEmpty());
    store().setProjectFolder(folder);
    Fakes::uninstall();

    auto open = [&](bool add) -> TilvaneWindow* {
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        window->resize(1400, 900);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        const mainwindow::project::ProjectController* controller = window->projectController();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 10000));
        QAction* toggle = viewMenuEntry(window, QStringLiteral("&Grid"));
        EXPECT_TRUE(toggle && toggle->isEnabled());
        EXPECT_EQ(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
        QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
        auto* view = qobject_cast<mainwindow::GridWindowView*>(window->viewFeeds().tilvaneWindow());
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        TilvaneWindow* grid = view->gridWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->isInitialised(); }, 5000));
        if (add) {
            testsupport::onModals([&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                if (!dialog)
                    return false;
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(gridPath);
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                return true;
            });
            grid->findChild<QPushButton*>(QStringLiteral("TilvaneAddGrids"))->click();
        }
        return grid;
    };

    TilvaneWindow* grid = open(true);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->records().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->records()[0].loaded && !grid->isHydrationBusy(); }, 10000));
    EXPECT_TRUE(grid->records()[0].loadError.isEmpty()) << grid->records()[0].loadError.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->mapViews()[0]->hasContent(); }, 5000));
    EXPECT_EQ(QDir::cleanPath(grid->records()[0].path), QDir::cleanPath(gridPath));
    // Showing it again sets nothing up twice.
    grid->ensureInitialised();
    EXPECT_EQ(grid->records().size(), 1);
    QTest::qWait(100);
    // The grid dock floats beside the main window: both pictures.
    testsupport::saveScreenshot(windows.back().get(), QStringLiteral("tessaron-main-window-with-grid"));
    testsupport::saveScreenshot(grid, QStringLiteral("tessaron-docked-grid-window"));
    // Resizing the floating dock keeps the view inside it and the whole grid in the view.
    QWidget* dock = grid->window();
    heatmap::PlanMapRasterWidget* map = grid->mapViews()[0];
    for (int width : {520, 1200, 700}) {
        dock->resize(width, 640);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dock->width() == width; }, 20000));
        QCoreApplication::processEvents();  // the layout the resize posted
        const QRect mapInDock(map->mapTo(dock, QPoint(0, 0)), map->size());
        EXPECT_TRUE(dock->rect().contains(mapInDock)) << width;
        const QRectF shown = map->viewRect().normalized();
        const QRectF data = map->dataBounds().normalized();
        const double slack = 1e-6 * std::max(data.width(), data.height());
        EXPECT_TRUE(shown.adjusted(-slack, -slack, slack, slack).contains(data)) << width;
        if (width == 520)
            testsupport::saveScreenshot(dock, QStringLiteral("tessaron-docked-grid-window-narrow"));
    }

    // The tool panel slid open from its tab covers the left of the floating grid: the grid refits
    // to the rest of the view, caption and all; closing the panel gives the view back.
    dock->resize(1000, 700);
    QTest::qWait(50);
    QAbstractButton* tab = nullptr;
    for (QAbstractButton* button : grid->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isCheckable() && button->toolTip() == QStringLiteral("Grid tools"))
            tab = button;
    ASSERT_NE(tab, nullptr);
    const QRectF fullPlot = map->viewportMetrics().plotRect;
    QTest::mouseClick(tab, Qt::LeftButton);
    QWidget* tools = grid->findChild<QWidget*>(QStringLiteral("TilvaneLeftPanelScroll"));
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools->isVisible(); }, 3000));
    const int panelRight = map->mapFromGlobal(tools->mapToGlobal(QPoint(tools->width(), 0))).x();
    ASSERT_GT(panelRight, 0) << "the panel covers the view";
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->viewportMetrics().plotRect.left() >= panelRight; }, 3000))
        << map->viewportMetrics().plotRect.left() << " under a panel ending at " << panelRight;
    EXPECT_GE(map->coveredSides().first, panelRight);
    {
        const QRectF shown = map->viewRect().normalized();
        const QRectF data = map->dataBounds().normalized();
        const double slack = 1e-6 * std::max(data.width(), data.height());
        EXPECT_TRUE(shown.adjusted(-slack, -slack, slack, slack).contains(data));
    }
    QTest::qWait(50);
    testsupport::saveScreenshot(dock, QStringLiteral("tessaron-floating-grid-tools-open"));
    QTest::mouseClick(tab, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tools->isVisible(); }, 3000));
    EXPECT_EQ(map->coveredSides(), qMakePair(0, 0));
    EXPECT_EQ(map->viewportMetrics().plotRect, fullPlot);
    windows.clear();
    store().save();

    TilvaneWindow* again = open(false);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->records().size(), 1);
    EXPECT_EQ(QDir::cleanPath(again->records()[0].path), QDir::cleanPath(gridPath));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->records()[0].loaded && !again->isHydrationBusy(); }, 10000));
}

}  // namespace shelltest
