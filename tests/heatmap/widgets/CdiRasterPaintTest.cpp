/*
 * Exercises the CDI raster widget by rendering it into images and by asking it which drilling
 * holes are in view. The first tests place known cells or overlay lines, so expected pixels, hook
 * calls and hole ids can be worked out by hand from the widget's size and view. The larger
 * drilling tests compare two routes instead: an overlay with its bounds or compact log records
 * against a plain placing of each vertex, or against the same logs expanded to framed lines.
 * Because two empty results would also agree, those comparisons are paired with checks that
 * something was drawn, found or hit. The frame-log test starts this same executable again, passing
 * the child its settings through environment variables.
 */
#include "core/Line.h"
#include "core/PerfLog.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingLoad.h"
#include "drilling/SectionOverlay.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "maps/DrillingOverlayPainter.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include "common/Screenshot.h"
#include "common/WidgetRender.h"

using heatmap::CdiRasterWidget;
using heatmap::HeatmapCell;

namespace {

using testsupport::renderOf;
using testsupport::resizeTo;

// Notes the name of each paint hook before handing on to the base class, so the rendering stays
// that of CdiRasterWidget while the tests see which hooks ran and in what order. The lists grow
// across renders, so a test clears them before the render it wants to examine.
class RecordingRaster : public CdiRasterWidget {
public:
    QStringList calls;
    // The visible rectangle handed to drawOverlays, one entry for each call.
    QList<QRectF> visibleRects;

protected:
    void drawUnderlay(QPainter& p, const ViewportMetrics& m, const QRectF& v) override
    {
        calls << "underlay";
        CdiRasterWidget::drawUnderlay(p, m, v);
    }
    bool isRasterVisible(const ViewportMetrics& m, const QRectF& v) const override
    {
        // The hook is const but has to record itself. The cast is well defined because the tests
        // create their RecordingRaster objects non-const.
        const_cast<RecordingRaster*>(this)->calls << "isRasterVisible";
        return CdiRasterWidget::isRasterVisible(m, v);
    }
    void drawOverlays(QPainter& p, const ViewportMetrics& m, const QRectF& v) override
    {
        calls << "overlays";
        visibleRects << v;
        CdiRasterWidget::drawOverlays(p, m, v);
    }
    void drawTopOverlays(QPainter& p, const ViewportMetrics& m) override
    {
        calls << "topOverlays";
        CdiRasterWidget::drawTopOverlays(p, m);
    }
};

}  // namespace

TEST(CdiRasterPaint, RasterColoursAndBackgroundGradient)
{
    CdiRasterWidget w;
    resizeTo(w, 400, 300);
    w.setColourTable({qRgb(200, 0, 0), qRgb(0, 0, 200)});
    w.setBackgroundColours(QColor(10, 20, 30), QColor(240, 230, 220));
    // Two cells side by side; the view is taller than the data, so background shows above and below.
    w.setCells({{50.0, 10.0, 100.0, 20.0, 0.0, false}, {150.0, 10.0, 100.0, 20.0, 1.0, false}}, 0.0, 1.0, 0.0);
    // The cells are given by centre and size, so together they cover 0 to 200 by 0 to 20, ten
    // times as wide as high, in a 400 by 300 widget. Sampling at the mapped centres keeps the
    // checks independent of how the data is fitted into it.
    const CdiRasterWidget::ViewportMetrics m = w.viewportMetrics();
    const QImage image = renderOf(w);
    const QPoint left = w.mapFromData({50.0, 10.0}, m).toPoint();
    const QPoint right = w.mapFromData({150.0, 10.0}, m).toPoint();
    EXPECT_EQ(image.pixel(left), qRgb(200, 0, 0));
    EXPECT_EQ(image.pixel(right), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(200, 0), qRgb(10, 20, 30));
    // The last row is compared with a tolerance because a gradient need not reach its end colour
    // exactly there: red climbs from 10 to 240 over 300 rows, about 0.8 a row, so 2 covers a shift
    // of a couple of rows.
    const QColor bottom(image.pixel(200, 299));
    EXPECT_NEAR(bottom.red(), 240, 2);
    EXPECT_NEAR(bottom.blue(), 220, 2);
}

TEST(CdiRasterPaint, HooksRunInOrder)
{
    RecordingRaster w;
    resizeTo(w, 300, 200);
    // No data but a usable view: no raster hooks, the rest still runs.
    w.setViewRect(QRectF(0, 0, 100, 50), false, 0);
    renderOf(w);
    EXPECT_EQ(w.calls, (QStringList{"underlay", "topOverlays"}));

    // Without this the three-argument view's two calls would still be at the head of the list
    // compared next.
    w.calls.clear();
    w.setCells({{50.0, 25.0, 100.0, 50.0, 1.0, false}}, 0.0, 2.0, 0.0);
    renderOf(w);
    // An exact list also pins the number of calls: one render asks isRasterVisible once, and does
    // so before the overlays.
    EXPECT_EQ(w.calls, (QStringList{"underlay", "isRasterVisible", "overlays", "topOverlays"}));

    // A view that misses the data still gets the overlays, with an empty visible rectangle.
    w.calls.clear();
    w.visibleRects.clear();
    // The cell spans 0 to 100 by 0 to 50, so this view has no point in common with it.
    // isRasterVisible is then missing from the expected calls: the hook is not consulted when
    // there is nothing to show.
    w.setViewRect(QRectF(1000, 1000, 100, 50), false, 0);
    renderOf(w);
    EXPECT_EQ(w.calls, (QStringList{"underlay", "overlays", "topOverlays"}));
    // Stops the test here if the list is empty, since first() below needs an element.
    ASSERT_EQ(w.visibleRects.size(), 1);
    EXPECT_TRUE(w.visibleRects.first().isEmpty());
}

