// The grid window's render: which visible record goes into which view, the grouped overlay, the
// colours of a record and the view fit after a render.

#include "grid/widgets/TilvaneWindow.h"
#include "grid/widgets/GridContourPanel.h"

#include "core/PerfLog.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridShading.h"
#include "gridrecord/GridWindowRules.h"
#include "platform/ProcessMemory.h"
#include "heatmap/ColourTable.h"
#include "heatmap/HeatmapBuffers.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "views/TerrariumRendering.h"

#include <QThread>

#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

bool usableRect(const QRectF& r)
{
    return r.isValid() && r.width() > 0 && r.height() > 0;
}

std::optional<QRectF> clampViewRectToExtent(const QRectF& request, const std::optional<QRectF>& extent)
{
    const QRectF r = request.normalized();
    if (!usableRect(r))
        return std::nullopt;
    if (!extent || !usableRect(*extent))
        return r;
    const QRectF inside = r.intersected(*extent);
    return usableRect(inside) ? inside : *extent;
}

bool usableCell(const heatmap::HeatmapCell& c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.value) && std::isfinite(c.width)
           && std::isfinite(c.height) && c.width > 0 && c.height > 0;
}

// Grouped merge keys: lattice positions, or the cell's own rectangle in thousandths.
struct MergeKey {
    bool lattice;
    qint64 a, b, c, d;
    bool operator==(const MergeKey& o) const
    {
        return lattice == o.lattice && a == o.a && b == o.b && c == o.c && d == o.d;
    }
};
struct MergeKeyHash {
    static quint64 mix(quint64 x) noexcept
    {
        x += 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }
    size_t operator()(const MergeKey& k) const noexcept
    {
        quint64 h = mix(quint64(k.lattice));
        for (qint64 v : {k.a, k.b, k.c, k.d})
            h = mix(h ^ quint64(v));
        return size_t(h);
    }
};
struct GroupedCell {
    heatmap::HeatmapCell cell;
    double sum = 0.0;
    int count = 0;
};

qint64 roundAway(double v)
{
    return qint64(std::llround(v));
}

}  // namespace

QList<QRgb> TilvaneWindow::colourTableForRecord(const GridRecord& record, bool withEqualisation) const
{
    QString path = record.lutPath.trimmed();
    if (path.isEmpty())
        path = settings::AppSettings::instance()
                   .io()
                   .value(settings::Scope::Application, QStringLiteral("application/defaultSectionLut"))
                   .toString()
                   .trimmed();
    QList<QRgb> colours = loadLut(path, false);
    if (colours.isEmpty())
        colours = heatmap::buildDefaultColourTable();
    // The snow cap fades the high end first, so inverting moves it to the low end.
    if (!record.imageRaster && m_sunShading->enabled && m_sunShading->snowCap > 0)
        colours = fadeLutToWhite(colours, m_sunShading->snowCap);
    if (record.invert && colours.size() >= 2)
        std::reverse(colours.begin(), colours.end());
    if (withEqualisation && record.equalize && !record.cells.isEmpty()) {
        QList<double> values;
        const qsizetype count = record.cells.size();
        const qsizetype step = std::max<qsizetype>(1, count / 300000);
        values.reserve(count / step + 1);
        for (qsizetype i = 0; i < count; i += step) {
            const double v = record.cells.at(i).value;
            if (std::isfinite(v))
                values.append(v);
        }
        const auto [lo, hi] = record.autoRange ? ui::makeIncreasingRange(record.dataMin, record.dataMax)
                                               : ui::makeIncreasingRange(record.rangeMin, record.rangeMax);
        colours = ui::equalisedLutStops(colours, values, lo, hi);
    }
    for (QRgb& c : colours)
        c = qRgba(qRed(c), qGreen(c), qBlue(c), 255);
    return colours;
}

std::optional<QRectF> TilvaneWindow::combinedRecordExtent(const QList<int>& recordIndices) const
{
    std::optional<QRectF> extent;
    for (int index : recordIndices) {
        if (index < 0 || index >= m_records.size())
            continue;
        const GridRecord& r = m_records[index];
        QRectF box;
        if (r.imageRaster || r.rgbComposite || r.previewValid) {
            box = QRectF(QPointF(std::min(r.imageX0, r.imageX1), std::min(r.imageY0, r.imageY1)),
                         QPointF(std::max(r.imageX0, r.imageX1), std::max(r.imageY0, r.imageY1)));
        }
        if (!usableRect(box) && !r.cells.isEmpty()) {
            double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
            // Rotated grids: every cell corner counts.
            const double a = r.rotationDegrees * M_PI / 180.0;
            const double ca = std::cos(a), sa = std::sin(a);
            r.cells.forEach([&](const heatmap::HeatmapCell& c) {
                if (!std::isfinite(c.x) || !std::isfinite(c.y))
                    return;
                const double hw = std::isfinite(c.width) ? c.width / 2 : 0.0;
                const double hh = std::isfinite(c.height) ? c.height / 2 : 0.0;
                const double ex = std::abs(hw * ca) + std::abs(hh * sa);
                const double ey = std::abs(hw * sa) + std::abs(hh * ca);
                minX = std::min(minX, c.x - ex);
                maxX = std::max(maxX, c.x + ex);
                minY = std::min(minY, c.y - ey);
                maxY = std::max(maxY, c.y + ey);
            });
            if (minX < maxX && minY < maxY)
                box = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
        }
        if (!usableRect(box))
            continue;
        extent = extent ? extent->united(box) : box;
    }
    return extent;
}

