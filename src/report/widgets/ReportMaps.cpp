/*
 * Draws a page's two kinds of map: the flight path, fitted to the station coordinates in a
 * temporary QCustomPlot, and the line context map, painted by a LineContextMapWidget. The flight
 * path is built and drawn in one call. The line context takes two: prepareLineContextItem checks
 * the geometry, fetches background tiles and stores a widget in page.lineContextMaps under the
 * item's id, and drawLineContextItem only looks it up and paints it. Preparation must therefore
 * have succeeded for the same page and item before drawing.
 */
#include "report/widgets/ReportMaps.h"

#include "core/Line.h"
#include "core/LineDistance.h"
#include "core/ProjectDataset.h"
#include "maps/DrillingOverlayPainter.h"
#include "maps/MapTiles.h"
#include "maps/widgets/LineContextMapWidget.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/ReportPlots.h"
#include "report/widgets/SectionPanel.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSharedPointer>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trMaps(const char* text)
{
    return QCoreApplication::translate("ui::ReportMaps", text);
}

// The tick values are computed here from the axis's current range, so the final range must be set
// before this call. They are fixed text labels and do not follow later range changes.
void styleMapAxis(QCPAxis* axis, bool labelled, bool rotate, const QString& suffix)
{
    axis->setVisible(true);
    axis->setTicks(labelled);
    axis->setTickLabels(labelled);
    axis->setLabel(QString());
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8);
    axis->setTickLabelFont(font);
    if (rotate)
        axis->setTickLabelRotation(90);
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    const QCPRange range = axis->range();
    for (double value : niceTickValues(range.lower, range.upper, 3))
        ticker->addTick(value, QString::number(value, 'f', 0) + suffix);
    axis->setTicker(ticker);
}

// Shared by preparation and drawing, so the map bounds and tiles worked out beforehand fit the
// area that is painted. It keeps clear the left plot margin and the page's right margin, the one
// drawAuxiliaryItem also uses.
QRectF lineContextPlotRect(const ReportPage& page, const SectionMapLayoutItem& item)
{
    return QRectF(item.rect).adjusted(kReportPlotLeftMargin, 0, -page.rightMargin, 0);
}

}  // namespace

