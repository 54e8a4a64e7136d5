/*
 * Draws the TEM curves, Tau overlay, legends, cursor lines and analysis highlights of a profile
 * window with one main plot and up to seven stacked rows. replotProfiles is the full pass: it
 * freezes the Tau settings, fills each plot through plotRow and plotTauSection, then settles
 * legends, axis ranges and highlights from what was drawn. Row 0 is the main plot and row n is
 * stackedPlots[n - 1]; the graph, cursor and highlight lists follow the same order. Range changes
 * made by the user travel the other way, from the active plot to the other rows, the inputs and
 * the saved settings. The updatingRanges flag keeps the two directions apart, and m_redrawsHeld
 * suspends the drawing of curves.
 */
#include "views/widgets/ProfileWindow.h"

#include "settings/AppSettings.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/SegmentCurveGraph.h"
#include "core/SymmetricLogScale.h"
#include "views/ProfileComponents.h"
#include "views/widgets/ProfileTickers.h"
#include "ui/common/TauSettings.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QToolButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include "core/Nan.h"

// Tau inputs gathered once by replotProfiles and shared by all rows of that pass, so every plot
// uses the same components, ranges and graph slots.
struct ProfileWindow::TauPass {
    bool shown = false;
    ui::ProfileAnalysisSettings settings;
    QList<QPair<QString, QString>> components;
    // Channel pairs numbered from 1, while gateIndex counts from 0. Empty means that no ranges are
    // set and the row's channel window decides instead.
    QList<std::pair<int, int>> ranges;
    // Kept at 1 or more, also without ranges, because plotTauSection divides the slot number by
    // it.
    int rangeCount = 1;
    // Number of component and range combinations. Each plot holds twice as many Tau graphs: the
    // first half are lines, the second half the dots that belong to them.
    int slotCount = 0;
};

namespace {

using core::kInf;

// Set on a plottable the legend had to leave out, so the next fit counts it again.
constexpr char kLegendOverflow[] = "tessaron.legendOverflow";

// The last entry of a legend that cannot show every curve: how many it leaves out.
class LegendNoteItem : public QCPAbstractLegendItem {
public:
    // The class has no Q_OBJECT macro, so qobject_cast cannot tell it from its base class and the
    // fitting code uses dynamic_cast. The text is also set as a dynamic property, which makes it
    // readable through a plain QObject pointer.
    LegendNoteItem(QCPLegend* legend, const QString& text) : QCPAbstractLegendItem(legend), m_text(text)
    {
        setObjectName(QStringLiteral("ProfileLegendNote"));
        setProperty("text", text);
        setSelectable(false);
    }
    const QString& text() const { return m_text; }

protected:
    void draw(QCPPainter* painter) override
    {
        painter->setFont(mFont);
        painter->setPen(QPen(mTextColor));
        painter->drawText(mRect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    // The legend's grid layout sizes the cell from this hint, so it has to cover the text in the
    // same font that draw uses, plus the margins.
    QSize minimumOuterSizeHint() const override
    {
        const QSize text = QFontMetrics(mFont).size(Qt::TextSingleLine, m_text);
        return text + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
    }

private:
    QString m_text;
};

// Lays a plot's legend out in columns inside the upper right third of its axis rectangle. A line
// has dozens of channels: what does not fit is left out and counted in a closing note, so the
// legend never hides the whole plot nor runs past the axis.
void fitLegendToAxisRect(QCustomPlot* plot)
{
    QCPLegend* legend = plot ? plot->legend : nullptr;
    if (!legend || !legend->visible())
        return;
    QList<QCPAbstractPlottable*> entries;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        QCPAbstractPlottable* p = plot->plottable(i);
        // A curve that was left out earlier has no legend item any more and is found again by its
        // flag. The flag survives hideGraph, hence the extra test for visibility: a hidden curve
        // must not be counted in the note.
        if (legend->hasItemWithPlottable(p) || (p->visible() && p->property(kLegendOverflow).toBool()))
            entries.append(p);
    }
    const QFontMetrics metrics(legend->font());
    // All columns are measured by the longest name, so the column count is an estimate on the
    // narrow side and mixed name lengths still fit.
    int textWidth = 0;
    for (const QCPAbstractPlottable* p : std::as_const(entries))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(p->name()));
    const QMargins inner = legend->margins();
    const int itemWidth = legend->iconSize().width() + legend->iconTextPadding() + textWidth + 2;
    const int itemHeight = std::max(metrics.height(), legend->iconSize().height()) + legend->rowSpacing();
    const QMargins axisMargins = plot->axisRect()->margins();
    const int width = plot->viewport().width() - axisMargins.left() - axisMargins.right();
    const int height = plot->viewport().height() - axisMargins.top() - axisMargins.bottom();
    // At least one row and one column remain however small the plot is, and the divisors are held
    // at 1 or more so that an empty font or icon size cannot divide by zero.
    const int rows = std::max(1, (height - inner.top() - inner.bottom() - 20) / std::max(1, itemHeight));
    // Example: an axis width of 900 leaves a third of 300; with 5 pixels of margin on both sides
    // and 120 per column including spacing, 290 / 120 gives 2 columns.
    const int columns = std::max(
        1, (width / 3 - inner.left() - inner.right()) / std::max(1, itemWidth + legend->columnSpacing()));
    const qsizetype capacity = qsizetype(rows) * columns;
    // When the entries do not fit, one cell is given up for the note. With 10 rows and 2 columns
    // the capacity is 20, so 40 curves keep 19 entries and the note counts the other 21.
    const qsizetype kept = entries.size() > capacity ? std::max<qsizetype>(capacity - 1, 0) : entries.size();
    const QString note = kept < entries.size()
        ? QCoreApplication::translate("ProfileWindow", "\u2026 +%1 more").arg(entries.size() - kept)
        : QString();

    // Unchanged entries keep their items: the plot replots on every pointer move.
    bool same = legend->itemCount() == kept + (note.isEmpty() ? 0 : 1);
    for (int i = 0; same && i < kept; ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        same = item && item->plottable() == entries.at(i);
    }
    if (same && !note.isEmpty()) {
        auto* last = dynamic_cast<LegendNoteItem*>(legend->item(legend->itemCount() - 1));
        same = last && last->text() == note;
    }
    if (!same) {
        legend->clearItems();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // Writing an invalid QVariant removes the property, so a curve that fits again loses
            // its mark.
            entries.at(i)->setProperty(kLegendOverflow, i >= kept ? QVariant(true) : QVariant());
            if (i < kept)
                entries.at(i)->addToLegend(legend);
        }
        if (!note.isEmpty())
            legend->addItem(new LegendNoteItem(legend, note));
    }
    if (!same || legend->wrap() != rows) {
        // With rows filled first, the wrap value is the number of rows after which a new column
        // starts. Passing true rearranges the items already in the grid, which is needed when only
        // the plot's height has changed.
        legend->setWrap(rows);
        legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    }
}

