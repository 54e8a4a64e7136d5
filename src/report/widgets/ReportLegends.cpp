/*
 * Draws the colour bar, the histogram of cell values and the legend rows that explain a page's
 * plots. The colour bar and the histogram find their section's state in page.states by the item's
 * sectionId, so that state must be filled in before they are drawn, and both take the value range
 * and colours from it. The auxiliary legend builds its series again from the plot item it refers
 * to and passes them as rows to drawLegendEntries, which measures, checks and paints them.
 */
#include "report/widgets/ReportLegends.h"

#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/AuxiliaryPlotData.h"
#include "report/widgets/ReportPlots.h"
#include "report/widgets/SectionPanel.h"
#include "ui/common/LutColourMath.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QJsonArray>
#include <QPainter>
#include <QSharedPointer>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trLegends(const char* text)
{
    return QCoreApplication::translate("ui::ReportLegends", text);
}

// Type and id must both match, and the first match wins. The pointer refers into
// page.layout->items, so it is valid only while that list is unchanged; it is null when there is
// no layout or no match.
const SectionMapLayoutItem* findItem(const ReportPage& page, const QString& type, const QString& id)
{
    if (!page.layout)
        return nullptr;
    for (const SectionMapLayoutItem& candidate : page.layout->items) {
        if (candidate.type == type && reportItemId(candidate) == id)
            return &candidate;
    }
    return nullptr;
}

QString fourDigits(double value)
{
    // Four significant digits, with an exponent for large or tiny values: 0.25 stays "0.25", while
    // 123456 becomes "1.235e+05".
    return QString::number(value, 'g', 4);
}

// The option's units, else those of the section item the bar or histogram describes.
QString unitsFor(const ReportPage& page, const SectionMapLayoutItem& item, const QString& sectionId)
{
    const QString units = item.options.value(QLatin1String("units")).toString();
    if (!units.isEmpty())
        return units;
    const SectionMapLayoutItem* section = findItem(page, QStringLiteral("section"), sectionId);
    // A section with a state but no item in the layout gives an empty string, which leaves the
    // units blank instead of failing.
    return section ? sectionUnitsLabel(*section) : QString();
}

}  // namespace

QList<double> evenlySpacedValues(double first, double last, int count)
{
    QList<double> values;
    // A single value is handled apart because the step below divides by count - 1. Five values
    // from 0 to 10 are 0, 2.5, 5, 7.5 and 10; a count of zero or less gives an empty list.
    if (count == 1)
        return {first};
    values.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        values.append(first + i * (last - first) / (count - 1));
    return values;
}

QList<double> histogramBinCounts(const QList<double>& values, double minimum, double maximum, int binCount)
{
    QList<double> counts(std::max(binCount, 0), 0.0);
    if (counts.isEmpty())
        return counts;
    const double span = maximum - minimum;
    for (double value : values) {
        if (!std::isfinite(value))
            continue;
        // With range 0 to 10 and 4 bins, 2.5 gives t = 0.25 and bin 1. The maximum gives t = 1 and
        // index 4, which the min below brings back to bin 3. When minimum equals maximum, every
        // finite value goes into bin 0 rather than being divided by zero.
        double t = span != 0.0 ? (value - minimum) / span : 0.0;
        t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
        const int bin = std::min(int(binCount * t), binCount - 1);
        counts[bin] += 1.0;
    }
    return counts;
}

QString sectionUnitsLabel(const SectionMapLayoutItem& section)
{
    // A type that starts with "Log" and contains "Conductivity" gives "log10(S/m)". Both tests are
    // case-sensitive, and a missing option falls through to "ohm m".
    const QString type = section.options.value(QLatin1String("displayDataType")).toString();
    const QString unit = type.contains(QLatin1String("Conductivity")) ? QStringLiteral("S/m") : QStringLiteral("ohm m");
    return type.startsWith(QLatin1String("Log")) ? QStringLiteral("log10(%1)").arg(unit) : unit;
}

