/*
 * Drives the raster widget without showing it and checks how values become colours, how content is
 * installed and cleared, and how the view follows size, margins and exaggeration. Small synthetic
 * cell lists go in through setCells or prepared buffers, and the outcome is read back from the
 * coloured image, the view rectangle and the viewport metrics. The geometry tests size the widget
 * before giving it cells, because the fit depends on the shape of the plot. Each test makes its
 * own widget, but the steps inside a test build on the state left by those before, so their order
 * matters.
 */
#include "heatmap/ColourTable.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "maps/widgets/MeasureCursor.h"

#include <QResizeEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"
#include "common/WidgetRender.h"

using heatmap::CdiRasterWidget;
using heatmap::HeatmapCell;

namespace {

using core::kNaN;

// A block of cells 10 x 10 over x 0..100, y 0..100, values 0..9 by column.
QList<HeatmapCell> block()
{
    QList<HeatmapCell> cells;
    // A cell is given by its centre and size: column 9 has its centre at 95 and, 10 wide, ends at
    // 100.
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j)
            cells.append({i * 10.0 + 5.0, j * 10.0 + 5.0, 10.0, 10.0, double(i), false});
    }
    return cells;
}

// One cell centred at half its size, so the data bounds run from 0 to width and from 0 to height.
// For the geometry tests, where the extent matters and the value does not.
QList<HeatmapCell> boundsCells(double width, double height)
{
    return {{width / 2.0, height / 2.0, width, height, 1.0, false}};
}

using testsupport::renderOf;
using testsupport::resizeTo;

}  // namespace

TEST(CdiRasterWidgetColour, ValueRangeIsOrderedAndIgnoresUnusableInput)
{
    CdiRasterWidget w;
    w.setCells(block(), 0.0, 9.0, 0.0);
    // An input and the range expected after it. The steps run on one widget, so a rejected input
    // must show the range stored by the step before.
    struct Step {
        double min, max;
        double storedMin, storedMax;
    };
    // Equal ends are widened by one (5, 5 gives 5 to 6) and reversed ends are swapped (3, 1 gives
    // 1 to 3). A NaN or infinite end rejects the whole pair, which leaves 1 to 3 standing until
    // the last step.
    const Step steps[] = {{5, 5, 5, 6}, {3, 1, 1, 3}, {kNaN, 1, 1, 3}, {0, INFINITY, 1, 3}, {2, 4, 2, 4}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.min << ", " << s.max);
        w.setValueRange(s.min, s.max);
        EXPECT_DOUBLE_EQ(w.valueRange().first, s.storedMin);
        EXPECT_DOUBLE_EQ(w.valueRange().second, s.storedMax);
    }
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A prepared image carries colours and no cell values, so its range reads 0 to 255 and the
    // next setValueRange does not change it.
    w.setRasterImage(image, 0, 10, 0, 10, 0);
    w.setValueRange(2, 4);
    EXPECT_DOUBLE_EQ(w.valueRange().first, 0.0);
    EXPECT_DOUBLE_EQ(w.valueRange().second, 255.0);
}

TEST(CdiRasterWidgetColour, TablesFallBackToTheDefault)
{
    CdiRasterWidget w;
    const QList<QRgb> table = w.colourTable();
    ASSERT_EQ(table, heatmap::buildDefaultColourTable());
    // Pins one middle entry by number; the comparison above would still pass if the default table
    // itself changed.
    EXPECT_EQ(table.at(128), qRgb(129, 255, 127));
    // One colour cannot span a range, so the default table comes back; two entries are the
    // smallest table accepted here.
    w.setColourTable({qRgb(1, 2, 3)});
    EXPECT_EQ(w.colourTable(), heatmap::buildDefaultColourTable());
    w.setColourTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    EXPECT_EQ(w.colourForValue(0.9), QColor(255, 255, 255));
    // NaN takes the first entry of the table.
    EXPECT_EQ(w.colourForValue(kNaN), QColor(0, 0, 0));
}