// Brings a plot's graph list to n graphs on its x axis and right value axis, kept out of the legend.
void syncGraphCount(QCustomPlot* plot, QList<QCPGraph*>& graphs, int n)
{
    if (!plot)
        return;
    // addGraph may enter the new graph in the legend by itself, so it is taken out again;
    // plotTauSection adds a curve once it has data and a name.
    while (graphs.size() < n) {
        QCPGraph* g = plot->addGraph(plot->xAxis, plot->yAxis2);
        g->setAntialiased(true);
        g->removeFromLegend();
        graphs.append(g);
    }
    // removeGraph deletes the graph, so its pointer leaves the list in the same step. Graphs are
    // taken from the end, which keeps the indices of the remaining ones.
    while (graphs.size() > n)
        plot->removeGraph(graphs.takeLast());
}

// Takes the first role whose colour is valid and not fully transparent, in the order given, and
// falls back to black so that a pen made from it can be seen on a light background.
QColor usableColour(const QPalette& palette, std::initializer_list<QPalette::ColorRole> roles)
{
    for (const QPalette::ColorRole role : roles) {
        const QColor c = palette.color(role);
        if (c.isValid() && c.alpha() > 0)
            return c;
    }
    return Qt::black;
}

// The graph registers itself with the plot of its axes, which then owns it; callers only keep a
// plain pointer and must delete it through removeGraph.
QCPGraph* addCurve(QCustomPlot* plot)
{
    auto* graph = new ui::SegmentCurveGraph(plot->xAxis, plot->yAxis);
    graph->setAntialiased(true);
    return graph;
}

// Emptying the data as well as hiding the graph means that no old points are left behind when it
// is shown again. Being neither visible nor in the legend, it also drops out of the legend's
// count.
void hideGraph(QCPGraph* graph)
{
    graph->setVisible(false);
    graph->data()->clear();
    graph->removeFromLegend();
}

// Held curves sit on a hidden layer: a draw no hold reaches (a resize, a layout pass) draws the
// axes alone.
void showCurves(QCustomPlot* plot, bool shown)
{
    if (QCPLayer* layer = plot ? plot->layer(QStringLiteral("main")) : nullptr)
        layer->setVisible(shown);
}

}  // namespace

QColor monoLineColour(QWidget* widget)
{
    if (!widget)
        return Qt::black;
    return usableColour(widget->palette(), {QPalette::WindowText, QPalette::Text});
}

// A pointer move changes only the cursor line and the hover markers: on a buffered layer of their
// own, just above the curves, they are redrawn alone instead of thousands of curve points.
QCPLayer* ProfileWindow::cursorLayer(QCustomPlot* plot)
{
    // The layer is created on first use and found by name afterwards. replotCursors looks up the
    // same name, so the two have to stay equal.
    const QString name = QStringLiteral("cursor");
    QCPLayer* layer = plot->layer(name);
    if (!layer && plot->addLayer(name, plot->layer(QStringLiteral("main")), QCustomPlot::limAbove)) {
        layer = plot->layer(name);
        // A buffered layer has its own paint buffer, which is what allows layer->replot() to
        // redraw it without the curves beneath.
        layer->setMode(QCPLayer::lmBuffered);
    }
    return layer;
}

// While held, the curve layers are hidden and both queueReplotAll and replotCursors do nothing.
// The flag must be cleared before the final queueReplotAll, which would otherwise return at once.
void ProfileWindow::setRedrawsHeld(bool held)
{
    if (held == m_redrawsHeld)
        return;
    m_redrawsHeld = held;
    showCurves(mainPlot, !held);
    for (QCustomPlot* plot : std::as_const(stackedPlots))
        showCurves(plot, !held);
    // Drawn again also when nobody asked: a draw while held left the curves out.
    if (!held)
        queueReplotAll();
}