void TilvaneWindow::requestViewRect(const QRectF& rect)
{
    m_pendingViewRect.reset();
    const QRectF r = rect.normalized();
    if (!usableRect(r))
        return;
    bool drawn = false;
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews))
        drawn = drawn || (!view->isHidden() && view->hasContent());
    if (drawn) {
        zoomToRect(r, nullptr, false);
        return;
    }
    m_pendingViewRect = r;
}

void TilvaneWindow::showViewMessage(const QString& text)
{
    if (m_mapViews.isEmpty())
        return;
    setPanelCount(1);
    std::fill(m_viewRecordIndex.begin(), m_viewRecordIndex.end(), -1);
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        if (view->isHidden())
            continue;
        view->clear();
        view->clearOverlayPolylines();
        view->clearPoints();
        view->setTitle(text);
    }
    m_colourControlRange.reset();
    setCursorMarkerOnViews(std::nullopt, nullptr);
    updatePanelTitles();
    if (m_infoLabel)
        m_infoLabel->setText(text);
    updateWindowTitle();
}

QList<heatmap::OverlayPolyline> TilvaneWindow::overlayLinesForRecord(const GridRecord* record) const
{
    QList<heatmap::OverlayPolyline> lines;
    if (m_showFlightPathOverlay) {
        for (const QList<QPointF>& path : m_flightPathPolylines)
            lines.append({path, QColor(Qt::black)});
    }
    for (const QList<QPointF>& range : m_showCurrentViewExtentOverlay ? m_viewedRangePolylines : QList<QList<QPointF>>())
        lines.append({range, QColor(QStringLiteral("#f97316"))});
    if (record && m_contourPanel && m_contourPanel->showsContours()) {
        for (const QList<QPointF>& strip : record->contourStrips) {
            heatmap::OverlayPolyline line;
            line.points = strip;
            lines.append(line);
        }
    }
    lines.append(m_digitisingOverlayLines);
    return lines;
}

void TilvaneWindow::applyRecordVisuals(const GridRecord& record, heatmap::PlanMapRasterWidget* view)
{
    if (!view)
        return;
    const QList<heatmap::OverlayPolyline> lines = overlayLinesForRecord(&record);
    if (lines.isEmpty())
        view->clearOverlayPolylines();
    else
        view->setOverlayPolylines(lines);
    if (m_showAnnotationsOverlay && !m_annotationPoints.isEmpty()) {
        QList<heatmap::PlanMapRasterWidget::Marker> markers;
        markers.reserve(m_annotationPoints.size());
        for (qsizetype i = 0; i < m_annotationPoints.size(); ++i)
            markers.append({m_annotationPoints[i], m_annotationLabels.value(i)});
        view->setMarkerStyle(m_annotationPointSize, m_annotationColour, m_showAnnotationLabelsOverlay);
        view->setMarkers(markers);
        view->setMarkerPaths(m_annotationLinks);
    } else {
        view->clearMarkers();
        view->setMarkerPaths({});
    }
    showIpdMarkers(record, view);
    view->update();
    if (!view->hasContent())
        return;
    if (record.rgbComposite) {
        if (!record.rasterImage.isNull())
            view->setRasterImage(record.rasterImage, record.imageX0, record.imageX1, record.imageY0, record.imageY1,
                                 record.rotationDegrees);
    } else if (!record.imageRaster) {
        view->setColourTable(colourTableForRecord(record, true));
        const auto [lo, hi] = record.autoRange ? ui::makeIncreasingRange(record.dataMin, record.dataMax)
                                               : ui::makeIncreasingRange(record.rangeMin, record.rangeMax);
        view->setValueRange(lo, hi);
    }
}

