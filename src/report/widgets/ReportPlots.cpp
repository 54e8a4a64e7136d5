/*
 * Prepares off-screen plots with fixed side margins, labels their X axis along a survey line and
 * replays them into a report painter as vector pictures. A caller sets a plot up, adds its graphs
 * and final ranges, then applies the X labels, since the ticks are picked from the axis range of
 * that moment. Drawing comes last: it lays the plot out once, records it and plays the recording
 * at the item's corner. Station values and metres along the line are converted through the core
 * line functions, for ticks as well as for data. A scaled section's height is found by repeating
 * setup, labelling and layout on an empty plot.
 */
#include "report/widgets/ReportPlots.h"

#include "core/Line.h"
#include "core/LineDistance.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/ProfileSeries.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QPicture>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trPlots(const char* text)
{
    return QCoreApplication::translate("ui::ReportPlots", text);
}

// Linear interpolation of (key, value) pairs sorted by key: the first pair i >= 1 whose key is
// not below x, limited to the last; extrapolated at both ends.
double interpolatePairs(const QList<QPointF>& pairs, double x)
{
    // The list must hold at least two pairs, and the two keys used must differ, as the slope
    // divides by their difference. With (0, 100) and (10, 200), x = 12 stays at i = 1 and gives
    // 100 + 12 / 10 * 100 = 220.
    qsizetype i = 1;
    while (i < pairs.size() - 1 && pairs.at(i).x() < x)
        ++i;
    const QPointF& a = pairs.at(i - 1);
    const QPointF& b = pairs.at(i);
    return a.y() + (x - a.x()) / (b.x() - a.x()) * (b.y() - a.y());
}

void styleAxis(QCPAxis* axis)
{
    const QPen black(Qt::black);
    axis->setBasePen(black);
    axis->setTickPen(black);
    axis->setSubTickPen(black);
    axis->setLabelColor(Qt::black);
    axis->setTickLabelColor(Qt::black);
    const QFont font(QStringLiteral("Arial"), 10);
    axis->setLabelFont(font);
    axis->setTickLabelFont(font);
}

}  // namespace

QList<double> niceTickValues(double lower, double upper, int tickCount)
{
    QCPAxisTicker ticker;
    // The count guides the choice of step and is no limit on the number of ticks returned.
    ticker.setTickCount(std::max(1, tickCount));
    ticker.setTickStepStrategy(QCPAxisTicker::tssReadability);
    QVector<double> ticks;
    ticker.generate(QCPRange(lower, upper), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, nullptr);
    QList<double> result;
    // QCPAxisTicker keeps one tick beyond the range at either end, so those are dropped here;
    // ordering the bounds first lets a caller pass them reversed.
    const double lo = std::min(lower, upper), hi = std::max(lower, upper);
    for (double t : ticks) {
        if (t >= lo && t <= hi)
            result.append(t);
    }
    return result;
}

