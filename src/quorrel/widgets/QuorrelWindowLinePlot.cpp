#include "quorrel/widgets/QuorrelWindow.h"

#include "quorrel/HoverReadout.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QMenu>
#include <QScrollBar>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>

namespace quorrel {

namespace {

// The selected columns of a channel list, ascending and once each.
QList<int> selectedListColumns(const QListWidget* list)
{
    std::set<int> columns;
    if (list) {
        for (const QListWidgetItem* item : list->selectedItems()) {
            const int column = item->data(Qt::UserRole).toInt();
            if (column >= 0)
                columns.insert(column);
        }
    }
    return QList<int>(columns.begin(), columns.end());
}

constexpr qsizetype kSmoothLinePlotPoints = 10000;
// The value range an empty plot starts with (QCustomPlot's own).
const QCPRange kEmptyLinePlotValues(0.0, 5.0);

HoverAxisMap hoverAxisMap(const QCPAxis* axis)
{
    HoverAxisMap map;
    const QCPRange range = axis->range();
    map.reference = range.lower;
    map.origin = axis->coordToPixel(range.lower);
    const double size = range.upper - range.lower;
    map.scale = size != 0.0 ? (axis->coordToPixel(range.upper) - map.origin) / size : 0.0;
    return map;
}

}  // namespace

void QuorrelWindow::wireLinePlot(QWidget* zoomIn, QWidget* zoomOut, QWidget* reset)
{
    m_linePlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    // A survey's lines are thousands of segments each; stroked one by one they hold the window
    // for half a second.
    m_linePlot->setPlottingHint(QCP::phFastPolylines, true);
    // The plot shows no legend; an item per trace would only cost time.
    m_linePlot->setAutoAddPlottableToLegend(false);
    // Zooming changes how many dots share a dot width.
    connect(m_linePlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (m_linePlotSeries)
            thinLinePlotScatters();
    });
    m_linePlotTimer = new QTimer(this);
    m_linePlotTimer->setSingleShot(true);
    m_linePlotTimer->setInterval(120);
    connect(m_linePlotTimer, &QTimer::timeout, this, &QuorrelWindow::applyLinePlot);
    for (auto [button, factor] : {std::pair{zoomIn, 0.7}, std::pair{zoomOut, 1.0 / 0.7}}) {
        button->setEnabled(true);
        connect(static_cast<QAbstractButton*>(button), &QAbstractButton::clicked, this,
                [this, factor] { zoomPlotAxes(m_linePlot, factor); });
    }
    reset->setEnabled(true);
    connect(static_cast<QAbstractButton*>(reset), &QAbstractButton::clicked, this, &QuorrelWindow::resetLinePlotView);
    connect(m_linePlot, &QCustomPlot::mouseDoubleClick, this, &QuorrelWindow::resetLinePlotView);
    connect(m_linePlot, &QCustomPlot::mouseMove, this, &QuorrelWindow::updateLinePlotHover);
    // The X column and the Line role are one setting.
    connect(m_lineXCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (m_syncingRoleCombos)
            scheduleLinePlot();
        else
            onRoleComboChanged(LineRole, m_lineXCombo);
    });
    for (QListWidget* list : {m_leftYList, m_rightYList}) {
        connect(list, &QListWidget::itemSelectionChanged, this, &QuorrelWindow::scheduleLinePlot);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QListWidget::customContextMenuRequested, this, &QuorrelWindow::showChannelListContextMenu);
        list->viewport()->installEventFilter(this);
    }
    setChannelListColumns(3);
}

void QuorrelWindow::setChannelListColumns(int n)
{
    m_channelListColumns = std::clamp(n, 1, 5);
    for (QListWidget* list : {m_leftYList, m_rightYList}) {
        if (!list)
            continue;
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setWordWrap(false);
        list->setTextElideMode(Qt::ElideRight);
        list->setSelectionRectVisible(true);
        list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const QPalette& palette = list->palette();
        list->setStyleSheet(QStringLiteral("QListWidget::item:selected { background-color: %1; color: %2; "
                                           "font-weight: 600; }")
                                .arg(palette.color(QPalette::Highlight).name(),
                                     palette.color(QPalette::HighlightedText).name()));
        const int row = list->count() > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height() + 8;
        list->setMaximumHeight(QWIDGETSIZE_MAX);
        list->setFixedHeight(2 * list->frameWidth() + list->horizontalScrollBar()->sizeHint().height() + 3 * row + 1);
        list->setGridSize(QSize(std::max(1, list->viewport()->width() / m_channelListColumns), row));
    }
}