TEST(CdiRasterWidgetColour, RecolourMapsValuesThroughTheTable)
{
    CdiRasterWidget w;
    w.setColourTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    w.setCells(block(), 0.0, 9.0, 0.0);
    const QImage& image = w.colouredImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    const int y = image.height() / 2;
    // Two pixels in from either side still lies inside the first and last columns of cells, with
    // values 0 and 9, and keeps clear of the image's last pixel column, which no cell covers.
    EXPECT_EQ(image.pixel(2, y), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(image.width() - 3, y), qRgb(0, 0, 255));
    // Narrowing the range to the upper columns turns the left half to the low colour.
    w.setValueRange(8.0, 9.0);
    // A third of the width is about x = 33, in the column with value 3. That is below the new low
    // end of 8, so it is held at the first colour.
    EXPECT_EQ(w.colouredImage().pixel(image.width() / 3, y), qRgb(255, 0, 0));
}

TEST(CdiRasterWidgetColour, TranslucentEntriesArePremultiplied)
{
    CdiRasterWidget w;
    const QRgb translucent = qRgba(200, 100, 50, 128);
    // Both entries are the same, so a covered pixel has this colour whatever its value.
    w.setColourTable({translucent, translucent});
    w.setCells(block(), 0.0, 9.0, 0.0);
    // Reads the 32-bit word as it lies in the scan line, since the premultiplied form itself is
    // under test: at alpha 128 the channels 200, 100, 50 are stored as about 100, 50, 25.
    const QRgb stored = reinterpret_cast<const QRgb*>(w.colouredImage().constScanLine(5))[5];
    EXPECT_EQ(stored, qPremultiply(translucent));
    // A valid premultiplied pixel has no channel above its alpha.
    EXPECT_LE(qRed(stored), qAlpha(stored));
    EXPECT_LE(qGreen(stored), qAlpha(stored));

    // Opaque tables are written unchanged.
    w.setColourTable({qRgb(200, 100, 50), qRgb(200, 100, 50)});
    EXPECT_EQ(reinterpret_cast<const QRgb*>(w.colouredImage().constScanLine(5))[5], qRgb(200, 100, 50));
}

TEST(CdiRasterWidgetColour, HorizontalFadeBoundaryFadesTheRowsBelowIt)
{
    CdiRasterWidget w;
    // With a table of one colour, a pixel that differs between the two images can differ only
    // through the fade.
    w.setColourTable({qRgb(255, 0, 0), qRgb(255, 0, 0)});
    w.setCells(block(), 0.0, 9.0, 0.0);
    // A deep copy, so that recolouring the widget's image later cannot alter the reference.
    const QImage before = w.colouredImage().copy();
    // Boundary at y = 50 from x = 20 to x = 80; a NaN point is dropped.
    w.setFadeBoundary({{80.0, 50.0}, {20.0, 50.0}, {kNaN, 3.0}});
    // The two finite points are kept although they were given from right to left.
    ASSERT_EQ(w.fadeBoundary().size(), 2);
    const QImage& after = w.colouredImage();
    // Row 0 stands for y = 100 and the last row for y = 0, so y = 50 falls half way between the
    // first and last row.
    const double boundaryRow = 0.5 * (after.height() - 1);
    const int inside = after.width() / 2;
    // Close to x = 0 and so left of the boundary's start at x = 20: this column must not fade in
    // any row.
    const int outside = 2;
    int fadedRows = 0;
    // The last row lies past the largest y and stays uncovered.
    for (int r = 0; r < after.height() - 1; ++r) {
        const bool faded = after.pixel(inside, r) != before.pixel(inside, r);
        EXPECT_EQ(faded, r > boundaryRow) << "row " << r;
        fadedRows += faded;
        EXPECT_EQ(after.pixel(outside, r), before.pixel(outside, r));
    }
    EXPECT_GT(fadedRows, 0);
    // Faded red is paler, not darker.
    const QColor faded(after.pixel(inside, after.height() - 2));
    EXPECT_GT(faded.lightness(), QColor(Qt::red).lightness());

    w.setFadeBoundary({{50.0, 50.0}});  // one point fades nothing
    EXPECT_TRUE(w.fadeBoundary().isEmpty());
    // Equality with the first image shows that the fade is worked out afresh from the values and
    // leaves no trace once the boundary is gone.
    EXPECT_EQ(w.colouredImage(), before);
}