bool xAxisTickPositions(const core::Line& line, double lower, double upper, bool distance, int tickCount,
                        QList<double>* positions, QString* error)
{
    if (!positions)
        return reportFailure(error, trPlots("Missing X axis tick destination."));
    if (distance) {
        *positions = niceTickValues(lower, upper, tickCount);
        return true;
    }
    // Pairing every station value with itself means that converting the x part to metres leaves
    // (distance, station) pairs, a table that can be read both ways.
    QList<QPointF> stations;
    stations.reserve(line.stations.size());
    for (const core::Station& s : line.stations) {
        const double value = core::stationValueOrFallback(s);
        stations.append(QPointF(value, value));
    }
    QList<heatmap::HeatmapCell> noCells;
    QList<QList<QPointF>> lists{stations};
    QString message;
    if (!core::convertToLineDistance(line, &noCells, &lists, &message))
        return reportFailure(error, message);
    QList<QPointF> byDistance = lists.constFirst();  // (distance, station)
    std::sort(byDistance.begin(), byDistance.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    // The same table with station as the key. It keeps the distance order, so it meets the sorting
    // that interpolatePairs needs when station values rise along the line.
    QList<QPointF> byStation;
    byStation.reserve(byDistance.size());
    for (const QPointF& p : byDistance)
        byStation.append(QPointF(p.y(), p.x()));
    // The axis ends go to metres, round values are picked there, and each goes back to a station.
    // If stations 1000 to 1100 cover 0 to 500 m, an axis from 1010 to 1060 spans 50 to 300 m, and
    // a tick at 100 m lands on station 1020.
    const double from = interpolatePairs(byStation, lower);
    const double to = interpolatePairs(byStation, upper);
    QList<double> result;
    for (double d : niceTickValues(std::min(from, to), std::max(from, to), tickCount))
        result.append(interpolatePairs(byDistance, d));
    *positions = std::move(result);
    return true;
}

QString reportXAxisTickLabel(const core::Line& line, double x, bool distance, bool showDistance,
                             bool showCoordinates)
{
    QList<core::LineDistanceRow> rows;
    if (!core::buildLineDistanceTable(line, &rows))
        return {};
    // The key must match the unit of the axis, as x is compared with it directly.
    const auto key = [distance](const core::LineDistanceRow& row) { return distance ? row.distance : row.station; };
    qsizetype i = 1;
    while (i < rows.size() - 1 && key(rows.at(i)) < x)
        ++i;
    // Uses the same neighbour search as interpolatePairs, so the table needs two rows with
    // different keys, and an x past either end of the line is extrapolated from the nearest two.
    // Between rows at 0 and 200 m, x = 50 gives t = 0.25, and eastings of 500000 and 500100 become
    // "500025 E".
    const core::LineDistanceRow& a = rows.at(i - 1);
    const core::LineDistanceRow& b = rows.at(i);
    const double t = (x - key(a)) / (key(b) - key(a));
    const auto at = [t](double u, double v) { return u + t * (v - u); };
    QStringList lines;
    if (showCoordinates) {
        lines << QStringLiteral("%1 E").arg(at(a.easting, b.easting), 0, 'f', 0)
              << QStringLiteral("%1 N").arg(at(a.northing, b.northing), 0, 'f', 0);
    }
    if (showDistance)
        lines << QString::number(at(a.distance, b.distance), 'f', 0);
    return lines.join(QLatin1Char('\n'));
}

void setupReportPlot(QCustomPlot& plot, const QSize& size, double xMin, double xMax, double yMin, double yMax,
                     const QString& yLabel, int rightMargin)
{
    plot.resize(size);
    plot.setViewport(QRect(QPoint(0, 0), size));
    plot.setBackground(QBrush(Qt::transparent));
    QCPAxisRect* rect = plot.axisRect();
    rect->setBackground(Qt::NoBrush);
    const QMargins margins(kReportPlotLeftMargin, 8, rightMargin, 8);
    // Left and right margins stay as given, however wide the tick labels get; otherwise the same X
    // value would fall on different pixels in panels of one width. Top and bottom grow with their
    // labels, starting from the minimum of 8 px.
    rect->setAutoMargins(QCP::msTop | QCP::msBottom);
    rect->setMinimumMargins(margins);
    rect->setMargins(margins);
    plot.xAxis->setRange(xMin, xMax);
    plot.yAxis->setRange(yMin, yMax);
    // A default that applyReportXAxisLabels overwrites or clears.
    plot.xAxis->setLabel(QStringLiteral("Station"));
    plot.yAxis->setLabel(yLabel);
    styleAxis(plot.xAxis);
    styleAxis(plot.yAxis);
    styleAxis(plot.yAxis2);
}

bool applyReportXAxisLabels(QCustomPlot& plot, const QJsonObject& options, const core::Line* line, bool distance,
                            QString* error)
{
    const bool showDistance = options.value(QLatin1String("showDistance")).toBool();
    const bool showCoordinates = options.value(QLatin1String("showCoordinates")).toBool();
    plot.xAxis->setLabel(showDistance ? trPlots("Distance (m)") : QString());
    if (!showDistance && !showCoordinates) {
        plot.xAxis->setTickLabels(false);
        return true;
    }
    plot.xAxis->setTickLabels(true);
    // With no line, an axis already in metres can still show its own numbers through the plot's
    // current ticker. Coordinates, or distances for a station axis, cannot be worked out and fail.
    if (!line) {
        if (showCoordinates || !distance)
            return reportFailure(error, trPlots("Distance/coordinate labels require georeferenced station data."));
        return true;
    }
    const int margin = plot.axisRect()->margins().right();
    // Allows about 160 px per label and reads the margin set by setupReportPlot, so that must have
    // run. A plot area 800 px wide asks for 5 ticks; one of 200 px gives 1, which is raised to 2.
    const int tickCount = std::clamp((plot.width() - margin - kReportPlotLeftMargin) / 160, 2, 8);
    QList<double> positions;
    // The ticks are fixed from this range, so a later change of range would leave them where they
    // are.
    const QCPRange range = plot.xAxis->range();
    if (!xAxisTickPositions(*line, range.lower, range.upper, distance, tickCount, &positions, error))
        return false;
    QVector<QString> labels;
    labels.reserve(positions.size());
    for (double x : positions) {
        const QString label = reportXAxisTickLabel(*line, x, distance, showDistance, showCoordinates);
        // At least one kind of label is wanted here, so an empty text means that the line's
        // distance table could not be built.
        if (label.isEmpty())
            return reportFailure(error, trPlots("Cannot resolve distance/coordinate labels."));
        labels.append(label);
    }
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    ticker->setTicks(QVector<double>(positions.cbegin(), positions.cend()), labels);
    plot.xAxis->setTicker(ticker);
    return true;
}

void setGraphPoints(QCPGraph& graph, const QList<QPointF>& points)
{
    QVector<double> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const QPointF& p : points) {
        xs.append(p.x());
        ys.append(p.y());
    }
    // The last argument tells QCustomPlot that the keys already ascend. It then skips sorting, and
    // its lookups of the visible range depend on that order.
    graph.setData(xs, ys, true);
}