void TilvaneWindow::applyRecordToView(const GridRecord& record, heatmap::PlanMapRasterWidget* view, bool primary)
{
    if (!view)
        return;
    if (!record.hasRenderableData()) {
        view->clear();
        view->clearOverlayPolylines();
        view->setTitle(QStringLiteral("Selected grid has no renderable cells"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QImage shaded;
    if (m_sunShading->enabled)
        shaded = renderRecordImage(indexOfRecordId(record.recordId), 0);
    const qint64 sunMs = timer.restart();
    bool image = false;
    if ((record.imageRaster || record.rgbComposite) && !record.rasterImage.isNull()) {
        view->setRasterImage(record.rasterImage, record.imageX0, record.imageX1, record.imageY0, record.imageY1,
                             record.rotationDegrees);
        image = true;
    } else if (!shaded.isNull()) {
        view->setRasterImage(shaded, record.imageX0, record.imageX1, record.imageY0, record.imageY1,
                             record.rotationDegrees);
        image = true;
    } else if (record.previewValid) {
        // The loader's prepared picture: nothing to rasterise here.
        heatmap::HeatmapBuffers buffers = grid::previewBuffers(record);
        view->setHeatmapBuffers(std::move(buffers));
        image = true;
    } else {
        view->setCells(record.cells.toList(), record.dataMin, record.dataMax, record.rotationDegrees);
    }
    if (image && !usableRect(view->viewRect()))
        view->resetView();
    const qint64 heatmapMs = timer.restart();
    applyRecordVisuals(record, view);
    view->setTitle(QString());
    perf::logEvent(QStringLiteral("ui.tilvane.display.stages"),
                   QStringLiteral("recordId=%1 grid=%2 cells=%3 primary=%4 sunShadeMs=%5 setHeatmapMs=%6 visualsMs=%7")
                       .arg(record.recordId)
                       .arg(record.name)
                       .arg(record.cells.size())
                       .arg(primary ? 1 : 0)
                       .arg(sunMs)
                       .arg(heatmapMs)
                       .arg(timer.elapsed()));
    if (primary)
        m_colourControlRange = std::make_pair(record.dataMin, record.dataMax);
}

void TilvaneWindow::renderVisibleGrids()
{
    m_shadedNormals.clear();
    if (m_mapViews.isEmpty() && m_viewGridLayout)
        setPanelCount(1);
    if (m_mapViews.isEmpty())
        return;
    QList<int> visible;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible)
            visible.append(i);
    }
    if (visible.isEmpty()) {
        updateGridActionStates();
        m_shownRecordIndices.clear();
        showViewMessage(QStringLiteral("No visible grids. Enable rows in the Visible column."));
        return;
    }
    const QList<int> previousSlots = m_viewRecordIndex;
    const QList<int> previousShown = m_shownRecordIndices;
    const std::array<int, 3> previousShape = {m_laidOutCount, m_laidOutRows, m_laidOutColumns};
    const bool grouped = m_layoutMode == grid::LayoutGrouped;
    setPanelCount(grouped ? 1 : int(visible.size()));
    std::fill(m_viewRecordIndex.begin(), m_viewRecordIndex.end(), -1);

    auto renderable = [this](int i) { return m_records[i].loaded && m_records[i].hasRenderableData(); };
    int anchor = -1;
    if (const int wanted = indexOfRecordId(m_wantedCurrentRecordId); wanted >= 0 && visible.contains(wanted))
        anchor = wanted;
    else if (visible.contains(m_currentIndex))
        anchor = m_currentIndex;
    if (anchor < 0) {
        for (int i : selectedRecordIndices()) {
            if (m_records[i].visible) {
                anchor = i;
                break;
            }
        }
    }
    if (anchor < 0)
        anchor = visible.first();
    int primary = anchor;
    if (!renderable(anchor)) {
        const auto it = std::find_if(visible.cbegin(), visible.cend(), renderable);
        if (it != visible.cend())
            primary = *it;
    }
    // A wanted record stays wanted only while it loads; drawn, hidden or failed, it is settled.
    if (anchor != indexOfRecordId(m_wantedCurrentRecordId) || primary == anchor || m_records[anchor].loaded)
        m_wantedCurrentRecordId = -1;
    // Only a move of the current grid moves the highlight: rows a batch picked for its options stay.
    const bool moved = primary != m_currentIndex;
    m_currentIndex = primary;
    if (moved)
        highlightCurrentGridRow();
    updateWindowTitle();
    const GridRecord& p = m_records[primary];
    if (renderable(primary))
        m_colourControlRange = std::make_pair(p.dataMin, p.dataMax);
    perf::ScopedTimer renderTimer(QStringLiteral("ui.tilvane.render"),
                                  QStringLiteral("cells=%1 selection=%2").arg(p.cells.size()).arg(visible.size()));

    const bool busy = isHydrationBusy();
    const int justLoaded = indexOfRecordId(m_hydrationFallbackRecordId);
    QList<int> shown;
    int loading = 0;
    int failed = 0;
    for (int i = 0; i < visible.size(); ++i) {
        const int r = visible[i];
        const GridRecord& record = m_records[r];
        heatmap::PlanMapRasterWidget* view = grouped ? nullptr : m_mapViews[i];
        if (!grouped)
            m_viewRecordIndex[i] = r;
        if (renderable(r)) {
            shown.append(r);
            if (grouped)
                continue;
            const bool same = i < previousSlots.size() && previousSlots[i] == r;
            if (m_keepOtherSlots && r != justLoaded && same && view->hasContent())
                continue;
            if (busy && justLoaded >= 0 && r != justLoaded && r != primary && same) {
                if (!view->isHidden())
                    applyRecordVisuals(record, view);
                view->setTitle(QString());
                perf::logEvent(QStringLiteral("ui.tilvane.display.skip"),
                               QStringLiteral("recordId=%1 grid=%2 reason=hydration-fallback")
                                   .arg(record.recordId)
                                   .arg(record.name));
                continue;
            }
            applyRecordToView(record, view, r == primary);
        } else if (record.loaded) {
            ++failed;
            if (view) {
                view->clear();
                view->clearOverlayPolylines();
                view->clearPoints();
                view->setTitle(record.loadError.isEmpty() ? QStringLiteral("Selected grid has no renderable cells")
                                                          : record.loadError);
            }
        } else {
            ++loading;
            if (view) {
                view->clear();
                view->clearOverlayPolylines();
                view->clearPoints();
                view->setTitle(QStringLiteral("Loading…"));
            }
            enqueueHydration(record.recordId);
        }
    }
    queueHydration(visible);
    if (grouped)
        renderGroupedOverlay(shown, primary, loading > 0 || isHydrationBusy());
    if (shown.isEmpty())
        m_colourControlRange.reset();
    syncViewAfterRender(shown, previousSlots, previousShown, previousShape);
    m_shownRecordIndices = shown;
    setCursorMarkerOnViews(std::nullopt, nullptr);
    updatePanelTitles();
    updateInfoText(visible, failed);
    perf::logEvent(QStringLiteral("ui.tilvane.render.summary"),
                   QStringLiteral("visible=%1 loaded=%2 loading=%3 invalid=%4 queued=%5 inflight=%6 cap=%7")
                       .arg(visible.size())
                       .arg(shown.size())
                       .arg(loading)
                       .arg(failed)
                       .arg(m_hydrationQueue.size())
                       .arg(m_inflightCount)
                       .arg(hydrationCap()));
    updateGridActionStates();
    syncColourControlsToCurrent();
}

void TilvaneWindow::updateInfoText(const QList<int>& visible, int failed)
{
    if (!m_infoLabel)
        return;
    const bool primaryShown = m_currentIndex >= 0 && m_currentIndex < m_records.size()
                              && m_records[m_currentIndex].loaded && m_records[m_currentIndex].hasRenderableData();
    QString text;
    if (!primaryShown) {
        text = QStringLiteral("Loading %1 visible grid(s)…").arg(visible.size());
    } else {
        const GridRecord& p = m_records[m_currentIndex];
        text = QStringLiteral("%1 (%2 x %3)").arg(p.name).arg(p.columns).arg(p.rows);
        if (!p.loadNote.isEmpty())
            text += QLatin1Char('\n') + p.loadNote;
        if (!p.contourStrips.isEmpty())
            text += QLatin1Char('\n') + QStringLiteral("Contours: %1 strip(s)").arg(p.contourStrips.size());
    }
    if (m_sunShading->enabled)
        text += QLatin1Char('\n')
                + QStringLiteral("Sun shading on (%1°, %2°)")
                      .arg(QLocale::c().toString(m_sunShading->azimuth, 'f', 1),
                           QLocale::c().toString(m_sunShading->elevation, 'f', 1));
    if (visible.size() > 1)
        text += QLatin1Char('\n')
                + (m_layoutMode == grid::LayoutGrouped
                       ? QStringLiteral("Grouped overlay of %1 visible grids").arg(visible.size())
                       : QStringLiteral("Showing %1 visible grids").arg(visible.size()));
    if (failed > 0)
        text += QLatin1Char('\n') + QStringLiteral("%1 grid(s) failed to load").arg(failed);
    m_infoLabel->setText(text);
}

namespace {

// The lattice grouped grids merge on: the size and place of the first usable cell. A cell of
// that size (within 5 %) keys by its column and row on it; other cells key by themselves.
struct MergeLattice {
    bool have = false;
    double stepW = 1.0;
    double stepH = 1.0;
    double tolW = 0.0;
    double tolH = 0.0;
    double ox = 0.0;
    double oy = 0.0;

    bool contains(const heatmap::HeatmapCell& c) const
    {
        return have && std::abs(c.width - stepW) <= tolW && std::abs(c.height - stepH) <= tolH;
    }
    std::pair<qint64, qint64> index(const heatmap::HeatmapCell& c) const
    {
        return std::pair<qint64, qint64>(roundAway((c.x - ox) / std::max(stepW, 1e-9)),
                                         roundAway((c.y - oy) / std::max(stepH, 1e-9)));
    }
};

MergeLattice mergeLatticeOf(const QList<const heatmap::CellArray*>& arrays)
{
    std::optional<heatmap::HeatmapCell> reference;
    for (const heatmap::CellArray* array : arrays) {
        const heatmap::CellArray& cells = *array;
        for (qsizetype i = 0; i < cells.size() && i < 4096 && !reference; ++i) {
            if (usableCell(cells.at(i)))
                reference = cells.at(i);
        }
        if (!reference) {
            cells.forEach([&](const heatmap::HeatmapCell& c) {
                if (!reference && usableCell(c))
                    reference = c;
            });
        }
        if (reference)
            break;
    }
    MergeLattice lattice;
    lattice.have = reference.has_value();
    lattice.stepW = reference ? reference->width : 1.0;
    lattice.stepH = reference ? reference->height : 1.0;
    lattice.tolW = std::max(lattice.stepW * 0.05, 1e-6);
    lattice.tolH = std::max(lattice.stepH * 0.05, 1e-6);
    lattice.ox = reference ? reference->x : 0.0;
    lattice.oy = reference ? reference->y : 0.0;
    return lattice;
}

// Axis-aligned lattices on the merge lattice: a cell's column depends on its raster column
// only and its row on its raster row, so both are worked out once per column and row.
struct AxisIndices {
    bool used = false;
    std::vector<qint64> cols, rows;
    std::vector<char> colOk, rowOk;
};

AxisIndices axisIndicesOf(const heatmap::CellArray& cells, const MergeLattice& lattice)
{
    AxisIndices a;
    const heatmap::CellLattice* g = cells.lattice();
    if (!lattice.have || !g || g->columnStepY != 0.0 || g->rowStepX != 0.0)
        return a;
    heatmap::HeatmapCell probe;
    probe.width = g->cellWidth;
    probe.height = g->cellHeight;
    if (!lattice.contains(probe) || !(probe.width > 0) || !(probe.height > 0) || !std::isfinite(probe.width)
        || !std::isfinite(probe.height))
        return a;
    a.used = true;
    a.cols.resize(size_t(g->columns));
    a.colOk.resize(size_t(g->columns));
    a.rows.resize(size_t(g->rows));
    a.rowOk.resize(size_t(g->rows));
    // CellArray::forEach's sums (the zero cross terms included), so each cell keys as before.
    for (int c = 0; c < g->columns; ++c) {
        const double cc = c + 0.5;
        probe.x = g->cornerX + cc * g->columnStepX + 0.5 * g->rowStepX;
        a.colOk[size_t(c)] = std::isfinite(probe.x);
        if (a.colOk[size_t(c)])
            a.cols[size_t(c)] = lattice.index(probe).first;
    }
    for (int r = 0; r < g->rows; ++r) {
        const double rr = r + 0.5;
        probe.y = g->cornerY + 0.5 * g->columnStepY + rr * g->rowStepY;
        a.rowOk[size_t(r)] = std::isfinite(probe.y);
        if (a.rowOk[size_t(r)])
            a.rows[size_t(r)] = lattice.index(probe).second;
    }
    return a;
}

// Calls f(col, row, value) for every usable cell of an axis-aligned lattice, in storage order.
template <typename F>
void forEachAxisCell(const heatmap::CellArray& cells, const AxisIndices& a, F&& f)
{
    const heatmap::CellLattice& g = *cells.lattice();
    const float* v = cells.latticeValues().constData();
    for (int r = 0; r < g.rows; ++r) {
        const float* line = v + qsizetype(r) * g.columns;
        if (!a.rowOk[size_t(r)])
            continue;
        const qint64 row = a.rows[size_t(r)];
        for (int c = 0; c < g.columns; ++c) {
            if (std::isfinite(line[c]) && a.colOk[size_t(c)])
                f(a.cols[size_t(c)], row, double(line[c]));
        }
    }
}

// The columns and rows the lattice cells cover. Lattice cells go into a dense table over that
// span when it is not much larger than the cells themselves; free cells, and sparse layouts,
// into a hash table.
struct LatticeSpan {
    qint64 minCol = std::numeric_limits<qint64>::max();
    qint64 maxCol = std::numeric_limits<qint64>::min();
    qint64 minRow = std::numeric_limits<qint64>::max();
    qint64 maxRow = std::numeric_limits<qint64>::min();
    qint64 cells = 0;
    qint64 cols = 0;
    qint64 rows = 0;
    bool dense = false;

    void add(qint64 col, qint64 row)
    {
        minCol = std::min(minCol, col);
        maxCol = std::max(maxCol, col);
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
        ++cells;
    }
};

LatticeSpan latticeSpanOf(const QList<const heatmap::CellArray*>& arrays, const std::vector<AxisIndices>& axis,
                          const MergeLattice& lattice)
{
    LatticeSpan span;
    for (qsizetype k = 0; k < arrays.size(); ++k) {
        const heatmap::CellArray& cells = *arrays[k];
        if (axis[size_t(k)].used) {
            forEachAxisCell(cells, axis[size_t(k)], [&](qint64 col, qint64 row, double) { span.add(col, row); });
            continue;
        }
        cells.forEach([&](const heatmap::HeatmapCell& c) {
            if (!usableCell(c) || !lattice.contains(c))
                return;
            const auto [col, row] = lattice.index(c);
            span.add(col, row);
        });
    }
    span.cols = span.cells > 0 ? span.maxCol - span.minCol + 1 : 0;
    span.rows = span.cells > 0 ? span.maxRow - span.minRow + 1 : 0;
    span.dense = span.cells > 0 && span.cols * span.rows <= std::max<qint64>(4 * span.cells, 1 << 20);
    return span;
}

struct DenseEntry {
    double sum = 0.0;
    qint32 count = 0;
    bool productValue = false;
};

// Every usable cell's value summed into its lattice place or its own key.
struct GroupedSums {
    std::vector<DenseEntry> grid;
    std::unordered_map<MergeKey, GroupedCell, MergeKeyHash> table;
};

void sumCells(const QList<const heatmap::CellArray*>& arrays, const std::vector<AxisIndices>& axis,
              const MergeLattice& lattice, const LatticeSpan& span, GroupedSums& sums)
{
    const bool dense = span.dense;
    const qint64 minCol = span.minCol;
    const qint64 minRow = span.minRow;
    const qint64 spanCols = span.cols;
    std::vector<DenseEntry>& grid = sums.grid;
    grid.resize(dense ? size_t(span.cols * span.rows) : 0);
    std::unordered_map<MergeKey, GroupedCell, MergeKeyHash>& table = sums.table;
    table.reserve(size_t(1024) * size_t(arrays.size()));
    for (qsizetype k = 0; k < arrays.size(); ++k) {
        const heatmap::CellArray& cells = *arrays[k];
        if (dense && axis[size_t(k)].used) {
            forEachAxisCell(cells, axis[size_t(k)], [&](qint64 col, qint64 row, double value) {
                DenseEntry& e = grid[size_t((row - minRow) * spanCols + (col - minCol))];
                e.sum += value;
                ++e.count;
            });
            continue;
        }
        cells.forEach([&](heatmap::HeatmapCell c) {
            if (!usableCell(c))
                return;
            const double value = c.value;
            MergeKey key;
            if (lattice.contains(c)) {
                const auto [col, row] = lattice.index(c);
                if (dense) {
                    DenseEntry& e = grid[size_t((row - minRow) * spanCols + (col - minCol))];
                    if (e.count == 0)
                        e.productValue = c.productValue;
                    e.sum += value;
                    ++e.count;
                    return;
                }
                c.x = double(col) * lattice.stepW + lattice.ox;
                c.y = double(row) * lattice.stepH + lattice.oy;
                c.width = lattice.stepW;
                c.height = lattice.stepH;
                key = {true, col, row, 0, 0};
            } else {
                key = {false, roundAway(c.x * 1000), roundAway(c.y * 1000), roundAway(c.width * 1000),
                       roundAway(c.height * 1000)};
            }
            auto [it, added] = table.try_emplace(key);
            if (added)
                it->second.cell = c;
            it->second.sum += value;
            ++it->second.count;
        });
    }
}

// The merged grid: each place's mean, as cells, or as a picture of the lattice when only
// lattice cells were summed (row 0 the largest y).
struct MergedGrid {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    QList<double> means;
    bool pictureOnly = false;
    QList<heatmap::HeatmapCell> merged;
    heatmap::HeatmapBuffers buffers;
};

MergedGrid mergedGridOf(const GroupedSums& sums, const MergeLattice& lattice, const LatticeSpan& span)
{
    MergedGrid out;
    const bool dense = span.dense;
    const qint64 spanCols = span.cols;
    const qint64 spanRows = span.rows;
    double& lo = out.lo;
    double& hi = out.hi;
    QList<double>& means = out.means;
    means.reserve(qsizetype(sums.table.size()) + qsizetype(dense ? span.cells : 0));
    out.pictureOnly = dense && sums.table.empty();
    const bool pictureOnly = out.pictureOnly;
    QList<heatmap::HeatmapCell>& merged = out.merged;
    if (!pictureOnly)
        merged.reserve(means.capacity());
    heatmap::HeatmapBuffers& buffers = out.buffers;
    if (pictureOnly) {
        buffers.valueImage = QImage(int(spanCols), int(spanRows), QImage::Format_Grayscale8);
        buffers.coverageMask = QImage(int(spanCols), int(spanRows), QImage::Format_Alpha8);
        buffers.coverageMask.fill(0);
        buffers.pixelValues = QList<float>(qsizetype(spanCols * spanRows), std::numeric_limits<float>::quiet_NaN());
    }
    for (qint64 row = 0; row < spanRows && dense; ++row) {
        for (qint64 col = 0; col < spanCols; ++col) {
            const DenseEntry& e = sums.grid[size_t(row * spanCols + col)];
            const double mean = e.count > 0 ? e.sum / e.count : std::numeric_limits<double>::quiet_NaN();
            if (!std::isfinite(mean))
                continue;
            lo = std::min(lo, mean);
            hi = std::max(hi, mean);
            means.append(mean);
            if (pictureOnly) {
                const qint64 line = spanRows - 1 - row;
                buffers.coverageMask.scanLine(int(line))[col] = 255;
                buffers.pixelValues[qsizetype(line * spanCols + col)] = float(mean);
                continue;
            }
            heatmap::HeatmapCell c;
            c.x = double(col + span.minCol) * lattice.stepW + lattice.ox;
            c.y = double(row + span.minRow) * lattice.stepH + lattice.oy;
            c.width = lattice.stepW;
            c.height = lattice.stepH;
            c.productValue = e.productValue;
            c.value = mean;
            merged.append(c);
        }
    }
    for (const auto& [key, entry] : sums.table) {
        const double mean = entry.count > 0 ? entry.sum / entry.count : std::numeric_limits<double>::quiet_NaN();
        if (!std::isfinite(mean))
            continue;
        heatmap::HeatmapCell c = entry.cell;
        c.value = mean;
        merged.append(c);
        means.append(mean);
        lo = std::min(lo, mean);
        hi = std::max(hi, mean);
    }
    return out;
}

// The picture's grey levels over the merged range, and its bounds.
void finishMergedPicture(MergedGrid& grid, const MergeLattice& lattice, const LatticeSpan& span)
{
    heatmap::HeatmapBuffers& buffers = grid.buffers;
    for (qint64 line = 0; line < span.rows; ++line) {
        uchar* grey = buffers.valueImage.scanLine(int(line));
        const float* v = buffers.pixelValues.constData() + line * span.cols;
        for (qint64 col = 0; col < span.cols; ++col)
            grey[col] = std::isfinite(v[col])
                ? uchar(std::lround(heatmap::normalisedValue(v[col], grid.lo, grid.hi) * 255.0))
                : 0;
    }
    buffers.valueMin = grid.lo;
    buffers.valueMax = grid.hi;
    buffers.x0 = double(span.minCol) * lattice.stepW + lattice.ox - lattice.stepW / 2;
    buffers.x1 = double(span.maxCol) * lattice.stepW + lattice.ox + lattice.stepW / 2;
    buffers.y0 = double(span.minRow) * lattice.stepH + lattice.oy - lattice.stepH / 2;
    buffers.y1 = double(span.maxRow) * lattice.stepH + lattice.oy + lattice.stepH / 2;
    buffers.hasBounds = true;
}

}  // namespace

void TilvaneWindow::renderGroupedOverlay(const QList<int>& renderable, int primary, bool loading)
{
    heatmap::PlanMapRasterWidget* view = m_mapViews.first();
    if (!m_viewRecordIndex.isEmpty())
        m_viewRecordIndex[0] = primary;
    if (renderable.isEmpty()) {
        m_colourControlRange.reset();
        view->clear();
        view->clearOverlayPolylines();
        view->setTitle(loading ? QStringLiteral("Loading…") : QStringLiteral("No valid visible grids to render"));
        return;
    }
    QList<const heatmap::CellArray*> arrays;
    arrays.reserve(renderable.size());
    for (int r : renderable)
        arrays.append(&m_records[r].cells);
    const MergeLattice lattice = mergeLatticeOf(arrays);
    std::vector<AxisIndices> axis;
    axis.reserve(size_t(arrays.size()));
    for (const heatmap::CellArray* cells : std::as_const(arrays))
        axis.push_back(axisIndicesOf(*cells, lattice));
    const LatticeSpan span = latticeSpanOf(arrays, axis, lattice);
    GroupedSums sums;
    sumCells(arrays, axis, lattice, span, sums);
    MergedGrid grid = mergedGridOf(sums, lattice, span);
    const double lo = grid.lo;
    const double hi = grid.hi;
    if (grid.means.isEmpty() || !std::isfinite(lo) || !std::isfinite(hi))
        return;
    const int aIndex = renderable.contains(primary) ? primary : renderable.first();
    // A single grid under the sun is drawn shaded, as in the tiled layouts.
    QImage shaded;
    if (renderable.size() == 1 && m_sunShading->enabled)
        shaded = renderRecordImage(aIndex, 0);
    const GridRecord& a = m_records[aIndex];
    if (!shaded.isNull()) {
        view->setRasterImage(shaded, a.imageX0, a.imageX1, a.imageY0, a.imageY1, a.rotationDegrees);
        if (!usableRect(view->viewRect()))
            view->resetView();
    } else if (grid.pictureOnly) {
        finishMergedPicture(grid, lattice, span);
        view->setHeatmapBuffers(std::move(grid.buffers));
        if (!usableRect(view->viewRect()))
            view->resetView();
    } else {
        view->setCells(grid.merged, lo, hi, 0.0);
    }
    QList<QRgb> table2 = colourTableForRecord(a, false);
    if (a.equalize && !table2.isEmpty()) {
        const auto [elo, ehi] = ui::makeIncreasingRange(lo, hi);
        table2 = ui::equalisedLutStops(table2, grid.means, elo, ehi);
        for (QRgb& c : table2)
            c = qRgba(qRed(c), qGreen(c), qBlue(c), 255);
    }
    view->setColourTable(table2);
    const auto [vlo, vhi] = a.autoRange ? ui::makeIncreasingRange(lo, hi) : ui::makeIncreasingRange(a.rangeMin, a.rangeMax);
    view->setValueRange(vlo, vhi);
    view->update();
    view->setTitle(QString());
    m_colourControlRange = std::make_pair(lo, hi);
}

void TilvaneWindow::syncViewAfterRender(const QList<int>& renderable, const QList<int>& previousSlots,
                                        const QList<int>& previousShown, const std::array<int, 3>& previousShape)
{
    if (renderable.isEmpty())
        return;
    const std::optional<QRectF> extent = combinedRecordExtent(renderable);
    const std::array<int, 3> shape = {m_laidOutCount, m_laidOutRows, m_laidOutColumns};
    const bool changed = shape != previousShape || previousSlots != m_viewRecordIndex || previousShown != renderable;
    const bool hadPrevious = changed && !previousShown.isEmpty();
    const GridRecord* current =
        m_currentIndex >= 0 && m_currentIndex < m_records.size() ? &m_records[m_currentIndex] : nullptr;
    if (m_pendingViewRect) {
        if (const std::optional<QRectF> r = clampViewRectToExtent(*m_pendingViewRect, extent))
            zoomToRect(*r, nullptr, false);
        m_pendingViewRect.reset();
        m_initialFitPending = false;
        return;
    }
    if (!hadPrevious && current && current->viewStateValid && usableRect(current->viewRect.normalized())) {
        if (const std::optional<QRectF> r = clampViewRectToExtent(current->viewRect, extent))
            zoomToRect(*r, nullptr, false);
        m_initialFitPending = false;
        return;
    }
    if (m_initialFitPending && extent && usableRect(*extent)) {
        m_initialFitPending = false;
        zoomToRect(*extent, nullptr, false);
        return;
    }
    const QRectF viewRect = m_mapViews.first()->viewRect();
    if ((usableRect(viewRect) && !changed) || !extent)
        return;
    zoomToRect(*extent, nullptr, false);
}

void TilvaneWindow::resetViewToGrids()
{
    QList<int> indices = selectedRecordIndices();
    if (indices.isEmpty()) {
        if (m_currentIndex >= 0 && m_currentIndex < m_records.size() && m_records[m_currentIndex].visible) {
            indices.append(m_currentIndex);
        } else {
            for (int i = 0; i < m_records.size(); ++i) {
                if (m_records[i].visible) {
                    indices.append(i);
                    break;
                }
            }
        }
    }
    if (const std::optional<QRectF> extent = combinedRecordExtent(indices))
        zoomToRect(*extent, nullptr, true);
    else if (!m_mapViews.isEmpty() && m_mapViews.first()->hasContent())
        m_mapViews.first()->resetView();
}

void TilvaneWindow::zoomMainView(double factor)
{
    if (m_mapViews.isEmpty() || !m_mapViews.first()->hasContent() || !std::isfinite(factor) || !(factor > 0))
        return;
    heatmap::PlanMapRasterWidget* view = m_mapViews.first();
    const QRectF rect = view->viewRect();
    if (!usableRect(rect)) {
        view->resetView();
        return;
    }
    const QRectF next = view->zoomRectAround(rect, rect.center(), factor, 1e-4);
    if (usableRect(next))
        zoomToRect(next, nullptr, true);
}

void TilvaneWindow::setFlightPathPolylines(const QList<QList<QPointF>>& paths)
{
    QList<QList<QPointF>> kept;
    kept.reserve(paths.size());
    for (const QList<QPointF>& path : paths) {
        QList<QPointF> points;
        points.reserve(path.size());
        for (const QPointF& p : path) {
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                points.append(p);
        }
        if (!points.isEmpty())
            kept.append(std::move(points));
    }
    // The main window hands the same lines over on every refresh: redraw only for new ones.
    if (kept == m_flightPathPolylines)
        return;
    m_flightPathPolylines = std::move(kept);
    syncOverlaysToMapWidgets();
}

void TilvaneWindow::showLinkedCursor(const std::optional<QPointF>& marker)
{
    m_externalCursorUpdate = true;
    setCursorMarkerOnViews(marker, nullptr);
    m_externalCursorUpdate = false;
}

void TilvaneWindow::setRgbBandClipPercent(int band, std::optional<double> percent)
{
    if (band < 0 || m_currentIndex < 0 || m_currentIndex >= m_records.size())
        return;
    GridRecord& record = m_records[m_currentIndex];
    const qsizetype n = std::max<qsizetype>(3, record.bandValues.size());
    if (record.bandClipPercent.size() < n)
        record.bandClipPercent.resize(n, 0.0);
    for (double& p : record.bandClipPercent) {
        if (!std::isfinite(p))
            p = std::nan("");
    }
    if (band < record.bandClipPercent.size())
        record.bandClipPercent[band] = percent.value_or(std::nan(""));
}

void TilvaneWindow::syncOverlaysToMapWidgets()
{
    for (int i = 0; i < m_mapViews.size() && i < m_viewRecordIndex.size(); ++i) {
        const int r = m_viewRecordIndex[i];
        if (r >= 0 && r < m_records.size() && !m_mapViews[i]->isHidden())
            applyRecordVisuals(m_records[r], m_mapViews[i]);
    }
}

void TilvaneWindow::setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels)
{
    auto [kept, keptLabels] = heatmap::finitePointsWithLabels(points, labels);
    // Every annotation refresh hands the same points over: redraw only for new ones.
    if (kept == m_annotationPoints && keptLabels == m_annotationLabels)
        return;
    m_annotationPoints = std::move(kept);
    m_annotationLabels = std::move(keptLabels);
    syncOverlaysToMapWidgets();
}