TEST(CdiRasterWidgetColour, FadeBoundaryLeavesAPreparedImageAlone)
{
    CdiRasterWidget w;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    w.setRasterImage(image, 0, 100, 0, 100, 0);
    w.setFadeBoundary({{0.0, 50.0}, {100.0, 50.0}});
    ASSERT_FALSE(w.colouredImage().isNull());
    // Row 7 lies below the boundary at y = 50, where the colours of cell data would have been
    // faded.
    EXPECT_EQ(w.colouredImage().pixel(4, 7), qRgb(10, 200, 30));
    // Removing the boundary must not drop the prepared image either, as there are no cell values
    // to rebuild it from.
    w.clearFadeBoundary();
    EXPECT_FALSE(w.colouredImage().isNull());
}

TEST(CdiRasterWidgetContent, BuffersInstallAndClearKeepsTheViewOnlyForDrilling)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    // A static function, so the buffers can be built without a widget and handed over afterwards.
    CdiRasterWidget::HeatmapBuffers buffers = CdiRasterWidget::buildHeatmapBuffers(block(), 0.0, 9.0, 0.0);
    buffers.pixelValues = {1.0f, 2.0f};  // wrong count: dropped
    // A wrong number of exact values costs only those values; the rest of the buffers is installed
    // and counts as content. The local is moved from and is not read again.
    w.setHeatmapBuffers(std::move(buffers));
    EXPECT_TRUE(w.hasContent());
    EXPECT_TRUE(w.viewRect().isNull());  // the owner sets the view
    w.resetView();
    EXPECT_FALSE(w.viewRect().isNull());

    // With holes set, clear() removes the raster but keeps the view, so the holes stay where they
    // were on screen.
    core::drilling::DrillingOverlay overlay;
    overlay.collars = {{50.0, 50.0}};
    overlay.holeIds = {"DH1"};
    w.setDrillingOverlay(overlay);
    const QRectF view = w.viewRect();
    w.clear();
    EXPECT_FALSE(w.hasContent());
    EXPECT_EQ(w.viewRect(), view);

    w.setCells(block(), 0.0, 9.0, 0.0);
    // An empty overlay takes the holes away, and the same clear() now resets the view as well.
    w.setDrillingOverlay({});
    w.clear();
    EXPECT_TRUE(w.viewRect().isNull());

    // An empty list is accepted and means no content.
    w.setCells({}, 0.0, 1.0, 0.0);
    EXPECT_FALSE(w.hasContent());
}

TEST(CdiRasterWidgetContent, ExactPixelValuesBypassTheGreyLookup)
{
    CdiRasterWidget w;
    w.setColourTable({qRgb(0, 0, 0), qRgb(100, 100, 100), qRgb(200, 200, 200)});
    CdiRasterWidget::HeatmapBuffers buffers = CdiRasterWidget::buildHeatmapBuffers(block(), 0.0, 9.0, 0.0);
    const int n = buffers.valueImage.width() * buffers.valueImage.height();
    // One float per pixel, the count the widget needs to accept them. 4.5 is half way through 0 to
    // 9 and so picks the middle of the three entries, whatever the cell beneath holds.
    buffers.pixelValues = QList<float>(n, 4.5f);
    // A NaN pixel comes out fully transparent.
    buffers.pixelValues[0] = std::numeric_limits<float>::quiet_NaN();
    w.setHeatmapBuffers(std::move(buffers));
    EXPECT_EQ(w.colouredImage().pixel(3, 3), qRgb(100, 100, 100));
    EXPECT_EQ(qAlpha(w.colouredImage().pixel(0, 0)), 0);
}

