// The project's spatial overlay list in the window: stored with the project, restored when it
// opens, edited from the plan map and the line context tools, and read alike by the plan map,
// the line context feed and the 3D viewer.
#include "SurveyWindowFixture.h"

#include "common/OverlayImages.h"
#include "common/Screenshot.h"
#include "common/StandardErrorCapture.h"
#include "common/SurveyGrids.h"
#include "common/VectorReadCancel.h"
#include "core/ReadWatch.h"
#include "grid/widgets/TilvaneWindow.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/widgets/GridWindowView.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/MainWindowSectionViewer3D.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/widgets/LineContextMapWidget.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QStatusBar>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace shelltest {

namespace {

const QString kKey = QStringLiteral("planMap/spatialOverlays");

// A new vector file of `driver` at `path` with one layer; the layer is null when it cannot be made.
struct VectorFile {
    std::unique_ptr<GDALDataset> dataset;
    OGRLayer* layer = nullptr;
};

VectorFile newVectorFile(const char* driver, const QString& path, const char* name, OGRwkbGeometryType type)
{
    GDALAllRegister();
    VectorFile file;
    file.dataset.reset(GetGDALDriverManager()->GetDriverByName(driver)->Create(path.toUtf8().constData(), 0, 0, 0,
                                                                               GDT_Unknown, nullptr));
    if (file.dataset)
        file.layer = file.dataset->CreateLayer(name, nullptr, type, nullptr);
    return file;
}

// The survey's flight lines as a GeoPackage of line strings.
bool writeFlightLines(const QString& path, const QString& projectFolder)
{
    const testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(projectFolder);
    if (!survey.ok)
        return false;
    const VectorFile file = newVectorFile("GPKG", path, "lines", wkbLineString);
    OGRLayer* layer = file.layer;
    if (!layer)
        return false;
    for (const core::Line& line : survey.dataset.lines) {
        OGRLineString geometry;
        for (const core::Station& s : line.stations)
            if (std::isfinite(s.easting) && std::isfinite(s.northing))
                geometry.addPoint(s.easting, s.northing);
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetGeometry(&geometry);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    return true;
}

// A point a station, and a few more around each, as a shapefile: a collar-like file of many points.
bool writeStationPoints(const QString& path, const QString& projectFolder)
{
    const testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(projectFolder);
    if (!survey.ok)
        return false;
    const VectorFile file = newVectorFile("ESRI Shapefile", path, "stations", wkbPoint);
    OGRLayer* layer = file.layer;
    if (!layer)
        return false;
    for (const core::Line& line : survey.dataset.lines)
        for (const core::Station& s : line.stations)
            for (int k = 0; k < 4; ++k) {
                OGRFeature feature(layer->GetLayerDefn());
                OGRPoint point(s.easting + 3.0 * k, s.northing + 40.0);
                feature.SetGeometry(&point);
                if (layer->CreateFeature(&feature) != OGRERR_NONE)
                    return false;
            }
    return true;
}

int panelRows(QWidget* panel)
{
    int rows = 0;
    for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("SpatialOverlayRow")))
        rows += !row->isHidden();
    return rows;
}

}  // namespace

class SpatialOverlaysWindowTest : public SurveyWindowTest {
protected:
    MainWindow* openWithStoredList(QString* folder, bool lineContextShown = false)
    {
        *folder = makeSurvey(3, 120);
        if (lineContextShown)
            store().io().setValue(settings::Scope::Project, QStringLiteral("fixedShell/lineContextVisible"), true);
        EXPECT_TRUE(writeFlightLines(QDir(*folder).filePath(QStringLiteral("lines.gpkg")), *folder));
        stored = QStringLiteral("[{\"path\":\"lines.gpkg\",\"colour\":\"#d62728\",\"enabled\":true},"
                                "{\"path\":\"gis/gone.shp\",\"colour\":\"#2ca02c\",\"enabled\":true}]");
        store().io().setValue(settings::Scope::Project, kKey, stored);
        store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
        store().save();
        return openSurveyFolder(*folder, QSize(1280, 720));
    }
    // The window's plan map shown, once it has its samples; null when it never gets them.
    static PlanMapWindow* shownMap(MainWindow* window)
    {
        window->workspace().setMapShown(true);
        auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
        PlanMapWindow* map = view ? view->planMap() : nullptr;
        return map && QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000) ? map : nullptr;
    }
    QString stored;
};

