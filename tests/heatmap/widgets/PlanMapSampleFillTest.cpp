// The plan map fills its unrotated samples into one image; it must paint exactly the pixels one
// aliased fillRect per cell paints, edges on half pixels, overlaps, clipping and scaling included.
#include "heatmap/widgets/CdiRasterWidget.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"

#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cmath>
#include "common/WidgetRender.h"
#include "core/Nan.h"

using heatmap::HeatmapCell;
using heatmap::PlanMapRasterWidget;

namespace {

using core::kNaN;

class SampleProbe : public PlanMapRasterWidget {
public:
    using PlanMapRasterWidget::drawSamples;
};

// What the samples looked like drawn one rectangle at a time.
void fillCellByCell(SampleProbe& w, QPainter& painter, const QRectF& visible)
{
    const auto metrics = w.viewportMetrics();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (const HeatmapCell& cell : w.cells()) {
        if (!std::isfinite(cell.value))
            continue;
        const QRectF r(cell.x - cell.width / 2.0, cell.y - cell.height / 2.0, cell.width, cell.height);
        if (r.left() > visible.right() || visible.left() > r.right() || r.top() > visible.bottom()
            || visible.top() > r.bottom())
            continue;
        const QPointF a = w.mapFromData(r.topLeft(), metrics);
        const QPointF b = w.mapFromData(r.bottomRight(), metrics);
        painter.fillRect(QRectF(a, b).normalized().adjusted(-0.6, -0.6, 0.6, 0.6), w.colourForValue(cell.value));
    }
}

struct FillCase {
    const char* name;
    QTransform transform;  // what the painter holds before the samples (a device scale, an offset)
    QRectF clip;           // in the painter's coordinates
    QRectF view;           // data
};

QList<HeatmapCell> randomCells(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<HeatmapCell> cells;
    for (int i = 0; i < count; ++i) {
        HeatmapCell c;
        c.x = random.bounded(1000.0);
        c.y = random.bounded(750.0);
        c.width = 0.5 + random.bounded(30.0);
        c.height = 0.5 + random.bounded(30.0);
        c.value = random.bounded(1.0);
        cells.append(c);
    }
    // Edges that land on half pixels at 0.4 px per metre, a cell too small to cover a pixel
    // centre, one without a value and one half outside the data.
    cells.append({101.25, 201.25, 2.5, 2.5, 0.25, false});
    cells.append({300.0, 300.0, 0.01, 0.01, 0.75, false});
    cells.append({400.0, 400.0, 50.0, 50.0, kNaN, false});
    cells.append({995.0, 10.0, 40.0, 40.0, 1.0, false});
    return cells;
}

}  // namespace

TEST(PlanSampleFill, PaintsWhatOneRectanglePerCellPaints)
{
    const FillCase setups[] = {
        {"whole plan", QTransform(), QRectF(0, 0, 400, 300), QRectF(0, 0, 1000, 750)},
        {"zoomed with a fractional clip", QTransform(), QRectF(10.3, 7.6, 350.2, 260.9), QRectF(200, 150, 230, 172)},
        {"device scale of two", QTransform::fromScale(2, 2), QRectF(0, 0, 400, 300), QRectF(0, 0, 1000, 750)},
        {"offset as a render into part of an image", QTransform::fromTranslate(13, 7), QRectF(0, 0, 400, 300),
         QRectF(100, 50, 600, 450)},
        {"fractional scale", QTransform::fromScale(1.25, 1.25), QRectF(0, 0, 400, 300), QRectF(0, 0, 1000, 750)},
    };
    SampleProbe w;
    testsupport::resizeTo(w, 400, 300);
    QList<QRgb> table;
    for (int k = 0; k < 64; ++k)
        table.append(qRgb(4 * k, 255 - 4 * k, (k * 37) % 256));
    w.setColourTable(table);
    // A few thousand cells, and enough that the rows are filled in bands side by side.
    for (const int count : {3000, 450000})
    for (const FillCase& s : setups) {
        if (count > 3000 && s.transform.m11() != 1.0)
            continue;
        SCOPED_TRACE(s.name);
        SCOPED_TRACE(count);
        w.setCells(randomCells(count, 7), 0.1, 0.9, 0.0);
        w.setViewRect(s.view, false, 0);
        const QRectF visible = w.viewRect().intersected(w.dataBounds());
        const QSize size = (QSizeF(430, 320) * s.transform.m11()).toSize();
        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(qRgb(20, 30, 40));
        QImage actual = expected.copy();
        {
            QPainter p(&expected);
            p.setTransform(s.transform);
            p.setClipRect(s.clip);
            fillCellByCell(w, p, visible);
        }
        {
            QPainter p(&actual);
            p.setTransform(s.transform);
            p.setClipRect(s.clip);
            w.drawSamples(p, w.viewportMetrics(), visible);
        }
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                differing += expected.pixel(x, y) != actual.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
        EXPECT_NE(actual, QImage(size, QImage::Format_ARGB32_Premultiplied));
    }
}

