// A shown Tilvane window's grid view panned and zoomed in quick rounds while its overlay render is
// held mid-draw: each held render stops for the newer frames and the window stays alive (also
// under the sanitizers, which catch an image dropped under an active painter at once).

#include "fixture-files/PointShapefile.h"
#include "common/FileBytes.h"
#include "common/OverlayImages.h"
#include "common/OverlayRenderHold.h"
#include "grid/widgets/TilvaneWindow.h"
#include "../../../grid/widgets/LatticeGridRecord.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// A loaded hill of 40 x 30 cells of 10 m, its top-left corner at (1000, 2300).
grid::GridRecord hill()
{
    QList<float> values(40 * 30);
    for (int row = 0; row < 30; ++row)
        for (int col = 0; col < 40; ++col)
            values[row * 40 + col] = float(100.0 * std::exp(-((col - 20) * (col - 20) + (row - 15) * (row - 15)) / 60.0));
    return gridtest::latticeGridRecord(QStringLiteral("hill"), 1000.0, 2300.0, 10.0, 40, 30, values);
}

// The window shown with the hill and the overlay file added: its first grid view, or null.
heatmap::PlanMapRasterWidget* showHillWithOverlay(TilvaneWindow& window, const QString& file)
{
    window.resize(900, 700);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    window.addGridRecord(hill(), true);
    window.setCurrentGridIndex(0);
    window.renderVisibleGrids();
    window.findChild<ui::SpatialOverlayPanel*>(QStringLiteral("TilvaneSpatialOverlayPanel"))->addFiles({file});
    return window.mapViews().value(0);
}

}  // namespace

TEST(TilvaneOverlayRenderHold, AViewPannedAndZoomedWhileItsOverlayRenderIsHeld)
{
    QTemporaryDir dir;
    const QString road = dir.filePath(QStringLiteral("road.dxf"));
    ASSERT_TRUE(testsupport::writeFileBytes(
        road, "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n1000\n20\n2000\n11\n1400\n21\n2300\n0\nENDSEC\n0\nEOF\n"));
    TilvaneWindow window(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    heatmap::PlanMapRasterWidget* view = showHillWithOverlay(window, road);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->vectorOverlays().size() == 1; }, 20000));
    ASSERT_TRUE(testsupport::waitForOverlayImages(*view));
    const int renders = view->overlayImage()->renderCount();
    testsupport::OverlayRenderHold hold;
    ASSERT_TRUE(testsupport::panAndZoomWhileHeld(*view, hold, view->rect().center(), 10));
    // Every held render stopped and handed nothing over; the newest frame's comes once let go.
    EXPECT_EQ(view->overlayImage()->renderCount(), renders);
    hold.open();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*view));
    EXPECT_GE(view->overlayImage()->renderCount(), renders + 1);
}

// By hand (TESSARON_OVERLAY_STRESS_POINTS=3000000, TESSARON_OVERLAY_STRESS_SECONDS=60): a file of
// that many points over the grid, then quick rounds over the view for that long, 0.1 s between
// steps, with no hold: the renders race the frames as they do for a user.
TEST(TilvaneOverlayRenderHold, ByHandQuickRoundsOverMillionsOfPoints)
{
    const qint64 count = qEnvironmentVariable("TESSARON_OVERLAY_STRESS_POINTS").toLongLong();
    if (count <= 0)
        GTEST_SKIP() << "by hand: set TESSARON_OVERLAY_STRESS_POINTS";
    const int seconds = std::max(1, qEnvironmentVariableIntValue("TESSARON_OVERLAY_STRESS_SECONDS"));
    QTemporaryDir dir;
    const QString points = dir.filePath(QStringLiteral("stress.shp"));
    ASSERT_TRUE(fixturefiles::writePointShapefile(points, "points", count, "P", [](qint64 i) {
        return OGRPoint(1000.0 + 400.0 * double((i * 7919) % 100003) / 100003.0,
                        2000.0 + 300.0 * double((i * 104729) % 99991) / 99991.0);
    }));
    TilvaneWindow window(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    heatmap::PlanMapRasterWidget* view = showHillWithOverlay(window, points);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->vectorOverlays().size() == 1; }, 300000));
    ASSERT_EQ(view->vectorOverlays().first().points.size(), count);
    const int made = testsupport::MapGestures{*view, view->rect().center()}.quickRounds(seconds, 100);
    EXPECT_TRUE(testsupport::waitForOverlayImages(*view, 120000));
    std::printf("%d rounds, %d images handed over\n", made, view->overlayImage()->renderCount());
    std::fflush(stdout);
}