void QuorrelWindow::showChannelListContextMenu(const QPoint& pos)
{
    auto* list = qobject_cast<QListWidget*>(sender());
    if (!list)
        return;
    QMenu menu(list);
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (int n = 1; n <= 5; ++n) {
        QAction* action = menu.addAction(QStringLiteral("Columns: %1").arg(n));
        action->setCheckable(true);
        action->setData(n);
        action->setChecked(n == m_channelListColumns);
        group->addAction(action);
    }
    if (QAction* chosen = menu.exec(list->mapToGlobal(pos)))
        setChannelListColumns(chosen->data().toInt());
}

bool QuorrelWindow::event(QEvent* event)
{
    if (ui::handleThemeChangeEvent(this, event)) {
        refreshRoleIndicators();
        setChannelListColumns(m_channelListColumns);
    }
    return QMainWindow::event(event);
}

bool QuorrelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize
        && ((m_leftYList && watched == m_leftYList->viewport()) || (m_rightYList && watched == m_rightYList->viewport())))
        setChannelListColumns(m_channelListColumns);
    return QMainWindow::eventFilter(watched, event);
}

void QuorrelWindow::scheduleLinePlot()
{
    if (m_linePlotTimer)
        m_linePlotTimer->start();
    else
        applyLinePlot();
}

void QuorrelWindow::resetLinePlotView()
{
    if (!m_linePlot)
        return;
    m_linePlot->rescaleAxes();
    if (m_linePlot->yAxis2->visible()) {
        bool first = true;
        for (int i = 0; i < m_linePlot->graphCount(); ++i) {
            QCPGraph* graph = m_linePlot->graph(i);
            if (graph->valueAxis() == m_linePlot->yAxis2 && graph->visible()) {
                graph->rescaleValueAxis(!first, true);
                first = false;
            }
        }
    }
    m_linePlot->replot();
}

// The rows of one line (Line role cell), in row order, after the filters; one group of every row
// when no Line role is set.
struct QuorrelWindow::LinePlotGroup {
    QString line;
    QList<int> rows;
};

struct QuorrelWindow::LinePlotSeries {
    struct Series {
        QString name;
        // Shared with the series' graph until the next rebuild clears the graphs.
        QList<QCPGraphData> points;
        // The row of each point.
        QList<int> rows;
        QCPRange keys, values;
        int axis = 0;
    };

    // Only the first `count` are plotted; the rest keep their memory for later rebuilds.
    QList<Series> series;
    qsizetype count = 0;
};