TEST(CdiRasterPaint, OnlyRotatedRastersAreSmoothed)
{
    struct Case {
        double rotation;
        bool smooth;
    };
    // Whole turns count as unrotated in either direction, as 720 and -360 show. A quarter turn is
    // smoothed all the same, although its cell edges are again parallel to the axes.
    const Case cases[] = {{0.0, false}, {720.0, false}, {-360.0, false}, {0.5, true}, {90.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        CdiRasterWidget w;
        w.setCells({{0.0, 0.0, 10.0, 10.0, 1.0, false}}, 0.0, 1.0, c.rotation);
        EXPECT_EQ(w.smoothRasterScaling(), c.smooth);
    }
    // Unrotated cells keep a hard edge when scaled up.
    CdiRasterWidget w;
    resizeTo(w, 400, 200);
    w.setColourTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    // Two cells of one unit each, red then blue, meeting at x = 1. The rotation of 720 takes the
    // whole-turn case through an actual render as well as through the flag.
    w.setCells({{0.5, 0.5, 1.0, 1.0, 0.0, false}, {1.5, 0.5, 1.0, 1.0, 1.0, false}}, 0.0, 1.0, 720.0);
    const QImage image = renderOf(w);
    // Row through the middle of both cells, found through the mapping so that it stays inside the
    // data whatever margin the fit leaves.
    const int y = int(w.mapFromData({1.0, 0.5}, w.viewportMetrics()).y());
    // Interpolation between the two cells would leave purple mixtures around the join, and samples
    // five pixels apart would land on them. The outermost five pixels at either side are left out.
    for (int x = 5; x < 395; x += 5) {
        const QRgb p = image.pixel(x, y);
        EXPECT_TRUE(p == qRgb(255, 0, 0) || p == qRgb(0, 0, 255)) << x;
    }
}

TEST(CdiRasterPaint, CursorMarkerOnlyInsideTheView)
{
    CdiRasterWidget w;
    resizeTo(w, 200, 200);
    w.setBackgroundColours(Qt::black, Qt::black);
    w.setViewRect(QRectF(0, 0, 100, 100), false, 0);
    // The view puts 100 units on 200 pixels, two to a unit, so data (50, 50) falls on pixel (100,
    // 100). The background is black so that the white marker stands out.
    w.setCursorMarker({QPointF(50, 50), true});
    QImage image = renderOf(w);
    EXPECT_EQ(image.pixel(100, 100), qRgb(255, 255, 255));
    // At two pixels a unit, x = 500 is pixel 1000, far off the image. The centre pixel must also
    // be black again, so the earlier marker may not linger.
    w.setCursorMarker({QPointF(500, 50), true});
    image = renderOf(w);
    EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 0));
}

// Runs in a child process: the frame-log period is read once per process.
TEST(CdiRasterFrameLogChild, RendersFrames)
{
    // These variables are set by CdiRasterFrameLog for its child process. In an ordinary run of
    // the whole suite the path is empty and the test skips itself.
    const QString csv = qEnvironmentVariable("TESSARON_TEST_FRAME_CSV");
    if (csv.isEmpty())
        GTEST_SKIP() << "only run by CdiRasterFrameLog";
    const int frames = qEnvironmentVariableIntValue("TESSARON_TEST_FRAMES");
    // A single dash asks for the frames to be rendered with no CSV path set, which tells the
    // parent that rendering alone writes no file.
    if (csv != QLatin1String("-"))
        perf::setPerfCsvPath(csv);
    CdiRasterWidget w;
    resizeTo(w, 120, 80);
    w.setCells({{0.0, 0.0, 10.0, 10.0, 1.0, false}}, 0.0, 1.0, 0.0);
    for (int i = 0; i < frames; ++i)
        renderOf(w);
    perf::setPerfCsvPath(QString());
}

TEST(CdiRasterFrameLog, WritesEveryNthFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* period;  // nullptr: unset
        int frames;
        bool csv;
        int rows;
    };
    // With a period of 1 each of 5 frames gives a row. Zero, a negative number and text are not
    // taken as periods: 61 frames give 2 rows, neither one per frame nor none. With the variable
    // unset, 31 frames give 1 row. The last case has a valid period but no CSV, so no rows.
    const Case cases[] = {{"1", 5, true, 5},  {"0", 61, true, 2}, {"-3", 61, true, 2},
                          {"x", 61, true, 2}, {nullptr, 31, true, 1}, {"1", 5, false, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.period ? c.period : "unset") << " csv " << c.csv);
        // A fresh name for each case keeps rows written by an earlier child out of the count.
        const QString csv = dir.filePath(QStringLiteral("perf%1.csv").arg(n++));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSARON_TEST_FRAME_CSV", c.csv ? csv : QStringLiteral("-"));
        env.insert("TESSARON_TEST_FRAMES", QString::number(c.frames));
        // The child inherits the parent's environment, so a period set in the developer's shell
        // would leak into the unset case unless it were dropped first.
        env.remove("TESSARON_PERF_FRAME_LOG_EVERY");
        if (c.period)
            env.insert("TESSARON_PERF_FRAME_LOG_EVERY", QString::fromLatin1(c.period));
        child.setProcessEnvironment(env);
        // The filter selects the child test alone, so the new process does not run this test again
        // and start further children.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CdiRasterFrameLogChild.*")});
        // False on a timeout and also when the process could not be started, so the exit code is
        // read only after a real finish. A skipped test exits with 0 too; the row counts below are
        // what show that frames were logged.
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

        QFile file(csv);
        QStringList rows;
        // The file need not exist: in the case without a CSV it cannot be opened, rows stays empty
        // and matches the expected 0.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.contains("ui.renderFrame"))
                    rows << QString::fromUtf8(line);
            }
        }
        EXPECT_EQ(rows.size(), c.rows);
        // Leaving quotes and commas out of the middle part keeps the match within one CSV field,
        // from the widget's name to the dropped_frame flag.
        static const QRegularExpression detail(QStringLiteral("widget=CdiRasterWidget [^\",]*dropped_frame=[01]"));
        for (const QString& row : std::as_const(rows)) {
            const QRegularExpressionMatch match = detail.match(row);
            ASSERT_TRUE(match.hasMatch()) << row.toStdString();
            // 27 fields: the texture's width and height share one token.
            const QStringList tokens = match.captured(0).split(' ');
            EXPECT_EQ(tokens.size(), 26);
            EXPECT_TRUE(tokens.filter(QRegularExpression(QStringLiteral("^tex=\\d+x\\d+$"))).size() == 1);
        }
    }
}