TEST_F(SpatialOverlaysWindowTest, StoredListComesBackAndEditsPersist)
{
    QString folder;
    MainWindow* window = openWithStoredList(&folder);
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    const QList<core::SpatialOverlayEntry> entries = overlays->model()->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].path, QDir(folder).filePath(QStringLiteral("lines.gpkg")));
    EXPECT_EQ(entries[0].colour, QColor(0xd62728));
    EXPECT_TRUE(entries[0].enabled && entries[0].available);
    EXPECT_EQ(entries[1].path, QDir(folder).filePath(QStringLiteral("gis/gone.shp")));
    EXPECT_FALSE(entries[1].available);
    // Restoring wrote nothing back: the stored text is still as it was written.
    EXPECT_EQ(store().io().value(settings::Scope::Project, kKey, QString()).toString(), stored);

    // The line context tools list the same files; an edit there is stored at once.
    auto* lineContextPanel = window->findChild<ui::SpatialOverlayPanel*>(QStringLiteral("LineContextSpatialOverlayPanel"));
    ASSERT_NE(lineContextPanel, nullptr);
    EXPECT_EQ(panelRows(lineContextPanel), 2);
    EXPECT_EQ(lineContextPanel->findChild<QPushButton*>(QStringLiteral("SpatialOverlayAddButton"))->text(),
              QStringLiteral("Add spatial file..."));
    QCheckBox* check = nullptr;
    for (QCheckBox* c : lineContextPanel->findChildren<QCheckBox*>(QStringLiteral("SpatialOverlayEnabledCheck")))
        if (!c->parentWidget()->isHidden() && c->isEnabled())
            check = c;
    ASSERT_NE(check, nullptr);
    check->click();
    EXPECT_FALSE(overlays->model()->entries().at(0).enabled);
    EXPECT_EQ(store().io().value(settings::Scope::Project, kKey, QString()).toString(),
              QStringLiteral("[{\"colour\":\"#d62728\",\"enabled\":false,\"path\":\"lines.gpkg\"},"
                             "{\"colour\":\"#2ca02c\",\"enabled\":false,\"path\":\"gis/gone.shp\"}]"));

    // A file added through the model's owner is stored relative to the project.
    QFile(QDir(folder).filePath(QStringLiteral("lines.gpkg"))).copy(QDir(folder).filePath(QStringLiteral("copy.gpkg")));
    lineContextPanel->addFiles({QDir(folder).filePath(QStringLiteral("copy.gpkg"))});
    EXPECT_TRUE(store().io().value(settings::Scope::Project, kKey, QString()).toString().contains(
        QStringLiteral("\"path\":\"copy.gpkg\"")));

    // Opening the project again reads the list back from the project.
    window->viewFeeds().restoreSpatialOverlays();
    EXPECT_EQ(overlays->model()->entries().size(), 3);
}

// The docked grid window lists the project's files, its edits are the project's, and it follows
// the list when the project's list is read again.
TEST_F(SpatialOverlaysWindowTest, DockedGridWindowSharesTheProjectList)
{
    QString folder;
    MainWindow* window = openWithStoredList(&folder);
    window->viewFeeds().ensureTilvaneWindow();
    auto* grid = ownGridWindow(window);
    ASSERT_NE(grid, nullptr);
    auto* panel = grid->findChild<ui::SpatialOverlayPanel*>(QStringLiteral("TilvaneSpatialOverlayPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panelRows(panel), 2);
    ASSERT_FALSE(grid->mapViews().isEmpty());
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !overlays->reads()->isReading(); }, 20000);
    };
    ASSERT_TRUE(settled());
    QCoreApplication::processEvents();
    for (heatmap::PlanMapRasterWidget* view : grid->mapViews())
        EXPECT_EQ(view->vectorOverlays().size(), 1);  // the missing file draws nothing

    QCheckBox* check = nullptr;
    for (QCheckBox* c : panel->findChildren<QCheckBox*>(QStringLiteral("SpatialOverlayEnabledCheck")))
        if (!c->parentWidget()->isHidden() && c->isEnabled())
            check = c;
    ASSERT_NE(check, nullptr);
    check->click();
    EXPECT_TRUE(store().io().value(settings::Scope::Project, kKey, QString()).toString().contains(
        QStringLiteral("\"enabled\":false,\"path\":\"lines.gpkg\"")));
    for (heatmap::PlanMapRasterWidget* view : grid->mapViews())
        EXPECT_TRUE(view->vectorOverlays().isEmpty());

    store().io().setValue(settings::Scope::Project, kKey,
                          QStringLiteral("[{\"path\":\"lines.gpkg\",\"colour\":\"#1f77b4\",\"enabled\":true}]"));
    window->viewFeeds().restoreSpatialOverlays();
    EXPECT_EQ(panelRows(panel), 1);
    ASSERT_TRUE(settled());
    QCoreApplication::processEvents();
    for (heatmap::PlanMapRasterWidget* view : grid->mapViews())
        EXPECT_EQ(view->vectorOverlays().size(), 1);
}

