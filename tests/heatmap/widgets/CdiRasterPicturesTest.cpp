// Pictures of a realistic section: a generated line, imported, shown as log conductivity.

#include "common/Screenshot.h"
#include "common/SectionDisplay.h"
#include "common/SurveyProject.h"
#include "heatmap/widgets/CdiRasterWidget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using heatmap::CdiRasterWidget;
using heatmap::DigitisedNode;

namespace {

using core::kNaN;

// One imported line serves the whole suite, because generating and importing it is the slow part,
// while the widget is a plain member: gtest builds a new fixture object for each test, so no zoom,
// node or drag state carries over from one picture to the next.
class SectionPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so the directory with the survey files outlives this function and goes at
        // program exit.
        static QTemporaryDir dir;
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 400;
        options.components = 1;
        options.gates = 20;
        options.stationFromEasting = true;  // stations in metres along the line
        const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
        // A failing ASSERT returns from this function early and leaves s_line null; the check at
        // the top of SetUp then stops each test before it uses the pointer.
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        ASSERT_FALSE(survey.dataset.lines.isEmpty());
        // The survey is a local, so the line is copied to the heap, where it stays until
        // TearDownTestSuite deletes it.
        s_line = new core::Line(survey.dataset.lines.first());
    }
    static void TearDownTestSuite()
    {
        delete s_line;
        s_line = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_line, nullptr);
        const heatmap::SectionCells cells = testsupport::logConductivitySection(*s_line);
        ASSERT_GT(cells.cells.size(), 400 * 20);
        w.resize(1100, 420);
        // The widget has not been shown, and Qt holds back the resize event of a hidden widget, so
        // it is sent by hand before the content arrives.
        QResizeEvent event(QSize(1100, 420), QSize(1100, 420));
        QCoreApplication::sendEvent(&w, &event);
        w.setBackgroundColours(Qt::white, QColor(230, 235, 240));
        w.setVerticalExaggeration(5.0);
        w.setGridOverlayVisible(true);
        w.setGridTargetLineCounts(8, 5);
        w.setGridLabelEdges(false, true, true, false);
        w.setCells(cells.cells, cells.valueMin, cells.valueMax, 0.0);
        const QString name = s_line->name.isEmpty() ? s_line->id : s_line->name;
        w.setValueLabel(QStringLiteral("line %1 | log10 conductivity").arg(name));
        // Read after setCells, since the bounds come from the cells; the tests place everything as
        // fractions of this rectangle.
        bounds = w.dataBounds();
    }

    // Uses the metrics of the moment, so a pixel found here is out of date once the view or size
    // changes.
    QPoint pixelOf(double x, double y) { return w.mapFromData({x, y}, w.viewportMetrics()).toPoint(); }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
    {
        // Qt reports a move with no button of its own; the buttons held down travel in the
        // separate buttons argument.
        QMouseEvent event(type, QPointF(pos), QPointF(w.mapToGlobal(pos)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
        QCoreApplication::sendEvent(&w, &event);
    }

    static core::Line* s_line;
    CdiRasterWidget w;
    QRectF bounds;
};

core::Line* SectionPictures::s_line = nullptr;

TEST_F(SectionPictures, SectionWithGridCaptionAndCursor)
{
    ASSERT_TRUE(w.hasContent());
    w.setCursorMarker({bounds.center(), true});
    const QImage image = w.grab().toImage();
    // The raster fills the middle of the plot with colours of the default table.
    const QColor middle(image.pixel(pixelOf(bounds.center().x() + bounds.width() / 7, bounds.center().y())));
    // White has saturation 0 and the grey background about 11, so 100 tells a table colour from an
    // unpainted plot. The sample sits a seventh of the width right of the centre, clear of the
    // cursor marker.
    EXPECT_GT(middle.saturation(), 100);
    testsupport::saveScreenshot(&w, "raster-section");
}

TEST_F(SectionPictures, ZoomBoxInProgress)
{
    // Data y grows upwards, so bottom() is the largest y and this corner lies near the upper edge
    // of the picture.
    const QPoint from = pixelOf(bounds.left() + bounds.width() * 0.3, bounds.bottom() - bounds.height() * 0.1);
    const QPoint to = pixelOf(bounds.left() + bounds.width() * 0.55, bounds.top() + bounds.height() * 0.4);
    // Shift with the left button starts the box; no release is sent, so it is still open when the
    // picture is taken.
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseMove, to, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::ZoomBox);
    testsupport::saveScreenshot(&w, "raster-section-zoom-box");
}

TEST_F(SectionPictures, DigitisedNodesAndDragPreview)
{
    // An interpreted conductor: manual picks along the section with interpolated nodes between.
    QList<DigitisedNode> nodes;
    const double x0 = bounds.left() + bounds.width() * 0.1;
    const double step = bounds.width() * 0.08;
    // Eleven nodes run from 10 % to 90 % of the width (0.1 + 10 × 0.08). Even ones are manual and
    // odd ones interpolated, so the selected node 4 is a manual pick.
    for (int i = 0; i < 11; ++i) {
        DigitisedNode n;
        const double x = x0 + i * step;
        n.dataPoint = QPointF(x, bounds.bottom() - bounds.height() * (0.35 + 0.12 * std::sin(i * 0.7)));
        n.manual = i % 2 == 0;
        n.selected = i == 4;
        if (i == 0 || i == 10)
            n.label = i == 0 ? QStringLiteral("C1 start") : QStringLiteral("C1 end");
        nodes.append(n);
    }
    w.setInterpolatedNodesVisible(true);
    w.setDigitizedNodes(nodes);
    // The NaN point breaks the list, so one polyline of six entries is stored as two, of three and
    // two points.
    w.setOverlayPolylines({{{{x0, bounds.top() + bounds.height() * 0.3},
                             {x0 + 2 * step, bounds.top() + bounds.height() * 0.25},
                             {x0 + 3 * step, bounds.top() + bounds.height() * 0.28},
                             {kNaN, kNaN},
                             {x0 + 5 * step, bounds.top() + bounds.height() * 0.22},
                             {x0 + 8 * step, bounds.top() + bounds.height() * 0.2}},
                            QColor(QStringLiteral("#7c3aed"))}});
    ASSERT_EQ(w.overlayPolylines().size(), 2);

    // Drag the seventh node down; the green preview shows the path it will make.
    w.setDigitizeEditEnabled(true);
    // Index 6 is even, hence a manual node. The press must land on its pixel, and without a
    // release the drag stays in progress for the picture.
    const QPoint grab = pixelOf(nodes[6].dataPoint.x(), nodes[6].dataPoint.y());
    mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(QEvent::MouseMove, grab + QPoint(10, 45), Qt::LeftButton);
    testsupport::saveScreenshot(&w, "raster-section-digitised");
}

}  // namespace
