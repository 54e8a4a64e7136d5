#include "WindowFixture.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/GridWindowView.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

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

QAction* viewMenuEntry(MainWindow* window, const QString& text)
{
    for (QAction* top : window->menuBar()->actions()) {
        if (!top->menu() || top->text() != QLatin1String("&View"))
            continue;
        for (QAction* a : top->menu()->actions()) {
            if (a->text() == text)
                return a;
        }
    }
    return nullptr;
}

}  // namespace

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
        auto* view = qobject_cast<mainwindow::GridWindowView*>(window->tilvaneWindow());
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
    windows.clear();
    store().save();

    TilvaneWindow* again = open(false);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->records().size(), 1);
    EXPECT_EQ(QDir::cleanPath(again->records()[0].path), QDir::cleanPath(gridPath));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->records()[0].loaded && !again->isHydrationBusy(); }, 10000));
}

}  // namespace shelltest