TEST(CdiRasterWidgetGeometry, FitsBoundsToThePlotAspect)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    // The plot is twice as wide as high, so 1000 units across need 500 up. The 100 units of data
    // sit in the middle, and the view runs from y = -200 to 300.
    w.setCells(boundsCells(1000.0, 100.0), 0.0, 1.0, 0.0);
    EXPECT_NEAR(w.viewRect().width(), 1000.0, 1e-9);
    EXPECT_NEAR(w.viewRect().height(), 500.0, 1e-9);
    EXPECT_NEAR(w.viewRect().center().y(), 50.0, 1e-9);

    w.setVerticalExaggeration(2.0);
    // A null rectangle asks for the fit again. At 0.6 pixels per unit across and 1.2 up, 300
    // pixels show 250 units.
    w.setViewRect(QRectF(), false, 0);
    EXPECT_NEAR(w.viewRect().width(), 1000.0, 1e-9);
    EXPECT_NEAR(w.viewRect().height(), 250.0, 1e-9);
    const CdiRasterWidget::ViewportMetrics m = w.viewportMetrics();
    EXPECT_NEAR(m.pixelsPerUnitY, 2.0 * m.pixelsPerUnitX, 1e-12);

    // The exaggeration is held between 0.1 and 10, so zero cannot collapse the vertical scale.
    w.setVerticalExaggeration(20.0);
    EXPECT_DOUBLE_EQ(w.verticalExaggeration(), 10.0);
    w.setVerticalExaggeration(0.0);
    EXPECT_DOUBLE_EQ(w.verticalExaggeration(), 0.1);
}

TEST(CdiRasterWidgetGeometry, MarginsAndResizeKeepTheScale)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    w.setCells(boundsCells(1000.0, 100.0), 0.0, 1.0, 0.0);
    // A view the user zoomed into, no longer the automatic fit.
    const QRectF all = w.viewRect();
    w.setViewRect(QRectF(all.left() + all.width() / 4, all.top() + all.height() / 4, all.width() / 2, all.height() / 2),
                  false, 0);
    // Margins are limited at both ends: at this size 500 is cut to 300, and -5 is raised to 0. The
    // last call leaves no margin, so the scale below is measured on the full width.
    w.setAxisMargins(500, 10);
    EXPECT_EQ(w.axisMargins(), qMakePair(300, 10));
    w.setAxisMargins(-5, 0);
    EXPECT_EQ(w.axisMargins(), qMakePair(0, 0));

    QSignalSpy changed(&w, &CdiRasterWidget::viewRectChanged);
    const double scale = w.viewportMetrics().pixelsPerUnitX;
    const QRectF before = w.viewRect();
    w.resize(800, 300);
    QResizeEvent event(QSize(800, 300), QSize(600, 300));
    QCoreApplication::sendEvent(&w, &event);
    // A view that was set keeps its scale, left edge and upper edge. Going from 600 to 800 pixels
    // therefore shows 4/3 of the width instead of stretching the picture.
    EXPECT_NEAR(w.viewportMetrics().pixelsPerUnitX, scale, 1e-12);
    EXPECT_NEAR(w.viewRect().left(), before.left(), 1e-9);
    EXPECT_NEAR(w.viewRect().bottom(), before.bottom(), 1e-9);
    EXPECT_NEAR(w.viewRect().width(), before.width() * 4.0 / 3.0, 1e-9);
    EXPECT_EQ(changed.count(), 1);

    // A view that showed all of the data shows all of it at the new size: a splitter moved
    // leaves nothing cropped.
    w.setViewRect(QRectF(-100.0, -50.0, 1200.0, 200.0), false, 0);
    ASSERT_TRUE(w.viewRect().contains(w.dataBounds()));
    w.resize(800, 120);
    QResizeEvent shorter(QSize(800, 120), QSize(800, 300));
    QCoreApplication::sendEvent(&w, &shorter);
    EXPECT_TRUE(w.viewRect().contains(w.dataBounds())) << w.viewRect().width() << " x " << w.viewRect().height();
    // One signal for each resize; the setViewRect between them passes false as its second argument
    // and adds none.
    EXPECT_EQ(changed.count(), 2);
}