TEST(CdiRasterPaint, HiddenRasterKeepsTheOverlays)
{
    RecordingRaster w;
    resizeTo(w, 200, 100);
    w.setBackgroundColours(Qt::black, Qt::black);
    // Both entries are the same green, so the cell's colour does not depend on where its value of
    // 1.0 falls in the range 0 to 2.
    w.setColourTable({qRgb(0, 200, 0), qRgb(0, 200, 0)});
    w.setCells({{50.0, 25.0, 100.0, 50.0, 1.0, false}}, 0.0, 2.0, 0.0);
    EXPECT_EQ(renderOf(w).pixel(100, 50), qRgb(0, 200, 0));
    w.setRasterVisible(false);
    w.calls.clear();
    // The cell's centre (50, 25) is at pixel (100, 50). With the raster hidden the black
    // background must show there, while the overlay hook still runs.
    EXPECT_EQ(renderOf(w).pixel(100, 50), qRgb(0, 0, 0));
    EXPECT_TRUE(w.calls.contains("overlays"));
}

TEST(CdiRasterPaint, VisibleDrillingHolesReachThePlot)
{
    CdiRasterWidget w;
    resizeTo(w, 200, 100);
    w.setViewRect(QRectF(0, 0, 200, 100), false, 0);  // one pixel per unit
    core::drilling::DrillingOverlay overlay;
    overlay.collars = {{50, 50}, {500, 50}, {-3, 50}};
    overlay.holeIds = {"IN", "FAR", "EDGE"};  // EDGE's marker reaches over the left edge
    core::drilling::OverlayLine crossing;
    // Neither end is on the plot, but the segment between them crosses it from side to side. A
    // test of the points alone would miss TRACE.
    crossing.points = {{-50, 20}, {250, 20}};
    crossing.holeId = "TRACE";
    core::drilling::OverlayLine outside;
    outside.points = {{300, 20}, {400, 20}};
    outside.holeId = "GONE";
    overlay.lines = {crossing, outside};
    // Off the plot by their points, reaching in (or not) by their pixel offsets and ribbon widths.
    for (const auto& [id, x, offset] : {std::tuple{"TICK", -3.2, 3.0}, std::tuple{"TICKOUT", -4.0, 3.0}}) {
        core::drilling::OverlayLine tick;
        // The two ends share a data point and are drawn apart by their pixel offsets. TICK spans
        // -6.2 to -0.2 and half its width takes it to 0.3, just over the left edge. TICKOUT ends
        // at -4 + 3 + 0.5 = -0.5 and stays out.
        tick.points = {{x, 60}, {x, 60}};
        tick.pixelOffsets = {-offset, offset};
        tick.width = 1.0;
        tick.holeId = id;
        overlay.lines.append(tick);
    }
    for (const auto& [id, offset] : {std::pair{"RIBBON", 6.0}, std::pair{"RIBBONOUT", 3.0}}) {
        core::drilling::OverlayLine ribbon;
        // The points and the frames describe the same place. RIBBON lies at -5 + 6 = 1, on the
        // plot; RIBBONOUT lies at -5 + 3 = -2, and half its width brings it no nearer than -1.5.
        ribbon.points = {{-5 + offset, 50}, {-5 + offset, 40}};
        ribbon.frames = {{-5, 50, 1, 0, 1, offset}, {-5, 40, 1, 0, 1, offset}};
        ribbon.width = 1.0;
        ribbon.holeId = id;
        overlay.lines.append(ribbon);
    }
    overlay.labels = {{150.0, 80.0, "LBL", 0.0, false, 0}};
    w.setDrillingOverlay(overlay);
    // The ids come back sorted, and a label's text is reported like a hole id, hence LBL. FAR,
    // GONE, TICKOUT and RIBBONOUT must be absent.
    EXPECT_EQ(w.visibleDrillingHoleIds(), (QList<QString>{"EDGE", "IN", "LBL", "RIBBON", "TICK", "TRACE"}));
    // A new overlay is measured afresh.
    overlay.lines[2].points = {{-4.0, 60}, {-4.0, 60}};
    w.setDrillingOverlay(overlay);
    EXPECT_EQ(w.visibleDrillingHoleIds(), (QList<QString>{"EDGE", "IN", "LBL", "RIBBON", "TRACE"}));
}