TEST(PlanSampleFill, HiddenDataLayerDrawsNothing)
{
    SampleProbe w;
    testsupport::resizeTo(w, 400, 300);
    w.setColourTable({qRgb(255, 0, 0), qRgb(255, 0, 0)});
    w.setCells({{500.0, 375.0, 200.0, 100.0, 1.0, false}}, 0.0, 1.0, 0.0);
    w.setViewRect(QRectF(0, 0, 1000, 750), false, 0);
    const QRectF visible = w.viewRect().intersected(w.dataBounds());
    const QPoint centre = w.mapFromData({500, 375}, w.viewportMetrics()).toPoint();
    for (const bool hidden : {false, true}) {
        w.setRasterOverlayHidden(hidden);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            w.drawSamples(p, w.viewportMetrics(), visible);
        }
        EXPECT_EQ(image.pixel(centre), hidden ? qRgb(0, 0, 0) : qRgb(255, 0, 0)) << hidden;
    }
}

TEST(PlanSampleFill, ImageAskedForLaterMatchesTheSectionWidgets)
{
    // The plan map rasterises only when its image is asked for; it must be the image built at once.
    const QList<HeatmapCell> cells = randomCells(2000, 11);
    for (const double rotation : {0.0, 25.0}) {
        SampleProbe plan;
        heatmap::CdiRasterWidget section;
        for (heatmap::CdiRasterWidget* w : {static_cast<heatmap::CdiRasterWidget*>(&plan), &section}) {
            w->setColourTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            w->setCells(cells, 0.2, 0.8, rotation);
            w->setValueRange(0.3, 0.7);
        }
        EXPECT_EQ(plan.dataBounds(), section.dataBounds()) << rotation;
        ASSERT_FALSE(section.colouredImage().isNull());
        EXPECT_EQ(plan.colouredImage(), section.colouredImage()) << rotation;
    }
}

TEST(PlanSampleFill, AGrabOfTheWindowShowsSamplesAcrossTheWholeMap)
{
    // The map sits to the right of a side panel; a grab of the window paints it at that offset.
    QWidget window;
    window.resize(700, 300);
    auto* map = new PlanMapRasterWidget(&window);
    map->setGeometry(300, 0, 400, 300);
    map->setColourTable({qRgb(255, 0, 0), qRgb(255, 0, 0)});
    QList<HeatmapCell> cells;
    for (int i = 0; i < 20; ++i)
        cells.append({25.0 + 50.0 * i, 375.0, 50.0, 750.0, 1.0, false});
    map->setCells(cells, 0.0, 1.0, 0.0);
    map->setViewRect(QRectF(0, 0, 1000, 750), false, 0);
    const QImage image = window.grab().toImage();
    const QPoint inside = map->mapFromData({500, 375}, map->viewportMetrics()).toPoint();
    for (const int x : {10, inside.x(), 390}) {
        const QPoint at = map->mapTo(&window, QPoint(x, inside.y()));
        EXPECT_EQ(image.pixel(at * image.devicePixelRatio()), qRgb(255, 0, 0)) << x;
    }
}
