/*
 * Prepares and draws the section panels of a report page in three steps that must run in order for
 * each section. sectionPrePass finds the elevation range and, on a scaled page, resizes the item;
 * buildSectionPanelState then fixes the colour scale and the final cells; drawSectionItem paints
 * from that stored state. The results pass from step to step through page.geometry and
 * page.states, keyed by the item's id. Cells start in station values and are turned into display
 * values, clipped at the depth limit and converted to metres on a scaled page.
 */
#include "report/widgets/SectionPanel.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "heatmap/SectionHelpers.h"
#include "maps/DrillingOverlayPainter.h"
#include "processing/SectionRaster.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/AuxiliaryPlotData.h"
#include "report/widgets/ReportOutput.h"
#include "report/widgets/ReportPlots.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

// Translations are looked up under this context name, so it has to stay the same for them to be
// found.
QString trPanel(const char* text)
{
    return QCoreApplication::translate("ui::SectionPanel", text);
}

// The test for a drawable cell: a cell with a non-finite number or without a positive size gets no
// rectangle.
bool counts(const heatmap::HeatmapCell& cell)
{
    return std::isfinite(cell.x) && std::isfinite(cell.y) && std::isfinite(cell.value) && std::isfinite(cell.width)
        && cell.width > 0.0 && std::isfinite(cell.height) && cell.height > 0.0;
}

int displayType(const SectionMapLayoutItem& item)
{
    return settings::section::displayDataTypeFromString(
        item.options.value(QLatin1String("displayDataType")).toString());
}


// The item's cells in station values: the line's with adjusted widths, else the given ones.
QList<heatmap::HeatmapCell> stationCells(const ReportPage& page, const SectionMapLayoutItem& item)
{
    // Given cells are returned as they are; the width adjustment applies to the line's own cells.
    if (!page.line)
        return page.givenCells;
    QList<heatmap::HeatmapCell> result = heatmap::cachedSectionCells(*page.line);
    const double adjust = item.options.value(QLatin1String("stationWidthAdjust")).toDouble();
    for (heatmap::HeatmapCell& cell : result) {
        // The floor keeps a strongly negative adjustment from turning a cell inside out: width 10
        // with adjustment -12 becomes 0.001, not -2. Cells without a usable width are left alone
        // and dropped when drawing. A missing option reads as 0.
        if (std::isfinite(cell.width) && cell.width > 0.0)
            cell.width = std::max(cell.width + adjust, 0.001);
    }
    return result;
}

// With a line: clipped at the item's depth limit, then in metres on a scaled page. The clip
// looks the ground up by station value, so it runs before the conversion.
bool clipAndConvert(const ReportPage& page, const SectionMapLayoutItem& item, QList<heatmap::HeatmapCell>& cells,
                    QString* error)
{
    if (!page.line)
        return true;
    processing::clipSectionCellsToDepthLimit(cells, *page.line,
                                             item.options.value(QLatin1String("maxSectionDepth")).toDouble());
    if (!page.scaled)
        return true;
    // The conversion also takes point lists; there are none to convert here.
    QList<QList<QPointF>> noPoints;
    QString message;
    if (!core::convertToLineDistance(*page.line, &cells, &noPoints, &message))
        return reportFailure(error, message);
    return true;
}

// Overwrites the values in place, so the ranges, the colours and the check for finite values all
// work on what the item displays and not on the stored quantity.
void applyDisplayValues(const ReportPage& page, const SectionMapLayoutItem& item, QList<heatmap::HeatmapCell>& cells)
{
    const int type = displayType(item);
    for (heatmap::HeatmapCell& cell : cells)
        cell.value = core::cdiDisplayValue(cell, page.context->cdiDataType, type, page.context->cdiDataScalar);
}

// Gives a pixel inside the plot; the item's left edge must be added to reach the page. The same
// holds for plotY and the top edge.
double plotX(const QCustomPlot& plot, double x)
{
    return plot.xAxis->coordToPixel(x);
}

double plotY(const QCustomPlot& plot, double y)
{
    return plot.yAxis->coordToPixel(y);
}

}  // namespace

