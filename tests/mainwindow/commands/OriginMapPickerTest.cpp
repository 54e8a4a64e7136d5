/*
 * Tests the dialog that picks an origin and azimuth on a map, the arrow drawn there, and the
 * refusal when there is nothing to show. A made-up preview of two lines feeds the dialog directly,
 * so no project is needed. Origins reach the dialog in three ways, by a call, by a typed value and
 * by a mouse release on the map, and the tests read the result back through selection() or the
 * spin boxes.
 */
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/ProjectDataset.h"
#include "heatmap/DigitisedOverlay.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "mainwindow/archive_export/LineMapPreview.h"
#include "mainwindow/commands/OriginMapPicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QMouseEvent>

#include <cmath>

namespace {

// Two lines over an 8 km by 6 km extent.
mainwindow::LineMapPreview preview()
{
    mainwindow::LineMapPreview p;
    p.tracks = {{QPointF(0, 0), QPointF(8000, 0)}, {QPointF(0, 6000), QPointF(8000, 6000)}};
    p.points = {QPointF(0, 0), QPointF(8000, 0), QPointF(0, 6000), QPointF(8000, 6000)};
    // Each station becomes a unit cell of value 0, which gives the map something to draw at the
    // four corners of the extent.
    for (const QPointF& point : p.points) {
        heatmap::HeatmapCell cell;
        cell.x = point.x();
        cell.y = point.y();
        cell.width = 1;
        cell.height = 1;
        cell.value = 0;
        p.cells.append(cell);
    }
    p.extent = QRectF(0, 0, 8000, 6000);
    return p;
}

// Reads a spin box by its object name; the name must exist in the dialog, since the result of the
// lookup is used without a check.
double spin(const QDialog& dialog, const char* name)
{
    return dialog.findChild<QDoubleSpinBox*>(QString::fromLatin1(name))->value();
}

TEST(OriginMapPicker, ClicksSnapToTheGridAndTypedOriginsStay)
{
    // Only the east value is not finite, yet north must read 0 and not 10: the pair is replaced as
    // a whole.
    mainwindow::OriginMapDialog dialog(preview(), QPointF(NAN, 10), 90, 0, 0);
    // A non-finite initial origin starts at the first station position.
    EXPECT_EQ(spin(dialog, "originEast"), 0.0);
    EXPECT_EQ(spin(dialog, "originNorth"), 0.0);

    auto* snap = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("originSnapTolerance"));
    snap->setValue(100);
    // With a step of 100, 345.6 goes to 300 and 789.1 to 800.
    dialog.setPickedOrigin(QPointF(345.6, 789.1), true);
    EXPECT_EQ(dialog.selection()->originEast, 300.0);
    EXPECT_EQ(dialog.selection()->originNorth, 800.0);
    // The new step is applied to the original click, giving 350 and 790. Snapping the already
    // snapped 300 and 800 again would have left them as they were.
    snap->setValue(10);
    EXPECT_EQ(dialog.selection()->originEast, 350.0);
    EXPECT_EQ(dialog.selection()->originNorth, 790.0);
    snap->setValue(1000);
    // Halves round away from zero: -1500 is -1.5 steps and goes to -2000, and 2500 is 2.5 steps
    // and goes to 3000.
    dialog.setPickedOrigin(QPointF(-1500, 2500), true);
    EXPECT_EQ(dialog.selection()->originEast, -2000.0);
    EXPECT_EQ(dialog.selection()->originNorth, 3000.0);