void QuorrelWindow::applyLinePlot()
{
    if (!m_linePlot)
        return;
    if (!m_linePlotSeries)
        m_linePlotSeries = std::make_shared<LinePlotSeries>();
    m_linePlotSeries->count = 0;
    m_linePlotStatusText.clear();
    updateStatusLabel();
    const QList<int> left = selectedListColumns(m_leftYList);
    const QList<int> right = selectedListColumns(m_rightYList);
    if (m_rows.isEmpty() || m_headers.isEmpty() || (left.isEmpty() && right.isEmpty())) {
        // Nothing plotted: the axes show this table's rows, never the ranges of a file before it.
        m_linePlot->clearGraphs();
        m_linePlot->yAxis2->setVisible(false);
        m_linePlot->xAxis->setLabel(QStringLiteral("Row"));
        m_linePlot->yAxis->setLabel(QStringLiteral("Left Y"));
        m_linePlot->yAxis2->setLabel(QStringLiteral("Right Y"));
        m_linePlot->xAxis->setRange(1.0, std::max<double>(2.0, double(m_rows.size())));
        m_linePlot->yAxis->setRange(kEmptyLinePlotValues);
        m_linePlot->yAxis2->setRange(kEmptyLinePlotValues);
        m_linePlot->replot();
        return;
    }
    int xColumn = m_lineXCombo ? m_lineXCombo->currentData().toInt() : -1;
    // A Line column of names ("L1000") is no axis: the rows keep their record numbers, and the
    // axis says why it is not the column chosen as X.
    QString xLabel = QStringLiteral("Row");
    if (xColumn >= 0) {
        const QList<double>& values = numericColumnValues(xColumn);
        if (std::none_of(values.cbegin(), values.cend(), [](double v) { return std::isfinite(v); })) {
            xLabel = QStringLiteral("Row (%1 has no numbers)").arg(m_headers.value(xColumn));
            xColumn = -1;
        }
    }
    // Releases the graphs' shares of the point lists.
    m_linePlot->clearGraphs();
    const QList<LinePlotGroup> groups = linePlotGroups();
    int sequence = 0;
    qsizetype points = 0;
    int series = 0;
    for (int axis = 0; axis < 2; ++axis) {
        for (int column : axis == 0 ? left : right) {
            int count = 0;
            for (const LinePlotGroup& group : groups)
                count += addLinePlotSeries(column, axis, sequence, xColumn, group);
            ++sequence;
            points += count;
            series += count > 0;
        }
    }
    m_linePlot->xAxis->setLabel(xColumn < 0 ? xLabel : m_headers.value(xColumn));
    m_linePlot->yAxis->setLabel(QStringLiteral("Left Y"));
    m_linePlot->yAxis2->setLabel(QStringLiteral("Right Y"));
    m_linePlot->yAxis2->setVisible(!right.isEmpty());
    if (series > 0) {
        rescaleLinePlotAxes();
        thinLinePlotScatters();
        // Smoothing costs more than it shows once the points lie about a pixel apart.
        const bool smooth = points <= kSmoothLinePlotPoints;
        m_linePlot->setAntialiasedElement(QCP::aePlottables, smooth);
        m_linePlot->setAntialiasedElement(QCP::aeScatters, smooth);
        m_linePlot->replot();
        showRoutineStatus(QStringLiteral("Plotted %1 series (%2 points). ").arg(series).arg(points));
    } else {
        m_linePlot->replot();
    }
}

void QuorrelWindow::thinLinePlotScatters()
{
    // Dots closer than their own size only thicken the line and cost as much again as the line:
    // keep about one per dot width along X. The lines keep every point.
    const double width = m_linePlot->axisRect()->width();
    const double range = m_linePlot->xAxis->range().size();
    for (qsizetype s = 0; s < m_linePlotSeries->count && s < m_linePlot->graphCount(); ++s) {
        const LinePlotSeries::Series& one = m_linePlotSeries->series.at(s);
        const double pixels = range > 0.0 ? one.keys.size() / range * width : 0.0;
        const double perDot = pixels > 0.0 ? double(one.points.size()) * 3.0 / pixels : 0.0;
        m_linePlot->graph(int(s))->setScatterSkip(std::max(0, int(perDot) - 1));
    }
}

void QuorrelWindow::rescaleLinePlotAxes()
{
    // QCustomPlot's rescaleAxes over the ranges found while the series were built: it would walk
    // every point of every graph again. Its rule for a range without extent is kept: centred there
    // at the axis' present size.
    const auto apply = [](QCPAxis* axis, bool found, QCPRange range) {
        if (!found)
            return;
        if (!QCPRange::validRange(range)) {
            const double centre = (range.lower + range.upper) * 0.5;
            const double half = axis->range().size() / 2.0;
            range = QCPRange(centre - half, centre + half);
        }
        axis->setRange(range);
    };
    QCPRange keys, values[2];
    bool foundKeys = false, foundValues[2] = {false, false};
    for (qsizetype s = 0; s < m_linePlotSeries->count; ++s) {
        const LinePlotSeries::Series& one = m_linePlotSeries->series.at(s);
        if (one.points.isEmpty())
            continue;
        foundKeys ? keys.expand(one.keys) : void(keys = one.keys);
        foundKeys = true;
        foundValues[one.axis] ? values[one.axis].expand(one.values) : void(values[one.axis] = one.values);
        foundValues[one.axis] = true;
    }
    apply(m_linePlot->xAxis, foundKeys, keys);
    apply(m_linePlot->yAxis, foundValues[0], values[0]);
    apply(m_linePlot->yAxis2, foundValues[1], values[1]);
}