// The key for both the geometry and the state of a section. Ids must differ between sections,
// because a later insert under the same id replaces the earlier one.
QString reportItemId(const SectionMapLayoutItem& item)
{
    return item.item.value(QLatin1String("id")).toString();
}

// The plot has its own origin at the item's top left corner: plot pixel 120 in an item whose left
// edge is 50 lands at page pixel 170.
QPointF SectionPlotMapper::toPage(const QCustomPlot& plot, const SectionMapLayoutItem& item, const QPointF& point)
{
    return {item.rect.left() + plotX(plot, point.x()), item.rect.top() + plotY(plot, point.y())};
}

// Needs a path with strictly increasing x, for the binary search and for the division. Beyond
// either end the nearest end elevation is held, and an empty path gives NaN. With points (0, 100)
// and (10, 80), x = 4 gives 100 + 0.4 * -20 = 92.
double interpolateDoiElevation(const QList<QPointF>& doiPath, double x)
{
    if (doiPath.isEmpty())
        return NAN;
    const auto it = std::lower_bound(doiPath.cbegin(), doiPath.cend(), x,
                                     [](const QPointF& p, double value) { return p.x() < value; });
    if (it == doiPath.cbegin())
        return doiPath.constFirst().y();
    if (it == doiPath.cend())
        return doiPath.constLast().y();
    const QPointF& b = *it;
    const QPointF& a = *(it - 1);
    return a.y() + (x - a.x()) / (b.x() - a.x()) * (b.y() - a.y());
}

// The outline follows the top or bottom edge of the plot area from left to right and returns along
// the DOI from xMax to xMin. Walking the path backwards keeps the outline from crossing itself.
// The points at xMin and xMax are interpolated, so the region spans the full width: for 0 to 100
// and path points at -10, 40 and 120, only 40 is used directly.
QPainterPath buildDoiRegionPath(const QRect& plotRect, const QCustomPlot& plot, const SectionMapLayoutItem& item,
                                double xMin, double xMax, const QList<QPointF>& doiPath, bool top)
{
    const QRectF area(plotRect);
    QPainterPath path;
    path.moveTo(top ? area.topLeft() : area.bottomLeft());
    path.lineTo(top ? area.topRight() : area.bottomRight());
    path.lineTo(SectionPlotMapper::toPage(plot, item, {xMax, interpolateDoiElevation(doiPath, xMax)}));
    for (auto it = doiPath.crbegin(); it != doiPath.crend(); ++it) {
        if (it->x() > xMin && it->x() < xMax)
            path.lineTo(SectionPlotMapper::toPage(plot, item, *it));
    }
    path.lineTo(SectionPlotMapper::toPage(plot, item, {xMin, interpolateDoiElevation(doiPath, xMin)}));
    path.closeSubpath();
    return path;
}