TEST_F(SpatialOverlaysWindowTest, PlanMapAnd3DViewerDrawTheSameFiles)
{
    QString folder;
    MainWindow* window = openWithStoredList(&folder);
    PlanMapWindow* map = shownMap(window);
    ASSERT_NE(map, nullptr);
    auto* panel = map->findChild<ui::SpatialOverlayPanel*>(QStringLiteral("PlanMapSpatialOverlayPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panelRows(panel), 2);
    EXPECT_TRUE(panel->toolTip().startsWith(QStringLiteral("Project spatial files drawn on the map.")));

    // A text file and a shapefile dropped on the map: the shapefile joins the list.
    const QString shp = QDir(folder).filePath(QStringLiteral("tenements.shp"));
    const QString txt = QDir(folder).filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {shp, txt}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(txt), QUrl::fromLocalFile(shp)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(map, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(map, &drop);
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    ASSERT_EQ(overlays->model()->entries().size(), 3);
    EXPECT_EQ(overlays->model()->entries().at(2).displayName(), QStringLiteral("tenements.shp"));
    EXPECT_EQ(panelRows(panel), 3);

    // The flight lines are drawn in the stored colour.
    map->setLeftPanelVisible(true);
    map->window()->resize(1100, 700);
    map->resetView();
    QTest::qWait(300);
    const QImage picture = testsupport::grabWithOverlays(*map->rasterWidget());
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            red += std::abs(c.red() - 0xd6) < 12 && std::abs(c.green() - 0x27) < 12 && std::abs(c.blue() - 0x28) < 12;
        }
    EXPECT_GT(red, 100);

    // The 3D viewer's host lists the same entries and reads them in project coordinates.
    mainwindow::MainWindowSectionViewer3D host(*window);
    const QList<mainwindow::VectorOverlayEntry> scene = host.overlayEntries();
    ASSERT_EQ(scene.size(), 3);
    EXPECT_EQ(scene[0].path, overlays->model()->entries().at(0).path);
    EXPECT_EQ(scene[0].colour, QColor(0xd62728));
    EXPECT_TRUE(scene[0].visible && scene[0].enabled);
    EXPECT_FALSE(scene[1].enabled);  // the missing file
    const mainwindow::VectorOverlayFile file = host.overlayReader()(scene[0].path);
    ASSERT_TRUE(file.ok) << file.error.toStdString();
    EXPECT_EQ(file.lines.size(), 3);

    if (!testsupport::screenshotDir().isEmpty()) {
        // Two files drawn, one switched off, one unavailable.
        const QString second = QDir(folder).filePath(QStringLiteral("tracks.gpkg"));
        QFile::copy(QDir(folder).filePath(QStringLiteral("lines.gpkg")), second);
        overlays->model()->removeEntry(2);
        ASSERT_TRUE(overlays->model()->addEntry(second, nullptr));
        overlays->model()->moveEntry(2, core::SpatialOverlayModel::Top);
        QTest::qWait(200);
        map->resize(1300, 800);
        map->show();
        QTest::qWait(300);
        testsupport::saveScreenshot(map, QStringLiteral("planmap-spatial-overlays"));
    }
}

}  // namespace shelltest

namespace shelltest {

// A DXF whose first lines end in LF and the rest in a lone CR, its section never closed (GDAL
// alone loops for ever on it): the plan map reads it at once and keeps it available.
TEST_F(SpatialOverlaysWindowTest, ADxfWithLoneCarriageReturnsLaterInTheFileIsReadAtOnce)
{
    QString folder;
    MainWindow* window = openWithStoredList(&folder);
    ASSERT_NE(shownMap(window), nullptr);
    const QString dxf = QDir(folder).filePath(QStringLiteral("mix.dxf"));
    {
        QFile file(dxf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0\nSECTION\n2\rENTITIES\r0\rLWPOLYLINE\r8\r0\r90\r3\r70\r1\r10\r0\r20\r0\r10\r"
                   "10\r20\r0\r10\r10\r20\r10\r0\rENDSXC\r0\rEOF\r");
    }
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    QStringList statuses;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [&statuses](const QString& text) { statuses.append(text); });
    ASSERT_TRUE(overlays->model()->addEntry(dxf, nullptr));
    const int last = int(overlays->model()->entries().size()) - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlays->reads()->readsStarted(dxf) == 1 && !overlays->reads()->isReading(); },
                                20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlays->model()->entries().at(last).available) << statuses.join('|').toStdString();
    const maps::SharedOverlayShapes shapes = overlays->reads()->shapes(dxf);
    ASSERT_TRUE(shapes);
    EXPECT_EQ(shapes->lines.size(), 1);
}

