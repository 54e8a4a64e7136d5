// Quorrel's map and XY plot panned and zoomed in quick rounds while an overlay render is still
// being drawn: every held render stops for the newer frames, and the windows stay alive.
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"

#include "fixture-files/PointShapefile.h"
#include "common/FileBytes.h"
#include "common/OverlayImages.h"
#include "common/OverlayRenderHold.h"
#include "maps/OverlayRenderer.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/VectorFixtures.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using quorrel::QuorrelWindow;

// Each test gets its own window, table and overlay file, so nothing carries over from one to the
// next. SetUp() leaves the table loaded and the overlay written but not yet added; a test shows a
// tab first and then adds the file with addOverlay().
class QuorrelOverlayRenderHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QSettings built without arguments finds its store by these two names, so they must be
        // set before the clear, and the clear must come before the window is built, or the window
        // could start from settings kept by an earlier run.
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QSettings().clear();
        window = std::make_unique<QuorrelWindow>();
        window->setMessageHook([](const QString&, const QString&) {});
        window->resize(1200, 800);
        const QString table = dir.filePath(QStringLiteral("small.csv"));
        ASSERT_TRUE(testsupport::writeFileBytes(table, "Line,East,North,Con\nL1,100,200,5\nL1,110,210,6\n"
                                                       "L1,120,220,7\nL2,130,230,8\n"));
        ASSERT_TRUE(window->openPath(table, false));
        // The table loads in the background, so the wait is needed before headers() and the
        // columns are used.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
        // Lines and points over the table's extent.
        testsupport::VectorLayer lines{QStringLiteral("lines"), {}, {}, 0};
        // Lines stand at east 100, 110, 120 and 130 and run from north 195 to 235, five units past
        // the table's 200 to 230 at both ends.
        for (int k = 0; k < 4; ++k)
            lines.features.push_back({QStringLiteral("LINESTRING(%1 195, %1 235)").arg(100 + 10 * k), {}});
        testsupport::VectorLayer points{QStringLiteral("points"), {}, {}, 0};
        // The points climb from (105, 205) to (120 + 15, 220), so k = 3 gives (135, 220), just
        // east of the table's last record at 130.
        for (int k = 0; k < 4; ++k)
            points.features.push_back({QStringLiteral("POINT(%1 %2)").arg(105 + 10 * k).arg(205 + 5 * k), {}});
        overlay = dir.filePath(QStringLiteral("plan.gpkg"));
        QString error;
        ASSERT_TRUE(testsupport::writeVectorFile(overlay, "GPKG", {lines, points}, &error)) << error.toStdString();
    }
    void showTab(const QString& text)
    {
        window->show();
        auto* tabs = window->findChild<QTabWidget*>();
        // A text that matches no tab leaves the current tab as it was, without a failure here.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == text)
                tabs->setCurrentIndex(i);
        QApplication::processEvents();
    }
    void addOverlay(const char* panelName)
    {
        // The panel is looked up below the named widget because the map and the XY plot each have
        // a widget name of their own. Both lookups have to succeed, so the name must be one the
        // window uses.
        window->findChild<QWidget*>(QLatin1String(panelName))->findChild<ui::SpatialOverlayPanel*>()->addFiles({overlay});
    }
    // Gives -1 for a header that is not in the table.
    int column(const QString& header) const { return int(window->headers().indexOf(header)); }

    // Declared before the window, so it is destroyed after it: the window is gone before the
    // folder with its open files is removed.
    QTemporaryDir dir;
    QString overlay;
    std::unique_ptr<QuorrelWindow> window;
};

TEST_F(QuorrelOverlayRenderHold, TheMapPannedAndZoomedWhileARenderIsHeld)
{
    showTab(QStringLiteral("MAP"));
    addOverlay("quorrelMapOverlays");
    quorrel::QuorrelMapWidget* map = window->mapWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->overlayGeometry().isEmpty(); }, 20000));
    ASSERT_TRUE(testsupport::waitForOverlayImages(*map));
    // The count is taken once the first images are in place and before the hold exists, so that
    // what follows can be compared with a settled number.
    const int renders = map->overlayImage()->renderCount();
    testsupport::OverlayRenderHold hold;
    ASSERT_TRUE(testsupport::panAndZoomWhileHeld(*map, hold, map->rect().center(), 10));
    // Every held render stopped and handed nothing over.
    EXPECT_EQ(map->overlayImage()->renderCount(), renders);
    // From here renders can run to their end. How many finish is not fixed, so the count only has
    // to grow by at least one.
    hold.open();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*map));
    EXPECT_GE(map->overlayImage()->renderCount(), renders + 1);
    EXPECT_GE(hold.held(), 10);
}