namespace {

using namespace core::drilling;

// The visible holes found by placing every vertex of every line, with no bounds at all.
QList<QString> visibleByPlacingEverything(const CdiRasterWidget& w)
{
    const CdiRasterWidget::ViewportMetrics metrics = w.viewportMetrics();
    const QRectF R = metrics.plotRect;
    const auto map = [&](const QPointF& p) { return w.mapFromData(p, metrics); };
    const auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    // Expands the compact log records into ordinary framed lines, so that the one loop below
    // covers traces, ticks, bars and curves alike.
    const DrillingOverlay overlay = drilltest::withLogsAsLines(w.drillingOverlay());
    QSet<QString> ids;
    for (const OverlayLine& line : overlay.lines) {
        // One hit is enough for a hole, so its remaining lines are passed over once its id is in
        // the set. Lines without an id have nothing to report.
        if (line.holeId.isEmpty() || ids.contains(line.holeId))
            continue;
        // A width that is not finite counts as 2 pixels, and a finite one as at least 0.5, so a
        // hairline still has some reach.
        const double width = std::isfinite(line.width) ? std::max(line.width, 0.5) : 2.0;
        // A stroke reaches half its width to each side of its path, so the plot is grown by that
        // much: a width of 3 adds 1.5 pixels. A filled polygon is tested against the plot itself.
        const QRectF area = line.filled ? R : R.adjusted(-width / 2, -width / 2, width / 2, width / 2);
        // Offsets for each vertex count only when there is one for each point. Otherwise the
        // line's single offset applies throughout.
        const bool perVertex = line.pixelOffsets.size() == line.points.size();
        QPolygonF pixels;
        bool hit = false;
        bool havePrevious = false;
        QPointF previous;
        for (qsizetype i = 0; i < line.points.size() && !hit; ++i) {
            const double offset = perVertex ? line.pixelOffsets.at(i) : line.pixelOffset;
            const QPointF px = ui::drillingTracePointToPixel(line, int(i), map, 1.0);
            // A vertex that cannot be placed breaks the line: the segments on both sides of it are
            // dropped, and the next good vertex starts afresh. In a filled polygon the vertex is
            // merely left out, and its neighbours are joined when the shape is tested below.
            if (!finite(line.points.at(i)) || !std::isfinite(offset) || !finite(px)) {
                havePrevious = false;
                continue;
            }
            pixels.append(px);
            hit = havePrevious && heatmap::segmentIntersectsRect(previous, px, area);
            previous = px;
            havePrevious = true;
        }
        // The loop did not test the edge from the last vertex back to the first, so that is done
        // here. If no edge meets the plot, the plot lies wholly inside or wholly outside the
        // polygon, and its centre answers for all of it. Fewer than three vertices enclose
        // nothing.
        if (!hit && line.filled && pixels.size() > 2)
            hit = pixels.containsPoint(R.center(), Qt::OddEvenFill) || heatmap::segmentIntersectsRect(pixels.last(), pixels.first(), R);
        if (hit)
            ids.insert(line.holeId);
    }
    // A collar counts while its marker, with one pixel to spare, reaches the plot: a marker of
    // size 8 may lie 4 + 1 = 5 pixels outside.
    const double collarGrow = std::max(overlay.markerSize, 1.0) / 2.0 + 1.0;
    // Stops at the shorter list, so a collar without an id, or an id without a collar, is ignored.
    for (qsizetype i = 0; i < std::min(overlay.collars.size(), overlay.holeIds.size()); ++i) {
        const QPointF px = map(overlay.collars.at(i));
        if (!overlay.holeIds.at(i).isEmpty() && finite(px)
            && R.adjusted(-collarGrow, -collarGrow, collarGrow, collarGrow).contains(px))
            ids.insert(overlay.holeIds.at(i));
    }
    const double labelGrow = std::max(overlay.markerSize, 1.0) / 2.0 + 2.0;
    for (const OverlayLabel& label : overlay.labels) {
        const QPointF px = map(QPointF(label.x, label.y));
        if (!label.text.isEmpty() && finite(px) && R.adjusted(-labelGrow, -labelGrow, labelGrow, labelGrow).contains(px))
            ids.insert(label.text);
    }
    // A QSet gives its values in no particular order, so they are sorted to be comparable with the
    // widget's list.
    QList<QString> out = ids.values();
    std::sort(out.begin(), out.end());
    return out;
}

// Twenty-four holes along an eastward line, inclined every way, with bordered colour bars, a second
// bar and a curve, depth ticks and labels: hundreds of lines of every kind, in runs.
DrillingOverlay sectionWithLogs(core::Line* line)
{
    line->name = QStringLiteral("L1");
    for (int i = 0; i < 120; ++i) {
        core::Station s;
        // Station and easting are equal, so a distance along the section can be read as an
        // easting. The line runs from 1000 to 2190 and sways by up to 2 m in northing, which keeps
        // it from being perfectly straight.
        s.station = 1000.0 + 10.0 * i;
        s.easting = s.station;
        s.northing = 5000.0 + 2.0 * std::sin(i * 0.3);
        s.rl = 300.0;
        line->stations.append(s);
    }
    line->updateGeometry();
    Configuration configuration;
    configuration.showSection = true;
    // The holes are offset by -30 to 30 m from the line's mean northing, so with its sway of 2 m
    // their collars lie within the 40 m taken on each side.
    configuration.foreground = 40.0;
    configuration.background = 40.0;
    configuration.depthTickSpacing = 25.0;
    Channel grade = drilltest::channel("Au");
    grade.style = ChannelStyle::Colour;
    grade.showBorder = true;
    grade.width = 12.0;
    Channel lith = drilltest::channel("Lith", false);
    lith.style = ChannelStyle::RightColour;
    lith.width = 20.0;
    Channel cond = drilltest::channel("Cond");
    cond.style = ChannelStyle::LeftCurve;
    cond.width = 25.0;
    configuration.sources = {drilltest::collarSource("collars.csv"),
                             drilltest::intervalLogSource("logs.csv", {grade, lith, cond})};
    QList<Hole> holes;
    for (int h = 0; h < 24; ++h) {
        Hole hole;
        hole.id = QStringLiteral("DH%1").arg(h);
        // Collars run from easting 1020 to 1020 + 28 * 23 = 1664. The azimuths, in steps of 37
        // degrees, pass several full circles, so the holes head in many directions.
        hole.east = 1020.0 + 28.0 * h;
        hole.north = 5000.0 + (h % 5 - 2) * 15.0;
        hole.rl = 300.0;
        hole.depth = 80.0 + 7.0 * (h % 4);
        hole.azimuth = 37.0 * h;
        hole.dip = 50.0 + h % 30;
        QList<LogSample> values, codes, curve;
        for (int k = 0; k < 60; ++k) {
            // Drops samples 5, 22, 39 and 56 from all three logs, which interrupts the bars and
            // the curve in four places.
            if (k % 17 == 5)
                continue;  // gaps
            // Grades step through 1 to 4, changing every three metres, and the codes alternate 12
            // m of BIF with 8 m of SHL, so neighbouring bars both share and change colour. The
            // curve's samples are points, with equal start and end depths.
            values.append(drilltest::logSample(k, k + 1.0, 1.0 + (k / 3) % 4));
            codes.append(drilltest::logSample(k, k + 1.0, NAN, k % 20 < 12 ? "BIF" : "SHL"));
            curve.append(drilltest::logSample(k + 0.5, k + 0.5, 10.0 + 30.0 * std::abs(std::sin(k * 0.4))));
        }
        // The leading numbers match positions in the configuration: 1 is logs.csv in the list of
        // sources, and 0, 1 and 2 are its channels grade, lith and cond.
        hole.logs = {{1, 0, values}, {1, 1, codes}, {1, 2, curve}};
        holes.append(hole);
    }
    QString error;
    DrillingOverlay overlay = buildSectionOverlay(holes, configuration, *line, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return overlay;
}

}  // namespace

TEST(CdiRasterPaint, VisibleDrillingHolesAreThoseFoundByPlacingEveryVertex)
{
    core::Line line;
    const DrillingOverlay built = sectionWithLogs(&line);
    // Lines are ruled out in runs, so a small overlay would prove little. This keeps the fixture
    // large if its settings are changed.
    ASSERT_GT(drilltest::withLogsAsLines(built).lines.size(), 200);

    EXPECT_TRUE(reachHolds(built.reach, built));
    CdiRasterWidget w;
    resizeTo(w, 300, 150);
    w.setDrillingOverlay(built);
    // The whole section, pans across it at several scales (holes and ribbons cut by each edge),
    // slivers just off the ends and above the collars, and a view inside one ribbon.
    QList<QRectF> views = {{900, 150, 1400, 200}, {1000, 295, 40, 20}, {700, 200, 299, 100}, {2200, 150, 300, 200},
                           {1000, 301.5, 1200, 30}, {1000, -200, 1200, 100}};
    // Steps of 0.7 of the width make neighbouring views overlap by 30 percent, so that view edges
    // fall across holes at many places. Each view is twice as wide as high, like the 300 by 150
    // widget.
    for (double width : {70.0, 400.0})
        for (double x = 960.0; x < 1700.0; x += width * 0.7)
            views.append({x, 200.0 + width / 40.0, width, width / 2.0});

    // Holds views by reference, so the list assigned later for the changed overlay is the one used
    // by the second call.
    const auto checkViews = [&](const char* what) {
        for (const QRectF& view : views) {
            SCOPED_TRACE(testing::Message() << what << ": view " << view.x() << ", " << view.y() << ", "
                                            << view.width() << " x " << view.height());
            w.setViewRect(view, false, 0);
            EXPECT_EQ(w.visibleDrillingHoleIds(), visibleByPlacingEverything(w));
        }
    };
    checkViews("as built");

    // Changed after the bounds were taken: a trace moved far off the section, a ribbon and a
    // label moved onto a view that showed nothing, and a copy holding the old lists meanwhile.
    DrillingOverlay changed = built;
    const QRectF empty(5000, 200, 300, 110);
    w.setViewRect(empty, false, 0);
    // Shows that this stretch is empty beforehand, so holes found there later must come from the
    // changes below.
    ASSERT_TRUE(w.visibleDrillingHoleIds().isEmpty());
    // Moves DH3's ordinary lines from around easting 1104 to around 5104, inside the empty view.
    // Its log records stay behind, so the hole is then spread over two places.
    for (OverlayLine& l : changed.lines) {
        if (l.holeId == QLatin1String("DH3"))
            for (QPointF& p : l.points)
                p += QPointF(4000, 0);
    }
    for (const LogColumn& column : changed.logColumns) {
        if (column.holeId != QLatin1String("DH7"))
            continue;
        // Ribbons refer to trace points through indices in logVertices, and a point may be named
        // more than once. Gathering the indices in a set first moves each of the column's points
        // by 4000 once, not once for each mention.
        QSet<quint32> moved;
        for (qsizetype r = column.firstRibbon; r < column.firstRibbon + column.ribbonCount; ++r) {
            const LogRibbon& ribbon = changed.logRibbons.at(r);
            for (qsizetype i = 0; i < ribbon.count; ++i)
                moved.insert(changed.logVertices.at(ribbon.first + i));
        }
        for (const quint32 i : moved)
            changed.logTrace[i].station += 4000;
    }
    changed.labels.first().x = 5100;
    changed.labels.first().y = 250;
    CdiRasterWidget other;
    resizeTo(other, 300, 150);
    other.setDrillingOverlay(built);
    // The copy still carries the reach measured for built, while its lines, trace points and first
    // label have moved since. The widget must find the moved holes even so.
    w.setDrillingOverlay(changed);
    views = {{1000, 150, 800, 200}, {1080, 240, 70, 35}, {1200, 240, 70, 35}, empty};
    checkViews("changed");
    w.setViewRect(empty, false, 0);
    EXPECT_EQ(w.visibleDrillingHoleIds(), visibleByPlacingEverything(w));
    // Agreement with the reference could also mean that both missed something, so the moved label
    // and DH3 are asked for by name.
    EXPECT_TRUE(w.visibleDrillingHoleIds().contains(changed.labels.first().text));
    EXPECT_TRUE(w.visibleDrillingHoleIds().contains(QStringLiteral("DH3")));
    // The second widget was given built before the first received the changed copy. Its lists must
    // be unaffected, so this view is still empty for it.
    other.setViewRect(empty, false, 0);
    EXPECT_TRUE(other.visibleDrillingHoleIds().isEmpty());
}

// A ribbon of several colours is drawn as ribbons of one colour, one to each of its runs, are,
// and shows its hole in the same views: where only an outline's pen between two of its runs
// comes in, and where a point that cannot be placed leaves its run out.
TEST(CdiRasterPaint, RibbonsOfSeveralColoursShowTheirHoleAsTheirRunsApart)
{
    struct Case {
        const char* name;
        void (*spoil)(LogTracePoint&);  // the fifth trace point, inside the blue run
    };
    const Case cases[] = {
        {"every point placed", [](LogTracePoint&) {}},
        {"the fifth point nowhere", [](LogTracePoint& p) { p.station = NAN; }},
        {"the fifth point without a direction", [](LogTracePoint& p) { p.normalAlong = p.normalElevation = 0.0; }},
    };
    int shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drilltest::ColouredRuns f = drilltest::colouredRuns();
        // Both forms get the same damage, so any difference that follows comes from how runs are
        // handled and not from the data.
        c.spoil(f.banded.logTrace[4]);
        c.spoil(f.separate.logTrace[4]);
        CdiRasterWidget banded;
        CdiRasterWidget separate;
        for (CdiRasterWidget* w : {&banded, &separate}) {
            resizeTo(*w, 120, 200);
            w->setBackgroundColours(Qt::white, Qt::white);
            // The view has the size of the widget, so one unit is one pixel and the view
            // rectangles below can be read as pixel areas.
            w->setViewRect(QRectF(0, 0, 120, 200), false, 0);
        }
        banded.setDrillingOverlay(f.banded);
        separate.setDrillingOverlay(f.separate);
        const QImage picture = renderOf(banded);
        EXPECT_TRUE(picture == renderOf(separate));
        // Guards against two blank pictures being equal. Reading the image as one array works
        // because 120 pixels of four bytes leave no padding at the end of a row.
        EXPECT_GT(std::count_if(reinterpret_cast<const QRgb*>(picture.constBits()),
                                reinterpret_cast<const QRgb*>(picture.constBits()) + 120 * 200,
                                [](QRgb p) { return p != qRgb(255, 255, 255); }),
                  1500);
        testsupport::saveScreenshot(&banded, QStringLiteral("cdi-ribbon-runs-%1").arg(++shot));

        // Only the outline's pen across its bars at elevation 130, where their fill changes.
        const QRectF between(38, 127, 6, 6);
        QList<QRectF> views = {between};
        // Small windows on a 5-unit grid over the ribbon and its surroundings, so that both hits
        // and misses are compared, including those near the gap left by a damaged point.
        for (double y = 2.0; y < 200.0; y += 5.0)
            for (double x = 20.0; x < 100.0; x += 5.0)
                views.append({x, y, 3.0, 2.0});
        for (const QRectF& view : views) {
            SCOPED_TRACE(testing::Message() << "view " << view.x() << ", " << view.y());
            banded.setViewRect(view, false, 0);
            separate.setViewRect(view, false, 0);
            ASSERT_EQ(banded.visibleDrillingHoleIds(), separate.visibleDrillingHoleIds());
        }
        banded.setViewRect(between, false, 0);
        // The loop above would also pass if neither widget found the hole here. This requires the
        // outline's pen to be found in all three cases.
        EXPECT_EQ(banded.visibleDrillingHoleIds(), QList<QString>{QStringLiteral("DH1")});
    }
}

