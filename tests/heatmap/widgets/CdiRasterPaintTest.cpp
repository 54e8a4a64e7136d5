#include "core/PerfLog.h"
#include "heatmap/widgets/CdiRasterWidget.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tuple>
#include "common/WidgetRender.h"

using heatmap::CdiRasterWidget;
using heatmap::HeatmapCell;

namespace {

using testsupport::renderOf;
using testsupport::resizeTo;

class RecordingRaster : public CdiRasterWidget {
public:
    QStringList calls;
    QList<QRectF> visibleRects;

protected:
    void drawUnderlay(QPainter& p, const ViewportMetrics& m, const QRectF& v) override
    {
        calls << "underlay";
        CdiRasterWidget::drawUnderlay(p, m, v);
    }
    bool isRasterVisible(const ViewportMetrics& m, const QRectF& v) const override
    {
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
    const CdiRasterWidget::ViewportMetrics m = w.viewportMetrics();
    const QImage image = renderOf(w);
    const QPoint left = w.mapFromData({50.0, 10.0}, m).toPoint();
    const QPoint right = w.mapFromData({150.0, 10.0}, m).toPoint();
    EXPECT_EQ(image.pixel(left), qRgb(200, 0, 0));
    EXPECT_EQ(image.pixel(right), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(200, 0), qRgb(10, 20, 30));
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

    w.calls.clear();
    w.setCells({{50.0, 25.0, 100.0, 50.0, 1.0, false}}, 0.0, 2.0, 0.0);
    renderOf(w);
    EXPECT_EQ(w.calls, (QStringList{"underlay", "isRasterVisible", "overlays", "topOverlays"}));

    // A view that misses the data still gets the overlays, with an empty visible rectangle.
    w.calls.clear();
    w.visibleRects.clear();
    w.setViewRect(QRectF(1000, 1000, 100, 50), false, 0);
    renderOf(w);
    EXPECT_EQ(w.calls, (QStringList{"underlay", "overlays", "topOverlays"}));
    ASSERT_EQ(w.visibleRects.size(), 1);
    EXPECT_TRUE(w.visibleRects.first().isEmpty());
}

TEST(CdiRasterPaint, OnlyRotatedRastersAreSmoothed)
{
    struct Case {
        double rotation;
        bool smooth;
    };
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
    w.setCells({{0.5, 0.5, 1.0, 1.0, 0.0, false}, {1.5, 0.5, 1.0, 1.0, 1.0, false}}, 0.0, 1.0, 720.0);
    const QImage image = renderOf(w);
    const int y = int(w.mapFromData({1.0, 0.5}, w.viewportMetrics()).y());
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
    w.setCursorMarker({QPointF(50, 50), true});
    QImage image = renderOf(w);
    EXPECT_EQ(image.pixel(100, 100), qRgb(255, 255, 255));
    w.setCursorMarker({QPointF(500, 50), true});
    image = renderOf(w);
    EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 0));
}

// Runs in a child process: the frame-log period is read once per process.
TEST(CdiRasterFrameLogChild, RendersFrames)
{
    const QString csv = qEnvironmentVariable("TESSARON_TEST_FRAME_CSV");
    if (csv.isEmpty())
        GTEST_SKIP() << "only run by CdiRasterFrameLog";
    const int frames = qEnvironmentVariableIntValue("TESSARON_TEST_FRAMES");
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
    const Case cases[] = {{"1", 5, true, 5},  {"0", 61, true, 2}, {"-3", 61, true, 2},
                          {"x", 61, true, 2}, {nullptr, 31, true, 1}, {"1", 5, false, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.period ? c.period : "unset") << " csv " << c.csv);
        const QString csv = dir.filePath(QStringLiteral("perf%1.csv").arg(n++));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSARON_TEST_FRAME_CSV", c.csv ? csv : QStringLiteral("-"));
        env.insert("TESSARON_TEST_FRAMES", QString::number(c.frames));
        env.remove("TESSARON_PERF_FRAME_LOG_EVERY");
        if (c.period)
            env.insert("TESSARON_PERF_FRAME_LOG_EVERY", QString::fromLatin1(c.period));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CdiRasterFrameLogChild.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

        QFile file(csv);
        QStringList rows;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.contains("ui.renderFrame"))
                    rows << QString::fromUtf8(line);
            }
        }
        EXPECT_EQ(rows.size(), c.rows);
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
    w.setColourTable({qRgb(0, 200, 0), qRgb(0, 200, 0)});
    w.setCells({{50.0, 25.0, 100.0, 50.0, 1.0, false}}, 0.0, 2.0, 0.0);
    EXPECT_EQ(renderOf(w).pixel(100, 50), qRgb(0, 200, 0));
    w.setRasterVisible(false);
    w.calls.clear();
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
    crossing.points = {{-50, 20}, {250, 20}};
    crossing.holeId = "TRACE";
    core::drilling::OverlayLine outside;
    outside.points = {{300, 20}, {400, 20}};
    outside.holeId = "GONE";
    overlay.lines = {crossing, outside};
    // Off the plot by their points, reaching in (or not) by their pixel offsets and ribbon widths.
    for (const auto& [id, x, offset] : {std::tuple{"TICK", -3.2, 3.0}, std::tuple{"TICKOUT", -4.0, 3.0}}) {
        core::drilling::OverlayLine tick;
        tick.points = {{x, 60}, {x, 60}};
        tick.pixelOffsets = {-offset, offset};
        tick.width = 1.0;
        tick.holeId = id;
        overlay.lines.append(tick);
    }
    for (const auto& [id, offset] : {std::pair{"RIBBON", 6.0}, std::pair{"RIBBONOUT", 3.0}}) {
        core::drilling::OverlayLine ribbon;
        ribbon.points = {{-5 + offset, 50}, {-5 + offset, 40}};
        ribbon.frames = {{-5, 50, 1, 0, 1, offset}, {-5, 40, 1, 0, 1, offset}};
        ribbon.width = 1.0;
        ribbon.holeId = id;
        overlay.lines.append(ribbon);
    }
    overlay.labels = {{150.0, 80.0, "LBL", 0.0, false, 0}};
    w.setDrillingOverlay(overlay);
    EXPECT_EQ(w.visibleDrillingHoleIds(), (QList<QString>{"EDGE", "IN", "LBL", "RIBBON", "TICK", "TRACE"}));
    // A new overlay is measured afresh.
    overlay.lines[2].points = {{-4.0, 60}, {-4.0, 60}};
    w.setDrillingOverlay(overlay);
    EXPECT_EQ(w.visibleDrillingHoleIds(), (QList<QString>{"EDGE", "IN", "LBL", "RIBBON", "TRACE"}));
}
