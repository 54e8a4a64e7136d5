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
#include <set>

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
    connect(m_lineXCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (m_syncingRoleCombos)
            scheduleLinePlot();
        else
            setRoleColumn(LineRole, m_lineXCombo->currentData().toInt());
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

void QuorrelWindow::applyLinePlot()
{
    if (!m_linePlot)
        return;
    // Emptied, not released: the next rebuild reuses the memory.
    m_linePlotHover.rows.clear();
    m_linePlotHover.xs.clear();
    m_linePlotHover.ys.clear();
    m_linePlotHover.series.clear();
    m_linePlotHover.names.clear();
    m_linePlotStatusText.clear();
    updateStatusLabel();
    if (m_rows.isEmpty() || m_headers.isEmpty()) {
        m_linePlot->clearGraphs();
        m_linePlot->replot();
        return;
    }
    const QList<int> left = selectedListColumns(m_leftYList);
    const QList<int> right = selectedListColumns(m_rightYList);
    if (left.isEmpty() && right.isEmpty()) {
        m_linePlot->clearGraphs();
        m_linePlot->yAxis2->setVisible(false);
        m_linePlot->xAxis->setLabel(QStringLiteral("Row"));
        m_linePlot->yAxis->setLabel(QStringLiteral("Left Y"));
        m_linePlot->yAxis2->setLabel(QStringLiteral("Right Y"));
        m_linePlot->replot();
        return;
    }
    const int xColumn = m_lineXCombo ? m_lineXCombo->currentData().toInt() : -1;
    m_linePlot->clearGraphs();
    int sequence = 0;
    qsizetype points = 0;
    int series = 0;
    for (int axis = 0; axis < 2; ++axis) {
        for (int column : axis == 0 ? left : right) {
            const int count = addLinePlotSeries(column, axis, sequence++, xColumn);
            points += count;
            series += count > 0;
        }
    }
    m_linePlot->xAxis->setLabel(xColumn < 0 ? QStringLiteral("Row") : m_headers.value(xColumn));
    m_linePlot->yAxis->setLabel(QStringLiteral("Left Y"));
    m_linePlot->yAxis2->setLabel(QStringLiteral("Right Y"));
    m_linePlot->yAxis2->setVisible(!right.isEmpty());
    if (series > 0) {
        m_linePlot->rescaleAxes();
        m_linePlot->replot();
        showStatus(QStringLiteral("Plotted %1 series (%2 points). ").arg(series).arg(points));
    } else {
        m_linePlot->replot();
    }
}

int QuorrelWindow::addLinePlotSeries(int column, int axis, int sequence, int xColumn)
{
    // Copies: the caches may be replaced while the series is built.
    const QList<double> ys = numericColumnValues(column);
    const QList<double> xs = xColumn >= 0 ? numericColumnValues(xColumn) : QList<double>();
    const QString name = m_headers.value(column);
    const qsizetype rows = std::min(m_rows.size(), ys.size());
    LinePlotHoverCache& cache = m_linePlotHover;
    const int seriesIndex = int(cache.names.size());
    QList<QCPGraphData> points;
    points.reserve(rows);
    bool ascending = true;
    for (qsizetype i = 0; i < rows; ++i) {
        const double y = ys.at(i);
        if (!std::isfinite(y))
            continue;
        double x = double(i + 1);
        if (xColumn >= 0) {
            if (i >= xs.size() || !std::isfinite(xs.at(i)))
                continue;
            x = xs.at(i);
        }
        ascending = ascending && (points.isEmpty() || points.constLast().key <= x);
        points.append(QCPGraphData(x, y));
        cache.rows.append(int(i));
        cache.xs.append(x);
        cache.ys.append(y);
        cache.series.append(seriesIndex);
    }
    if (points.isEmpty())
        return 0;
    cache.names.append(name);
    QCPGraph* graph = m_linePlot->addGraph(m_linePlot->xAxis, axis == 0 ? m_linePlot->yAxis : m_linePlot->yAxis2);
    const QColor colour = QColor::fromHsv((sequence * 55) % 360, 180, 210, 255);
    graph->setLineStyle(QCPGraph::lsLine);
    // Sampled per pixel column: a million points draw as the same envelope in a fraction of the time.
    graph->setAdaptiveSampling(true);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, colour, 3));
    graph->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    graph->setName(name);
    const int count = int(points.size());
    // The graph orders its points by X; points already in order need no sort.
    graph->data()->set(points, ascending);
    return count;
}

void QuorrelWindow::updateLinePlotHover(QMouseEvent* event)
{
    if (!m_linePlot || !m_linePlot->xAxis || !m_linePlot->yAxis)
        return;
    const QPoint position = event->position().toPoint();
    const double x = m_linePlot->xAxis->pixelToCoord(position.x());
    const double y = m_linePlot->yAxis->pixelToCoord(position.y());
    const LinePlotHoverCache& cache = m_linePlotHover;
    qsizetype nearest = -1;
    const qsizetype n = cache.rows.size();
    if (n > 0 && cache.xs.size() == n && cache.ys.size() == n && cache.series.size() == n)
        nearest = nearestHoverPoint(cache.xs, cache.ys, hoverAxisMap(m_linePlot->xAxis),
                                    hoverAxisMap(m_linePlot->yAxis), position.x(), position.y());
    QString series, line, record = QStringLiteral("n/a");
    const int row = nearest >= 0 ? cache.rows.at(nearest) : -1;
    if (row >= 0 && row < m_rows.size()) {
        series = cache.names.value(cache.series.at(nearest));
        const int lineColumn = m_roleColumns.at(LineRole);
        if (lineColumn >= 0 && lineColumn < m_rows.fieldCount(row))
            line = m_rows.cell(row, lineColumn);
        record = QString::number(row + 1);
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