void ProfileWindow::replotCursors()
{
    if (m_redrawsHeld)
        return;
    QList<QCustomPlot*> plots{mainPlot};
    plots.append(stackedPlots);
    for (QCustomPlot* plot : std::as_const(plots)) {
        if (!plot)
            continue;
        // Falls back to a whole redraw while the buffers are out of date (after a resize).
        if (QCPLayer* layer = plot->layer(QStringLiteral("cursor")))
            layer->replot();
        else
            plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

void ProfileWindow::queueReplotAll()
{
    if (m_redrawsHeld)
        return;
    if (mainPlot)
        mainPlot->replot(QCustomPlot::rpQueuedReplot);
    for (QCustomPlot* p : std::as_const(stackedPlots)) {
        if (p)
            p->replot(QCustomPlot::rpQueuedReplot);
    }
}

// A row number without a stacked plot yields the main plot, not null. Callers that write to the
// result must check the row first, or they would change the main plot by mistake, as
// applyAxisRanges shows.
QCustomPlot* ProfileWindow::plotOfRow(int row) const
{
    if (row >= 1 && row - 1 < stackedPlots.size() && stackedPlots[row - 1])
        return stackedPlots[row - 1];
    return mainPlot;
}

// The inverse of plotOfRow. A plot that is not in the stacked list counts as row 0.
int ProfileWindow::rowOfPlot(const QCustomPlot* plot) const
{
    const qsizetype i = stackedPlots.indexOf(const_cast<QCustomPlot*>(plot));
    return i >= 0 ? int(i) + 1 : 0;
}

// Only adds graphs. Surplus ones are removed in plotRow, which brings the list to the exact
// number.
void ProfileWindow::ensureMainGraphCount(int n)
{
    if (!mainPlot)
        return;
    while (mainGraphs.size() < std::max(1, n))
        mainGraphs.append(addCurve(mainPlot));
}

void ProfileWindow::replotProfiles()
{
    if (!mainPlot)
        return;
    // Values still sitting in the controls go into the rows first, since everything below reads
    // the rows.
    storeControlsInRows();
    ensureRowCount(std::max(1, stackedRowCount));
    const int seriesCount = int(series.size());
    ensureMainGraphCount(std::max(1, seriesCount));
    stackedGraphs.resize(stackedPlots.size());
    // Grows only, with new series shown by default; flags already set for earlier indices stay as
    // they are.
    if (seriesVisible.size() < seriesCount)
        seriesVisible.resize(seriesCount, true);
    // Built before any plotRow call because the graph counts and the Tau section of every row
    // depend on it. When Tau is off or unavailable the component list stays empty, slotCount
    // becomes 0 and all Tau graphs are removed.
    auto pass = std::make_shared<TauPass>();
    pass->shown = showTau && isTauAvailable();
    if (pass->shown) {
        pass->settings = ui::loadProfileAnalysisSettings();
        pass->components = visibleTauComponents();
        pass->ranges = pass->settings.tauRanges;
    }
    pass->rangeCount = std::max<int>(1, int(pass->ranges.size()));
    pass->slotCount = pass->rangeCount * int(pass->components.size());
    tauPass = pass;
    // Two graphs per slot: 3 components with 2 ranges make 6 slots and therefore 12 graphs.
    syncGraphCount(mainPlot, mainTauGraphs, 2 * pass->slotCount);
    stackedTauGraphs.resize(stackedPlots.size());

    plotRow(mainPlot, mainGraphs, 0);
    for (qsizetype j = 0; j < stackedPlots.size(); ++j)
        plotRow(stackedPlots[j], stackedGraphs[j], int(j) + 1);
    if (mainTracer)
        mainTracer->setGraph(nullptr);
    if (!rows.isEmpty()) {
        // plotRow has just measured each row's data extents; the window-wide copies follow the
        // active row.
        const ProfileRowSettings& r = rows[std::clamp(activeRow, 0, int(rows.size()) - 1)];
        dataStationMin = r.dataStationMin;
        dataStationMax = r.dataStationMax;
        dataAmplitudeMin = r.dataAmplitudeMin;
        dataAmplitudeMax = r.dataAmplitudeMax;
    }
    updateAmplitudeLabels();
    // Needs the names and visibility set by plotRow. The axis ranges come next because they read
    // the extents stored there, and the highlights follow because their rectangles span the new
    // ranges.
    updateLegendVisibility();
    applyAxisRanges();
    refreshAnalysisHighlights();
    refreshDecayPlots();
}

// Fills one plot from the shared series list, with graph v standing for series v. Curves that are
// filtered out stay in the list as hidden graphs, so the indices keep matching. The row's data
// extents are stored as a by-product for applyAxisRanges.
void ProfileWindow::plotRow(QCustomPlot* plot, QList<QCPGraph*>& graphs, int rowIndex)
{
    if (!plot)
        return;
    QList<QCPGraph*>* tauGraphs = rowIndex == 0 ? &mainTauGraphs
                                : rowIndex - 1 < stackedTauGraphs.size() ? &stackedTauGraphs[rowIndex - 1]
                                                                           : nullptr;
    if (tauGraphs && tauPass)
        syncGraphCount(plot, *tauGraphs, 2 * tauPass->slotCount);
    // A copy taken for reading. The measured extents are written to the stored row through a
    // reference further down, so this copy does not show them.
    const ProfileRowSettings row = rowAt(rowIndex);
    const int seriesCount = int(series.size());
    const int wanted = std::max(1, seriesCount);
    while (graphs.size() < wanted)
        graphs.append(addCurve(plot));
    while (graphs.size() > wanted)
        plot->removeGraph(graphs.takeLast());

    const QColor mono = monoLineColour(this);
    const double width = row.lineStrokeWidth > 0.0 ? row.lineStrokeWidth : 2.0;
    const double limit = row.linearLimit > 0.0 ? row.linearLimit : 1.0;
    // amplitudeToAxis with the row's scale built once, not per point.
    const core::SymmetricLogScale scale(limit);
    // Start values are reversed infinities, so the first point sets both ends and an untouched
    // pair can be recognised afterwards.
    double xMin = kInf, xMax = -kInf, yMin = kInf, yMax = -kInf;
    int lowGate = std::numeric_limits<int>::max();
    int highGate = -1;
    QVector<QCPGraphData> data;
    for (int v = 0; v < seriesCount; ++v) {
        const ui::ProfileSeries& s = series[v];
        QCPGraph* graph = graphs[v];
        const bool tem = s.kind == 1;
        // Series without a channel number and windows without a channel list pass this filter.
        // Otherwise both ends of the row's window are included.
        const bool inWindow = channels.isEmpty() || s.gateIndex < 0
                           || (row.startChannel <= s.gateIndex && s.gateIndex <= row.endChannel);
        const bool componentShown = !tem || ui::componentVisibleInRow(s.component, row);
        // The row's amplitude scale applies to TEM series only; other series keep their plain
        // values.
        const int mode = tem ? row.scaleMode : int(ProfileScaleLinear);
        graph->setName(s.name.isEmpty() ? tr("Series %1").arg(v + 1) : s.name);

        QColor colour;
        // In a monochrome row, ordinary channels are slightly transparent and emphasised ones
        // opaque. In every colour mode emphasis also widens the line, for example from 2.0 to 2.8.
        if (tem && row.colourMode == ProfileColourMonochrome) {
            colour = mono;
            if (!isEmphasisedChannel(s.gateIndex, row))
                colour.setAlpha(190);
        } else if (tem) {
            colour = channelLutColour(s.gateIndex, row);
        } else {
            colour = s.colour.isValid() ? s.colour : QColor(32, 96, 196, 255);
        }
        QPen pen(QBrush(colour), width);
        if (tem) {
            pen.setStyle(componentPenStyle(s.component, row));
            if (isEmphasisedChannel(s.gateIndex, row))
                pen.setWidthF(width + 0.8);
        }
        graph->setPen(pen);

        const bool flagged = v < seriesVisible.size() && !seriesVisible[v];
        if (!inWindow || !componentShown || flagged) {
            hideGraph(graph);
            continue;
        }
        data.clear();
        data.reserve(s.points.size());
        for (const QPointF& p : s.points) {
            // Points that are not finite are dropped here, and again after scaling, so they reach
            // neither the graph nor the extents.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            const double y = mode == ProfileScaleLogLinear ? scale.forward(p.y())
                           : mode == ProfileScaleLog      ? scale.smoothForward(p.y())
                                                          : p.y();
            if (!std::isfinite(y))
                continue;
            data.append(QCPGraphData(p.x(), y));
            xMin = std::min(xMin, p.x());
            xMax = std::max(xMax, p.x());
            // The value extent is measured after scaling. The stored amplitude limits are thus in
            // axis coordinates and can be set on the axis without another conversion.
            yMin = std::min(yMin, y);
            yMax = std::max(yMax, y);
        }
        if (data.isEmpty()) {
            hideGraph(graph);
            continue;
        }
        // QCustomPlot finds visible points by binary search on the key, so its container must be
        // sorted. Passing the result of this check skips the sort when stations already ascend and
        // requests it when, say, a line runs backwards.
        const bool sorted = std::is_sorted(data.cbegin(), data.cend(), [](const QCPGraphData& a, const QCPGraphData& b) {
            return a.key < b.key;
        });
        graph->data()->set(data, sorted);
        graph->setVisible(true);
        graph->addToLegend();
        // Only curves that are really drawn widen the channel span shown in the axis label.
        if (s.gateIndex >= 0) {
            lowGate = std::min(lowGate, s.gateIndex);
            highGate = std::max(highGate, s.gateIndex);
        }
    }
    for (int v = seriesCount; v < graphs.size(); ++v)
        hideGraph(graphs[v]);

    ProfileRowSettings& stored = rowAt(rowIndex);
    // An extent that is empty or has no width is replaced by a fixed one, so the stored minimum is
    // below the maximum in either case.
    const bool stations = std::isfinite(xMin) && std::isfinite(xMax) && xMin < xMax;
    stored.dataStationMin = stations ? xMin : 0.0;
    stored.dataStationMax = stations ? xMax : 1.0;
    const bool amplitudes = std::isfinite(yMin) && std::isfinite(yMax) && yMin < yMax;
    stored.dataAmplitudeMin = amplitudes ? yMin : -1.0;
    stored.dataAmplitudeMax = amplitudes ? yMax : 1.0;

    // Names the components shown in this row for the axis label: one label alone, two joined by a
    // slash, and from three on the first label with a count, so three components end in +2.
    QStringList names;
    for (const auto& [key, label] : std::as_const(temComponents)) {
        if (ui::componentVisibleInRow(key, row))
            names.append(label.isEmpty() ? key : label);
    }
    QString summary;
    if (names.isEmpty())
        summary = QStringLiteral("TEM");
    else if (names.size() == 1)
        summary = names.first();
    else if (names.size() == 2)
        summary = QStringLiteral("%1 / %2").arg(names[0], names[1]);
    else
        summary = QStringLiteral("%1 +%2").arg(names.first()).arg(names.size() - 1);
    const int rowsShown = std::clamp(stackedRowCount, 1, 8);
    // The summary is added only when several rows are shown, where each needs telling apart.
    // Channels are numbered from 1 in the text, so gates 0 to 19 read as 1 to 20.
    if (rowsShown > 1 || rowIndex > 0) {
        if (highGate < 0)
            plot->xAxis->setLabel(tr("%1  \u2022  Station (m)").arg(summary));
        else
            plot->xAxis->setLabel(tr("%1  \u2022  Station (m)  \u2022  Ch %2\u2013%3").arg(summary).arg(lowGate + 1).arg(highGate + 1));
    } else {
        plot->xAxis->setLabel(tr("Station (m)"));
    }
    plot->setVisible(true);
    plotTauSection(plot, tauGraphs, row);
}

// Keeps the components that are enabled in the Tau settings and have at least one TEM series with
// gate times. The order of temComponents is preserved, and with it the slot order in
// plotTauSection.
QList<QPair<QString, QString>> ProfileWindow::visibleTauComponents() const
{
    const QList<ui::TauComponentSetting> enabled = ui::loadTauComponents();
    QList<QPair<QString, QString>> out;
    for (const auto& pair : temComponents) {
        if (pair.first.isEmpty() || !ui::isTauComponentEnabled(enabled, pair.first))
            continue;
        const bool timed = std::any_of(series.cbegin(), series.cend(), [&pair](const ui::ProfileSeries& s) {
            return s.kind == 1 && s.hasGateTimes && sameTemComponentKey(s.component, pair.first);
        });
        if (timed)
            out.append(pair);
    }
    return out;
}

// The reason is written only when the answer is false; a caller that passes a string must not read
// it after true.
bool ProfileWindow::isTauAvailable(QString* reason) const
{
    if (!hasTemSeries) {
        if (reason)
            *reason = tr("Tau is only available for TEM profile data.");
        return false;
    }
    // At least one component with two timed gates.
    QHash<QString, QSet<int>> gates;
    // Gates are collected as sets per normalised component key. Two series of the same channel
    // therefore count once, and one gate in each of two components is not enough.
    for (const ui::ProfileSeries& s : series) {
        if (s.kind == 1 && s.hasGateTimes && s.gateIndex >= 0 && std::isfinite(s.gateTimeMs)) {
            QSet<int>& set = gates[normaliseTemComponentKey(s.component)];
            set.insert(s.gateIndex);
            if (set.size() >= 2)
                return true;
        }
    }
    if (reason)
        *reason = tr("Tau requires at least two channels with valid TEM times for a component. Use Processing > "
                     "Update TEM Times when placeholder or missing times are present.");
    return false;
}

void ProfileWindow::updateTauControls()
{
    if (!tauCheck)
        return;
    QString reason;
    const bool available = isTauAvailable(&reason);
    tauCheck->setEnabled(available);
    tauCheck->setToolTip(available ? tr("Overlay Tau on the right-hand axis and decay plot.\nUses the project Tau From/To "
                                        "ranges (edit with \u2026) when set,\notherwise the visible channel window.")
                                   : reason);
    if (tauRangesButton) {
        tauRangesButton->setEnabled(available);
        tauRangesButton->setToolTip(tr("Edit project Tau From/To channel ranges"));
    }
    if (!available && showTau) {
        // The signal is blocked so that unticking the box does not run its change handler in the
        // middle of this update; showTau is set by hand instead.
        const QSignalBlocker block(tauCheck);
        tauCheck->setChecked(false);
        showTau = false;
    }
}

// Draws the row's Tau curves on the right axis using the graphs that syncGraphCount prepared.
// Slots run through the components first and the ranges within each, so a row that shows fewer
// components uses the front slots and hides the rest.
void ProfileWindow::plotTauSection(QCustomPlot* plot, QList<QCPGraph*>* tauGraphs, const ProfileRowSettings& row)
{
    if (!tauGraphs || !tauPass)
        return;
    const TauPass& pass = *tauPass;
    QList<QPair<QString, QString>> shown;
    for (const auto& pair : pass.components) {
        if (ui::componentVisibleInRow(pair.first, row))
            shown.append(pair);
    }
    const int active = int(shown.size()) * pass.rangeCount;
    double lo = kInf, hi = -kInf;
    int drawn = 0;
    for (int h = 0; h < pass.slotCount && h + pass.slotCount < tauGraphs->size(); ++h) {
        QCPGraph* curve = (*tauGraphs)[h];
        QCPGraph* dots = (*tauGraphs)[pass.slotCount + h];
        hideGraph(dots);
        if (h >= active) {
            hideGraph(curve);
            continue;
        }
        // With 2 ranges, slot 3 means the second component (3 / 2 = 1) and its second range (3 % 2
        // = 1).
        const auto& [key, label] = shown[h / pass.rangeCount];
        const int r = h % pass.rangeCount;
        // Keyed by gate, so the gates come out in ascending order and a later series with the same
        // gate replaces an earlier one. The pointers refer into series, which must not change
        // while the map is in use.
        QMap<int, const ui::ProfileSeries*> gates;
        for (const ui::ProfileSeries& s : std::as_const(series)) {
            if (s.kind != 1 || !s.hasGateTimes || !std::isfinite(s.gateTimeMs) || !sameTemComponentKey(s.component, key))
                continue;
            // The row's channel window limits the gates only when no ranges are set. Set ranges
            // are used in full, even where they reach beyond the displayed channels.
            if (pass.ranges.isEmpty() && !channels.isEmpty() && s.gateIndex >= 0
                && (s.gateIndex < row.startChannel || s.gateIndex > row.endChannel))
                continue;
            gates.insert(s.gateIndex, &s);
        }
        int first = -1, last = -1;
        if (gates.size() >= 2) {
            if (!pass.ranges.isEmpty()) {
                // Converts from channel numbers to gate indices. A range of 5 to 12 with gates up
                // to index 9 gives first 4 and last 9: the end is cut to the data, but the start
                // gate must exist, otherwise the range yields no curve.
                first = pass.ranges[r].first - 1;
                last = std::min(pass.ranges[r].second - 1, gates.lastKey());
                if (!gates.contains(first) || first >= last)
                    first = last = -1;
            } else {
                first = gates.firstKey();
                // Without ranges the span runs from the first gate kept above to the end of the
                // row's window or the last available gate, whichever comes first.
                last = std::min(row.endChannel, gates.lastKey());
            }
        }
        const QList<QPointF> profile = first >= 0 ? ui::computeTauProfile(gates, first, last, pass.settings) : QList<QPointF>();
        curve->setName(QString());
        // A profile without a single finite value is hidden completely, so it gets no legend entry
        // and does not count as drawn.
        const bool any = std::any_of(profile.cbegin(), profile.cend(), [](const QPointF& p) { return std::isfinite(p.y()); });
        if (!any) {
            hideGraph(curve);
            continue;
        }
        QColor colour;
        QString name;
        if (!pass.ranges.isEmpty()) {
            colour = ui::seriesPaletteColour(r);
            name = tr("Tau %1-%2").arg(ui::channelLabel(pass.ranges[r].first), ui::channelLabel(pass.ranges[r].second));
            if (shown.size() > 1)
                name += QStringLiteral(" %1").arg(label);
        } else {
            // The reverse of the TEM curves: a monochrome row gives Tau a palette colour, a
            // coloured row gives it the text colour, so the overlay differs from the curves around
            // it.
            colour = row.colourMode == ProfileColourMonochrome ? channelLutColour(gates.firstKey(), row) : monoLineColour(this);
            name = tr("Tau %1").arg(label);
        }
        curve->setPen(QPen(colour, 1.8));
        QVector<QCPGraphData> data;
        QVector<QCPGraphData> isolated;
        data.reserve(profile.size());
        for (qsizetype i = 0; i < profile.size(); ++i) {
            const double tau = profile[i].y();
            // Values that are not finite are kept in the line data, unlike in plotRow: they make
            // QCustomPlot break the line, where dropping them would join the stations on both
            // sides.
            data.append(QCPGraphData(profile[i].x(), tau));
            if (!std::isfinite(tau))
                continue;
            lo = std::min(lo, tau);
            hi = std::max(hi, tau);
            const bool before = i > 0 && std::isfinite(profile[i - 1].y());
            const bool after = i + 1 < profile.size() && std::isfinite(profile[i + 1].y());
            // A single value between two gaps has no neighbour to draw a line to and would be
            // invisible. In the sequence 2.9, 3.0, NaN, 2.8, NaN the first two form a line and 2.8
            // becomes a dot.
            if (!before && !after)
                isolated.append(QCPGraphData(profile[i].x(), tau));
        }
        // Passing true skips sorting, so this relies on the Tau profile arriving in ascending
        // station order.
        curve->data()->set(data, true);
        curve->setVisible(true);
        curve->setName(name);
        curve->addToLegend();
        if (!isolated.isEmpty()) {
            // The dots share the curve's colour and are not added to the legend, since the curve
            // already has its entry.
            dots->setLineStyle(QCPGraph::lsNone);
            dots->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 5.0));
            dots->data()->set(isolated, true);
            dots->setVisible(true);
        }
        ++drawn;
    }
    if (!plot->yAxis2)
        return;
    if (pass.shown && drawn > 0) {
        plot->yAxis2->setVisible(true);
        plot->yAxis2->setTickLabels(true);
        plot->yAxis2->setLabel(tr("Tau (ms)"));
        // The range covers all Tau curves of this row together; each row therefore has its own
        // right-hand scale.
        plot->yAxis2->setRange(paddedAxisRange(lo, hi, 0.5, 0.1, 0.1));
    } else {
        plot->yAxis2->setVisible(false);
        for (QCPGraph* g : std::as_const(*tauGraphs))
            hideGraph(g);
    }
}

