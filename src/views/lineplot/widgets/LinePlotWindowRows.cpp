// The plotting side of the line plot: one plot per row on a shared station axis, value axes,
// the station range exchanged with the linked views, hover and cursor lines.
#include "views/lineplot/widgets/LinePlotWindow.h"

#include "ui/common/CoreFieldLabel.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/CursorPayload.h"
#include "views/widgets/ProfileTickers.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include "core/Nan.h"

namespace {

using core::kNaN;

// Compares with a relative tolerance of 1e-12. Adding 1 to both sides keeps the test usable at
// zero: 0 and 1e-13 count as equal, since 0.1 is below 1, while 0 and 1e-11 do not. NaN is never
// equal to anything, which lets unset limits count as different.
bool fuzzyEqual(double a, double b)
{
    const double x = a + 1.0;
    const double y = b + 1.0;
    return std::abs(x - y) * 1e12 <= std::min(std::abs(x), std::abs(y));
}

QString displayLabel(const LinePlotChannel& channel)
{
    if (channel.name.trimmed().isEmpty())
        return QStringLiteral("(no channel)");
    return channel.source == LinePlotWindow::Core ? ui::coreFieldLabel(channel.name) : channel.name;
}

// The plot owns the line. It starts hidden and shows once updateCursorLines() or updateHover() has
// given it a position.
QCPItemStraightLine* makeMarkerLine(QCustomPlot* plot)
{
    auto* line = new QCPItemStraightLine(plot);
    QPen pen(QColor(220, 60, 60, 190));
    pen.setWidthF(1.0);
    pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    line->setSelectable(false);
    line->setClipToAxisRect(true);
    line->setVisible(false);
    return line;
}

}  // namespace

// Throws away the plots and builds one per row, then fetches all curves. It is needed when the
// number or order of rows changes; for a change within a row, replotRow() is enough.
void LinePlotWindow::rebuildRowPlots()
{
    for (RowPlot& rowPlot : m_rowPlots) {
        if (rowPlot.plot) {
            // Deletion happens later, so the old plot is taken out of the layout and hidden now to
            // leave its space to the new ones.
            m_plotLayout->removeWidget(rowPlot.plot);
            rowPlot.plot->hide();
            rowPlot.plot->deleteLater();
        }
    }
    m_rowPlots.clear();

    QFont legendFont = font();
    legendFont.setPointSizeF(std::max(7.0, legendFont.pointSizeF() - 1.0));
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* plot = new QPlotWidget(m_plotArea);
        plot->setRightButtonPanEnabled(true);
        plot->setRightButtonPanOrientations(Qt::Horizontal);
        plot->setMouseTracking(true);
        plot->installEventFilter(this);
        // All rows join one margin group, which gives them equal left and right margins. Without
        // it a row with wider value labels would have a narrower plot area, and equal stations
        // would not line up.
        if (i == 0)
            m_marginGroup = new QCPMarginGroup(plot);
        QCPAxisRect* rect = plot->axisRect();
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_marginGroup.data());
        plot->setMinimumHeight(90);
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
        // The mouse moves and zooms stations only; the value axes follow the data through
        // rescaleValueAxes().
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        rect->setRangeDragAxes(plot->xAxis, plot->yAxis);
        rect->setRangeZoomAxes(plot->xAxis, plot->yAxis);
        plot->legend->setFont(legendFont);
        plot->legend->setVisible(false);
        rect->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
        // The rows share the station axis, so only the bottom one shows its numbers and title.
        const bool last = i == m_rows.size() - 1;
        plot->xAxis->setTickLabels(last);
        plot->xAxis->setLabel(last ? tr("Station") : QString());
        for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->yAxis2}) {
            axis->setNumberFormat(QStringLiteral("f"));
            applyFixedNumberTicker(axis);
        }
        plot->yAxis2->setTickLabels(true);
        plot->yAxis2->setVisible(false);
        // Set before rangeChanged is connected below, so that giving a new plot its range is not
        // mistaken for the user moving it.
        if (m_hasStationRange)
            plot->xAxis->setRange(m_stationMin, m_stationMax);

        RowPlot rowPlot;
        rowPlot.plot = plot;
        rowPlot.cursorLine = makeMarkerLine(plot);
        rowPlot.hoverLine = makeMarkerLine(plot);

        connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this](const QCPRange& range) { onStationAxisChanged(range.lower, range.upper); });
        // The captured row number stays right because changing the number of rows rebuilds all
        // plots.
        connect(plot, &QCustomPlot::mousePress, this, [this, plot, i](QMouseEvent* event) {
            setActiveRow(i);
            updateHover(plot, i, event);
        });
        connect(plot, &QCustomPlot::mouseMove, this,
                [this, plot, i](QMouseEvent* event) { updateHover(plot, i, event); });
        connect(plot, &QCustomPlot::afterReplot, this, &LinePlotWindow::scheduleGeometryNotification);
        m_plotLayout->addWidget(plot, 1);
        m_rowPlots.append(rowPlot);
    }
    // Fetched curves are stored in m_rowPlots, so this starts once the entries exist.
    for (int i = 0; i < m_rowPlots.size(); ++i) {
        fetchRowCurves(i);
        replotRow(i);
    }
    // The new marker lines start hidden; this puts the cursor back at the station it had before
    // the rebuild.
    updateCursorLines();
    // The first fit is silent, so opening the window does not move the linked views.
    if (!m_hasStationRange)
        fitStationRangeToData(false);
    scheduleGeometryNotification();
}