QList<QuorrelWindow::LinePlotGroup> QuorrelWindow::linePlotGroups()
{
    const qsizetype rowCount = m_rows.size();
    const int lineColumn = m_roleColumns.at(LineRole);
    const bool filtered = std::any_of(m_xyFilters.cbegin(), m_xyFilters.cend(), [](const XyFilter& f) { return f.enabled; });
    QList<LinePlotGroup> groups;
    // One group per distinct cell, found without a string per row.
    std::unordered_map<std::string_view, qsizetype> index;
    for (qsizetype r = 0; r < rowCount; ++r) {
        if (filtered && !rowPassesXyFilters(r))
            continue;
        qsizetype at = 0;
        if (lineColumn >= 0) {
            const QByteArrayView cell = lineColumn < m_rows.fieldCount(r) ? m_rows.cellUtf8(r, lineColumn) : QByteArrayView();
            auto [it, added] = index.try_emplace(std::string_view(cell.data(), size_t(cell.size())), groups.size());
            if (added)
                groups.append(LinePlotGroup{QString::fromUtf8(cell).trimmed(), {}});
            at = it->second;
        } else if (groups.isEmpty()) {
            groups.append(LinePlotGroup{});
        }
        groups[at].rows.append(int(r));
    }
    return groups;
}

int QuorrelWindow::addLinePlotSeries(int column, int axis, int sequence, int xColumn, const LinePlotGroup& group)
{
    // Copies: the caches may be replaced while the series is built.
    const QList<double> ys = numericColumnValues(column);
    const QList<double> xs = xColumn >= 0 ? numericColumnValues(xColumn) : QList<double>();
    LinePlotSeries& cache = *m_linePlotSeries;
    if (cache.series.size() <= cache.count)
        cache.series.resize(cache.count + 1);
    LinePlotSeries::Series& entry = cache.series[cache.count];
    QList<QCPGraphData>& points = entry.points;
    points.clear();
    points.reserve(group.rows.size());
    entry.rows.clear();
    entry.rows.reserve(group.rows.size());
    bool ascending = true;
    double minKey = 0.0, maxKey = 0.0, minValue = 0.0, maxValue = 0.0;
    const double* y = ys.constData();
    const double* x = xs.constData();
    const qsizetype yCount = ys.size();
    const qsizetype xCount = xs.size();
    for (const int i : group.rows) {
        if (i >= yCount)
            continue;
        const double value = y[i];
        double key = double(i + 1);
        if (!std::isfinite(value) || (xColumn >= 0 && (i >= xCount || !std::isfinite(key = x[i]))))
            continue;
        if (points.isEmpty()) {
            minKey = maxKey = key;
            minValue = maxValue = value;
        } else {
            ascending = ascending && points.constLast().key <= key;
            minKey = std::min(minKey, key);
            maxKey = std::max(maxKey, key);
            minValue = std::min(minValue, value);
            maxValue = std::max(maxValue, value);
        }
        points.append(QCPGraphData(key, value));
        entry.rows.append(i);
    }
    if (points.isEmpty())
        return 0;
    entry.name = m_headers.value(column);
    entry.keys = QCPRange(minKey, maxKey);
    entry.values = QCPRange(minValue, maxValue);
    entry.axis = axis;
    ++cache.count;
    QCPGraph* graph = m_linePlot->addGraph(m_linePlot->xAxis, axis == 0 ? m_linePlot->yAxis : m_linePlot->yAxis2);
    // Every line of one column in the column's colour: the lines are told apart by the breaks.
    const QColor colour = QColor::fromHsv((sequence * 55) % 360, 180, 210, 255);
    graph->setLineStyle(QCPGraph::lsLine);
    // Sampled per pixel column: a million points draw as the same envelope in a fraction of the time.
    graph->setAdaptiveSampling(true);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, colour, 3));
    graph->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    graph->setName(m_roleColumns.at(LineRole) >= 0 ? QStringLiteral("%1 (%2)").arg(entry.name, group.line) : entry.name);
    // The graph orders its points by X; points already in order need no sort.
    graph->data()->set(points, ascending);
    return int(points.size());
}

