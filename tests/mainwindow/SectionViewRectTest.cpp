/*
 * Checks how the section view is kept in the project settings and rebuilt from them. The stored
 * state is a valid flag, four bounds and, under keys of their own, the units per pixel in each
 * direction. Rebuilding needs a valid flag and a station span, and uses the raster size to turn a
 * stored scale into a span. Persisting does the reverse, and writes the scales only when it is
 * given a raster.
 */
#include "ProjectStore.h"

#include "mainwindow/SectionViewRect.h"

#include <cmath>
#include <limits>

using mainwindow::SectionRasterMetrics;

namespace {

class SectionViewRectTest : public shelltest::ProjectStoreTest {
protected:
    // Sets all four bounds and the flag together, so no call depends on what an earlier one in the
    // same test left behind.
    void storeView(double minStation, double maxStation, double minRl, double maxRl, bool valid = true)
    {
        settings::AppSettings& s = store();
        s.setViewMinStation(minStation);
        s.setViewMaxStation(maxStation);
        s.setViewMinRl(minRl);
        s.setViewMaxRl(maxRl);
        s.setViewStateValid(valid);
    }
    void storeScale(const char* key, double value)
    {
        // The scales are written by key through the settings' input and output layer, which lets a
        // test store one of them and leave the other out.
        store().io().setValue(settings::Scope::Project, QString::fromLatin1(key), value);
    }
};

TEST_F(SectionViewRectTest, RebuildFollowsTheStoredScaleAndThePlotSize)
{
    storeView(1000, 3000, -200, 100);
    storeScale("section/viewStationUnitsPerPixel", 2.5);
    const SectionRasterMetrics raster{QSizeF(400, 250), QSize(460, 300), 1.0};
    const std::optional<QRectF> rect = mainwindow::storedSectionViewRect(store(), raster);
    ASSERT_TRUE(rect);
    // The span is 2.5 * 400 = 1000, from the raster width and not the widget width of 460, and the
    // left edge stays at 1000. No RL scale was stored, so the RL span of 300 is kept.
    EXPECT_EQ(*rect, QRectF(1000, -200, 1000, 300));

    // Without a raster the stored spans stand.
    EXPECT_EQ(mainwindow::storedSectionViewRect(store()), QRectF(1000, -200, 2000, 300));
}

TEST_F(SectionViewRectTest, ZeroRlSpanTakesTheWidgetAspect)
{
    storeView(1000, 3000, 50, 50);
    const SectionRasterMetrics raster{QSizeF(400, 200), QSize(800, 400), 2.0};
    // span 2000 / (800 * 2 / 400) = 500, anchored at the largest RL.
    EXPECT_EQ(mainwindow::storedSectionViewRect(store(), raster), QRectF(1000, -450, 2000, 500));
    // Without a raster there is no aspect from which to derive the missing RL span, so no
    // rectangle can be given.
    EXPECT_EQ(mainwindow::storedSectionViewRect(store()), std::nullopt);
}

TEST_F(SectionViewRectTest, NothingIsRebuiltWithoutAValidStoredSpan)
{
    // Both scales are stored to show that they are not enough by themselves to rebuild a view.
    storeScale("section/viewStationUnitsPerPixel", 2.5);
    storeScale("section/viewRlUnitsPerPixel", 1.0);
    const SectionRasterMetrics raster{QSizeF(400, 200), QSize(400, 200), 1.0};
    storeView(1000, 3000, -200, 100, false);
    EXPECT_EQ(mainwindow::storedSectionViewRect(store(), raster), std::nullopt);
    // The flag is now valid but the station span is zero. An RL span of zero can be replaced, a
    // station span of zero cannot.
    storeView(1000, 1000, -200, 100);
    EXPECT_EQ(mainwindow::storedSectionViewRect(store(), raster), std::nullopt);
}

TEST_F(SectionViewRectTest, PersistStoresBoundsAndScales)
{
    // The scales come from the raster: 1500 / 600 = 2.5 and 400 / 200 = 2. Dividing by the widget
    // size of 640 by 240 would give other numbers.
    mainwindow::persistSectionViewRect(store(), QRectF(500, -300, 1500, 400),
                                       SectionRasterMetrics{QSizeF(600, 200), QSize(640, 240), 1.0});
    const settings::ProjectSettings project = store().projectGroup();
    EXPECT_TRUE(project.viewStateValid);
    EXPECT_DOUBLE_EQ(project.viewMinStation, 500);
    EXPECT_DOUBLE_EQ(project.viewMaxStation, 2000);
    EXPECT_DOUBLE_EQ(project.viewMinRl, -300);
    EXPECT_DOUBLE_EQ(project.viewMaxRl, 100);
    EXPECT_DOUBLE_EQ(store().io().value(0, "section/viewStationUnitsPerPixel").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(store().io().value(0, "section/viewRlUnitsPerPixel").toDouble(), 2.0);

    // Without a raster the bounds change and the scales stay.
    mainwindow::persistSectionViewRect(store(), QRectF(0, 0, 100, 10));
    EXPECT_DOUBLE_EQ(store().projectGroup().viewMaxStation, 100);
    // The old scale stays even though the span has shrunk from 1500 to 100.
    EXPECT_DOUBLE_EQ(store().io().value(0, "section/viewStationUnitsPerPixel").toDouble(), 2.5);
}

// Rectangles without area or with a non-finite edge leave every key as it was.
TEST_F(SectionViewRectTest, RefusesEmptyAndNonFiniteRectangles)
{
    // Stored without a raster, so no scale key exists yet. The loop can then show by the missing
    // key that a refused rectangle did not write one.
    mainwindow::persistSectionViewRect(store(), QRectF(500, -300, 1500, 400));
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero width, a negative height, and NaN or infinity in the position or the size are each
    // refused. QRectF itself accepts all of them.
    const QRectF refused[] = {
        QRectF(10, 10, 0, 50), QRectF(10, 10, 50, -5), QRectF(nan, 10, 50, 50), QRectF(10, 10, inf, 50),
        QRectF(-inf, 10, 50, 50), QRectF(10, 10, 50, nan),
    };
    for (const QRectF& rect : refused) {
        // The raster is valid, so the rectangle is the only reason for refusing.
        mainwindow::persistSectionViewRect(store(), rect, SectionRasterMetrics{QSizeF(100, 100), QSize(100, 100), 1.0});
        const settings::ProjectSettings project = store().projectGroup();
        EXPECT_DOUBLE_EQ(project.viewMinStation, 500) << rect.x() << " " << rect.width();
        EXPECT_DOUBLE_EQ(project.viewMaxRl, 100);
        EXPECT_FALSE(store().io().contains(0, "section/viewStationUnitsPerPixel"));
    }
}

}  // namespace