// The project's own flight lines as a red overlay file: on the line context map the active line
// stays drawn in its blue over the file's red, on screen and in a picture of the map alike.
TEST_F(SpatialOverlaysWindowTest, TheLineContextMapDrawsTheFilesUnderTheActiveLine)
{
    QString folder;
    MainWindow* window = openWithStoredList(&folder, true);
    auto* map = window->findChild<ui::LineContextMapWidget*>(QStringLiteral("LineContextMapWidget"));
    ASSERT_NE(map, nullptr);
    auto* overlayImage = map->findChild<maps::OverlayImage*>();
    ASSERT_NE(overlayImage, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->isVisible() && !overlayImage->layers().isEmpty(); }, 20000));
    map->window()->resize(1400, 900);
    // Once the sections have given the map their range, the active line's stations across the
    // map, as a drag over the map would set them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->stationRangeValid(); }, 20000));
    ASSERT_TRUE(waitForIdle(window));
    const core::Line& line =
        window->dataModel()->dataset().lines.at(window->lineOrder().order().at(
            std::max(0, window->menuBarLineSelector().lineCombo()->currentIndex())));
    ASSERT_GE(line.stations.size(), 2);
    map->setStationRange(line.stations.first().station, line.stations.last().station);
    const auto ranged = [&] { return map->stationMin() == line.stations.first().station; };
    const QColor blue(45, 140, 255), red(0xd6, 0x27, 0x28);
    const auto count = [](const QImage& picture, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                         + std::abs(c.blue() - colour.blue())
                     < 60;
            }
        return n;
    };
    const auto pictures = [&] {
        QImage picture(map->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        map->paintMap(painter, QRectF(picture.rect()), true, false, 1.0);
        painter.end();
        return std::pair{testsupport::grabWithOverlays(*map), picture};
    };
    // The line's own stroke spans the map, 2 px wide, over the file's 1.6 px of the same path.
    const auto [screen, picture] = pictures();
    for (const auto& [name, image] : {std::pair{"screen", screen}, std::pair{"picture", picture}}) {
        EXPECT_GT(count(image, blue), image.width()) << name;
        EXPECT_LT(count(image, red), image.width() / 4) << name;
    }
    testsupport::saveScreenshot(map, QStringLiteral("line-context-map-overlay-under-the-line"));
    ASSERT_TRUE(ranged());
    // Without the flight path the file's red shows along the same path.
    auto* flightPath = window->findChild<QCheckBox*>(QStringLiteral("LineContextShowFlightPathOverlay"));
    ASSERT_NE(flightPath, nullptr);
    flightPath->setChecked(false);
    const auto [screenAlone, pictureAlone] = pictures();
    for (const auto& [name, image] : {std::pair{"screen", screenAlone}, std::pair{"picture", pictureAlone}}) {
        EXPECT_LT(count(image, blue), image.width() / 4) << name;
        EXPECT_GT(count(image, red), image.width() / 2) << name;
    }
    testsupport::saveScreenshot(map, QStringLiteral("line-context-map-overlay-without-the-flight-path"));
    EXPECT_TRUE(ranged());
    flightPath->setChecked(true);
    testsupport::saveScreenshot(map, QStringLiteral("line-context-map-overlay-under-the-line"));
}