// Stores one curve per channel, an empty one included, so that index c means the same field in
// both lists.
void LinePlotWindow::fetchRowCurves(int row)
{
    if (row < 0 || row >= m_rows.size() || row >= m_rowPlots.size())
        return;
    QList<Curve>& curves = m_rowPlots[row].curves;
    curves.clear();
    for (const Channel& channel : std::as_const(m_rows[row].channels))
        curves.append(fetchCurve(channel));
}

// For use when the data behind the provider has changed. Hover lines go first, as they mark a
// point that may no longer exist. A station range already set is kept, so new data does not shift
// the view.
void LinePlotWindow::refreshCurves()
{
    hideHoverLines();
    for (int i = 0; i < m_rowPlots.size(); ++i) {
        fetchRowCurves(i);
        replotRow(i);
    }
    if (!m_hasStationRange)
        fitStationRangeToData(false);
}

// Draws a row from its channels and the curves already held, without fetching. A graph is added
// for each channel, even one without data, because updateHover() takes graph g to be channel g.
// Only the graphs are cleared; the cursor and hover lines stay in the plot.
void LinePlotWindow::replotRow(int row)
{
    if (row < 0 || row >= m_rows.size() || row >= m_rowPlots.size() || !m_rowPlots[row].plot)
        return;
    QPlotWidget* plot = m_rowPlots[row].plot;
    const QList<Curve>& curves = m_rowPlots[row].curves;
    const Row& settings = m_rows[row];
    plot->clearGraphs();
    QStringList leftLabels;
    QStringList rightLabels;
    bool anyRight = false;
    QVector<double> keys;
    QVector<double> values;
    for (int c = 0; c < settings.channels.size(); ++c) {
        const Channel& channel = settings.channels[c];
        static const Curve kEmpty;
        const Curve& curve = c < curves.size() ? curves[c] : kEmpty;
        QCPGraph* graph = plot->addGraph(plot->xAxis, channel.rightAxis ? plot->yAxis2 : plot->yAxis);
        keys.resize(curve.points.size());
        values.resize(curve.points.size());
        for (qsizetype k = 0; k < curve.points.size(); ++k) {
            keys[k] = curve.points[k].x();
            values[k] = curve.points[k].y();
        }
        // False says that the points may be unsorted, so the plot sorts them by station. The
        // binary search in updateHover() depends on that order.
        graph->setData(keys, values, false);
        QPen pen(channel.colour.isValid() ? channel.colour : linePlotPaletteColour(c));
        pen.setWidthF(1.5);
        pen.setStyle(Qt::SolidLine);
        graph->setPen(pen);
        // Smoothing a curve with several points per pixel shows nothing but costs most of the
        // drawing time of a long line; sparse curves keep it.
        graph->setAntialiased(curve.points.size() <= 2 * std::max(plot->width(), 600));
        const QString label = displayLabel(channel);
        const QString unit = curve.unit.trimmed();
        // A field "Mag" from Aux in nT on the right axis reads "Aux Mag [nT] (R)". " - no data" is
        // added only when a name is set, as an unnamed field already reads "(no channel)".
        QString name = QStringLiteral("%1 %2").arg(linePlotFieldSourceLabel(channel.source), label);
        if (!unit.isEmpty())
            name += QStringLiteral(" [%1]").arg(unit);
        if (channel.rightAxis)
            name += QStringLiteral(" (R)");
        if (curve.points.isEmpty() && !channel.name.trimmed().isEmpty())
            name += QStringLiteral(" - no data");
        graph->setName(name);
        QStringList& labels = channel.rightAxis ? rightLabels : leftLabels;
        // An axis title lists units, or the field label where there is no unit, without repeats:
        // two fields in nT and a unitless "Ratio" give "nT, Ratio".
        const QString axisEntry = unit.isEmpty() ? label : unit;
        if (!labels.contains(axisEntry))
            labels.append(axisEntry);
        anyRight = anyRight || channel.rightAxis;
    }
    plot->yAxis->setLabel(leftLabels.join(QStringLiteral(", ")));
    plot->yAxis2->setLabel(rightLabels.join(QStringLiteral(", ")));
    plot->yAxis2->setVisible(anyRight);
    plot->legend->setVisible(settings.showLegend && plot->graphCount() > 0);
    rescaleValueAxes(row);
    // A queued replot waits for the event loop, so several changes in one step cost a single
    // redraw.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Sets both value axes from the finite values at stations in view. If there are none, all finite
// values of that side count, and if there are still none the axis spans 0 to 1 before padding.
// Call it again whenever the curves, their axis or the station range change.
void LinePlotWindow::rescaleValueAxes(int row)
{
    if (row < 0 || row >= m_rows.size() || row >= m_rowPlots.size() || !m_rowPlots[row].plot)
        return;
    QPlotWidget* plot = m_rowPlots[row].plot;
    const QList<Curve>& curves = m_rowPlots[row].curves;
    const QList<Channel>& channels = m_rows[row].channels;
    for (const bool right : {false, true}) {
        // Starting from infinity lets the finite test further down tell whether any value was
        // found.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        double allLo = lo;
        double allHi = hi;
        for (int c = 0; c < channels.size() && c < curves.size(); ++c) {
            if (channels[c].rightAxis != right)
                continue;
            for (const QPointF& p : curves[c].points) {
                const double v = p.y();
                if (!std::isfinite(v))
                    continue;
                allLo = std::min(allLo, v);
                allHi = std::max(allHi, v);
                if (m_hasStationRange && p.x() >= m_stationMin && p.x() <= m_stationMax) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        }
        if (!(std::isfinite(lo) && std::isfinite(hi))) {
            lo = allLo;
            hi = allHi;
            if (!(std::isfinite(lo) && std::isfinite(hi))) {
                lo = 0.0;
                hi = 1.0;
            }
        }
        // Five per cent is added at each end, so 10 to 30 becomes 9 to 31. A flat curve has no
        // span to take a share of: at 100 it gets 95 to 105, at 5 the minimum of 1 applies and
        // gives 4 to 6.
        const double pad = lo < hi ? (hi - lo) * 0.05 : std::max(std::abs(lo) * 0.05, 1.0);
        (right ? plot->yAxis2 : plot->yAxis)->setRange(lo - pad, hi + pad);
    }
}

// Makes a range the common one for all rows and fits their value axes to it. Limits in the wrong
// order are swapped, and an empty range is widened, so 50 to 50 becomes 50 to 51. It sends no
// signal; callers decide whether linked views should hear of it.
void LinePlotWindow::applyStationRange(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    if (max < min)
        std::swap(min, max);
    if (!(max > min))
        max = min + 1.0;
    m_stationMin = min;
    m_stationMax = max;
    m_hasStationRange = true;
    // Each setRange() below fires rangeChanged, which would lead back into this method through
    // onStationAxisChanged().
    m_applyingRange = true;
    for (RowPlot& rowPlot : m_rowPlots)
        if (rowPlot.plot)
            rowPlot.plot->xAxis->setRange(min, max);
    m_applyingRange = false;
    for (int i = 0; i < m_rowPlots.size(); ++i) {
        rescaleValueAxes(i);
        if (m_rowPlots[i].plot)
            m_rowPlots[i].plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// Runs when the user drags or zooms one row: the other rows follow, then the linked views are
// told. It reports the members rather than its arguments, as applyStationRange() may have swapped
// or widened them.
void LinePlotWindow::onStationAxisChanged(double lower, double upper)
{
    if (m_applyingRange)
        return;
    applyStationRange(lower, upper);
    emitStationRangeIfChanged(m_stationMin, m_stationMax);
}

// Sends a range only if it differs from the last one exchanged in either direction. That ends the
// loop in which a linked view answers a change with the same range.
void LinePlotWindow::emitStationRangeIfChanged(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max) || !(min < max))
        return;
    if (fuzzyEqual(min, m_linkedMin) && fuzzyEqual(max, m_linkedMax))
        return;
    m_linkedMin = min;
    m_linkedMax = max;
    emit stationRangeChanged(min, max);
}

void LinePlotWindow::setStationRange(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    if (max < min)
        std::swap(min, max);
    if (!(max > min))
        return;
    // Recorded even if the range is already shown. After receiving 100 to 200, a fit that also
    // gives 100 to 200 is then not sent back.
    m_linkedMin = min;
    m_linkedMax = max;
    if (m_hasStationRange && fuzzyEqual(min, m_stationMin) && fuzzyEqual(max, m_stationMax))
        return;
    applyStationRange(min, max);
}

// Fits to the stations of all rows, gaps included, since only the station has to be finite. One
// single station, say 500, gives 500 to 501. Without any points the present range stays.
void LinePlotWindow::fitStationRangeToData(bool emitSignal)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const RowPlot& rowPlot : std::as_const(m_rowPlots))
        for (const Curve& curve : rowPlot.curves)
            for (const QPointF& p : curve.points)
                if (std::isfinite(p.x())) {
                    lo = std::min(lo, p.x());
                    hi = std::max(hi, p.x());
                }
    if (!std::isfinite(lo))
        return;
    if (!(lo < hi))
        hi = lo + 1.0;
    applyStationRange(lo, hi);
    // applyStationRange() suppresses the axis signals, so the linked views learn of the fit only
    // through this call.
    if (emitSignal)
        emitStationRangeIfChanged(lo, hi);
}