namespace {

// The lowest and highest DOI elevation over x0..x1.
std::pair<double, double> doiSpan(const QList<QPointF>& doiPath, double x0, double x1)
{
    // The path is straight between its points, so its extremes lie at the two ends or at a path
    // point between them. For (0, 100), (10, 80), (20, 90) over 5 to 15, the ends give 90 and 85
    // and the inner point 80, so the span is 80 to 90.
    const double a = interpolateDoiElevation(doiPath, x0);
    const double b = interpolateDoiElevation(doiPath, x1);
    std::pair<double, double> span{std::min(a, b), std::max(a, b)};
    auto it = std::upper_bound(doiPath.cbegin(), doiPath.cend(), x0,
                               [](double value, const QPointF& p) { return value < p.x(); });
    for (; it != doiPath.cend() && it->x() < x1; ++it) {
        span.first = std::min(span.first, it->y());
        span.second = std::max(span.second, it->y());
    }
    return span;
}

// Cells as page rectangles in the order given (sub-pixel neighbours blend in that order in a
// viewer); with a DOI path only those reaching the side being drawn (the clip does the exact cut).
ReportCellPass cellPass(const SectionPanelState& state, const QCustomPlot& plot, const SectionMapLayoutItem& item,
                        const QRect& clipRect, bool faded, const QList<QPointF>* doiPath, bool above)
{
    const double span = state.displayMax - state.displayMin;
    const double left0 = item.rect.left();
    const double top0 = item.rect.top();
    ReportCellPass pass;
    pass.clipRect = clipRect;
    pass.rects.reserve(state.cells.size());
    pass.colours.reserve(state.cells.size());
    for (const heatmap::HeatmapCell& cell : state.cells) {
        if (!counts(cell))
            continue;
        const double x0 = heatmap::cellLeft(cell), x1 = heatmap::cellRight(cell);
        const double y0 = cell.y - cell.height / 2.0, y1 = cell.y + cell.height / 2.0;
        if (doiPath) {
            const auto [low, high] = doiSpan(*doiPath, x0, x1);
            // A cell is left out when it lies wholly on the other side. With a DOI span of 80 to
            // 90, a cell from 70 to 80 is skipped above, while one from 85 to 95 goes into both
            // passes and is cut by their clip paths.
            if (above ? y1 <= low : y0 >= high)
                continue;
        }
        // Position in the colour table: with a range of 10 to 50, value 30 gives 0.5, and value 60
        // is held at 1.
        const double t = std::clamp((cell.value - state.displayMin) / span, 0.0, 1.0);
        QColor colour = lutColourAt(state.colours, t, QColor());
        if (faded)
            colour = fadedSectionColour(colour);
        // Colours and rectangles are matched by index, so the two appends must stay together.
        pass.colours.append(colour.rgba());
        // Page y grows downwards, so the cell's upper elevation y1 gives the top of the rectangle.
        pass.rects.append(QRectF(QPointF(left0 + plotX(plot, x0), top0 + plotY(plot, y1)),
                                 QPointF(left0 + plotX(plot, x1), top0 + plotY(plot, y0))));
    }
    return pass;
}

}  // namespace

// Must run for each section before the page size is fixed, because it can change item rectangles.
// The geometry is stored on unscaled pages too, as the later steps read it there as well.
bool sectionPrePass(ReportPage& page, SectionMapLayout& layout, int itemIndex, QString* error)
{
    SectionMapLayoutItem& item = layout.items[itemIndex];
    // Goes through the same cells, clip and conversion as buildSectionPanelState, so the elevation
    // range found here fits the cells drawn later.
    QList<heatmap::HeatmapCell> cells = stationCells(page, item);
    if (!clipAndConvert(page, item, cells, error))
        return false;
    applyDisplayValues(page, item, cells);
    SectionGeometry geometry;
    for (const heatmap::HeatmapCell& cell : cells) {
        if (!std::isfinite(cell.y) || !std::isfinite(cell.height) || !(cell.height > 0.0)
            || !std::isfinite(cell.value))
            continue;
        geometry.elevationMin = std::min(geometry.elevationMin, cell.y - cell.height / 2.0);
        geometry.elevationMax = std::max(geometry.elevationMax, cell.y + cell.height / 2.0);
    }
    // Written as a negated comparison so that equal limits and NaN fail too.
    if (!(geometry.elevationMax > geometry.elevationMin))
        return reportFailure(error, trPanel("No section cells within the depth limit for %1.").arg(page.lineName));
    if (!item.options.value(QLatin1String("txHeightField")).toString().trimmed().isEmpty()) {
        if (!page.line)
            return reportFailure(error, trPanel("Tx height overlay requires station data."));
        if (!buildTxHeightSeries(*page.line, item.options, page.scaled, &geometry.txHeightPoints, error))
            return false;
        // The overlay can raise the top of the section but does not lower its bottom.
        for (const QPointF& p : geometry.txHeightPoints) {
            if (std::isfinite(p.y()))
                geometry.elevationMax = std::max(geometry.elevationMax, p.y());
        }
        // Leaves 3 % of headroom so the highest point does not touch the frame: a range of 100 to
        // 300 then ends at 306.
        if (!geometry.txHeightPoints.isEmpty())
            geometry.elevationMax += 0.03 * (geometry.elevationMax - geometry.elevationMin);
    }
    page.geometry.insert(reportItemId(item), geometry);
    // Without a horizontal scale the layout's own height stands.
    if (!page.scaled)
        return true;

    int height = 0;
    if (!computeScaledSectionHeight(item, page.xMin, page.xMax, geometry.elevationMin, geometry.elevationMax,
                                    page.rightMargin, page.line, &height, error))
        return false;
    const int oldHeight = item.rect.height();
    if (height == oldHeight)
        return true;
    // Items that start at or below the old bottom edge move by the change in height, so the gaps
    // under the section are kept. A section at top 100 that grows from 200 to 260 pixels moves an
    // item at 300 to 360, while one at 250 beside it stays.
    const int oldBottom = item.rect.top() + oldHeight;
    item.rect.setHeight(height);
    for (int i = 0; i < layout.items.size(); ++i) {
        if (i != itemIndex && layout.items[i].rect.top() >= oldBottom)
            layout.items[i].rect.translate(0, height - oldHeight);
    }
    return true;
}