// A shapefile cut short after some of its records: the map says so in its status bar, naming the
// file and how many features were read, lists it unavailable, and GDAL prints nothing.
TEST_F(SpatialOverlaysWindowTest, AShapefileCutShortSaysHowManyFeaturesWereRead)
{
    QString folder;
    MainWindow* window = openWithStoredList(&folder);
    PlanMapWindow* map = shownMap(window);
    ASSERT_NE(map, nullptr);
    const QString cut = QDir(folder).filePath(QStringLiteral("collars.shp"));
    ASSERT_TRUE(writeStationPoints(cut, folder));
    {
        // 1,440 point records of 28 bytes after the 100-byte header: 600 kept and half the next.
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.size(), 100 + 1440 * 28);
        ASSERT_TRUE(file.resize(100 + 600 * 28 + 14));
    }
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    QStringList statuses;
    QObject::connect(map->statusBar(), &QStatusBar::messageChanged,
                     [&statuses](const QString& text) { statuses.append(text); });
    testsupport::StandardErrorCapture standardError(QDir(folder).filePath(QStringLiteral("stderr.txt")));
    ASSERT_TRUE(overlays->model()->addEntry(cut, nullptr));
    const int last = int(overlays->model()->entries().size()) - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlays->model()->entries().at(last).available; }, 20000))
        << statuses.join('|').toStdString();
    const QString said =
        QStringLiteral("Could not load collars.shp: collars.shp is damaged: reading stopped after 600 of 1,440 features (");
    EXPECT_EQ(statuses.filter(said).size(), 1) << statuses.join('|').toStdString();
    EXPECT_TRUE(map->statusBar()->currentMessage().startsWith(said)) << map->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(overlays->reads()->readsStarted(cut), 1);
    const QString printed = standardError.text();
    EXPECT_FALSE(printed.contains(QStringLiteral("ERROR"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral(".shp file"))) << printed.toStdString();
    savePlanMapPicture(window, map, QStringLiteral("planmap-overlay-shapefile-cut-short"));
}