// The caption band is kept whether a label is set or not: a label arriving after the view was set
// (as a line's name does after its section) neither moves the view nor lies over the plot.
TEST(CdiRasterWidgetGeometry, TheCaptionBandStaysWhileLabelsComeAndGo)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    w.setCaptionBand(true);
    w.setCells(boundsCells(1000.0, 100.0), 0.0, 1.0, 0.0);
    const QSize area = w.plotAreaSize();
    EXPECT_EQ(area.width(), 600);
    ASSERT_LT(area.height(), 300) << "the band is kept before any label";
    // The band has a limit too: it may take less than 100 of the 300 pixels.
    EXPECT_GT(area.height(), 200);
    w.setViewRect(QRectF(100.0, 0.0, 400.0, 100.0), false, 0);
    const QRectF view = w.viewRect();
    // The rectangle asked for is 4 to 1 and does not match the plot, so the view is reshaped to
    // the plot's proportions.
    EXPECT_NEAR(view.width() / view.height(), 600.0 / area.height(), 1e-9) << "fitted to the area under the band";
    const QRectF plot = w.viewportMetrics().plotRect;
    EXPECT_DOUBLE_EQ(plot.top(), 300.0 - area.height());

    QSignalSpy changed(&w, &CdiRasterWidget::viewRectChanged);
    // A label appears, goes and is replaced by another; plot, view and signal count must stay the
    // same throughout.
    for (const QString& label : {QStringLiteral("800030 >>>>"), QString(), QStringLiteral("800040 <<<<")}) {
        SCOPED_TRACE(label.toStdString());
        w.setValueLabel(label);
        EXPECT_EQ(w.plotAreaSize(), area);
        EXPECT_EQ(w.viewRect(), view);
        EXPECT_EQ(w.viewportMetrics().plotRect, plot);
        EXPECT_EQ(w.captionRect().isEmpty(), label.isEmpty());
        if (!label.isEmpty()) {
            EXPECT_LE(w.captionRect().bottom(), plot.top());
        }
    }
    EXPECT_EQ(changed.count(), 0);

    w.setCaptionBand(false);
    // The last label is still set here, so it is the band setting and not the label that takes the
    // height.
    EXPECT_EQ(w.plotAreaSize(), QSize(600, 300));
}

