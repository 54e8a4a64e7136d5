/*
 * Paints text, rectangle, image and auxiliary plot items at their rect on the page, with settings
 * read from the item's JSON. Text, rectangles and images go straight to the painter, while an
 * auxiliary plot is first built in a temporary QCustomPlot and then handed to drawPlotIntoItem.
 * The two functions that can fail do their checks before they paint, so a rejected image or plot
 * leaves no marks on the page.
 */
#include "report/widgets/ReportItems.h"

#include "core/Line.h"
#include "core/StationReassign.h"
#include "report/ReportErrors.h"
#include "report/ReportText.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/AuxiliaryPlotData.h"
#include "report/widgets/ReportPlots.h"
#include "report/widgets/SectionPanel.h"

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QPainter>

#include <qcustomplot.h>

#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trItems(const char* text)
{
    return QCoreApplication::translate("ui::ReportItems", text);
}

// The outline of the item's pixels: the rectangle shrunk by one on the right and bottom.
QRect outline(const QRect& rect)
{
    // QPainter::drawRect with a 1-pixel pen covers one pixel more than the rectangle's width and
    // height, so a 100 by 50 item is passed as 99 by 49 to keep its right and bottom edges inside.
    return rect.adjusted(0, 0, -1, -1);
}

// Accepts nothing but base64 data URIs such as "data:image/png;base64,...", split at the first
// comma. A file path, another encoding or undecodable data gives a null image, which drawImageItem
// turns into an error.
QImage embeddedImage(const QString& src)
{
    const qsizetype comma = src.indexOf(QLatin1Char(','));
    if (!src.startsWith(QLatin1String("data:image/")) || comma < 0
        || !QStringView(src).left(comma).endsWith(QLatin1String(";base64")))
        return {};
    // With the abort option a stray character fails the whole decode; by default Qt would skip it
    // and hand on damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(src.mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QImage::fromData(*decoded);
}

}  // namespace

void drawTextItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item)
{
    // Without a line the azimuth is NaN and the arrow empty, so text items can still be drawn on
    // such a page.
    const double azimuth = page.line ? page.line->azimuthDegrees : NAN;
    const QString direction = page.line ? core::lineDirectionArrow(*page.line) : QString();
    const QString text = expandReportText(item.text, page.layout->reportData, page.projectName, page.lineName,
                                          QDate::currentDate(), azimuth, direction);
    QFont font(QStringLiteral("Arial"));
    const double fontSize = item.item.value(QLatin1String("fontSize")).toDouble(11.0);
    // Points become pixels at the page's resolution: 11 points at 300 dpi is 45.8, so 46. The
    // minimum of 1 is there because setPixelSize needs a positive size.
    font.setPixelSize(std::max(1, int(std::round(fontSize * page.dpi / 72.0))));
    font.setBold(item.item.value(QLatin1String("bold")).toBool(false));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString align = item.item.value(QLatin1String("align")).toString(QStringLiteral("left"));
    int flags = Qt::AlignLeft;
    if (align == QLatin1String("center"))
        flags = Qt::AlignHCenter;
    else if (align == QLatin1String("right"))
        flags = Qt::AlignRight;
    // Text that wraps to more lines than fit is cut off at the rectangle, since Qt::TextDontClip
    // is not set, and no error is reported.
    painter.drawText(item.rect, flags | Qt::AlignTop | Qt::TextWordWrap, text);
}

void drawRectangleItem(QPainter& painter, const SectionMapLayoutItem& item)
{
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outline(item.rect));
}

bool drawImageItem(QPainter& painter, const SectionMapLayoutItem& item, QString* error)
{
    const QImage image = embeddedImage(item.item.value(QLatin1String("src")).toString());
    if (image.isNull())
        return reportFailure(error, trItems("Image must contain valid embedded base64 image data."));
    QSize target = item.rect.size();
    // Fits the image inside the item and also enlarges small ones: 400 by 200 in a 100 by 100 item
    // becomes 100 by 50. With preserveAspect off it is stretched to the full item.
    if (item.item.value(QLatin1String("preserveAspect")).toBool(true))
        target = image.size().scaled(item.rect.size(), Qt::KeepAspectRatio);
    const QPoint centre = item.rect.center();
    const QRect placed(centre.x() - target.width() / 2, centre.y() - target.height() / 2, target.width(),
                       target.height());
    painter.drawImage(placed, image);
    // The border follows the item, not the placed image, so a narrower image has white space
    // between it and the frame.
    if (item.item.value(QLatin1String("border")).toBool(false)) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(outline(item.rect));
    }
    return true;
}

bool drawAuxiliaryItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    if (!page.line)
        return reportFailure(error, trItems("Auxiliary plots require the selected line's station data."));
    AuxiliaryPlotData data;
    if (!buildAuxiliaryPlotData(*page.line, item.options.value(QLatin1String("channels")).toArray(), page.scaled,
                                &data, error))
        return false;
    QCustomPlot plot;
    setupReportPlot(plot, item.rect.size(), page.xMin, page.xMax, data.leftMin, data.leftMax, trItems("Auxiliary"),
                    page.rightMargin);
    // The right axis has its own range and is shown only when a series uses it; the left range was
    // already given to setupReportPlot.
    plot.yAxis->setVisible(data.hasLeft);
    plot.yAxis2->setVisible(data.hasRight);
    plot.yAxis2->setRange(data.rightMin, data.rightMax);
    const double width = item.options.value(QLatin1String("lineStrokeWidth")).toDouble(1.5);
    QStringList leftLabels, rightLabels;
    for (const AuxiliaryPlotSeries& series : data.series) {
        QCPGraph* graph = addDiscGraph(plot.xAxis, series.rightAxis ? plot.yAxis2 : plot.yAxis, series.colour, 3);
        graph->setName(auxiliarySeriesLabel(series, true));
        graph->setPen(QPen(series.colour, width, Qt::SolidLine));
        setGraphPoints(*graph, series.points);
        (series.rightAxis ? rightLabels : leftLabels).append(auxiliarySeriesLabel(series, false));
    }
    // An axis with a single series carries that series' label; with several it gets the general
    // title, as one label could not describe them all.
    plot.yAxis->setLabel(leftLabels.size() == 1 ? leftLabels.constFirst() : trItems("Auxiliary (left)"));
    plot.yAxis2->setLabel(rightLabels.size() == 1 ? rightLabels.constFirst() : trItems("Auxiliary (right)"));
    plot.legend->setVisible(false);
    plot.legend->setTextColor(Qt::black);
    if (!applyReportXAxisLabels(plot, item.options, page.line, page.scaled, error))
        return false;
    drawPlotIntoItem(plot, painter, item.rect, page.drawBounds);
    return true;
}

}  // namespace ui