// Throws away all stacked plots and builds stackedRowCount - 1 new ones. Their graph lists start
// empty, and the curves return with the next replotProfiles.
void ProfileWindow::rebuildStackedPlots()
{
    if (!plotLayout)
        return;
    // Must come before stackedPlots is cleared, because the highlight items are removed through
    // the plot at the same position.
    clearAnalysisPreviewItems();
    analysisPreviewIntervals.clear();
    for (QCustomPlot* p : std::as_const(stackedPlots)) {
        plotLayout->removeWidget(p);
        p->hide();
        // Deletion waits for the event loop, so a plot whose own signal led here is not destroyed
        // while still in use. Hiding it takes it off the screen until then. Its graphs, lines and
        // tracers go with it, so the lists are merely cleared.
        p->deleteLater();
    }
    stackedPlots.clear();
    stackedGraphs.clear();
    stackedTauGraphs.clear();
    stackedCursorLines.clear();
    stackedTracers.clear();
    // The count includes the main plot: 3 rows mean two stacked plots, with 2 and 3 in their
    // object names.
    stackedRowCount = std::clamp(stackedRowCount, 1, 8);
    if (!marginGroup && mainPlot)
        marginGroup = new QCPMarginGroup(mainPlot);
    // The shared margin group gives all rows the same left and right margins, so equal stations
    // lie exactly above each other even if the tick labels differ in width.
    if (mainPlot && marginGroup)
        mainPlot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, marginGroup);

    for (int i = 0; i < stackedRowCount - 1; ++i) {
        auto* plot = new QPlotWidget(plotContainer);
        plot->setImagePaintBuffers(true);
        plot->setObjectName(QStringLiteral("ProfileStackedPlot%1").arg(i + 2));
        plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        plot->setMinimumHeight(120);
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
        plot->setRightButtonPanEnabled(true);
        plot->setRightButtonPanOrientations(Qt::Horizontal);
        plot->axisRect()->setRangeDrag(Qt::Horizontal);
        plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
        plot->setMouseTracking(true);
        plot->installEventFilter(this);
        plot->legend->setVisible(false);
        const bool last = i == stackedRowCount - 2;
        plot->xAxis->setLabel(last ? tr("Station (m)") : QString());
        applyFixedNumberTicker(plot->xAxis);
        // Only the bottom row shows station numbers. The labels set here hold until plotRow writes
        // its own.
        plot->xAxis->setTickLabels(last);
        plot->yAxis->setLabel(mainPlot ? mainPlot->yAxis->label() : tr("Value"));
        plot->yAxis2->setVisible(false);
        if (marginGroup)
            plot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, marginGroup);
        plotLayout->addWidget(plot, 1);
        stackedPlots.append(plot);
        // A plot created while redraws are held has to start with its curves hidden, like the
        // existing ones.
        showCurves(plot, !m_redrawsHeld);
        stackedGraphs.append(QList<QCPGraph*>());
        stackedTauGraphs.append(QList<QCPGraph*>());

        auto* line = new QCPItemLine(plot);
        // Line and tracer live on the cursor layer, so moving them does not redraw the curves.
        line->setLayer(cursorLayer(plot));
        line->setClipAxisRect(plot->axisRect());
        line->setClipToAxisRect(true);
        line->setPen(QPen(QColor(120, 120, 120), 1.3, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
        line->setVisible(false);
        stackedCursorLines.append(line);
        auto* tracer = new QCPItemTracer(plot);
        tracer->setLayer(cursorLayer(plot));
        tracer->setInterpolating(true);
        tracer->setStyle(QCPItemTracer::tsCrosshair);
        tracer->setPen(QPen(QColor(120, 120, 120), 1.5));
        tracer->setSize(10);
        tracer->setVisible(false);
        stackedTracers.append(tracer);

        connect(plot, &QCustomPlot::mouseMove, this, &ProfileWindow::handleMouseEvent);
        connect(plot, &QCustomPlot::mousePress, this, &ProfileWindow::handleMouseEvent);
        connect(plot, &QCustomPlot::legendClick, this, &ProfileWindow::handleLegendClick);
        // Connected for each stacked plot, with the plot captured, so the handlers can tell which
        // row was moved.
        connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, plot] { handleKeyRangeChanged(plot); });
        connect(plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, plot](const QCPRange& range) { handleValueRangeChanged(plot, range); });
    }
    if (mainPlot) {
        mainPlot->xAxis->setLabel(stackedRowCount == 1 ? tr("Station (m)") : QString());
        mainPlot->xAxis->setTickLabels(stackedRowCount == 1);
    }
    applyPlotPalette();
}