bool drawFlightPathItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    const core::ProjectDataset* dataset = page.dataset;
    if (!dataset || page.lineIndex < 0 || page.lineIndex >= dataset->lines.size())
        return reportFailure(error, trMaps("Flight path rendering requires project geometry."));
    const QJsonObject& o = item.options;
    const QString easting = o.value(QLatin1String("eastingLabels")).toString();
    const QString northing = o.value(QLatin1String("northingLabels")).toString();
    const bool top = easting == QLatin1String("Top") || easting == QLatin1String("Both");
    const bool bottom = easting == QLatin1String("Bottom") || easting == QLatin1String("Both");
    const bool left = northing == QLatin1String("Left") || northing == QLatin1String("Both");
    const bool right = northing == QLatin1String("Right") || northing == QLatin1String("Both");
    const bool rotate = o.value(QLatin1String("rotateNorthingLabels")).toBool();

    QList<int> order;
    if (o.value(QLatin1String("showAllLines")).toBool()) {
        for (int i = 0; i < dataset->lines.size(); ++i) {
            if (i != page.lineIndex)
                order.append(i);
        }
    }
    // The page's own line goes last so that it is painted over the grey ones. It is in the list
    // whether or not the others are shown.
    order.append(page.lineIndex);

    // The limits start inverted, so the first finite station sets all four. If no station is
    // finite they stay inverted, and the check after the loop rejects the map.
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (int index : order) {
        for (const core::Station& s : dataset->lines.at(index).stations) {
            if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
                continue;
            minX = std::min(minX, s.easting);
            maxX = std::max(maxX, s.easting);
            minY = std::min(minY, s.northing);
            maxY = std::max(maxY, s.northing);
        }
    }
    if (!(minX <= maxX) || !(minY <= maxY))
        return reportFailure(error, trMaps("No flight path geometry."));

    QCustomPlot plot;
    // The 0 to 1 ranges are placeholders: the real ones depend on the size of the axis rectangle
    // in pixels, which is known only after the replot below.
    setupReportPlot(plot, item.rect.size(), 0.0, 1.0, 0.0, 1.0, QString(), 8);
    QCPAxisRect* rect = plot.axisRect();
    // Northing labels need 95 pixels when written across and 48 when rotated; a side without
    // labels keeps 12.
    const int side = rotate ? 48 : 95;
    const QMargins margins(left ? side : 12, top ? 45 : 12, right ? side : 12, bottom ? 45 : 12);
    rect->setAutoMargins(QCP::msNone);
    rect->setMinimumMargins(margins);
    rect->setMargins(margins);
    // The replot runs the plot's layout, so that width() and height() below reflect the margins
    // just set. Read earlier, they would give a wrong scale.
    plot.replot(QCustomPlot::rpImmediateRefresh);

    const double w = rect->width();
    const double h = rect->height();
    // An extent of at least 1 keeps the scale finite for a single point or a line running exactly
    // north or east.
    const double bw = std::max(maxX - minX, 1.0);
    const double bh = std::max(maxY - minY, 1.0);
    // One scale serves both directions, so the map is not distorted. For an extent of 1000 by 1000
    // in 400 by 200 pixels it is min(0.2, 0.4) = 0.2; the x axis then covers 2000 and the y axis
    // 1000, both centred on the data.
    const double scale = std::min(h / bh, w / bw);
    const double cx = (minX + maxX) / 2.0;
    const double cy = (minY + maxY) / 2.0;
    const QCPRange xRange(cx - w / (2.0 * scale), cx + w / (2.0 * scale));
    const QCPRange yRange(cy - h / (2.0 * scale), cy + h / (2.0 * scale));
    // The top and right axes do not follow the main ones by themselves, and their labels are
    // computed from their own ranges.
    for (QCPAxis* axis : {plot.xAxis, plot.xAxis2})
        axis->setRange(xRange);
    for (QCPAxis* axis : {plot.yAxis, plot.yAxis2})
        axis->setRange(yRange);
    styleMapAxis(plot.xAxis, bottom, false, QStringLiteral(" E"));
    styleMapAxis(plot.xAxis2, top, false, QStringLiteral(" E"));
    styleMapAxis(plot.yAxis, left, rotate, QStringLiteral(" N"));
    styleMapAxis(plot.yAxis2, right, rotate, QStringLiteral(" N"));
    for (QCPAxis* axis : {plot.xAxis, plot.xAxis2, plot.yAxis, plot.yAxis2})
        axis->grid()->setVisible(false);

    // A station closer than a quarter pixel to the last one drawn adds nothing to the picture; with
    // every line of a large survey shown it is most of them, and each costs drawing time.
    const double minimumStep = 0.25 / scale;
    for (int index : order) {
        const bool current = index == page.lineIndex;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        const QList<core::Station>& stations = dataset->lines.at(index).stations;
        QVector<double> t, x, y;
        t.reserve(stations.size());
        x.reserve(stations.size());
        y.reserve(stations.size());
        bool lastDrawn = false;  // the previous station was finite and is in the curve
        for (qsizetype i = 0; i < stations.size(); ++i) {
            const core::Station& s = stations.at(i);
            const bool finite = std::isfinite(s.easting) && std::isfinite(s.northing);
            // The last station of a run, before a gap or the end of the line, is kept even when it
            // is close to the previous point, so the drawn line reaches its true end.
            const bool closesRun = i + 1 == stations.size() || !std::isfinite(stations.at(i + 1).easting)
                                   || !std::isfinite(stations.at(i + 1).northing);
            // The distance is measured from the last point kept, not from the previous station, so
            // small steps add up: with a limit of 1.25 and steps of 0.5, the stations at 0 and 1.5
            // are kept. lastDrawn also guarantees that x and y hold a finite last point to compare
            // with.
            if (finite && lastDrawn && !closesRun && std::abs(s.easting - x.last()) < minimumStep
                && std::abs(s.northing - y.last()) < minimumStep)
                continue;
            t.append(double(i));
            // A NaN point breaks the curve, so stations on either side of a missing position are
            // not joined by a line.
            x.append(finite ? s.easting : qQNaN());
            y.append(finite ? s.northing : qQNaN());
            lastDrawn = finite;
        }
        // The parameter t is the station index and only grows, which is what the "already sorted"
        // argument requires.
        curve->setData(t, x, y, true);
        curve->setPen(QPen(QColor(current ? QStringLiteral("#004477") : QStringLiteral("#AAAAAA")), current ? 3.5 : 1.0,
                           Qt::SolidLine, Qt::RoundCap));
        // When all the drawn stations coincide, the curve has no length to see, so a disc marks
        // the place.
        if (current && (maxX - minX) <= 0.0 && (maxY - minY) <= 0.0)
            curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(QStringLiteral("#004477")),
                                                   QColor(QStringLiteral("#004477")), 6));
    }
    drawPlotIntoItem(plot, painter, item.rect, page.drawBounds);

    if (page.context) {
        painter.save();
        painter.setFont(plot.xAxis->tickLabelFont());
        // The overlay is painted after the plot so that it lies on top. The lambda refers to the
        // local plot, which still has the ranges and layout it was drawn with, so overlay points
        // land on the same map positions.
        const DataToPixel toPage = [&plot, &item](const QPointF& point) {
            return SectionPlotMapper::toPage(plot, item, point);
        };
        // The axis rectangle is in plot coordinates and is shifted to the item's place on the
        // page. The last argument is the size factor relative to 96 dpi, 3.125 at 300 dpi.
        paintDrillingOverlay(painter, page.context->flightPathDrillingOverlay, toPage,
                             QRectF(rect->rect().translated(item.rect.topLeft())), page.dpi / 96.0);
        painter.restore();
    }
    return true;
}

