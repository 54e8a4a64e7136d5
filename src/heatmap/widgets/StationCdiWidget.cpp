/*
 * Paints one station's layers as horizontal bars against depth, and fills a table with such layers
 * beside per-layer series. The setters store their input and ask for a repaint; paintEvent() then
 * works out the plot rectangle and the depth and value ranges and keeps them. mouseMoveEvent()
 * inverts that kept geometry to turn a pointer position into depth, RL and value, so it reports no
 * values until a paint has succeeded. The table function shares no state with the widget and takes
 * its layers from the caller.
 */
#include "heatmap/widgets/StationCdiWidget.h"

#include "core/StationSeries.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ui {

namespace {

// Interpolates linearly between neighbouring table entries; the caller clamps t to 0..1. With
// three colours, t = 0.75 gives scaled = 1.5, so i = 1 and f = 0.5: halfway between the second and
// third. At t = 1, i is the last entry and the min() below keeps b inside the table. The table's
// alpha is ignored and the result is opaque.
QColor barColour(const QList<QRgb>& table, double t)
{
    if (table.isEmpty())
        return QColor(80, 80, 80);
    if (table.size() == 1)
        return QColor::fromRgb(qRed(table.first()), qGreen(table.first()), qBlue(table.first()));
    const int n = int(table.size());
    const double scaled = t * (n - 1);
    const int i = std::clamp(int(std::floor(scaled)), 0, n - 1);
    const double f = scaled - i;
    const QRgb a = table.at(i);
    const QRgb b = table.at(std::min(i + 1, n - 1));
    const auto mix = [f](int x, int y) { return (x / 255.0) * (1.0 - f) + (y / 255.0) * f; };
    return QColor::fromRgbF(float(mix(qRed(a), qRed(b))), float(mix(qGreen(a), qGreen(b))),
                            float(mix(qBlue(a), qBlue(b))), 1.0f);
}

// Depths and values are often stored in single precision: such a number is written as the
// shortest text that reads back to the same float ("3.29", not the 9-digit "3.28999634"), which
// never needs more than 9 significant digits; anything else with up to 9.
QString tableNumber(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("NaN");
    const float single = float(v);
    if (double(single) == v) {
        char buffer[32];
        // The float overload is what makes the text short: 0.1f widened to double is about
        // 0.10000000149, and the double overload would write out those extra digits.
        const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), single);
        if (written.ec == std::errc())
            return QString::fromLatin1(buffer, int(written.ptr - buffer));
    }
    return QString::number(v, 'g', 9);
}

}  // namespace

StationCdiWidget::StationCdiWidget(QWidget* parent) : QWidget(parent), m_valueLabel(tr("Value"))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, Qt sends move events only while a button is held, and hovering would
    // report nothing.
    setMouseTracking(true);
}

// An empty list shows the default "No CDI data", because the message is cleared as well; clear()
// is the way to show another text. Plot geometry is left to the next paint.
void StationCdiWidget::setLayers(const QList<DepthLayer>& layers, double referenceElevation)
{
    m_layers = layers;
    m_referenceElevation = referenceElevation;
    m_hasData = !layers.isEmpty();
    m_message.clear();
    update();
}

// The clamped flag only adds a suffix to the axis label; values are not altered here. The limits
// take effect for hovering once paintEvent() has copied them to the plot range.
void StationCdiWidget::setColourMapping(const QList<QRgb>& colourTable, double valueMin, double valueMax,
                                        bool clamped, const QString& valueLabel)
{
    m_colourTable = colourTable;
    m_valueMin = valueMin;
    m_valueMax = valueMax;
    m_clamped = clamped;
    m_valueLabel = valueLabel;
    update();
}

// Drops the layers but keeps the colour mapping for the next station. Unlike endHover(), it emits
// the signal even when nothing was hovered, so listeners reset their readout in either case.
void StationCdiWidget::clear(const QString& message)
{
    m_layers.clear();
    m_hasData = false;
    m_referenceElevation = kNaN;
    m_message = message;
    m_plotValid = false;
    m_hovering = false;
    emit hoverInfoChanged(false, kNaN, kNaN, kNaN);
    update();
}

// Emits only on the change from hovering to not hovering, so moving about outside the plot does
// not repeat the signal.
void StationCdiWidget::endHover()
{
    if (!m_hovering)
        return;
    m_hovering = false;
    emit hoverInfoChanged(false, kNaN, kNaN, kNaN);
}

void StationCdiWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // m_plotValid also guards the divisions below: paintEvent() sets it only for a plot wider and
    // higher than one pixel.
    if (m_plotValid && m_hasData && m_plotRect.contains(pos)) {
        const double fx = std::clamp((pos.x() - m_plotRect.left()) / m_plotRect.width(), 0.0, 1.0);
        const double fy = std::clamp((pos.y() - m_plotRect.top()) / m_plotRect.height(), 0.0, 1.0);
        const double depth = m_depthMin + fy * (m_depthMax - m_depthMin);
        // This is the value axis read at the pointer's x, not the value of the layer under it. For
        // depth, a pointer a quarter of the way down a 0 to 50 m plot gives 12.5 m, and a
        // reference elevation of 120 makes the RL 107.5.
        const double value = m_plotValueMin + fx * (m_plotValueMax - m_plotValueMin);
        const double rl = std::isfinite(m_referenceElevation) ? m_referenceElevation - depth : kNaN;
        m_hovering = true;
        emit hoverInfoChanged(true, depth, rl, value);
    } else {
        endHover();
    }
    QWidget::mouseMoveEvent(event);
}

void StationCdiWidget::leaveEvent(QEvent* event)
{
    endHover();
    QWidget::leaveEvent(event);
}

void StationCdiWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QColor text = palette().color(QPalette::Text);

    if (!m_hasData || m_layers.isEmpty()) {
        // Turning the plot invalid on the early returns stops mouseMoveEvent() from using geometry
        // that is no longer on screen.
        m_plotValid = false;
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, m_message.isEmpty() ? tr("No CDI data") : m_message);
        return;
    }
    // The margins hold the labels drawn at the end. A 300 by 200 widget leaves a plot of 216 by
    // 148 with its corner at (60, 16).
    const QRectF plot = QRectF(rect()).adjusted(60, 16, -24, -36);
    if (plot.width() <= 1.0 || plot.height() <= 1.0) {
        m_plotValid = false;
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, tr("Not enough space"));
        return;
    }

    // Boundaries may come in either order; non-finite ones do not widen the range.
    double depthMin = INFINITY, depthMax = -INFINITY;
    for (const DepthLayer& layer : std::as_const(m_layers)) {
        for (const double d : {layer.top, layer.bottom}) {
            if (std::isfinite(d)) {
                depthMin = std::min(depthMin, d);
                depthMax = std::max(depthMax, d);
            }
        }
    }
    // The column starts at the surface: layers given above it (negative depths) are cut at the
    // top of the plot.
    if (depthMin < 0.0 && depthMax > 0.0)
        depthMin = 0.0;
    // With no finite boundary the limits are still infinite, and with all boundaries equal the
    // span is zero; both fall back to 0 to 1 so that the division by depthSpan works. Layers
    // wholly above the surface, such as -5 to -2, keep their own range.
    if (!std::isfinite(depthMin) || !std::isfinite(depthMax) || !(depthMin < depthMax)) {
        depthMin = 0.0;
        depthMax = 1.0;
    }
    double valueMin = m_valueMin, valueMax = m_valueMax;
    // Equal limits are spread by one each way, so 5 and 5 become 4 to 6 and the value span is not
    // zero.
    if (!(valueMin < valueMax)) {
        valueMin -= 1.0;
        valueMax += 1.0;
    }
    // Hovering must use the adjusted ranges that were painted, not the ones passed to the setters,
    // or the readout would disagree with the axis labels.
    m_plotRect = plot;
    m_depthMin = depthMin;
    m_depthMax = depthMax;
    m_plotValueMin = valueMin;
    m_plotValueMax = valueMax;
    m_plotValid = true;

    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    const double depthSpan = depthMax - depthMin;
    const double valueSpan = valueMax - valueMin;
    painter.setPen(Qt::NoPen);
    // The state is saved so that the clip ends with the bars; the labels above and below the plot
    // would otherwise be cut away.
    painter.save();
    // Cut at the plot's top and bottom only: a value beyond the range still reaches past its sides.
    painter.setClipRect(QRectF(0.0, plot.top(), rect().width(), plot.height()));
    for (const DepthLayer& layer : std::as_const(m_layers)) {
        // A layer without a finite value leaves a gap in the column.
        if (!std::isfinite(layer.value))
            continue;
        const double ya = plot.top() + plot.height() * (layer.top - depthMin) / depthSpan;
        const double yb = plot.top() + plot.height() * (layer.bottom - depthMin) / depthSpan;
        if (!std::isfinite(ya) || !std::isfinite(yb))
            continue;
        const double y = std::min(ya, yb);
        // Thin layers are drawn at least 2 pixels high so that they stay visible, even if they
        // then overlap the next one.
        const double h = std::max(std::abs(yb - ya), 2.0);
        // The ratio sets the length unclamped but the colour clamped. On a 0 to 50 axis, 75 gives
        // 1.5: a bar half a plot width past the right edge in the last colour. A value below the
        // minimum gives a negative length, drawn leftwards, which normalized() turns into a proper
        // rectangle.
        const double ratio = (layer.value - valueMin) / valueSpan;
        double length = plot.width() * ratio;
        if (std::abs(length) < 1.0)
            length = length < 0.0 ? -1.0 : 1.0;
        painter.setBrush(barColour(m_colourTable, std::clamp(ratio, 0.0, 1.0)));
        painter.drawRect(QRectF(plot.left(), y, length, h).normalized());
    }
    painter.restore();

    painter.setPen(text);
    painter.setBrush(Qt::NoBrush);
    painter.drawText(QPointF(plot.left() - 50.0, plot.bottom() + 20.0), tr("Depth (m)"));
    const QString valueLabel = m_clamped ? m_valueLabel + QStringLiteral(" (clamped)") : m_valueLabel;
    painter.drawText(QPointF(plot.right() - 120.0, plot.bottom() + 20.0), valueLabel);
    painter.drawText(QPointF(plot.left(), plot.top() - 4.0), QString::number(valueMin, 'g', 4));
    painter.drawText(QPointF(plot.right() - 60.0, plot.top() - 4.0), QString::number(valueMax, 'g', 4));
    painter.drawText(QPointF(plot.left() - 50.0, plot.top() + 10.0), QString::number(depthMin, 'f', 1));
    painter.drawText(QPointF(plot.left() - 50.0, plot.bottom()), QString::number(depthMax, 'f', 1));
}