void ProfileWindow::applyPlotPalette()
{
    const QColor c = usableColour(palette(), {QPalette::WindowText, QPalette::Text, QPalette::ButtonText});
    if (mainPlot)
        mainPlot->applyPalette(palette());
    for (QCustomPlot* p : std::as_const(stackedPlots)) {
        if (auto* plot = qobject_cast<QPlotWidget*>(p))
            plot->applyPalette(palette());
    }
    if (decayPlot)
        decayPlot->applyPalette(palette());
    for (QCustomPlot* p : std::as_const(decayRowPlots)) {
        if (auto* plot = qobject_cast<QPlotWidget*>(p))
            plot->applyPalette(palette());
    }
    QColor faded = c;
    faded.setAlphaF(0.8f);
    if (mainTracer) {
        mainTracer->setPen(QPen(faded, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        mainTracer->setBrush(faded);
    }
    if (mainCursorLine)
        mainCursorLine->setPen(QPen(faded, 1.3, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin));
    queueReplotAll();
}

void ProfileWindow::applyRowValueAxis(QCustomPlot* plot, int rowIndex, bool temData)
{
    if (!plot || !plot->yAxis)
        return;
    // Without stored rows the settings come from the controls. Otherwise the index is clamped, so
    // a row number past the end uses the last row.
    const ProfileRowSettings row = rows.isEmpty() ? rowFromCurrentState() : rows[std::clamp(rowIndex, 0, int(rows.size()) - 1)];
    if (temData) {
        plot->yAxis->setLabel(ui::amplitudeAxisLabel(row.scaleMode, rowUnits(rowIndex)));
        applyAmplitudeTicker(plot->yAxis, row.scaleMode, row.linearLimit);
    } else {
        plot->yAxis->setLabel(tr("RL (m)"));
        // A fresh default ticker replaces the amplitude ticker that an earlier TEM display may
        // have left on the axis.
        plot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
}

void ProfileWindow::updateLegendVisibility()
{
    const bool show = legendCheck && legendCheck->isChecked();
    QList<QCustomPlot*> plots{mainPlot};
    plots.append(stackedPlots);
    for (QCustomPlot* plot : std::as_const(plots)) {
        if (!plot || !plot->legend)
            continue;
        // The legend is shown only if some visible curve has a name, which avoids an empty box in
        // the plot.
        bool named = false;
        for (int i = 0; i < plot->plottableCount() && !named; ++i) {
            const QCPAbstractPlottable* p = plot->plottable(i);
            named = p->visible() && !p->name().isEmpty();
        }
        const bool visible = show && named;
        if (visible) {
            // Small entries over a see-through background, so the curves behind stay readable.
            QFont font = plot->legend->font();
            // Taking the minimum makes repeated calls harmless: the font is reduced to 8 points
            // once and then stays.
            font.setPointSizeF(std::min(font.pointSizeF(), 8.0));
            plot->legend->setFont(font);
            plot->legend->setRowSpacing(0);
            QColor background = plot->legend->brush().color();
            background.setAlpha(200);
            plot->legend->setBrush(background);
            // Each replot fits the legend to the plot's size at that moment.
            if (!plot->property("tessaron.legendFitted").toBool()) {
                plot->setProperty("tessaron.legendFitted", true);
                connect(plot, &QCustomPlot::beforeReplot, plot, [plot] { fitLegendToAxisRect(plot); });
            }
        }
        // Set before the fitting call, which returns at once for a hidden legend.
        plot->legend->setVisible(visible);
        plot->legend->setSelectableParts(visible ? QCPLegend::spItems : QCPLegend::spNone);
        fitLegendToAxisRect(plot);
    }
}

QString ProfileWindow::rowUnits(int row)
{
    // A negative row number stands for the active row; others are clamped to the existing rows.
    const ProfileRowSettings r = rows.isEmpty() ? rowFromCurrentState()
                                                : rows[std::clamp(row < 0 ? activeRow : row, 0, int(rows.size()) - 1)];
    return ui::commonTemUnits(series, r);
}

// Looks for a palette in a fixed order: the row's own path, the palette handed over, the section
// settings, then the default. The handed-over palette is returned as it is, without the cache or
// the invert setting.
QList<QRgb> ProfileWindow::lutColours(const QString& lutPath)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    QString p = lutPath.trimmed();
    // The sections' palette as the main window handed it over, when it did.
    if (p.isEmpty() && !sectionPalette.isEmpty())
        return sectionPalette;
    const settings::SectionSettings section = store.sectionGroup();
    if (p.isEmpty())
        p = section.colourLutPath.trimmed();
    if (p.isEmpty())
        p = store.defaultSectionLut().trimmed();
    const bool invert = section.invertLut;
    // The invert flag is part of the key, so switching it does not return the colours cached for
    // the other direction.
    const QString key = QStringLiteral("%1|%2").arg(p, invert ? QStringLiteral("1") : QStringLiteral("0"));
    if (const auto it = lutCache.constFind(key); it != lutCache.cend())
        return it.value();
    const QList<QRgb> colours = loadLut(p, invert);
    // Whatever loadLut returns is cached, an empty list included. While the entry stays, the same
    // path is not loaded again, even if the file has changed.
    lutCache.insert(key, colours);
    return colours;
}

QColor ProfileWindow::channelLutColour(int gateIndex, const ProfileRowSettings& row)
{
    // The colour follows the channel's position inside the row's window, so narrowing the window
    // spreads the palette over fewer channels and recolours them.
    const QList<QRgb> colours = lutColours(row.lineColourLutPath);
    const double t = normalizedPositionInSortedWindow(channels, gateIndex, row.startChannel, row.endChannel);
    return lutColourAt(colours, t, QColor(32, 96, 196));
}

bool ProfileWindow::isEmphasisedChannel(int gateIndex, const ProfileRowSettings& row)
{
    const int n = row.emphasiseEveryNthChannel;
    if (n <= 0 || gateIndex < 0)
        return false;
    const int first = std::min(row.startChannel, row.endChannel);
    // Counts from the first channel of the window, not from 0: with a start of 4 and every 5th
    // channel, gates 4, 9 and 14 are emphasised. The subtraction is done in 64 bits so that
    // extreme indices cannot overflow.
    return gateIndex >= first && (qint64(gateIndex) - first) % n == 0;
}

Qt::PenStyle ProfileWindow::componentPenStyle(const QString& component, const ProfileRowSettings& row) const
{
    if (component.trimmed().isEmpty())
        return Qt::SolidLine;
    const QString key = normaliseTemComponentKey(component);
    // A style stored under the exact spelling wins over one stored under the normalised key; the
    // default by position applies only if both are absent.
    if (const auto it = row.componentStyles.constFind(component); it != row.componentStyles.cend())
        return Qt::PenStyle(it.value());
    if (const auto it = row.componentStyles.constFind(key); it != row.componentStyles.cend())
        return Qt::PenStyle(it.value());
    return defaultComponentPenStyle(key);
}

// Styles alternate by position in temComponents: first solid, second dotted, third solid. Adding
// or reordering components can therefore change the default look of the others.
Qt::PenStyle ProfileWindow::defaultComponentPenStyle(const QString& normalisedKey) const
{
    for (qsizetype i = 0; i < temComponents.size(); ++i) {
        if (temComponents[i].first == normalisedKey)
            return i % 2 == 1 ? Qt::DotLine : Qt::SolidLine;
    }
    return Qt::SolidLine;
}

void ProfileWindow::emitStationRangeIfChanged(double a, double b)
{
    if (suppressStationRangeSignal || !std::isfinite(a) || !std::isfinite(b))
        return;
    if (a > b)
        std::swap(a, b);
    // Written as a negated comparison to reject ranges of zero width.
    if (!(b > a))
        return;
    // qFuzzyCompare works relative to the size of its arguments and hardly ever matches when one
    // of them is 0, so both sides are shifted by 1. A window starting at station 0 would otherwise
    // be reported again after tiny rounding differences.
    if (qFuzzyCompare(a + 1.0, lastEmittedStationMin + 1.0) && qFuzzyCompare(b + 1.0, lastEmittedStationMax + 1.0))
        return;
    // Stored before the signal goes out, so a receiver that leads back here with the same range
    // does not cause a second emission.
    lastEmittedStationMin = a;
    lastEmittedStationMax = b;
    emit stationRangeChanged(a, b);
}

void ProfileWindow::clearAnalysisPreviewItems()
{
    for (qsizetype k = 0; k < analysisPreviewItems.size(); ++k) {
        // Entry 0 belongs to the main plot and entry k to stackedPlots[k - 1]. removeItem deletes
        // the item; entries whose plot is no longer listed are skipped.
        QCustomPlot* plot = k == 0 ? static_cast<QCustomPlot*>(mainPlot) : (k - 1 < stackedPlots.size() ? stackedPlots[k - 1] : nullptr);
        for (QCPAbstractItem* item : std::as_const(analysisPreviewItems[k])) {
            if (plot && item)
                plot->removeItem(item);
        }
    }
    analysisPreviewItems.clear();
}

// Ranges

void ProfileWindow::applyAxisRanges()
{
    if (!mainPlot)
        return;
    // While set, the range handlers do not copy the new ranges back into the inputs and the other
    // rows. Without it, the first row set here could overwrite the station range of the rest.
    updatingRanges = true;
    storeControlsInRows();
    ensureRowCount(stackedRowCount);
    // rows must hold at least one entry by now, since clamp needs an upper bound that is not below
    // 0.
    const int editing = std::clamp(activeRow, 0, int(rows.size()) - 1);
    {
        const ProfileRowSettings& r = rows[editing];
        for (ui::FloatInputWidget* w : {stationMinInput, stationMaxInput}) {
            if (w)
                w->setEnabled(!r.stationAutoRange);
        }
        for (ui::FloatInputWidget* w : {amplitudeMinInput, amplitudeMaxInput}) {
            if (w)
                w->setEnabled(!r.amplitudeAutoRange);
        }
    }
    // The limits are passed by reference because a manual range is also repaired in the row. A
    // minimum of 100 with a maximum of 50 becomes 100 to 101, and 101 is stored; an automatic
    // range leaves the stored limits alone.
    const auto effective = [](bool autoRange, double dataLo, double dataHi, double& lo, double& hi) {
        double a = autoRange ? dataLo : lo;
        double b = autoRange ? dataHi : hi;
        if (!(b > a)) {
            b = a + 1.0;
            if (!autoRange)
                hi = b;
        }
        return QCPRange(a, b);
    };
    QList<QPair<QCPRange, QCPRange>> shown;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        ProfileRowSettings& row = rows[k];
        const QCPRange st = effective(row.stationAutoRange, row.dataStationMin, row.dataStationMax, row.stationMin, row.stationMax);
        const QCPRange am = effective(row.amplitudeAutoRange, row.dataAmplitudeMin, row.dataAmplitudeMax, row.amplitudeMin, row.amplitudeMax);
        // Appended before the skip below, so shown keeps one entry per row and can be indexed with
        // the active row.
        shown.append({st, am});
        // rows can be longer than the list of plots. plotOfRow would answer with the main plot for
        // such a row, and its range would be overwritten.
        if (k > 0 && (k - 1 >= stackedPlots.size() || !stackedPlots[k - 1]))
            continue;
        QCustomPlot* plot = plotOfRow(int(k));
        plot->xAxis->setRange(st);
        plot->yAxis->setRange(am);
    }
    const auto setInput = [](ui::FloatInputWidget* input, double value) {
        if (input) {
            const QSignalBlocker block(input);
            input->setValue(value);
        }
    };
    setInput(stationMinInput, shown[editing].first.lower);
    setInput(stationMaxInput, shown[editing].first.upper);
    setInput(amplitudeMinInput, shown[editing].second.lower);
    setInput(amplitudeMaxInput, shown[editing].second.upper);
    dataStationMin = rows[editing].dataStationMin;
    dataStationMax = rows[editing].dataStationMax;
    dataAmplitudeMin = rows[editing].dataAmplitudeMin;
    dataAmplitudeMax = rows[editing].dataAmplitudeMax;
    updatingRanges = false;
    // These read the current value ranges, so they come after every axis has been set.
    updateCursorLineSpans();
    updateAllHighlightSpans();
    queueReplotAll();
    if (QCustomPlot* plot = plotOfRow(editing))
        emitStationRangeIfChanged(plot->xAxis->range().lower, plot->xAxis->range().upper);
    // Emitted from the event loop once the current calls have returned. With this window as
    // context, the emission is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { emit plotAreaGeometryChanged(); });
}

// Makes one plot's station range the range of all rows and shows its limits in the inputs. The
// value range is not copied to other rows, since each has its own. A null plot stands for the
// active row's.
void ProfileWindow::captureAxisRangesFromPlot(QCustomPlot* plot)
{
    if (!plot)
        plot = plotOfRow(activeRow);
    if (!plot || !plot->xAxis)
        return;
    const QCPRange range = plot->xAxis->range();
    if (!(range.upper > range.lower))
        return;
    const bool previous = updatingRanges;
    updatingRanges = true;
    QList<QCustomPlot*> others{mainPlot};
    others.append(stackedPlots);
    for (QCustomPlot* other : std::as_const(others)) {
        if (!other || other == plot)
            continue;
        // Blocking the axis signals keeps the other plots from reporting the change in turn, which
        // would run this method again for each of them.
        const QSignalBlocker block(other->xAxis);
        other->xAxis->setRange(range);
        other->replot(QCustomPlot::rpQueuedReplot);
    }
    const auto setInput = [](ui::FloatInputWidget* input, double value) {
        if (input) {
            const QSignalBlocker block(input);
            input->setValue(value);
        }
    };
    setInput(stationMinInput, range.lower);
    setInput(stationMaxInput, range.upper);
    setInput(amplitudeMinInput, plot->yAxis->range().lower);
    setInput(amplitudeMaxInput, plot->yAxis->range().upper);
    // Restores the earlier value instead of clearing it, so a call made during an outer update
    // does not end that update's protection.
    updatingRanges = previous;
    emitStationRangeIfChanged(range.lower, range.upper);
    saveSettings();
}

// Only the active row leads the others; a change in another row stays in that plot.
void ProfileWindow::handleKeyRangeChanged(QCustomPlot* plot)
{
    if (!updatingRanges && rowOfPlot(plot) == activeRow)
        captureAxisRangesFromPlot(plot);
}

// Lines and highlights are adjusted even while updatingRanges is set, because they must follow
// every value range. Only the copy back into the inputs is held off.
void ProfileWindow::handleValueRangeChanged(QCustomPlot* plot, const QCPRange&)
{
    const int row = rowOfPlot(plot);
    if (plot == mainPlot)
        updateCursorLineSpans();
    updateHighlightSpans(plot, row);
    if (!updatingRanges && row == activeRow)
        captureAxisRangesFromPlot(plot);
}

// The cursor lines end at the limits of the value axis in plot coordinates, so they have to be set
// again whenever that axis moves, or they would no longer cross the full height.
void ProfileWindow::updateCursorLineSpans()
{
    if (!std::isfinite(cursorStation))
        return;
    for (int k = 0; k < std::max(stackedRowCount, 1); ++k) {
        QCustomPlot* plot = plotOfRow(k);
        // A row without its own line is skipped, which also covers the case where plotOfRow falls
        // back to the main plot.
        QCPItemLine* line = k == 0 ? mainCursorLine : (k - 1 < stackedCursorLines.size() ? stackedCursorLines[k - 1] : nullptr);
        if (!plot || !line)
            continue;
        line->start->setCoords(cursorStation, plot->yAxis->range().lower);
        line->end->setCoords(cursorStation, plot->yAxis->range().upper);
    }
}

// Stretches each highlight over the full height of the plot. An interval from 200 to 350 on an
// axis from -3 to 5 gets the corners (200, 5) and (350, -3).
void ProfileWindow::updateHighlightSpans(QCustomPlot* plot, int row)
{
    if (!plot || row < 0 || row >= analysisPreviewItems.size() || row >= analysisPreviewIntervals.size())
        return;
    const QCPRange r = plot->yAxis ? plot->yAxis->range() : QCPRange(0, 1);
    const auto& intervals = analysisPreviewIntervals[row];
    const auto& items = analysisPreviewItems[row];
    // Item i belongs to interval i. The shorter list limits the loop, and an item that is not a
    // rectangle is passed over without shifting the pairing.
    for (qsizetype i = 0; i < std::min(intervals.size(), items.size()); ++i) {
        if (auto* rect = qobject_cast<QCPItemRect*>(items[i])) {
            rect->topLeft->setCoords(intervals[i].first, r.upper);
            rect->bottomRight->setCoords(intervals[i].second, r.lower);
        }
    }
}

void ProfileWindow::updateAllHighlightSpans()
{
    for (int k = 0; k < analysisPreviewItems.size(); ++k) {
        if (!analysisPreviewItems[k].isEmpty())
            updateHighlightSpans(plotOfRow(k), k);
    }
}