// Expects sectionPrePass to have stored the geometry for this item's id. The colour range is
// settled first and the cells are clipped afterwards, so a change of depth limit leaves the
// colours as they are.
bool buildSectionPanelState(ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    // The automatic range counts the cells the depth limit removes later.
    QList<heatmap::HeatmapCell> cells = stationCells(page, item);
    applyDisplayValues(page, item, cells);
    double dataMin = INFINITY, dataMax = -INFINITY;
    QList<double> values;
    for (const heatmap::HeatmapCell& cell : cells) {
        if (!std::isfinite(cell.value))
            continue;
        dataMin = std::min(dataMin, cell.value);
        dataMax = std::max(dataMax, cell.value);
    }
    // Both limits are still infinite when no cell has a finite display value.
    if (!std::isfinite(dataMin) || !std::isfinite(dataMax))
        return reportFailure(error, trPanel("Invalid section data."));

    const QJsonObject& o = item.options;
    const double userMin = o.value(QLatin1String("dataMin")).toDouble();
    const double userMax = o.value(QLatin1String("dataMax")).toDouble();
    const bool global = o.value(QLatin1String("histogramGlobal")).toBool();
    const bool equalise = o.value(QLatin1String("histogramEqualized")).toBool();
    const int type = displayType(item);
    SectionMapDisplayRange project;
    // The project range is asked for when the item wants the global scale and has no range of its
    // own. A user range counts if its maximum is above its minimum, so 5 to 5 is treated as unset.
    // Otherwise both limits stay 0.
    if (global && !(userMax > userMin) && page.displayRange)
        project = page.displayRange(settings::section::DisplayDataType(type));
    // The single values are needed just for equalising over this line; the global case passes an
    // empty list and relies on the project range.
    if (equalise && !global) {
        values.reserve(cells.size());
        for (const heatmap::HeatmapCell& cell : cells)
            values.append(cell.value);
    }
    const LutColourTable table = loadLut(o.value(QLatin1String("colourLutPath")).toString(),
                                         o.value(QLatin1String("invertLut")).toBool());
    QString message;
    const SectionColourScale scale = buildSectionColourScale(table, values, dataMin, dataMax, userMin, userMax, global,
                                                             equalise, project.minimum, project.maximum, &message);
    if (!scale.valid)
        return reportFailure(error, message);

    SectionPanelState state;
    state.displayMin = scale.minimum;
    state.displayMax = scale.maximum;
    state.colours = scale.colours;
    if (!clipAndConvert(page, item, cells, error))
        return false;
    state.cells = std::move(cells);
    const SectionGeometry geometry = page.geometry.value(reportItemId(item));
    state.elevationMin = geometry.elevationMin;
    state.elevationMax = geometry.elevationMax;
    state.txHeightPoints = geometry.txHeightPoints;

    // Any mode other than "Off" needs a usable path, and the checks are made here so that drawing
    // can interpolate without testing again. Strictly increasing x means a repeated station fails
    // as well, since it would make the interpolation divide by zero.
    if (o.value(QLatin1String("doiMode")).toString() != QLatin1String("Off")) {
        if (page.doiPath.size() < 2)
            return reportFailure(error, trPanel("DOI shading requested but this line has no usable DOI path."));
        for (qsizetype i = 0; i < page.doiPath.size(); ++i) {
            const QPointF& p = page.doiPath.at(i);
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || (i > 0 && !(p.x() > page.doiPath.at(i - 1).x())))
                return reportFailure(error, trPanel("DOI path must have finite, distinct, increasing station positions."));
        }
    }
    // The state is moved from here, so it must not be read after this call.
    page.states.insert(reportItemId(item), std::move(state));
    return true;
}

