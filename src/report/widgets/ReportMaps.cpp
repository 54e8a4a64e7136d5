#include "report/widgets/ReportMaps.h"

#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "maps/DrillingOverlayPainter.h"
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
    order.append(page.lineIndex);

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
    setupReportPlot(plot, item.rect.size(), 0.0, 1.0, 0.0, 1.0, QString(), 8);
    QCPAxisRect* rect = plot.axisRect();
    const int side = rotate ? 48 : 95;
    const QMargins margins(left ? side : 12, top ? 45 : 12, right ? side : 12, bottom ? 45 : 12);
    rect->setAutoMargins(QCP::msNone);
    rect->setMinimumMargins(margins);
    rect->setMargins(margins);
    plot.replot(QCustomPlot::rpImmediateRefresh);

    const double w = rect->width();
    const double h = rect->height();
    const double bw = std::max(maxX - minX, 1.0);
    const double bh = std::max(maxY - minY, 1.0);
    const double scale = std::min(h / bh, w / bw);
    const double cx = (minX + maxX) / 2.0;
    const double cy = (minY + maxY) / 2.0;
    const QCPRange xRange(cx - w / (2.0 * scale), cx + w / (2.0 * scale));
    const QCPRange yRange(cy - h / (2.0 * scale), cy + h / (2.0 * scale));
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

    for (int index : order) {
        const bool current = index == page.lineIndex;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        const QList<core::Station>& stations = dataset->lines.at(index).stations;
        QVector<double> t, x, y;
        t.reserve(stations.size());
        x.reserve(stations.size());
        y.reserve(stations.size());
        for (qsizetype i = 0; i < stations.size(); ++i) {
            const core::Station& s = stations.at(i);
            const bool finite = std::isfinite(s.easting) && std::isfinite(s.northing);
            t.append(double(i));
            x.append(finite ? s.easting : qQNaN());
            y.append(finite ? s.northing : qQNaN());
        }
        curve->setData(t, x, y, true);
        curve->setPen(QPen(QColor(current ? QStringLiteral("#004477") : QStringLiteral("#AAAAAA")), current ? 3.5 : 1.0,
                           Qt::SolidLine, Qt::RoundCap));
        if (current && (maxX - minX) <= 0.0 && (maxY - minY) <= 0.0)
            curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(QStringLiteral("#004477")),
                                                   QColor(QStringLiteral("#004477")), 6));
    }
    drawPlotIntoItem(plot, painter, item.rect, page.drawBounds);

    if (page.context) {
        painter.save();
        painter.setFont(plot.xAxis->tickLabelFont());
        const DataToPixel toPage = [&plot, &item](const QPointF& point) {
            return SectionPlotMapper::toPage(plot, item, point);
        };
        paintDrillingOverlay(painter, page.context->flightPathDrillingOverlay, toPage,
                             QRectF(rect->rect().translated(item.rect.topLeft())), page.dpi / 96.0);
        painter.restore();
    }
    return true;
}

}  // namespace ui