// A project whose saved collar file was cut short after some of its records: opening the project
// and its plan map says once, in each window that reads the file, what is wrong with it, and the
// overlay list says why the entry is unavailable (the file is there).
TEST_F(SpatialOverlaysWindowTest, ASavedShapefileCutShortIsReportedWhereverItIsRead)
{
    const QString folder = makeSurvey(3, 120);
    const QString cut = QDir(folder).filePath(QStringLiteral("collars.shp"));
    ASSERT_TRUE(writeStationPoints(cut, folder));
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(100 + 600 * 28 + 14));
    }
    store().io().setValue(settings::Scope::Project, QStringLiteral("fixedShell/lineContextVisible"), true);
    store().io().setValue(settings::Scope::Project, kKey,
                          QStringLiteral("[{\"path\":\"collars.shp\",\"colour\":\"#d62728\",\"enabled\":true}]"));
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    store().save();
    // The window's status bar heard from its start, as openLoadedWindow opens it.
    Fakes::uninstall();
    store().setWindowMaximized(false);
    store().setWindowWidth(1280);
    store().setWindowHeight(720);
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    QStringList mainStatuses;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [&mainStatuses](const QString& text) { mainStatuses.append(text); });
    window->resize(1280, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->projectController()->firstLoadCompleted()
                                             && !window->projectController()->hydrationRunning(); },
                                20000));
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    const QString said =
        QStringLiteral("Could not load collars.shp: collars.shp is damaged: reading stopped after 600 of 1,440 features (");
    // The line context map is shown with the project: it reads the file and says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainStatuses.filter(said).isEmpty(); }, 20000))
        << mainStatuses.join('|').toStdString() << " now: " << window->statusBar()->currentMessage().toStdString()
        << " available " << overlays->model()->entries().at(0).available << " reads "
        << overlays->reads()->readsStarted(cut);
    EXPECT_FALSE(overlays->model()->entries().at(0).available);
    auto* lineContextPanel = window->findChild<ui::SpatialOverlayPanel*>(QStringLiteral("LineContextSpatialOverlayPanel"));
    ASSERT_NE(lineContextPanel, nullptr);
    QLabel* name = nullptr;
    for (QLabel* label : lineContextPanel->findChildren<QLabel*>(QStringLiteral("SpatialOverlayNameLabel")))
        if (!label->parentWidget()->isHidden())
            name = label;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("collars.shp (unavailable)"));
    EXPECT_TRUE(name->toolTip().contains(QStringLiteral("collars.shp is damaged: reading stopped after 600 of 1,440"))) << name->toolTip().toStdString();
    EXPECT_FALSE(name->toolTip().contains(QStringLiteral("not found"))) << name->toolTip().toStdString();

    // The plan map opened later reads it too and says so in its own status bar, once.
    window->workspace().setMapShown(true);
    auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    PlanMapWindow* map = view ? view->planMap() : nullptr;
    ASSERT_NE(map, nullptr);
    QStringList mapStatuses;
    QObject::connect(map->statusBar(), &QStatusBar::messageChanged,
                     [&mapStatuses](const QString& text) { mapStatuses.append(text); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty() && !mapStatuses.filter(said).isEmpty(); }, 20000))
        << mapStatuses.join('|').toStdString();
    QTest::qWait(0);
    EXPECT_EQ(mapStatuses.filter(said).size(), 1) << mapStatuses.join('|').toStdString();
    EXPECT_EQ(mainStatuses.filter(said).size(), 1) << mainStatuses.join('|').toStdString();

    // The same file added again from the line context tools, under another name, while both maps
    // show: each window says so once, whichever read it.
    for (const char* part : {"shp", "shx", "dbf"})
        ASSERT_TRUE(QFile::copy(QDir(folder).filePath(QStringLiteral("collars.%1").arg(QLatin1String(part))),
                                QDir(folder).filePath(QStringLiteral("again.%1").arg(QLatin1String(part)))));
    lineContextPanel->addFiles({QDir(folder).filePath(QStringLiteral("again.shp"))});
    const QString again = QStringLiteral("Could not load again.shp: again.shp is damaged: reading stopped after 600 of 1,440");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainStatuses.filter(again).isEmpty() && !mapStatuses.filter(again).isEmpty(); },
                                20000))
        << mainStatuses.join('|').toStdString() << " / " << mapStatuses.join('|').toStdString();
    QTest::qWait(0);
    EXPECT_EQ(mainStatuses.filter(again).size(), 1);
    EXPECT_EQ(mapStatuses.filter(again).size(), 1);
    savePlanMapPicture(window, map, QStringLiteral("planmap-saved-overlay-cut-short"));
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-saved-overlay-cut-short"));
}

// A spatial file that takes long to read keeps the window drawn: the plan map's read shows its
// progress window, whose Cancel leaves the file unavailable and the window working; the file then
// reads to the end when asked again, however long it takes.
TEST_F(SpatialOverlaysWindowTest, ALongOverlayReadShowsProgressAndCancels)
{
    const auto restorePause = qScopeGuard([] { core::setReadStepPauseMs(0); });
    QString folder;
    MainWindow* window = openWithStoredList(&folder);
    ASSERT_NE(shownMap(window), nullptr);
    const QString slow = QDir(folder).filePath(QStringLiteral("slow.gpkg"));
    {
        const VectorFile file = newVectorFile("GPKG", slow, "points", wkbPoint);
        OGRLayer* layer = file.layer;
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->StartTransaction(), OGRERR_NONE);
        for (int i = 0; i < 2000; ++i) {
            OGRFeature feature(layer->GetLayerDefn());
            OGRPoint point(500000.0 + i, 7000000.0);
            feature.SetGeometry(&point);
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
        EXPECT_EQ(layer->CommitTransaction(), OGRERR_NONE);
    }
    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    core::setReadStepPauseMs(20);
    QString shownText;
    testsupport::VectorReadCancel cancel(QStringLiteral(" of 2,000 features"), [&](QProgressDialog* dialog) {
        shownText = dialog->labelText();
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-overlay-read-progress"));
    });
    ASSERT_TRUE(overlays->model()->addEntry(slow, nullptr));
    const int last = int(overlays->model()->entries().size()) - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlays->model()->entries().at(last).available; }, 30000))
        << "the read was not cancelled";
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Reading slow.gpkg: "))) << shownText.toStdString();

    // Read to the end when asked again, at a pace that would take 2 s.
    core::setReadStepPauseMs(1);
    ASSERT_TRUE(overlays->model()->setEntryAvailable(last, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlays->reads()->readsStarted(slow) == 2 && !overlays->reads()->isReading(); },
                                30000));
    QCoreApplication::processEvents();
    const maps::SharedOverlayShapes shapes = overlays->reads()->shapes(slow);
    ASSERT_TRUE(shapes);
    EXPECT_EQ(shapes->points.size(), 2000);
}