// Finds the plotted point nearest to the mouse, moves the cursor to its station and reports its
// value. Outside the plot area the hover line and status text are cleared, but the cursor stays
// where it was.
void LinePlotWindow::updateHover(QCustomPlot* plot, int row, QMouseEvent* event)
{
    QCPAxisRect* rect = plot && plot->axisRectCount() > 0 ? plot->axisRect(0) : nullptr;
    const QPointF position = event->position();
    const QRect area = rect ? rect->rect() : QRect();
    // QRect::right() is left plus width minus 1, so adding 1 includes the whole last pixel; the
    // same goes for the bottom.
    const bool inside = rect && position.x() >= area.left() && position.x() <= area.right() + 1
        && position.y() >= area.top() && position.y() <= area.bottom() + 1;
    if (!inside || row < 0 || row >= m_rowPlots.size() || row >= m_rows.size()) {
        hideHoverLines();
        emit hoverStatusChanged(QString());
        return;
    }
    double station = plot->xAxis->pixelToCoord(position.x());
    if (!std::isfinite(station))
        return;

    const QList<Channel>& channels = m_rows[row].channels;
    const QList<Curve>& curves = m_rowPlots[row].curves;
    const QCPRange stations = plot->xAxis->range();
    int bestGraph = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    double bestStation = kNaN;
    double bestValue = kNaN;
    for (int g = 0; g < plot->graphCount() && g < channels.size() && g < curves.size(); ++g) {
        QCPGraph* graph = plot->graph(g);
        QCPAxis* valueAxis = graph->valueAxis();
        const QCPRange values = valueAxis->range();
        const QSharedPointer<QCPGraphDataContainer> data = graph->data();
        const auto first = data->constBegin();
        const auto end = data->constEnd();
        // Finds the first point at or after the mouse station, so only a few neighbours need
        // measuring, however long the curve is.
        const auto at = std::lower_bound(first, end, station,
                                         [](const QCPGraphData& d, double key) { return d.key < key; });
        // Up to two points before and three from the found one on, cut off at the ends of the
        // data. With stations 0, 10, 20, 30, 40, 50 and the mouse at 24, the search finds 30 and
        // tests 10 to 50.
        const auto from = at - std::min<std::ptrdiff_t>(2, at - first);
        const auto to = at + std::min<std::ptrdiff_t>(3, end - at);
        for (auto it = from; it != to; ++it) {
            const double x = it->key;
            const double y = it->value;
            // Gaps and points outside the visible ranges cannot be picked.
            if (!std::isfinite(x) || !std::isfinite(y) || !stations.contains(x) || !values.contains(y))
                continue;
            // Measured in pixels, because stations and values have different units and the curves
            // may use different value axes. The square is enough for comparing.
            const double dx = plot->xAxis->coordToPixel(x) - position.x();
            const double dy = valueAxis->coordToPixel(y) - position.y();
            const double distance = dx * dx + dy * dy;
            if (distance < bestDistance) {
                bestDistance = distance;
                bestGraph = g;
                bestStation = x;
                bestValue = y;
            }
        }
    }
    // The cursor snaps to the point found. With the overlay active it reports the plain mouse
    // station instead.
    if (bestGraph >= 0 && !m_overlayActive)
        station = bestStation;

    QString text;
    if (bestGraph >= 0) {
        const Channel& channel = channels[bestGraph];
        const QString label = channel.source == Core ? ui::coreFieldLabel(channel.name) : channel.name;
        // Six significant digits: 48210.53 nT in "Mag" reads "Mag: 48210.5 nT".
        text = QStringLiteral("%1: %2").arg(label, QString::number(bestValue, 'g', 6));
        const QString unit = curves[bestGraph].unit.trimmed();
        if (!unit.isEmpty())
            text += QLatin1Char(' ') + unit;
    }
    if (!m_overlayActive) {
        // Cleared in all rows before one is set below, so at most one row shows a hover line.
        hideHoverLines();
        m_cursorStation = station;
        updateCursorLines();
    }
    emit cursorPositionChanged(station);
    if (!m_overlayActive && bestGraph >= 0) {
        QCPItemStraightLine* hover = m_rowPlots[row].hoverLine;
        QCPAxis* valueAxis = plot->graph(bestGraph)->valueAxis();
        for (QCPItemPosition* point : {hover->point1, hover->point2}) {
            point->setType(QCPItemPosition::ptPlotCoords);
            // The point may belong to the right axis, so the line must use the axis of its curve
            // to lie at the right height.
            point->setAxes(plot->xAxis, valueAxis);
        }
        hover->point1->setCoords(station, bestValue);
        // A second point at the same value makes the line horizontal; the distance of 1 gives only
        // a direction, as the line runs across the whole plot.
        hover->point2->setCoords(station + 1.0, bestValue);
        hover->setVisible(true);
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
    emit hoverStatusChanged(text);
}

void LinePlotWindow::hideHoverLines()
{
    for (RowPlot& rowPlot : m_rowPlots) {
        if (rowPlot.hoverLine && rowPlot.hoverLine->visible()) {
            rowPlot.hoverLine->setVisible(false);
            rowPlot.plot->replot(QCustomPlot::rpQueuedReplot);
        }
    }
}

// Shows the cursor at the same station in all rows, or hides it when the station is NaN. The
// values 0 and 1 only make the line vertical; it crosses the full height whatever the value range.
void LinePlotWindow::updateCursorLines()
{
    const bool visible = std::isfinite(m_cursorStation);
    for (RowPlot& rowPlot : m_rowPlots) {
        if (!rowPlot.plot || !rowPlot.cursorLine)
            continue;
        rowPlot.cursorLine->setVisible(visible);
        if (visible) {
            rowPlot.cursorLine->point1->setCoords(m_cursorStation, 0.0);
            rowPlot.cursorLine->point2->setCoords(m_cursorStation, 1.0);
        }
        rowPlot.plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// For a cursor coming from outside, so it sends no signal back. NaN removes the cursor.
void LinePlotWindow::setCursorStation(double station)
{
    if (m_overlayActive)
        return;
    hideHoverLines();
    m_cursorStation = station;
    updateCursorLines();
}

// The first row stands for all, since the shared margins give the rows the same left and right
// edges. The rectangle is in screen coordinates, and empty when there is no plot or no valid area.
QRectF LinePlotWindow::plotAreaGlobalRect() const
{
    if (m_rowPlots.isEmpty() || !m_rowPlots.first().plot || m_rowPlots.first().plot->axisRectCount() == 0)
        return {};
    QCustomPlot* plot = m_rowPlots.first().plot;
    // Margins as the new curves and ranges make them, not as last drawn: a station range worked
    // out from a stale plot area moves again after the next redraw, which then draws twice.
    ui::layOutPlot(*plot);
    const QRect rect = plot->axisRect(0)->rect();
    if (!rect.isValid())
        return {};
    return QRectF(QPointF(plot->mapToGlobal(rect.topLeft())), QSizeF(rect.size()));
}

// Insets all rows together within the plot area. Negative values count as 0, and unchanged margins
// return early so that no new layout is started.
void LinePlotWindow::setPlotMargins(int left, int right)
{
    left = std::max(0, left);
    right = std::max(0, right);
    if (left == m_marginLeft && right == m_marginRight)
        return;
    m_marginLeft = left;
    m_marginRight = right;
    m_plotLayout->setContentsMargins(left, 0, right, 0);
}

// Bundles the callbacks through which a shared cursor works with this window. Two of them capture
// this, so the result must not be used after the window is gone. The widget list is read at each
// call and therefore follows rebuilt rows.
ui::WorkspaceCursorView LinePlotWindow::cursorView()
{
    ui::WorkspaceCursorView view;
    view.view = this;
    view.kind = CursorSource::LinePlot;
    view.widgets = [this] {
        QList<QWidget*> widgets;
        for (const RowPlot& rowPlot : std::as_const(m_rowPlots))
            if (rowPlot.plot)
                widgets.append(rowPlot.plot);
        return widgets;
    };
    // The rectangle is in the coordinates of the widget itself, unlike plotAreaGlobalRect().
    view.plotRect = [](QWidget* widget) {
        auto* plot = qobject_cast<QCustomPlot*>(widget);
        if (!plot || plot->axisRectCount() == 0)
            return QRectF();
        return QRectF(plot->axisRect(0)->rect());
    };
    view.payloadAt = [](QWidget* widget, const QPointF& position) {
        CursorPayload payload;
        if (auto* plot = qobject_cast<QCustomPlot*>(widget))
            payload.station = plot->xAxis->pixelToCoord(position.x());
        return payload;
    };
    view.setOverlayActive = [this](bool active) {
        // On switching over, the window's own lines are removed first so that two cursors never
        // show. Switching off does not bring them back; they return with the next mouse move or
        // setCursorStation().
        if (active && !m_overlayActive) {
            hideHoverLines();
            m_cursorStation = kNaN;
            updateCursorLines();
        }
        m_overlayActive = active;
    };
    return view;
}

// Watches the plots for the mouse leaving, which sends no further move that could clear the hover
// line. The event is passed on, so the plot still handles it.
bool LinePlotWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave && qobject_cast<QCustomPlot*>(watched)) {
        hideHoverLines();
        emit hoverStatusChanged(QString());
    }
    return QMainWindow::eventFilter(watched, event);
}

void LinePlotWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    scheduleGeometryNotification();
}

// Several rows redraw in one go and each reports here; the flag turns that into one signal from
// the event loop.
void LinePlotWindow::scheduleGeometryNotification()
{
    if (m_geometryNotifyPending)
        return;
    m_geometryNotifyPending = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the signal, so a receiver that changes the layout again can schedule the
        // next notification.
        m_geometryNotifyPending = false;
        emit plotAreaGeometryChanged();
    });
}