namespace {

// QCustomPlot's disc: an ellipse of the style's size, filled and outlined with its pen. A stroke
// of almost no length with round caps, as wide as the disc with its outline, covers the same
// circle; they are drawn with one pen, a few to a path (one path of thousands rasterises several
// times slower than ellipses).
class DiscGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                         const QCPScatterStyle& style) const override
    {
        // The stroke imitates just a disc with a solid pen of its own; other shapes and pens keep
        // the library's drawing.
        if (style.shape() != QCPScatterStyle::ssDisc || !style.isPenDefined()
            || style.pen().style() != Qt::SolidLine) {
            QCPGraph::drawScatterPlot(painter, scatters, style);
            return;
        }
        applyScattersAntialiasingHint(painter);
        QPen pen(style.pen().color());
        // The outline straddles the disc's edge, so half its width lies outside on either side:
        // size 5 with a 1 px pen needs a 6 px stroke. A pen of width 0 is drawn one pixel wide and
        // counts as 1.
        pen.setWidthF(style.size() + (style.pen().widthF() > 0.0 ? style.pen().widthF() : 1.0));
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        constexpr int perPath = 16;
        QPainterPath path;
        int count = 0;
        for (const QPointF& p : scatters) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            path.moveTo(p);
            // QPainterPath ignores a line to the point it is already at, so without the tiny shift
            // there would be no segment to give round caps.
            path.lineTo(p.x() + 1e-3, p.y());
            if (++count == perPath) {
                painter->drawPath(path);
                path.clear();
                count = 0;
            }
        }
        // Draws what is left after the full groups: 40 points make two paths of 16 and this one of
        // 8.
        if (count > 0)
            painter->drawPath(path);
    }
};

}  // namespace

QCPGraph* addDiscGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, const QColor& colour, double size)
{
    // The graph's constructor registers it with the plot of its axes, which then owns it. It keeps
    // the default connecting line until the caller turns that off.
    auto* graph = new DiscGraph(keyAxis, valueAxis);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, size));
    return graph;
}

QPicture renderPlotToPicture(QCustomPlot& plot, const QSize& size)
{
    // Tickers that space their labels by the axis length read it from the previous layout; a
    // fresh plot has none, so lay it out once at its size before the drawing pass.
    plot.setViewport(QRect(QPoint(0, 0), size));
    layOutPlot(plot);
    QPicture picture;
    QCPPainter painter(&picture);
    // Each call switches on one flag and leaves the other alone. Together they keep the drawing as
    // vectors and stop tick labels from being recorded as cached pixmaps.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot.toPainter(&painter, size.width(), size.height());
    painter.end();
    return picture;
}