bool drawColourBarItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    const QString sectionId = item.options.value(QLatin1String("sectionId")).toString();
    const auto state = page.states.constFind(sectionId);
    if (state == page.states.cend())
        return reportFailure(error, trLegends("Colour bar has no visible source CDI section."));
    const bool horizontal = item.options.value(QLatin1String("orientation")).toString() == QLatin1String("Horizontal");
    // The insets hold the labels. Beside a vertical bar, the 90 pixels on the right are 6 for tick
    // and gap plus the 84-pixel label box. Below a horizontal bar, ticks and labels take 4 + 22 of
    // the 55 pixels, and the units line goes under them.
    const QRectF bar = QRectF(item.rect).adjusted(8, 8, horizontal ? -8 : -90, -55);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    // Dividing by 255 makes the first strip exactly 0.0 and the last exactly 1.0. Each strip is
    // half a pixel longer than its step so that rounding leaves no gaps between neighbours. A
    // vertical bar is filled from the bottom up, with low values lowest.
    for (int i = 0; i < 256; ++i) {
        const QColor colour = lutColourAt(state->colours, i / 255.0, Qt::black);
        if (horizontal) {
            painter.fillRect(QRectF(bar.left() + bar.width() * i / 256.0, bar.top(), bar.width() / 256.0 + 0.5,
                                    bar.height()),
                             colour);
        } else {
            painter.fillRect(QRectF(bar.left(), bar.bottom() - bar.height() * (i + 1) / 256.0, bar.width(),
                                    bar.height() / 256.0 + 0.5),
                             colour);
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    painter.setFont(font);
    // At least two ticks are needed because positions and label widths divide by tickCount - 1.
    // The fraction in the loop uses the same spacing as evenlySpacedValues, so each label stands
    // at its own value.
    const int tickCount = std::clamp(item.options.value(QLatin1String("tickCount")).toInt(5), 2, 11);
    const QList<double> ticks = evenlySpacedValues(state->displayMin, state->displayMax, tickCount);
    for (int i = 0; i < ticks.size(); ++i) {
        const double fraction = double(i) / (tickCount - 1);
        const QString label = fourDigits(ticks.at(i));
        if (horizontal) {
            const double x = bar.left() + bar.width() * fraction;
            painter.drawLine(QPointF(x, bar.bottom()), QPointF(x, bar.bottom() + 4));
            // Each label box is one tick interval wide, and the end boxes are moved inward so
            // their text stays within the bar. With a 400-pixel bar starting at 0 and 5 ticks, the
            // boxes span 0 to 100, 50 to 150, and so on up to 300 to 400.
            const double boxWidth = bar.width() / (tickCount - 1);
            QRectF box(0, bar.bottom() + 4, boxWidth, 22);
            Qt::Alignment align = Qt::AlignHCenter;
            if (i == 0) {
                box.moveLeft(bar.left());
                align = Qt::AlignLeft;
            } else if (i == tickCount - 1) {
                box.moveRight(bar.right());
                align = Qt::AlignRight;
            } else {
                box.moveLeft(x - boxWidth / 2.0);
            }
            painter.drawText(box, int(align | Qt::AlignTop), label);
        } else {
            const double y = bar.bottom() - bar.height() * fraction;
            painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4, y));
            painter.drawText(QRectF(bar.right() + 6, y - 11, 84, 22), int(Qt::AlignLeft | Qt::AlignVCenter), label);
        }
    }
    const QRectF unitsBox = QRectF(item.rect).adjusted(0, 0, 0, -2);
    painter.drawText(unitsBox, int(Qt::AlignHCenter | Qt::AlignBottom), unitsFor(page, item, sectionId));
    painter.restore();
    return true;
}

bool drawHistogramItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    const QString sectionId = item.options.value(QLatin1String("sectionId")).toString();
    const auto state = page.states.constFind(sectionId);
    if (state == page.states.cend())
        return reportFailure(error, trLegends("Colour bar has no visible source CDI section."));
    QList<double> values;
    values.reserve(state->cells.size());
    // Values are copied unfiltered because histogramBinCounts drops the non-finite ones. Cells
    // outside the display range are still counted in the end bins, so a narrow range can make the
    // first and last bars tall.
    for (const heatmap::HeatmapCell& cell : state->cells)
        values.append(cell.value);
    const int binCount = std::clamp(item.options.value(QLatin1String("binCount")).toInt(32), 4, 256);
    const double minimum = state->displayMin;
    const double maximum = state->displayMax;
    const QList<double> counts = histogramBinCounts(values, minimum, maximum, binCount);
    const double largest = counts.isEmpty() ? 0.0 : *std::max_element(counts.cbegin(), counts.cend());
    // Leaves a tenth of headroom above the tallest bar, so 50 gives an axis up to 55. The minimum
    // of 1 keeps the axis from collapsing when nothing was counted.
    const double yMax = std::max(1.1 * largest, 1.0);

    QCustomPlot plot;
    setupReportPlot(plot, item.rect.size(), minimum, maximum, 0.0, yMax, QString(), 8);
    // Automatic margins let the left side grow with the width of the count labels.
    plot.axisRect()->setAutoMargins(QCP::msAll);
    QSharedPointer<QCPAxisTickerFixed> yTicker(new QCPAxisTickerFixed);
    yTicker->setTickStep(1.0);
    // The tick step may grow only to whole multiples of 1, so ticks stay on whole counts and
    // printing them without decimals loses nothing.
    yTicker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    plot.yAxis->setTicker(yTicker);
    plot.yAxis->setNumberFormat(QStringLiteral("f"));
    plot.yAxis->setNumberPrecision(0);
    plot.xAxis->setLabel(unitsFor(page, item, sectionId));
    QSharedPointer<QCPAxisTickerText> xTicker(new QCPAxisTickerText);
    for (double value : evenlySpacedValues(minimum, maximum, 5))
        xTicker->addTick(value, fourDigits(value));
    plot.xAxis->setTicker(xTicker);

    // Each bar sits at the middle of its bin: a range of 0 to 10 with 4 bins gives width 2.5 and
    // centres 1.25, 3.75, 6.25 and 8.75. Its colour is taken at the same middle point, here 0.125
    // for the first.
    const double width = (maximum - minimum) / binCount;
    for (int i = 0; i < counts.size(); ++i) {
        // One QCPBars object has one brush, so every bin needs its own. The plot owns them through
        // its axes and deletes them.
        auto* bars = new QCPBars(plot.xAxis, plot.yAxis);
        bars->setWidth(width);
        bars->setPen(Qt::NoPen);
        bars->setBrush(lutColourAt(state->colours, (i + 0.5) / binCount, Qt::gray));
        bars->addData(minimum + width * (i + 0.5), counts.at(i));
    }
    drawPlotIntoItem(plot, painter, item.rect, page.drawBounds);
    return true;
}