// A start with saved overlays: each file is read once, on a worker, after the window's first
// paint, for the plan map, the line context map and the grid window alike; every repaint, a zoom
// included, shows an image drawn on a worker; a removed file lets go of its memory.
TEST_F(SpatialOverlaysWindowTest, SavedOverlaysAreReadOnceAfterTheFirstPaintAndDrawnOnAWorker)
{
    const QString folder = makeSurvey(3, 120);
    const QString lines = QDir(folder).filePath(QStringLiteral("lines.gpkg"));
    const QString collars = QDir(folder).filePath(QStringLiteral("collars.shp"));
    ASSERT_TRUE(writeFlightLines(lines, folder));
    ASSERT_TRUE(writeStationPoints(collars, folder));
    store().io().setValue(settings::Scope::Project, kKey,
                          QStringLiteral("[{\"path\":\"lines.gpkg\",\"colour\":\"#d62728\",\"enabled\":true},"
                                         "{\"path\":\"collars.shp\",\"colour\":\"#1f77b4\",\"enabled\":true}]"));
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    store().save();
    MainWindow* window = openSurveyFolder(folder, QSize(1280, 720));
    window->viewFeeds().ensureTilvaneWindow();
    TilvaneWindow* grid = ownGridWindow(window);
    ASSERT_NE(grid, nullptr);
    PlanMapWindow* map = shownMap(window);
    ASSERT_NE(map, nullptr);
    heatmap::PlanMapRasterWidget* raster = map->rasterWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return raster->vectorOverlays().size() == 2; }, 30000));

    mainwindow::ProjectSpatialOverlays* overlays = window->viewFeeds().ensureSpatialOverlayModel();
    EXPECT_EQ(overlays->reads()->readsStarted(lines), 1);
    EXPECT_EQ(overlays->reads()->readsStarted(collars), 1);
    EXPECT_EQ(overlays->reads()->readsBeforeFirstPaint(), 0);
    ASSERT_FALSE(grid->mapViews().isEmpty());
    ASSERT_EQ(grid->mapViews().first()->vectorOverlays().size(), 2);
    // One read's shapes, not a copy each.
    EXPECT_EQ(grid->mapViews().first()->vectorOverlays().at(1).points.constData(),
              raster->vectorOverlays().at(1).points.constData());

    const int guiDraws = maps::overlayDrawsOnGuiThread();
    const QImage fitted = testsupport::grabWithOverlays(*raster);
    const int renders = raster->overlayImage()->renderCount();
    EXPECT_GE(renders, 1);
    // Every station's collar shows in its colour where it lies.
    const QColor blue(0x1f77b4);
    const QRectF view = raster->viewRect();
    int missing = 0;
    for (const QPointF& p : raster->vectorOverlays().at(1).points) {
        if (!view.contains(p))
            continue;
        const QPointF at = raster->mapFromData(p, raster->viewportMetrics());
        const QColor c = fitted.pixelColor(at.toPoint());
        missing += std::abs(c.red() - blue.red()) + std::abs(c.green() - blue.green()) + std::abs(c.blue() - blue.blue()) > 90;
    }
    EXPECT_EQ(missing, 0);
    raster->setViewRect(QRectF(view.center() - QPointF(view.width() / 4, view.height() / 4), view.size() / 2), false, 0);
    testsupport::grabWithOverlays(*raster);
    EXPECT_GT(raster->overlayImage()->renderCount(), renders);
    raster->repaint();
    EXPECT_EQ(maps::overlayDrawsOnGuiThread(), guiDraws);

    // Removed: no view holds the file's shapes any more.
    std::weak_ptr<const maps::OverlayShapes> held = overlays->reads()->shapes(collars);
    ASSERT_FALSE(held.expired());
    ASSERT_TRUE(overlays->model()->removeEntry(1));
    EXPECT_EQ(raster->vectorOverlays().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, 20000));
}