// The fit made by setCells is redone for each new size or margin until a view is set; only a set
// view keeps its scale and left edge.
TEST(CdiRasterWidgetGeometry, AnAutomaticFitFollowsTheSizeUntilAViewIsSet)
{
    struct Case {
        QSize from, to;
    };
    // A wide widget made narrow, a tiny one enlarged, and a landscape one turned to portrait, so
    // the direction that limits the fit changes between cases.
    for (const Case& c : {Case{QSize(1600, 300), QSize(600, 300)}, Case{QSize(100, 30), QSize(600, 400)},
                          Case{QSize(600, 300), QSize(300, 600)}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 to %3x%4")
                         .arg(c.from.width()).arg(c.from.height()).arg(c.to.width()).arg(c.to.height())
                         .toStdString());
        CdiRasterWidget w;
        const auto resizeFromCurrent = [&w](QSize to) {
            // The old size has to be read before resize() replaces it, because the event carries
            // both.
            const QSize from = w.size();
            w.resize(to);
            QResizeEvent event(to, from);
            QCoreApplication::sendEvent(&w, &event);
        };
        resizeTo(w, c.from.width(), c.from.height());
        w.setCells(boundsCells(1000.0, 100.0), 0.0, 1.0, 0.0);
        ASSERT_TRUE(w.viewIsAutomaticFit());
        QSignalSpy changed(&w, &CdiRasterWidget::viewRectChanged);
        resizeFromCurrent(c.to);
        w.setAxisMargins(40, 20);
        const QRectF view = w.viewRect();
        const QRectF data = w.dataBounds();
        EXPECT_TRUE(view.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(data)) << view.width() << "x" << view.height();
        // Containing the data is not enough, since a view far too large would pass as well; a true
        // fit touches the data's extent in at least one direction.
        EXPECT_TRUE(std::abs(view.width() - data.width()) < 1e-6 || std::abs(view.height() - data.height()) < 1e-6)
            << "the data fills one direction";
        // Both margins come off the width: 600 × 300 leaves a plot of 540 × 300, a ratio of 1.8.
        EXPECT_NEAR(view.width() / view.height(), double(c.to.width() - 60) / c.to.height(), 1e-9);
        EXPECT_GE(changed.count(), 1);

        // Panned by the user: the next size keeps the scale and the left edge.
        w.setViewRect(view.translated(50.0, 0.0), true, 1);
        EXPECT_FALSE(w.viewIsAutomaticFit());
        const double scale = w.viewportMetrics().pixelsPerUnitX;
        const double left = w.viewRect().left();
        resizeFromCurrent(c.to + QSize(200, 0));
        EXPECT_NEAR(w.viewportMetrics().pixelsPerUnitX, scale, 1e-9);
        EXPECT_NEAR(w.viewRect().left(), left, 1e-9);
        // resetView() hands control back, so later size changes would refit the view again.
        w.resetView();
        EXPECT_TRUE(w.viewIsAutomaticFit());
    }
}

TEST(CdiRasterWidgetGeometry, ZoomStopsAtATenThousandthOfTheData)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    w.setCells(boundsCells(1000.0, 500.0), 0.0, 1.0, 0.0);
    QRectF view = w.viewRect();
    const QRectF half = w.zoomRectAround(view, view.center(), 0.5);
    EXPECT_NEAR(half.width(), view.width() / 2.0, 1e-9);
    EXPECT_NEAR(half.height(), view.height() / 2.0, 1e-9);
    EXPECT_NEAR(half.center().x(), view.center().x(), 1e-9);
    // Thirteen halvings bring 1000 down to about 0.122, and the next would give 0.061, under the
    // limit of 0.1. The view stops there, however many steps follow.
    for (int i = 0; i < 100; ++i)
        view = w.zoomRectAround(view, view.center(), 0.5);
    EXPECT_NEAR(view.width(), 1000.0 * 1e-4, 1e-9);
    // A centre outside the view is pulled to its edge.
    const QRectF edge = w.zoomRectAround(w.viewRect(), QPointF(-5000.0, 250.0), 0.5);
    // The fixed point becomes the left edge itself, so zooming in leaves that edge in place.
    EXPECT_NEAR(edge.left(), w.viewRect().left(), 1e-9);
}

TEST(CdiRasterWidgetGeometry, MappingAndViewSignals)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    // Without content there is no view to map through, so both coordinates are NaN rather than
    // some plausible position.
    const QPointF none = w.mapToData(QPoint(10, 10));
    EXPECT_TRUE(std::isnan(none.x()) && std::isnan(none.y()));
    QSignalSpy changed(&w, &CdiRasterWidget::viewRectChanged);
    w.resetView();
    EXPECT_TRUE(w.viewRect().isNull());
    EXPECT_TRUE(w.plotAreaGlobalRect().isNull());

    w.setCells(boundsCells(1200.0, 600.0), 0.0, 1.0, 0.0);
    w.setViewRect(QRectF(0, 0, 600, 300), true, 0);
    w.setViewRect(QRectF(0, 0, 600, 300), true, 0);
    // Neither the reset without content, nor setCells, nor setting the same view a second time
    // sends the signal.
    EXPECT_EQ(changed.count(), 1);
    // A position left of the plot is held at its edge, x = 0, and pixel row 0 stands for the
    // largest y, 300.
    EXPECT_EQ(w.mapToData(QPoint(-50, 0)), QPointF(0.0, 300.0));
    const CdiRasterWidget::ViewportMetrics m = w.viewportMetrics();
    // The view of 600 × 300 units fills 600 × 300 pixels, one to one, so y = 100 lands at 300 -
    // 100 = 200 pixels from the top.
    const QPointF px = w.mapFromData(QPointF(150.0, 100.0), m);
    EXPECT_NEAR(px.x(), 150.0, 1e-9);
    EXPECT_NEAR(px.y(), 200.0, 1e-9);
}