TEST(CdiRasterPaint, VisibleDrillingHolesAtTheEndsOfRuns)
{
    // Lines and labels are ruled out by runs of them first: the one in view at either end of a
    // run, after a run wholly off the plot, or alone in the last, short run, must still be found;
    // so must a polygon around the whole plot, though it meets it with no edge.
    CdiRasterWidget w;
    resizeTo(w, 200, 100);
    w.setViewRect(QRectF(0, 0, 200, 100), false, 0);
    const qsizetype run = OverlayReach::kReachRun;
    // Were a run 10 long, these would be 9, 20, 39 and 53: the end of the first run, the start of
    // the third after a second with nothing in view, the end of the fourth, and the fourth place
    // in a short sixth run.
    const QList<qsizetype> shown = {run - 1, 2 * run, 4 * run - 1, 5 * run + 3};
    for (const bool measuredHere : {false, true}) {
        SCOPED_TRACE(measuredHere ? "measured by the view" : "measured with the overlay");
        DrillingOverlay overlay;
        QList<QString> expected;
        for (qsizetype i = 0; i <= shown.last(); ++i) {
            const bool in = shown.contains(i);
            OverlayLine line;
            // Lines out of view start at x = 500 and labels out of view sit at -500, both far from
            // the plot's 0 to 200, so pen width or marker size cannot bring them in.
            line.points = {{in ? 50.0 : 500.0, 20.0}, {in ? 60.0 : 510.0, 30.0}};
            line.holeId = QStringLiteral("L%1").arg(i);
            overlay.lines.append(line);
            overlay.labels.append({in ? 100.0 : -500.0, 50.0, QStringLiteral("T%1").arg(i), 0.0, false, 0});
            if (in)
                expected << line.holeId << overlay.labels.last().text;
        }
        OverlayLine around;
        around.points = {{-100, -100}, {300, -100}, {300, 200}, {-100, 200}};
        around.filled = true;
        around.holeId = QStringLiteral("AROUND");
        OverlayLine corner = around;
        // A filled triangle that ends one unit short of the plot's corner. It shows that being
        // filled is not enough to count, so CORNER is not among the expected ids.
        corner.points = {{-100, -100}, {-1, -100}, {-100, -1}};
        corner.holeId = QStringLiteral("CORNER");
        overlay.lines << corner << around;
        expected << around.holeId;
        // In the second pass reach is left as it was constructed, so the widget has to measure the
        // overlay by itself. Both passes must give the same ids.
        if (!measuredHere)
            overlay.reach = measureOverlayReach(overlay.lines, overlay.labels);
        w.setDrillingOverlay(overlay);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(w.visibleDrillingHoleIds(), expected);
    }
}