void QuorrelWindow::updateLinePlotHover(QMouseEvent* event)
{
    if (!m_linePlot || !m_linePlot->xAxis || !m_linePlot->yAxis)
        return;
    const QPoint position = event->position().toPoint();
    const double x = m_linePlot->xAxis->pixelToCoord(position.x());
    const double y = m_linePlot->yAxis->pixelToCoord(position.y());
    // Series in plotting order, the first point on a tie.
    qsizetype nearestSeries = -1, nearest = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    const HoverAxisMap xMap = hoverAxisMap(m_linePlot->xAxis), yMap = hoverAxisMap(m_linePlot->yAxis);
    const qsizetype count = m_linePlotSeries ? m_linePlotSeries->count : 0;
    for (qsizetype s = 0; s < count; ++s) {
        const QList<QCPGraphData>& points = m_linePlotSeries->series.at(s).points;
        static_assert(sizeof(QCPGraphData) == 2 * sizeof(double));
        const double* keys = &points.constData()->key;
        const qsizetype at = nearestHoverPoint(keys, keys + 1, points.size(), 2, xMap, yMap, position.x(),
                                               position.y(), bestDistance);
        if (at >= 0) {
            nearestSeries = s;
            nearest = at;
        }
    }
    QString series, line, record = QStringLiteral("n/a");
    int row = -1;
    if (nearestSeries >= 0) {
        const LinePlotSeries::Series& entry = m_linePlotSeries->series.at(nearestSeries);
        row = entry.rows.at(nearest);
        series = entry.name;
    }
    if (row >= 0 && row < m_rows.size()) {
        const int lineColumn = m_roleColumns.at(LineRole);
        if (lineColumn >= 0 && lineColumn < m_rows.fieldCount(row))
            line = m_rows.cell(row, lineColumn);
        record = QString::number(row + 1);
    } else {
        series.clear();
    }
    m_linePlotStatusText = linePlotHoverText(x, y, series, line, record);
    updateStatusLabel();
}

void QuorrelWindow::updateXyHover(QMouseEvent* event)
{
    if (!m_xyPlot || !m_xyPlot->xAxis || !m_xyPlot->yAxis)
        return;
    const QPoint position = event->position().toPoint();
    const double x = m_xyPlot->xAxis->pixelToCoord(position.x());
    const double y = m_xyPlot->yAxis->pixelToCoord(position.y());
    const qsizetype n = m_xyPlottedRows.size();
    qsizetype nearest = -1;
    if (n > 0 && m_xyPlottedX.size() == n && m_xyPlottedY.size() == n)
        nearest = nearestHoverPoint(m_xyPlottedX, m_xyPlottedY, hoverAxisMap(m_xyPlot->xAxis),
                                    hoverAxisMap(m_xyPlot->yAxis), position.x(), position.y());
    QString colour, line, record = QStringLiteral("n/a");
    const int row = nearest >= 0 ? m_xyPlottedRows.at(nearest) : -1;
    if (row >= 0 && row < m_rows.size()) {
        const int fields = m_rows.fieldCount(row);
        const int lineColumn = m_roleColumns.at(LineRole);
        if (lineColumn >= 0 && lineColumn < fields)
            line = m_rows.cell(row, lineColumn);
        const int colourColumn = m_xyRoleCombos.value(ColourRole) ? m_xyRoleCombos.at(ColourRole)->currentData().toInt() : -1;
        if (colourColumn >= 0 && colourColumn < fields)
            colour = m_rows.cell(row, colourColumn);
        record = QString::number(row + 1);
    }
    m_xyStatusText = xyHoverText(x, y, colour, line, record);
    updateStatusLabel();
}

}  // namespace quorrel