bool prepareLineContextItem(ReportPage& page, const SectionMapLayoutItem& item, QStringList* warnings,
                            QString* error)
{
    if (!page.line)
        return reportFailure(error, trMaps("Line context rendering requires georeferenced line geometry."));
    const core::Line& line = *page.line;
    QList<LineContextMapWidget::LineSample> samples;
    samples.reserve(line.stations.size());
    for (const core::Station& s : line.stations) {
        const double station = core::stationValueOrFallback(s);
        // One station without finite values fails the whole item, unlike the flight path, which
        // leaves a gap there.
        if (!std::isfinite(station) || !std::isfinite(s.easting) || !std::isfinite(s.northing))
            return reportFailure(error, trMaps("Line context requires finite station/map coordinates."));
        samples.append({station, s.easting, s.northing});
    }
    // Stations may be stored in falling or mixed order, while the checks and the fallback
    // direction below need them rising.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const auto& a, const auto& b) { return a.station < b.station; });
    if (samples.size() < 2)
        return reportFailure(error, trMaps("Line context requires at least two georeferenced stations."));
    for (qsizetype i = 1; i < samples.size(); ++i) {
        // After the sort only equal neighbours can fail this test, so it finds duplicate station
        // values.
        if (!(samples.at(i).station > samples.at(i - 1).station))
            return reportFailure(error, trMaps("Line context requires distinct station values."));
    }
    // Without a usable station frame, the line is taken to run from its lowest to its highest
    // station. A stored frame replaces this only if its numbers are finite and its direction is
    // longer than 1e-9.
    double originE = samples.first().easting, originN = samples.first().northing;
    double directionE = samples.last().easting - originE, directionN = samples.last().northing - originN;
    if (line.hasStationFrame && std::isfinite(line.stationOriginEast) && std::isfinite(line.stationOriginNorth)
        && std::isfinite(line.stationDirectionEast) && std::isfinite(line.stationDirectionNorth)
        && std::hypot(line.stationDirectionEast, line.stationDirectionNorth) > 1e-9) {
        originE = line.stationOriginEast;
        originN = line.stationOriginNorth;
        directionE = line.stationDirectionEast;
        directionN = line.stationDirectionNorth;
    }
    // On a scaled page the stations are replaced by line distances. Origin and direction are
    // already fixed and stay as they are. Writing back by index relies on the conversion keeping
    // one point per sample in the same order.
    if (page.scaled) {
        QList<QList<QPointF>> points(1);
        points.first().reserve(samples.size());
        for (const auto& sample : samples)
            points.first().append(QPointF(sample.station, 0.0));
        QList<heatmap::HeatmapCell> noCells;
        if (!core::convertToLineDistance(line, &noCells, &points, error))
            return false;
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i].station = points.first().at(i).x();
    }

    auto widget = std::make_shared<LineContextMapWidget>();
    // Fixed colours keep the application's own palette, which may be dark, out of the report.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Midlight, QColor(180, 180, 180));
    widget->setPalette(palette);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, int(std::lround(page.dpi * 9.0 / 72.0))));
    widget->setFont(font);
    widget->setLine(page.lineName, samples, originE, originN, directionE, directionN);
    if (page.context)
        widget->setDrillingOverlay(page.context->lineContextDrillingOverlay);
    widget->setStationRange(page.xMin, page.xMax);
    widget->setShowGrid(item.options.value(QLatin1String("showGrid")).toBool());

    const QRectF plotRect = lineContextPlotRect(page, item);
    // The bounds are requested only after the line and the station range have been set on the
    // widget.
    const std::optional<QRectF> map = widget->mapBoundsFor(plotRect);
    if (!map)
        return reportFailure(error, trMaps("Cannot align the LCM geometry to the exported line range."));
    // Any value other than "None", a missing one included, asks for a background and so needs a
    // tile provider.
    if (item.options.value(QLatin1String("background")).toString() != QLatin1String("None")) {
        if (!page.context || !page.context->tileProvider)
            return reportFailure(error, trMaps("Line context requires an enabled XYZ source captured by the exporter."));
        const double length = std::hypot(directionE, directionN);
        // Gives map units per page pixel. The plot area lies turned on the map, so its east-west
        // span in pixels is width times |east| plus height times |north|, over the direction's
        // length. For 800 by 400 pixels and direction (3, 4), that is 480 + 320 = 800; a map 1600
        // units wide then has 2 units per pixel.
        const double perPixel =
            map->width()
            / ((plotRect.width() * std::abs(directionE) + plotRect.height() * std::abs(directionN)) / length);
        const QSize imageSize(int(std::ceil(map->width() / perPixel)), int(std::ceil(map->height() / perPixel)));
        QList<MapTile> tiles;
        QList<QString> notes;
        QString providerError;
        if (!page.context->tileProvider(*map, imageSize,
                                        item.options.value(QLatin1String("allowLowerResolution")).toBool(), &tiles,
                                        &notes, &providerError))
            return reportFailure(error, providerError);
        // A single tile without an image fails the item, so no map is drawn with holes. An empty
        // tile list passes this check.
        if (std::any_of(tiles.cbegin(), tiles.cend(), [](const MapTile& tile) { return tile.image.isNull(); }))
            return reportFailure(error, trMaps("LCM tile preparation returned an incomplete background."));
        for (const QString& note : notes) {
            if (warnings)
                warnings->append(QStringLiteral("%1: %2").arg(page.lineName, note));
        }
        widget->setTiles(tiles, 1.0);
        widget->setTileAttribution(page.context->tileAttribution, page.context->tileAttributionUrl);
    }
    // Reached only when every step has succeeded; a widget already stored under the same id is
    // replaced.
    page.lineContextMaps.insert(reportItemId(item), std::move(widget));
    return true;
}

bool drawLineContextItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    // value() gives a null pointer for an item that was not prepared, which is reported as an
    // error. The local copy shares ownership, so the widget lives at least until painting is done.
    const std::shared_ptr<LineContextMapWidget> widget = page.lineContextMaps.value(reportItemId(item));
    if (!widget)
        return reportFailure(error, trMaps("Line context rendering requires georeferenced line geometry."));
    painter.save();
    painter.setFont(widget->font());
    widget->paintMap(painter, lineContextPlotRect(page, item),
                     item.options.value(QLatin1String("showNorthArrow")).toBool(), false, page.dpi / 96.0);
    painter.restore();
    return true;
}

}  // namespace ui