void TilvaneWindow::setAnnotationLinks(const QList<QList<QPointF>>& links)
{
    if (links == m_annotationLinks)
        return;
    m_annotationLinks = links;
    syncOverlaysToMapWidgets();
}

void TilvaneWindow::setAnnotationStyle(double size, const QColor& colour)
{
    const auto [s, c] = heatmap::normalisedMarkerStyle(size, colour, palette());
    const bool sameSize =
        std::abs(s - m_annotationPointSize) * 1e12 <= std::min(std::abs(s), std::abs(m_annotationPointSize));
    if (sameSize && c == m_annotationColour)
        return;
    m_annotationPointSize = s;
    m_annotationColour = c;
    syncOverlaysToMapWidgets();
}

void TilvaneWindow::setViewedRangePolylines(const QList<QList<QPointF>>& ranges)
{
    m_viewedRangePolylines = ranges;
    syncOverlaysToMapWidgets();
}

void TilvaneWindow::setSunShading(const ui::SunShadingSettings& sun)
{
    applySunShadingSettings(sun);
}

QImage TilvaneWindow::renderRecordImage(int recordIndex, int largestSide)
{
    if (!m_sunShading->enabled || recordIndex < 0 || recordIndex >= m_records.size())
        return {};
    GridRecord& record = m_records[recordIndex];
    return grid::renderShadedRecordImage(&record, colourTableForRecord(record, true), *m_sunShading, largestSide);
}