void drawPlotPicture(QCustomPlot& plot, const QPicture& picture, QPainter& painter, const QRect& rect,
                     bool drawBounds)
{
    painter.drawPicture(rect.topLeft(), picture);
    if (!drawBounds)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(QStringLiteral("#0066cc")), 1, Qt::DotLine));
    // The axis rectangle comes from the plot's latest layout, so the plot must have been rendered
    // at this rectangle's size beforehand.
    painter.drawRect(plot.axisRect()->rect().translated(rect.topLeft()));
    painter.restore();
}

void drawPlotIntoItem(QCustomPlot& plot, QPainter& painter, const QRect& rect, bool drawBounds)
{
    const QPicture picture = renderPlotToPicture(plot, rect.size());
    drawPlotPicture(plot, picture, painter, rect, drawBounds);
}

bool computeScaledSectionHeight(const SectionMapLayoutItem& item, double xMin, double xMax, double yMin,
                                double yMax, int rightMargin, const core::Line* line, int* height,
                                QString* error)
{
    // The negated comparisons also turn away NaN, which a plain >= test would let through.
    if (!height || !(xMin < xMax) || !(yMin < yMax))
        return reportFailure(error, trPlots("Invalid data range for a scaled section."));
    const double exaggeration = item.options.value(QLatin1String("verticalExaggeration")).toDouble(1.0);
    if (!std::isfinite(exaggeration) || !(exaggeration > 0.0))
        return reportFailure(error, trPlots("Invalid vertical exaggeration for a scaled section."));
    const int minimum = item.options.value(QLatin1String("showCoordinates")).toBool() ? 170 : 120;
    // A limit missing from the schema reads as 0, which makes every height too high.
    const QJsonObject limits = embeddedLayoutSchema().value(QLatin1String("renderPixelLimits")).toObject();
    const double maximumSide = limits.value(QLatin1String("maximumSide")).toDouble();
    const double maximumTotal = limits.value(QLatin1String("maximumTotal")).toDouble();
    const QString tooHigh = trPlots("Scaled section height exceeds rendering limits.");

    int current = item.rect.height();
    QCustomPlot plot;
    // The margins depend on the labels and are known after layout, so the height is corrected by
    // the plot area's error. An area 600 px wide over 3000 m, with 300 m of elevation and
    // exaggeration 2, needs 120 px; if an item 200 px high leaves 150, the next round tries 170.
    // When the minimum keeps the area too tall, the difference never reaches 0 and the round limit
    // ends the loop.
    for (int round = 0; round < 5; ++round) {
        setupReportPlot(plot, QSize(item.rect.width(), current), xMin, xMax, yMin, yMax,
                        trPlots("Elevation (m)"), rightMargin);
        if (!applyReportXAxisLabels(plot, item.options, line, true, error))
            return false;
        layOutPlot(plot);
        const QRect area = plot.axisRect()->rect();
        const double needed = area.width() * (yMax - yMin) / (xMax - xMin) * exaggeration;
        if (!std::isfinite(needed) || !(needed > 0.0))
            return reportFailure(error, trPlots("Invalid vertical scale for a scaled section."));
        if (needed > maximumSide)
            return reportFailure(error, tooHigh);
        const int difference = int(std::round(needed - area.height()));
        if (difference == 0)
            break;
        current = std::max(minimum, current + difference);
        if (current > maximumSide)
            return reportFailure(error, tooHigh);
    }
    // The first round can match at once with an item lower than the minimum, so the minimum is
    // applied again here.
    const int result = std::max(current, minimum);
    if (result > maximumSide || double(item.rect.width()) * result > maximumTotal)
        return reportFailure(error, tooHigh);
    *height = result;
    return true;
}

bool convertToLineDistance(const core::Line& line, QList<heatmap::HeatmapCell>* cells, QList<ProfileSeries>* series,
                           QString* error)
{
    if (!cells || !series)
        return core::convertToLineDistance(line, nullptr, nullptr, error);
    // The points are copied out and put back by index after success, so a failed conversion leaves
    // the series as they were.
    QList<QList<QPointF>> points;
    points.reserve(series->size());
    for (const ProfileSeries& s : *series)
        points.append(s.points);
    if (!core::convertToLineDistance(line, cells, &points, error))
        return false;
    for (qsizetype i = 0; i < series->size(); ++i)
        (*series)[i].points = std::move(points[i]);
    return true;
}

}  // namespace ui
