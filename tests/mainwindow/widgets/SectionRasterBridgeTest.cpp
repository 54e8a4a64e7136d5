/*
 * Stores a raster's view in the application settings with the metrics of its plot, then rebuilds
 * it for the metrics passed on reading. The second test works on the window and a fake section
 * provider, to see which view wins: the populated slot's, the stored one or none. Both write and
 * read through one settings instance, so each read depends on the store call before it.
 */
#include "WindowFixture.h"
#include "settings/AppSettings.h"

#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/SectionViewRect.h"
#include "mainwindow/widgets/SectionRasterBridge.h"

using namespace shelltest;

// A view saved from a section raster comes back the same for a raster of the same size, and at
// the same scale (more stations, same RL span) for a wider one.
TEST_F(WindowTest, SectionViewRectRoundTripThroughARaster)
{
    heatmap::CdiRasterWidget raster;
    raster.resize(600, 300);
    raster.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&raster));
    const QRectF view(1000, -250, 1500, 400);
    raster.setViewRect(view, false, 0);
    const mainwindow::SectionRasterMetrics metrics = mainwindow::sectionRasterMetrics(raster);
    ASSERT_GT(metrics.plotSize.width(), 0);
    makeWindow(false);
    mainwindow::persistSectionViewRect(settings::AppSettings::instance(), raster.viewRect(), metrics);

    const std::optional<QRectF> same = mainwindow::storedSectionViewRect(settings::AppSettings::instance(), metrics);
    ASSERT_TRUE(same);
    // Compared with what the raster reports, not with the rectangle asked for, so an adjustment
    // made by the raster does not matter.
    EXPECT_NEAR(same->left(), raster.viewRect().left(), 1e-6);
    EXPECT_NEAR(same->width(), raster.viewRect().width(), 1e-6);
    EXPECT_NEAR(same->bottom(), raster.viewRect().bottom(), 1e-6);
    EXPECT_NEAR(same->height(), raster.viewRect().height(), 1e-6);

    mainwindow::SectionRasterMetrics wider = metrics;
    // Scale is kept and span grows: a view 1500 wide becomes 3000 wide on twice the plot width.
    wider.plotSize.setWidth(metrics.plotSize.width() * 2);
    const std::optional<QRectF> widened = mainwindow::storedSectionViewRect(settings::AppSettings::instance(), wider);
    ASSERT_TRUE(widened);
    EXPECT_NEAR(widened->width(), 2 * raster.viewRect().width(), 1e-6);
    EXPECT_NEAR(widened->height(), raster.viewRect().height(), 1e-6);

    // Margins start non-zero, so leaving them alone and clearing them give different results.
    raster.setAxisMargins(40, 12);
    mainwindow::publishAlignmentReport(raster, "align | pw=0", false);
    EXPECT_EQ(raster.axisMargins(), qMakePair(40, 12));
    mainwindow::publishAlignmentReport(raster, "align | pw=1", true);
    EXPECT_EQ(raster.axisMargins(), qMakePair(0, 0));
    EXPECT_EQ(mainwindow::sectionSlotView(raster).insetLeft, 0);
}

TEST_F(WindowTest, CurrentSectionViewRectFallsBackInOrder)
{
    MainWindow* window = makeWindow(false);
    EXPECT_EQ(window->currentSectionViewRect(), std::nullopt);
    mainwindow::persistSectionViewRect(settings::AppSettings::instance(), QRectF(0, -100, 500, 200), std::nullopt);
    EXPECT_EQ(window->currentSectionViewRect(), std::nullopt);  // no slot raster to rebuild it for
    // The first slot has no metrics, so the rebuild has to get past it to the second.
    fakes.sections->rasters = {std::nullopt, mainwindow::SectionRasterMetrics{QSizeF(250, 100), QSize(300, 120), 1.0}};
    EXPECT_EQ(window->currentSectionViewRect(), QRectF(0, -100, 500, 200));
    fakes.sections->populated = mainwindow::SectionSlotView{QRectF(10, -50, 300, 80)};
    EXPECT_EQ(window->currentSectionViewRect(), QRectF(10, -50, 300, 80));
    // The slot view is still set, but zero width makes its rectangle empty, which counts as having
    // none.
    fakes.sections->populated->viewRect = QRectF(10, -50, 0, 80);  // empty: the stored one again
    EXPECT_EQ(window->currentSectionViewRect(), QRectF(0, -100, 500, 200));
}