// Pictures only: 3,000,000 points in 600 clusters over the survey, with its flight lines, on the
// plan map and the docked grid window; every cluster's place shows.
TEST_F(SpatialOverlaysWindowTest, PictureOfThreeMillionPointsOnTheMapAndTheGridWindow)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only";
    const QString folder = makeSurvey(6, 200);
    const QString lines = QDir(folder).filePath(QStringLiteral("lines.gpkg"));
    const QString points = QDir(folder).filePath(QStringLiteral("points3m.shp"));
    ASSERT_TRUE(writeFlightLines(lines, folder));
    const testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(folder);
    ASSERT_TRUE(survey.ok);
    QRectF extent;
    for (const core::Line& line : survey.dataset.lines)
        for (const core::Station& s : line.stations)
            extent = extent.isNull() ? QRectF(s.easting, s.northing, 1e-3, 1e-3)
                                     : extent.united(QRectF(s.easting, s.northing, 1e-3, 1e-3));
    {
        const VectorFile file = newVectorFile("ESRI Shapefile", points, "points", wkbPoint);
        OGRLayer* layer = file.layer;
        ASSERT_NE(layer, nullptr);
        OGRFeature feature(layer->GetLayerDefn());
        const double radius = 0.015 * std::max(extent.width(), extent.height());
        for (int i = 0; i < 3000000; ++i) {
            const int cluster = i % 600;
            const double cx = extent.left() + extent.width() * ((cluster % 30) + 0.5) / 30.0;
            const double cy = extent.top() + extent.height() * ((cluster / 30) + 0.5) / 20.0;
            const double angle = double(i) * 2.399963, r = radius * std::sqrt(double((i / 600) % 5000) / 5000.0);
            OGRPoint point(cx + r * std::cos(angle), cy + r * std::sin(angle));
            feature.SetFID(OGRNullFID);
            feature.SetGeometry(&point);
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
    }
    store().io().setValue(settings::Scope::Project, kKey,
                          QStringLiteral("[{\"path\":\"lines.gpkg\",\"colour\":\"#d62728\",\"enabled\":true},"
                                         "{\"path\":\"points3m.shp\",\"colour\":\"#1f77b4\",\"enabled\":true}]"));
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    store().save();
    MainWindow* window = openSurveyFolder(folder, QSize(1280, 720));
    window->viewFeeds().ensureTilvaneWindow();
    TilvaneWindow* grid = ownGridWindow(window);
    ASSERT_NE(grid, nullptr);
    PlanMapWindow* map = shownMap(window);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->rasterWidget()->vectorOverlays().size() == 2; }, 120000));
    EXPECT_EQ(map->rasterWidget()->vectorOverlays().at(1).points.size(), 3000000);
    savePlanMapPicture(window, map, QStringLiteral("planmap-overlay-3m-points"));
    // The grid window over a grid of the same survey area.
    const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(grids.ok) << grids.error.toStdString();
    ASSERT_NE(window->workspace().gridDock(), nullptr);
    window->workspace().gridDock()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->isInitialised(); }, 10000))
        << grid->isVisible() << grid->isInitialised();
    grid->addGridFilePaths({grids.magErs});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->records().isEmpty() && grid->records()[0].loaded; }, 30000));
    heatmap::PlanMapRasterWidget* gridView = grid->mapViews().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gridView->hasContent(); }, 30000));
    EXPECT_EQ(gridView->vectorOverlays().size(), 2);
    grid->window()->resize(1300, 800);
    QTest::qWait(300);
    testsupport::saveScreenshot(grid->window(), QStringLiteral("tilvane-overlay-3m-points"));
}

}  // namespace shelltest