namespace {

// An eastward line of stations every spacing metres and one hole per case, logged in the
// channels given; the section drawn at scale pixels a metre.
struct LogCase {
    const char* name;
    QList<Channel> channels;
    // Called after the hole's collar, depth and surveys are set, so a case may override those as
    // well as add logs. It must hold a callable, since it is invoked without a check.
    std::function<void(Hole&)> logs;  // the hole's logs (and anything else of it)
    double stationSpacing = 10.0;
    double slice = 40.0;  // foreground and background
};

DrillingOverlay buildLogCase(const LogCase& c)
{
    core::Line line;
    line.name = QStringLiteral("L1");
    // Covers 400 m at either spacing: 41 stations at 10 m, 572 at 0.7 m.
    for (int i = 0; i * c.stationSpacing <= 400.0; ++i) {
        core::Station s;
        s.station = 1000.0 + c.stationSpacing * i;
        s.easting = s.station;
        // The sway follows the station's index and not its distance. One wave takes about 17
        // stations, so it is 170 m long at 10 m spacing but some 12 m at 0.7 m, which makes the
        // finely spaced line bend sharply.
        s.northing = 5000.0 + 1.5 * std::sin(i * 0.37);
        s.rl = 300.0;
        line.stations.append(s);
    }
    line.updateGeometry();
    Configuration configuration;
    configuration.showSection = true;
    configuration.foreground = c.slice;
    configuration.background = c.slice;
    configuration.depthTickSpacing = 20.0;
    configuration.sources = {drilltest::collarSource("collars.csv"), drilltest::intervalLogSource("logs.csv", c.channels)};
    Hole hole;
    hole.id = QStringLiteral("DH1");
    hole.east = 1150.0;
    // The collar is 10 m from the line's mean northing: inside the default slice of 40 m but
    // outside one of 6 m. Heading roughly north, the hole then enters the narrow slice partway
    // down and its logs are cut.
    hole.north = 4990.0;
    hole.rl = 300.0;
    hole.depth = 90.0;
    hole.azimuth = 20.0;
    hole.dip = 55.0;
    // Azimuth and dip change at 30 m and 60 m, so the trace curves and the ribbons along it need
    // differing directions.
    hole.surveys = {{0.0, 20.0, 55.0}, {30.0, 35.0, 50.0}, {60.0, 10.0, 65.0}};
    c.logs(hole);
    QString error;
    const DrillingOverlay overlay = buildSectionOverlay({hole}, configuration, line, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return overlay;
}

Channel styled(const QString& field, ChannelStyle style, bool numeric, bool border)
{
    Channel c = drilltest::channel(field, numeric);
    c.style = style;
    c.showBorder = border;
    c.borderColour = QColor(20, 20, 20);
    c.borderWidth = 1.5;
    c.width = 8.0;
    return c;
}

// Collects one sample for each index from 0 to count - 1. The callers turn the index into depths,
// mostly one metre to a step.
QList<LogSample> metres(int count, const std::function<LogSample(int)>& sample)
{
    QList<LogSample> out;
    for (int k = 0; k < count; ++k)
        out.append(sample(k));
    return out;
}

}  // namespace

// The log records draw, and answer hit tests, as the framed lines they stand for: a filled
// polygon for each run of bars and a flat-capped line for each outline, among the other lines
// where they lie. Any vertex placed from another frame, a ribbon drawn out of its turn, a lost
// outline or a wrong offset changes the picture.
TEST(SectionLogRecords, DrawAndHitAsTheFramedLinesTheyStandFor)
{
    // Values step through 1 to 5 every three metres. The codes repeat every 14 m, nine of BIF and
    // five of SHL, so long runs of one colour meet changes of colour.
    const auto value = [](int k) { return drilltest::logSample(k, k + 1.0, 1.0 + (k / 3) % 5); };
    const auto code = [](int k) { return drilltest::logSample(k, k + 1.0, NAN, k % 14 < 9 ? "BIF" : "SHL"); };
    // Comes first in its case, so the shown channel must still be matched to its own log, number
    // 1, and not to the first one in the list.
    Channel hidden = styled("Hidden", ChannelStyle::LeftColour, true, true);
    hidden.visible = false;
    const LogCase cases[] = {
        {"bars with borders", {styled("Au", ChannelStyle::RightColour, true, true)},
         [&](Hole& h) { h.logs = {{1, 0, metres(80, value)}}; }},
        {"bars without borders, on the trace", {styled("Au", ChannelStyle::Colour, true, false)},
         [&](Hole& h) { h.logs = {{1, 0, metres(80, value)}}; }},
        {"text bars in runs, bordered", {styled("Lith", ChannelStyle::LeftColour, false, true)},
         [&](Hole& h) { h.logs = {{1, 0, metres(85, code)}}; }},
        {"a curve", {styled("Cond", ChannelStyle::RightCurve, true, false)},
         [&](Hole& h) {
             h.logs = {{1, 0, metres(80, [](int k) {
                            return drilltest::logSample(k + 0.5, k + 0.5, 10.0 + 30.0 * std::abs(std::sin(k * 0.4)));
                        })}};
         }},
        {"gaps, NaN values and long samples, a curve over the bars",
         {styled("Au", ChannelStyle::RightColour, true, true), styled("Lith", ChannelStyle::Colour, false, true),
          styled("Cond", ChannelStyle::RightCurve, true, false)},
         [&](Hole& h) {
             // Samples 3, 8 and 13 are missing. Samples 1, 5 and 9 are among those 2.5 m long
             // instead of 5 m, leaving a gap before the next one, and samples 2 and 14 have a
             // depth range but no value.
             QList<LogSample> values;
             for (int k = 0; k < 16; ++k)
                 if (k % 5 != 3)
                     values.append(drilltest::logSample(5.0 * k, 5.0 * k + (k % 4 == 1 ? 2.5 : 5.0),
                                                        k % 6 == 2 ? NAN : 1.0 + k % 4));
             h.logs = {{1, 0, values}, {1, 1, metres(90, code)},
                       {1, 2, metres(80, [](int k) { return drilltest::logSample(k, k + 1.0, std::sin(k * 0.3)); })}};
         }},
        {"cut by the slice's limits", {styled("Au", ChannelStyle::RightColour, true, true),
                                        styled("Lith", ChannelStyle::LeftColour, false, true)},
         [&](Hole& h) { h.logs = {{1, 0, metres(90, value)}, {1, 1, metres(90, code)}}; }, 10.0, 6.0},
        {"cut by a station every 0.7 m", {styled("Au", ChannelStyle::RightColour, true, true),
                                           styled("Lith", ChannelStyle::Colour, false, true)},
         [&](Hole& h) { h.logs = {{1, 0, metres(90, value)}, {1, 1, metres(90, code)}}; }, 0.7},
        {"an invisible channel beside one shown",
         {hidden, styled("Lith", ChannelStyle::LeftColour, false, true)},
         [&](Hole& h) { h.logs = {{1, 0, metres(80, value)}, {1, 1, metres(80, code)}}; }},
    };
    // The steps apply from left to right, giving x = 2.2 * (station - 1080) and y = 1000 - 3.1 *
    // elevation. The collar at station 1150 and elevation 300 lands on (154, 70), and the negative
    // factor makes depth run down the image.
    const QTransform t = QTransform::fromTranslate(-1080.0, 0.0) * QTransform::fromScale(2.2, -3.1)
        * QTransform::fromTranslate(0.0, 1000.0);
    const ui::DataToPixel mapper = [&](const QPointF& p) { return t.map(p); };
    const QRectF plot(0, 0, 360, 330);
    // When keep is given, the painter leaves its placement there for the hit tests further down.
    // The white fill gives both pictures the same opaque ground.
    const auto paint = [&](const DrillingOverlay& overlay, ui::DrillingPlacement* keep) {
        QImage image(360, 330, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        ui::paintDrillingOverlay(painter, overlay, mapper, plot, 1.0, keep, {1.0});
        return image;
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrillingOverlay overlay = buildLogCase(c);
        // No hole has this id, so nothing is highlighted. It is set before the lines are derived,
        // so both overlays start out alike.
        overlay.highlightedHoleId = QStringLiteral("none");
        // A case without ribbons would compare nothing of the bars. A curve alone has none, so the
        // case whose first channel is a curve is exempt.
        ASSERT_FALSE(overlay.logRibbons.isEmpty() && c.channels.first().style != ChannelStyle::RightCurve);
        const DrillingOverlay lines = drilltest::withLogsAsLines(overlay);
        ui::DrillingPlacement kept;
        const QImage drawn = paint(overlay, &kept);
        const QImage expected = paint(lines, nullptr);
        EXPECT_GT(std::count_if(reinterpret_cast<const QRgb*>(drawn.constBits()),
                                reinterpret_cast<const QRgb*>(drawn.constBits()) + 360 * 330,
                                [](QRgb p) { return p != qRgb(255, 255, 255); }),
                  500);
        EXPECT_TRUE(drawn == expected);
        // Highlighted: outlines drawn with the wider pen.
        overlay.highlightedHoleId = QStringLiteral("DH1");
        DrillingOverlay highlighted = lines;
        highlighted.highlightedHoleId = overlay.highlightedHoleId;
        EXPECT_TRUE(paint(overlay, nullptr) == paint(highlighted, nullptr));
        // Hit tests over the whole plot: placing afresh, from the kept placement, and ruling
        // ribbons out by their reach give the answers of the framed lines.
        overlay.highlightedHoleId = QStringLiteral("none");
        // The highlight is back to the id used when kept was filled, so the kept placement belongs
        // to the overlay being tested.
        QList<QPointF> positions;
        for (int y = 2; y < 330; y += 16)
            for (int x = 2; x < 360; x += 16)
                positions.append({x + 0.5, y + 0.25});
        // Adds places where something was drawn, which the 16-pixel grid could largely miss on
        // thin outlines. A step of 37 does not divide the width of 360, so the picks shift from
        // row to row instead of lining up in columns.
        for (int i = 0; i < 360 * 330; i += 37)
            if (drawn.pixel(i % 360, i / 360) != qRgb(255, 255, 255))
                positions.append({i % 360 + 0.3, i / 360 + 0.6});
        int hits = 0;
        {
            for (const QPointF& at : positions) {
                const int x = int(at.x());
                const int y = int(at.y());
                // The framed lines give the reference answer. The overlay is then asked twice,
                // without and with the kept placement; the transform passed in the second call is
                // the one inside mapper, so both describe the same mapping.
                const QString id = ui::drillingHoleIdAt(lines, mapper, plot, at);
                hits += !id.isEmpty();
                ASSERT_EQ(ui::drillingHoleIdAt(overlay, mapper, plot, at), id) << x << ", " << y;
                ASSERT_EQ(ui::drillingHoleIdAt(overlay, mapper, plot, at, &kept, {1.0}, &t), id) << x << ", " << y;
            }
        }
        // Most of the plot is empty, and two empty ids agree. This makes sure that a fair number
        // of the compared positions were on the hole.
        EXPECT_GT(hits, 20);
    }
}