bool drawLegendEntries(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                       const QList<ReportLegendEntry>& entries, const QString& failureText, QString* error)
{
    const double points = item.options.value(QLatin1String("fontSize")).toDouble(9.0);
    QFont font(QStringLiteral("Arial"));
    // A pixel size keeps the metrics, which are made without the painter's device, in step with
    // the painted text; 9 points at 96 dpi is 12 pixels.
    font.setPixelSize(std::max(1, int(std::lround(points * page.dpi / 72.0))));
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    // Text starts 38 pixels from the left, after the swatch, and ends 4 pixels before the right
    // edge.
    const int textWidth = item.rect.width() - 42;
    const int left = item.rect.left();
    int top = item.rect.top() + 4;
    painter.save();
    painter.setFont(font);
    for (const ReportLegendEntry& entry : entries) {
        // The very tall box lets the text wrap to as many lines as it needs, so the result is its
        // true height. The width is kept at 1 or more for items narrower than the margins.
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, std::max(textWidth, 1), 100000), int(Qt::TextWordWrap), entry.text);
        const int height = std::max(lineHeight, wrapped.height());
        // With a 60-pixel item and 15-pixel rows, the third row would end at 59, past the limit of
        // 57, and fails. Rows are checked one at a time, so the earlier ones are already painted
        // by then, and the painter must be restored before returning.
        if (item.rect.top() + item.rect.height() - 3 < top + height) {
            painter.restore();
            return reportFailure(error, failureText.arg(reportItemId(item)));
        }
        if (entry.filledBox) {
            painter.fillRect(QRect(left + 4, top + 2, 26, lineHeight - 4), entry.colour);
        } else {
            painter.setPen(QPen(entry.colour, 2, Qt::SolidLine));
            // The swatch is centred on the first text line, not on the whole wrapped row.
            const double y = top + lineHeight / 2.0;
            painter.drawLine(QPointF(left + 4, y), QPointF(left + 30, y));
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(left + 38, top, textWidth, height), int(Qt::AlignLeft | Qt::TextWordWrap), entry.text);
        top += height + 5;
    }
    painter.restore();
    return true;
}

bool drawAuxiliaryLegendItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                             QString* error)
{
    if (!page.line)
        return reportFailure(error, trLegends("Auxiliary plots require the selected line's station data."));
    const QString auxiliaryId = item.options.value(QLatin1String("auxiliaryId")).toString();
    const SectionMapLayoutItem* plotItem = findItem(page, QStringLiteral("auxiliary"), auxiliaryId);
    QList<ReportLegendEntry> entries;
    // The channels come from the plot item and page.scaled is passed as in drawAuxiliaryItem, so
    // the rows carry the plot's own labels and colours. An auxiliaryId that matches no item leaves
    // the list empty, and the legend then succeeds without drawing rows.
    if (plotItem) {
        AuxiliaryPlotData data;
        if (!buildAuxiliaryPlotData(*page.line, plotItem->options.value(QLatin1String("channels")).toArray(),
                                    page.scaled, &data, error))
            return false;
        for (const AuxiliaryPlotSeries& series : data.series)
            entries.append({auxiliarySeriesLabel(series, true), series.colour, false});
    }
    return drawLegendEntries(
        painter, page, item, entries,
        trLegends("Auxiliary legend %1 is too small. Increase its height/width or reduce its font size."), error);
}

}  // namespace ui