CdiDiagnosticsTable::CdiDiagnosticsTable(QWidget* parent) : QTableWidget(parent)
{
    setObjectName(QStringLiteral("CdiDiagnosticsTable"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMinimumHeight(180);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    verticalHeader()->setVisible(false);
    setToolTip(tr("DOI sensitivity index by layer (not conductivity). NaN means invalid, not zero. The index is "
                  "not clamped; values above one are retained. Range: normalized model spread. Slope: absolute "
                  "reference response. R²: linear-fit quality, not DOI confidence."));
    // Stays hidden until fillCdiDiagnosticsTable() has series to show.
    hide();
}

void fillCdiDiagnosticsTable(QTableWidget* table, const QList<core::StationSeries>& series,
                             const QList<DepthLayer>& layers)
{
    if (!table)
        return;
    // clear() removes items and headers but keeps the table's dimensions, so the counts are reset
    // separately.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(0);
    if (series.isEmpty()) {
        table->hide();
        return;
    }
    // A free function has no tr() of its own, so the table class is named as the translation
    // context.
    QStringList headers = {QCoreApplication::translate("ui::CdiDiagnosticsTable", "Layer"),
                           QCoreApplication::translate("ui::CdiDiagnosticsTable", "Top depth (m)"),
                           QCoreApplication::translate("ui::CdiDiagnosticsTable", "Bottom depth (m)")};
    qsizetype rows = layers.size();
    for (const core::StationSeries& s : series) {
        headers.append(s.name);
        rows = std::max(rows, s.samples.size());
    }
    // The counts come before the contents: header labels and items for columns or rows that do not
    // exist yet would not be stored.
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setRowCount(int(rows));
    // Layers and series points are paired by index, not by depth. With 5 layers and a 7-point
    // series there are 7 rows, and the last two show NaN for both depths. The table takes
    // ownership of the items.
    for (int i = 0; i < int(rows); ++i) {
        const bool haveLayer = i < layers.size();
        table->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        table->setItem(i, 1, new QTableWidgetItem(tableNumber(haveLayer ? layers.at(i).top : NAN)));
        table->setItem(i, 2, new QTableWidgetItem(tableNumber(haveLayer ? layers.at(i).bottom : NAN)));
        for (qsizetype k = 0; k < series.size(); ++k) {
            const core::SampleList& points = series.at(k).samples;
            table->setItem(i, int(3 + k), new QTableWidgetItem(tableNumber(i < points.size() ? points.at(i).y() : NAN)));
        }
    }
    table->show();
}

}  // namespace ui