TEST(CdiRasterWidgetGeometry, MeasureCursorReadsTheViewScales)
{
    CdiRasterWidget w;
    resizeTo(w, 600, 300);
    // The widget creates the cursor as its own child, so it can be found and read without a mouse
    // gesture.
    const auto* cursor = w.findChild<ui::MeasureCursor*>();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->holdMs(), 300);
    // A scale of zero stands for no content yet.
    EXPECT_DOUBLE_EQ(cursor->currentMetrics().pixelsPerUnitX, 0.0);

    w.setCells(boundsCells(1000.0, 100.0), 0.0, 1.0, 0.0);
    w.setVerticalExaggeration(2.0);
    // Fetched again after the cells and exaggeration were set, so it must give the view's present
    // scales and not those of the first call.
    const ui::MeasureCursorMetrics metrics = cursor->currentMetrics();
    EXPECT_DOUBLE_EQ(metrics.pixelsPerUnitX, w.viewportMetrics().pixelsPerUnitX);
    EXPECT_DOUBLE_EQ(metrics.pixelsPerUnitY, 2.0 * metrics.pixelsPerUnitX);
    EXPECT_EQ(metrics.unitSuffix, QStringLiteral(" m"));
    EXPECT_FALSE(metrics.azimuthMode);  // sections read a slope angle
}

TEST(CdiRasterWidgetColour, LargeImagesAreColouredInEveryRow)
{
    // 500 × 250 cells of 8 × 4 m: an image of a few million pixels, coloured in bands of rows.
    QList<HeatmapCell> cells;
    for (int i = 0; i < 500; ++i)
        for (int j = 0; j < 250; ++j)
            cells.append({4.0 + 8.0 * i, 2.0 + 4.0 * j, 8.0, 4.0, j < 60 ? 0.0 : 1.0, false});
    CdiRasterWidget w;
    w.setColourTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    w.setCells(cells, 0.0, 1.0, 0.0);
    // Both passes use the same widget; the second recolours the existing image with a range that
    // sends 0 and 1 alike to the first colour.
    for (const bool swapped : {false, true}) {
        if (swapped)
            w.setValueRange(1.0, 2.0);  // everything at or below the low end
        const QImage& image = w.colouredImage();
        // Makes sure the image is really large enough for this test to mean something. The product
        // is taken in 64 bits so that it cannot overflow an int.
        ASSERT_GT(qint64(image.width()) * image.height(), 2'000'000);
        int wrong = 0;
        // The last row and column stand for the far edges, which no cell reaches past.
        for (int y = 0; y < image.height() - 1; ++y) {
            // Row 0 is the largest y: the upper 190 of 250 cell rows hold the value 1.
            const int boundary = image.height() * 190 / 250;
            // Two rows on either side of the change are skipped, because the cell boundary need
            // not fall exactly on a pixel row.
            const bool upper = y < boundary - 2;
            const bool lower = y > boundary + 2;
            const QRgb expected = swapped || lower ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            if (!upper && !lower)
                continue;
            // A pointer to the row avoids a checked pixel() call for each of millions of pixels.
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width() - 1; ++x)
                wrong += row[x] != expected ? 1 : 0;
        }
        // Mismatches are counted and reported once; an expectation for each pixel would flood the
        // log when a whole band is wrong.
        EXPECT_EQ(wrong, 0) << swapped;
    }
}