TEST_F(QuorrelOverlayRenderHold, TheXyPlotAtOneToOnePannedAndZoomedWhileARenderIsHeld)
{
    showTab(QStringLiteral("XY PLOT"));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("East")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    addOverlay("quorrelXyOverlays");
    bool oneToOne = false;
    // The box is found by its text; the flag makes the test stop if no box has it, instead of
    // going on at another ratio.
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("1:1 map ratio")) {
            box->setChecked(true);
            oneToOne = true;
        }
    ASSERT_TRUE(oneToOne);
    quorrel::QuorrelXyPlotWidget* plot = window->xyPlot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plot->overlayGeometry().isEmpty(); }, 20000));
    plot->replot();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*plot));
    const int renders = plot->overlayImage()->renderCount();
    // Shows that the plot had drawn an overlay before the hold, so an unchanged count afterwards
    // means something.
    ASSERT_GE(renders, 1);
    testsupport::OverlayRenderHold hold;
    ASSERT_TRUE(testsupport::panAndZoomWhileHeld(*plot, hold, plot->axisRect()->rect().center(), 10));
    EXPECT_EQ(plot->overlayImage()->renderCount(), renders);
    hold.open();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*plot));
    EXPECT_GE(plot->overlayImage()->renderCount(), renders + 1);
}

// By hand (TESSARON_OVERLAY_STRESS_POINTS=3000000, TESSARON_OVERLAY_STRESS_SECONDS=60): a file of
// that many points, then quick rounds over the map and the XY plot at 1:1 for that long each,
// 0.1 s between steps, with no hold: the renders race the frames as they do for a user.
TEST_F(QuorrelOverlayRenderHold, ByHandQuickRoundsOverMillionsOfPoints)
{
    // An unset or unreadable variable gives 0, which skips the test. The seconds fall back to 1 in
    // the same way.
    const qint64 count = qEnvironmentVariable("TESSARON_OVERLAY_STRESS_POINTS").toLongLong();
    if (count <= 0)
        GTEST_SKIP() << "by hand: set TESSARON_OVERLAY_STRESS_POINTS";
    const int seconds = std::max(1, qEnvironmentVariableIntValue("TESSARON_OVERLAY_STRESS_SECONDS"));
    // Replaces the path of the small overlay from SetUp(), so addOverlay() below adds the large
    // file.
    overlay = dir.filePath(QStringLiteral("stress.shp"));
    ASSERT_TRUE(fixturefiles::writePointShapefile(overlay, "points", count, "P", [count](qint64 i) {
        // Spreads the points over the table's extent without random numbers: point 0 is at (100,
        // 200), point 1 at about (102.38, 201.42). The index must stay 64 bits wide, since i *
        // 104729 passes the 32-bit range after some 20,500 points.
        return OGRPoint(100.0 + 30.0 * double((i * 7919) % 100003) / 100003.0,
                        200.0 + 30.0 * double((i * 104729) % 99991) / 99991.0);
    }));
    const auto rounds = [&](QWidget& view, QPoint at, maps::OverlayImage* image) {
        const int made = testsupport::MapGestures{view, at}.quickRounds(seconds, 100);
        EXPECT_TRUE(testsupport::waitForOverlayImages(view, 120000));
        std::printf("%d rounds, %d images handed over\n", made, image->renderCount());
        std::fflush(stdout);
    };
    showTab(QStringLiteral("MAP"));
    addOverlay("quorrelMapOverlays");
    quorrel::QuorrelMapWidget* map = window->mapWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->overlayGeometry().isEmpty(); }, 300000));
    // A file read only in part would make the rounds lighter than asked for.
    ASSERT_EQ(map->overlayGeometry().first().points.size(), count);
    rounds(*map, map->rect().center(), map->overlayImage());

    showTab(QStringLiteral("XY PLOT"));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("East")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    // The map's list is the XY plot's too.
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("1:1 map ratio"))
            box->setChecked(true);
    quorrel::QuorrelXyPlotWidget* plot = window->xyPlot();
    // No addOverlay() call comes before this wait, because the file added on the map is already in
    // the shared list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plot->overlayGeometry().isEmpty(); }, 300000));
    plot->replot();
    rounds(*plot, plot->axisRect()->rect().center(), plot->overlayImage());
}

}  // namespace