// Paints the state stored under the item's id, so buildSectionPanelState must have succeeded
// first. Cells go down first, then the axes with the Tx height line, then the drilling overlay.
bool drawSectionItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    const SectionPanelState state = page.states.value(reportItemId(item));
    QCustomPlot plot;
    setupReportPlot(plot, item.rect.size(), page.xMin, page.xMax, state.elevationMin, state.elevationMax,
                    trPanel("Elevation (m)"), page.rightMargin);
    if (!applyReportXAxisLabels(plot, item.options, page.line, page.scaled, error))
        return false;
    if (!state.txHeightPoints.isEmpty()) {
        QCPGraph* graph = plot.addGraph(plot.xAxis, plot.yAxis);
        graph->setPen(QPen(QColor(item.options.value(QLatin1String("txHeightColour")).toString()), 2));
        setGraphPoints(*graph, state.txHeightPoints);
    }
    // The plot is rendered before the cells but painted after them. The plot area and the cell
    // positions are read from the same plot afterwards, so cells and axes line up.
    const QPicture plotPicture = renderPlotToPicture(plot, item.rect.size());
    const QRect plotArea = plot.axisRect()->rect().translated(item.rect.topLeft());

    const QString mode = item.options.value(QLatin1String("doiMode")).toString();
    const bool doi = mode != QLatin1String("Off");
    QPainterPath above, below;
    if (doi) {
        above = buildDoiRegionPath(plotArea, plot, item, page.xMin, page.xMax, page.doiPath, true);
        below = buildDoiRegionPath(plotArea, plot, item, page.xMin, page.xMax, page.doiPath, false);
    }
    // Plain rectangles without antialiasing, clipped to the plot area and, with a DOI, to the
    // regions above and below it.
    QList<ReportCellPass> passes{cellPass(state, plot, item, plotArea, false, doi ? &page.doiPath : nullptr, true)};
    if (doi)
        passes.first().clipPath = above;
    // With a DOI the first pass is limited to the region above it. "Fade" adds the region below in
    // faded colours; in any other mode except "Off" that region gets no cells.
    if (mode == QLatin1String("Fade")) {
        passes.append(cellPass(state, plot, item, plotArea, true, &page.doiPath, false));
        passes.last().clipPath = below;
    }
    if (item.options.value(QLatin1String("rasterCells")).toBool()) {
        // The image covers the plot area alone, and its transparent fill lets whatever is already
        // on the page show where no cell lies.
        QImage image(plotArea.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return reportFailure(error, trPanel("Unable to allocate CDI raster image."));
        image.fill(Qt::transparent);
        {
            // The passes hold page coordinates, so the plot area's corner is shifted to the image
            // origin. The inner scope ends this painter before the image is drawn.
            QPainter raster(&image);
            raster.translate(-plotArea.topLeft());
            drawReportCellPasses(raster, passes);
        }
        painter.drawImage(plotArea.topLeft(), image);
    } else if (page.addCellLayer) {
        // This ends the current recording and starts another on the same painter, so pens, fonts
        // and other state set earlier are gone. What is painted from here on lies over the cells.
        page.addCellLayer(std::move(passes));
    } else {
        drawReportCellPasses(painter, passes);
    }
    drawPlotPicture(plot, plotPicture, painter, item.rect, page.drawBounds);

    // Set after the cells for that reason: a font chosen before addCellLayer would not reach the
    // overlay.
    painter.setFont(plot.xAxis->tickLabelFont());
    // The overlay gets the section's own mapping, so it follows the same axes as the cells, and
    // its size factor is relative to 96 dpi: a 150 dpi page gives 1.5625.
    paintDrillingOverlay(
        painter, page.context->sectionDrillingOverlay,
        [&plot, &item](const QPointF& p) { return SectionPlotMapper::toPage(plot, item, p); }, QRectF(plotArea),
        page.dpi / 96.0);
    return true;
}

}  // namespace ui