namespace {

// One reading of the free memory for all windows, refreshed at most once a second; a failed
// reading is reported once.
int& memoryReadingIntervalMs()
{
    static int interval = 1000;
    return interval;
}

std::optional<quint64> availableMemoryForShading()
{
    static std::optional<quint64> reading;
    static QElapsedTimer age;
    static bool warned = false;
    if (age.isValid() && age.elapsed() < memoryReadingIntervalMs())
        return reading;
    age.start();
    int error = 0;
    const std::optional<std::uint64_t> bytes = platform::readAvailableMemoryBytes(&error);
    reading = bytes ? std::optional<quint64>(quint64(*bytes)) : std::nullopt;
    if (!bytes && !warned) {
        warned = true;
        qWarning().noquote() << QStringLiteral("Tilvane sun shading: cannot query available RAM; using workload and timing")
                             << error;
    }
    return reading;
}

}  // namespace

void TilvaneWindow::setMemoryReadingIntervalForTesting(int ms)
{
    memoryReadingIntervalMs() = ms;
}

int TilvaneWindow::sunShadingDelay()
{
    grid::ShadingWorkload workload;
    workload.grouped = m_layoutMode == grid::LayoutGrouped;
    for (const GridRecord& r : std::as_const(m_records)) {
        if (r.loaded && r.visible && r.hasRenderableData() && !r.imageRaster && r.rasterColumns > 1
            && r.rasterRows > 1 && r.rasterCells.size() == qsizetype(r.rasterColumns) * r.rasterRows)
            grid::addToShadingWorkload(&workload, r.rasterColumns, r.rasterRows);
    }
    const std::array<qint64, 4> signature = {workload.totalCells, workload.totalWork, workload.records,
                                             workload.grouped ? 1 : 0};
    if (signature != m_shadingSignature) {
        m_shadingSignature = signature;
        m_observedPreviewMs = 0.0;
    }
    return grid::sunShadingDelayMs(workload, m_observedPreviewMs, availableMemoryForShading(),
                                   QThread::idealThreadCount());
}