    // A typed origin forgets the click: the snap only redraws.
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("originEast"))->setValue(500);
    // Had the click at -1500, 2500 been kept, a step of 100 would bring those numbers back;
    // instead 500 and 3000 stay.
    snap->setValue(100);
    EXPECT_EQ(dialog.selection()->originEast, 500.0);
    EXPECT_EQ(dialog.selection()->originNorth, 3000.0);

    dialog.resize(980, 680);
    dialog.show();
    dialog.setPickedOrigin(QPointF(4000, 3000), false);
    // Lets the shown dialog lay itself out and paint, so that the map has its final size before
    // positions on it are computed.
    QCoreApplication::processEvents();
    testsupport::saveScreenshot(&dialog, QStringLiteral("reassign-origin-picker"));

    // A left click on the map lands where the map says, snapped.
    heatmap::PlanMapRasterWidget* map = dialog.mapView();
    const QPoint at(map->width() / 3, map->height() / 3);
    const QPointF data = map->mapToData(at);
    ASSERT_TRUE(std::isfinite(data.x()));
    // The release alone is sent, straight to the map widget, and sendEvent returns only after it
    // has been handled. The snap step is still 100 here.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), map->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map, &release);
    EXPECT_EQ(dialog.selection()->originEast, std::round(data.x() / 100) * 100);
    EXPECT_EQ(dialog.selection()->originNorth, std::round(data.y() / 100) * 100);
}

TEST(OriginMapPicker, ArrowLengthAndHead)
{
    // Diagonal 10 km: 1400 m long, a 252 m head, wings 113.4 m off the shaft.
    mainwindow::OriginMapDialog dialog(preview(), QPointF(1000, 1000), 90, 0, 0);
    const QList<heatmap::OverlayPolyline> overlays = dialog.mapView()->overlayPolylines();
    // The map splits the arrow at its break: the shaft, then the head through the tip.
    ASSERT_EQ(overlays.size(), 2);
    ASSERT_EQ(overlays[0].points.size(), 2);
    ASSERT_EQ(overlays[1].points.size(), 3);
    // Joined, the points run: start, tip, first wing, tip again, second wing. An azimuth of 90
    // points east, so the tip lies 1400 along x with y unchanged. The lengths are 0.14 of the
    // diagonal, 0.18 of the arrow and 0.45 of the head.
    const QList<QPointF> p = overlays[0].points + overlays[1].points;
    EXPECT_NEAR(p[0].x(), 1000, 1e-6);
    EXPECT_NEAR(p[1].x(), 2400, 1e-6);
    EXPECT_NEAR(p[1].y(), 1000, 1e-6);
    EXPECT_NEAR(p[2].x(), 2400 - 252, 1e-6);
    EXPECT_NEAR(p[2].y(), 1000 + 113.4, 1e-6);
    EXPECT_EQ(p[3], p[1]);
    EXPECT_NEAR(p[4].x(), 2400 - 252, 1e-6);
    EXPECT_NEAR(p[4].y(), 1000 - 113.4, 1e-6);
    EXPECT_EQ(overlays[0].colour, QColor(217, 95, 2, 230));
    // Before the map splits it, the arrow is one list of six points in which the third is not a
    // number and marks the break between shaft and head.
    const auto arrow = mainwindow::buildDirectionArrow(QPointF(0, 0), QPointF(0, 1400), Qt::red, 252);
    ASSERT_EQ(arrow.points.size(), 6);
    EXPECT_TRUE(std::isnan(arrow.points[2].x()));

    // Start and end coincide, so there is no direction to draw and the arrow comes back empty.
    EXPECT_TRUE(mainwindow::buildDirectionArrow(QPointF(1, 1), QPointF(1, 1), Qt::red, 10).points.isEmpty());
    // A short arrow keeps a head of at least 10.
    const auto shortArrow = mainwindow::buildDirectionArrow(QPointF(0, 0), QPointF(0, 20), Qt::red, 100);
    // The arrow is 20 long and a head of 100 was asked for; the wings end at y = 10, so the head
    // was cut down to 10.
    EXPECT_NEAR(shortArrow.points[3].y(), 10, 1e-9);
}

TEST(OriginMapPicker, NothingPositionedIsRefused)
{
    core::ProjectDataset dataset;
    QString told;
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        told = box->text();
        box->done(QMessageBox::Ok);
        return true;
    });
    // An empty dataset gives no position at all, so the call has to tell the user and return no
    // value instead of opening the map.
    EXPECT_FALSE(mainwindow::pickCustomOriginOnMap(nullptr, dataset, {}, QPointF(), 0, 0, 0).has_value());
    testsupport::disarmModalSteps();
    EXPECT_EQ(told, QStringLiteral("No finite East/North points are available for map picking."));
}

}  // namespace
