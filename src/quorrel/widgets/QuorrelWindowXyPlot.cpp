// The XY PLOT tab of QuorrelWindow: the full rebuild, dot styles, axes, colouring and its legend.

#include "core/StationReassign.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <cmath>
#include <limits>

namespace quorrel {

namespace {

// Draws the XY tab: it turns the filtered table rows into one scatter graph per colour group, with
// axes, point labels and the colour legend. Requests pass through scheduleXyReplot, whose timer
// leads to applyPlot, the full rebuild. Changes of dot style or colour first try an in-place
// update of the existing graphs and fall back to the rebuild when that returns false. Both ways
// share the plotted rows, their X and Y and the key order left by the last rebuild. The colour
// range, inversion, scale and focus are remembered per column by storeXyColourState and brought
// back by restoreXyColourState.
const QColor kFallbackColour(102, 153, 255);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A width or height never stored falls back to the common size, and that to 5. Each step is
// clamped: with a common size of 90 and no key of its own, the result is 40.
int storedDotSize(const QSettings& settings, const char* key)
{
    const int base = std::clamp(settings.value(QStringLiteral("Quorrel/xyDotSize"), 5).toInt(), 1, 40);
    return std::clamp(settings.value(QLatin1String(key), base).toInt(), 1, 40);
}

using core::nearlyEqual;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Panels

QWidget* QuorrelWindow::buildXyViewPanel(QWidget* parent)
{
    auto* panel = new ui::CollapsiblePanel(QStringLiteral("View"), parent);
    QVBoxLayout* content = panel->contentLayout();
    content->setSpacing(6);
    m_aspectCheck = new QCheckBox(QStringLiteral("1:1 map ratio"), panel);
    m_aspectCheck->setObjectName(QStringLiteral("quorrelXyAspectLock"));
    m_aspectCheck->setToolTip(QStringLiteral("Keep X and Y units at equal scale for map-style viewing."));
    content->addWidget(m_aspectCheck);
    const QSettings settings;
    // Pointers to the member pointers, so that one loop can create both rows and still fill the
    // four members.
    const std::pair<const char*, std::pair<QSlider**, QLabel**>> sliders[] = {
        {"Dot width", {&m_dotWidthSlider, &m_dotWidthLabel}}, {"Dot height", {&m_dotHeightSlider, &m_dotHeightLabel}}};
    QList<QLabel*> names;
    for (const auto& [text, widgets] : sliders) {
        auto* line = new QHBoxLayout;
        auto* name = new QLabel(QLatin1String(text), panel);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* slider = new QSlider(Qt::Horizontal, panel);
        slider->setRange(1, 40);
        // One click in the groove is one pixel, as the arrow keys are.
        slider->setSingleStep(1);
        slider->setPageStep(1);
        // names is still empty in the first pass, which marks it as the width row; the append has
        // to stay at the end of the body.
        const int value = storedDotSize(settings, names.isEmpty() ? "Quorrel/xyDotWidth" : "Quorrel/xyDotHeight");
        slider->setValue(value);
        auto* label = new QLabel(QString::number(value), panel);
        label->setMinimumWidth(28);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(name);
        line->addWidget(slider, 1);
        line->addWidget(label);
        content->addLayout(line);
        names.append(name);
        *widgets.first = slider;
        *widgets.second = label;
    }
    // The sliders line up: both names as wide as the wider.
    const int nameWidth = std::max(names.at(0)->sizeHint().width(), names.at(1)->sizeHint().width());
    for (QLabel* name : std::as_const(names))
        name->setMinimumWidth(nameWidth);
    m_dotLockCheck = new QCheckBox(QStringLiteral("Lock width/height"), panel);
    m_dotLockCheck->setToolTip(QStringLiteral("When enabled, changing one slider updates both width and height."));
    m_dotLockCheck->setChecked(settings.value(QStringLiteral("Quorrel/xyDotSizeLock"), false).toBool());
    content->addWidget(m_dotLockCheck);
    auto* shape = new QHBoxLayout;
    shape->addWidget(new QLabel(QStringLiteral("Dot shape"), panel));
    m_dotShapeCombo = new QComboBox(panel);
    m_dotShapeCombo->addItem(QStringLiteral("Square"), 0);
    m_dotShapeCombo->addItem(QStringLiteral("Oval"), 1);
    m_dotShapeCombo->addItem(QStringLiteral("Diamond"), 2);
    shape->addWidget(m_dotShapeCombo, 1);
    content->addLayout(shape);
    auto* buttons = new QHBoxLayout;
    for (const char* text : {"Zoom in", "Zoom out", "Reset view"}) {
        const QString t = QLatin1String(text);
        QToolButton* button = navigationButton(panel, t);
        buttons->addWidget(button);
        // The factors are each other's inverse, so zooming in and then out returns to the same
        // span: 100 becomes 70 and then 100 again.
        connect(button, &QToolButton::clicked, this, [this, t] {
            if (t == QLatin1String("Reset view"))
                resetXyView();
            else
                zoomPlotAxes(m_xyPlot, t == QLatin1String("Zoom in") ? 0.7 : 1.0 / 0.7);
        });
    }
    buttons->addStretch();
    content->addLayout(buttons);

    // Connected after the stored values were set, so restoring them neither writes the settings
    // nor asks for a redraw.
    connect(m_dotWidthSlider, &QSlider::valueChanged, this, &QuorrelWindow::setXyDotWidth);
    connect(m_dotHeightSlider, &QSlider::valueChanged, this, &QuorrelWindow::setXyDotHeight);
    connect(m_dotLockCheck, &QCheckBox::toggled, this, &QuorrelWindow::setXyDotSizeLock);
    // In-place restyling fails when there are no graphs yet; the scheduled rebuild then picks up
    // the new shape.
    connect(m_dotShapeCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!updateXyDotStyleInPlace())
            scheduleXyReplot();
    });
    // Switching the lock off changes no range; the axes stay where the lock left them.
    connect(m_aspectCheck, &QCheckBox::toggled, this, [this] {
        applyXyAspectLock();
        if (m_xyPlot)
            m_xyPlot->replot();
    });

    m_xyReplotTimer = new QTimer(this);
    m_xyReplotTimer->setObjectName(QStringLiteral("quorrelXyReplotTimer"));
    // Starting a running single-shot timer restarts it, so a burst of changes ends in one rebuild
    // 120 ms after the last.
    m_xyReplotTimer->setSingleShot(true);
    m_xyReplotTimer->setInterval(120);
    connect(m_xyReplotTimer, &QTimer::timeout, this, &QuorrelWindow::applyPlot);
    return panel;
}

QWidget* QuorrelWindow::buildXyColourPanel(QWidget* parent)
{
    m_colourWidgets = std::make_unique<ui::ColourMappingPanelWidgets>();
    ui::ColourMappingPanelOptions options;
    options.title = QStringLiteral("Colour mapping");
    options.extraPercentiles = true;
    options.autoButton = true;
    ui::CollapsiblePanel* panel = ui::buildColourMappingPanel(parent, options, *m_colourWidgets);
    ui::ColourMappingPanelWidgets& w = *m_colourWidgets;
    if (w.histogram)
        w.histogram->setObjectName(QStringLiteral("ColourHistogramWidget"));
    if (w.categoricalTable)
        w.categoricalTable->setObjectName(QStringLiteral("ColourCategoricalTable"));
    // The initial states are set before connectCallbacks below, when no handler is attached that
    // could store or recolour.
    if (w.linearRadio)
        w.linearRadio->setChecked(true);
    // Below the panel, in the column itself.
    m_optimiseCheck = new QCheckBox(QStringLiteral("Optimise grouped colouring for large datasets"), parent);
    m_optimiseCheck->setToolTip(
        QStringLiteral("When enabled, numeric colouring groups points into fewer bins for faster rendering."));
    m_optimiseCheck->setChecked(true);
    connect(m_optimiseCheck, &QCheckBox::toggled, this, &QuorrelWindow::recolourXy);

    // Limits the recolouring while the range is dragged: the spin boxes follow at once, the points
    // after 90 ms without movement.
    m_xyColourUpdateTimer = new QTimer(this);
    m_xyColourUpdateTimer->setSingleShot(true);
    m_xyColourUpdateTimer->setInterval(90);
    connect(m_xyColourUpdateTimer, &QTimer::timeout, this, &QuorrelWindow::followColourRange);

    const QString defaultLut = settings::AppSettings::instance().defaultSectionLut();
    if (w.paletteCombo) {
        ui::populateLutCombo(w.paletteCombo, lutDirectory(),
                             QSettings().value(QStringLiteral("Quorrel/xyLut")).toString(), defaultLut);
        ui::updateLutComboToolTip(w.paletteCombo);
    }
    // Needs the filled combo above, as the palette name is read from its current entry.
    reloadXyLut();

    ui::ColourMappingPanelCallbacks callbacks;
    callbacks.paletteChosen = [this](int index) { onXyLutChanged(index); };
    // The key goes first, because refreshLutCombos reads it to choose the entry. That refresh
    // blocks the combo's signal, so the palette has to be reloaded by hand.
    callbacks.clearPalette = [this] {
        QSettings().remove(QStringLiteral("Quorrel/xyLut"));
        refreshLutCombos();
        reloadXyLut();
        scheduleXyReplot();
    };
    callbacks.browsePalette = [this] {
        const QString file = askOpenFileName(QStringLiteral("Select LUT"), lutDirectory(),
                                             QStringLiteral("LUT files (*.csv *.lut *.txt);;All files (*.*)"));
        QComboBox* combo = m_colourWidgets->paletteCombo;
        if (file.trimmed().isEmpty() || !combo)
            return;
        ui::populateLutCombo(combo, lutDirectory(), toStoredLutPath(file),
                             settings::AppSettings::instance().defaultSectionLut());
        ui::updateLutComboToolTip(combo);
        // The combo's entry is stored, not the path from the dialog, so the setting matches what
        // the combo can select again.
        QSettings().setValue(QStringLiteral("Quorrel/xyLut"), combo->currentData().toString());
        reloadXyLut();
        scheduleXyReplot();
    };
    // Inversion is applied when the palette is loaded, so the reload has to come before the
    // recolouring.
    callbacks.invertToggled = [this](bool) {
        storeXyColourState();
        reloadXyLut();
        recolourXy();
    };
    callbacks.linearToggled = [this](bool) {
        storeXyColourState();
        recolourXy();
    };
    callbacks.minimumChanged = [this](double) {
        // Set while code moves the spin boxes. Without this test, setting the minimum would store
        // and draw a half-changed range before the maximum followed.
        if (m_updatingColourRange)
            return;
        storeXyColourState();
        recolourXy();
    };
    callbacks.maximumChanged = callbacks.minimumChanged;
    callbacks.resetRange = [this] { resetColourRangeToData(); };
    callbacks.percentile = [this](double p) { applyColourPercentile(p); };
    callbacks.autoRange = [this] { applyAutoColourRange(); };
    callbacks.focus = [this] { setColourFocus(); };
    callbacks.reset = [this] { clearColourFocus(); };
    callbacks.rangeAdjusting = [this](double lo, double hi) {
        if (!m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
            return;
        setColourSpinBoxes(lo, hi);
        m_xyColourUpdateTimer->start();
    };
    // The pending timer is stopped because the recolouring happens here directly; otherwise the
    // points would be coloured a second time for the same range.
    callbacks.rangeAdjustFinished = [this](double lo, double hi) {
        if (!m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
            return;
        setColourSpinBoxes(lo, hi);
        m_xyColourUpdateTimer->stop();
        followColourRange();
    };
    w.connectCallbacks(callbacks);
    if (w.histogram)
        w.histogram->clearWithMessage(QStringLiteral("Select columns to show colour distribution"));
    return panel;
}

// ---------------------------------------------------------------------------------------------
// Rebuild

void QuorrelWindow::scheduleXyReplot()
{
    // Until the view panel has created the timer, the rebuild runs at once in the caller.
    if (m_xyReplotTimer)
        m_xyReplotTimer->start();
    else
        applyPlot();
}

// The pen has to carry the group's colour even though no line is drawn: updateXyDotStyleInPlace
// reads it back from there to restyle a graph. Adaptive sampling is off because QCustomPlot would
// otherwise leave out dots where many crowd together.
void QuorrelWindow::styleXyGraph(QCPGraph* graph, const QColor& colour) const
{
    QPen pen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    graph->setPen(pen);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setAdaptiveSampling(false);
    graph->setScatterStyle(makeXyScatterStyle(pen, QBrush(colour), xyDotWidth(), xyDotHeight(), xyDotShape()));
}

// Clamped to the slider's own limits; 5 stands in while there is no slider, the same default
// storedDotSize ends at.
int QuorrelWindow::xyDotWidth() const
{
    return m_dotWidthSlider ? std::clamp(m_dotWidthSlider->value(), 1, 40) : 5;
}

int QuorrelWindow::xyDotHeight() const
{
    return m_dotHeightSlider ? std::clamp(m_dotHeightSlider->value(), 1, 40) : 5;
}

int QuorrelWindow::xyDotShape() const
{
    return m_dotShapeCombo ? m_dotShapeCombo->currentData().toInt() : 0;
}

// Resets the colouring state along with the graphs, so that a later updateXyColoursInPlace refuses
// and asks for a rebuild. Axis labels and ranges are left alone.
void QuorrelWindow::clearXyPlot(const QString& histogramMessage)
{
    m_xyNumericColouring = false;
    m_xyColourColumnUsed = -1;
    m_xyPlot->clearGraphs();
    m_xyPlot->clearItems();
    if (m_colourWidgets && m_colourWidgets->histogram)
        m_colourWidgets->histogram->clearWithMessage(histogramMessage);
    m_xyPlot->replot();
}

// The roles' columns of one rebuild; no Colour column while a fixed colour value stands in.
struct QuorrelWindow::XyColumns {
    // -1 stands for a role without a column.
    int x = -1;
    int y = -1;
    int colour = -1;
    bool fixedColour = false;
};

// The view a rebuild keeps when the extents are locked.
struct QuorrelWindow::XyExtents {
    // Both are set or neither is, so fitXyRanges tests x alone before it reads y.
    std::optional<QCPRange> x;
    std::optional<QCPRange> y;
};

// Rebuilds in a fixed order: remember locked extents, forget the old points, scan the rows, order
// them, build the colour groups, then the labels, legend and ranges. Each stage reads what the one
// before left in the members, so they cannot be rearranged freely.
void QuorrelWindow::applyPlot()
{
    if (!m_xyPlot)
        return;
    // Progress steps turn the event loop: a rebuild asked for meanwhile runs after this one.
    if (m_xyRebuildActive) {
        scheduleXyReplot();
        return;
    }
    m_xyRebuildActive = true;
    const auto done = qScopeGuard([this] { m_xyRebuildActive = false; });

    // Read before anything is cleared, while the axes still show the view the user wants to keep.
    const XyExtents locked = lockedXyExtents();
    const qsizetype rowCount = m_rows.size();
    const bool progress = startXyProgress(rowCount);
    // An early end (no X/Y chosen, nothing to plot) leaves no progress text in the bar.
    const auto endProgress = [&] {
        if (!progress)
            return;
        hideBusyProgress();
        // The status bar is cleared just when it still shows the busy text, so a message set by
        // someone else in the meantime survives.
        if (statusBar()->currentMessage() == m_busyStatusText)
            statusBar()->clearMessage();
    };
    clearXyPlotted();

    if (rowCount == 0 || m_headers.isEmpty()) {
        clearXyPlot(QStringLiteral("Load data and select columns"));
        endProgress();
        return;
    }
    const XyColumns columns = xyColumns();
    // Old graphs go as well, since they would show columns that are no longer chosen. clearXyPlot
    // has already replotted, so the new axis labels need a second replot.
    if (columns.x < 0 || columns.y < 0) {
        clearXyPlot(QStringLiteral("Select X and Y columns"));
        m_xyPlot->xAxis->setLabel(QStringLiteral("X"));
        m_xyPlot->yAxis->setLabel(QStringLiteral("Y"));
        m_xyPlot->replot();
        endProgress();
        return;
    }
    QList<double> numbers;
    // After this call the member lists hold the plotted points and numbers runs parallel to them,
    // one entry per point and not per table row.
    const bool anyNumber = scanXyPoints(columns, progress, numbers);
    const qsizetype n = m_xyPlottedRows.size();
    if (n == 0) {
        clearXyPlot(QStringLiteral("No plottable XY values"));
        endProgress();
        return;
    }
    // Kept as a member because recolouring leaves X and Y as they are and can reuse the order
    // without sorting again.
    m_xyKeyOrder = xyKeyOrder(m_xyPlottedX, m_xyPlottedY);
    const QStringList labels = xyColourLabels(columns, anyNumber);
    m_xyColourColumnUsed = columns.colour;

    double lo = 0.0, hi = 1.0;
    const bool histogram = m_colourWidgets && m_colourWidgets->histogramRadio
                           && m_colourWidgets->histogramRadio->isChecked();
    // One finite colour number is enough to treat the whole column as numeric; points with text
    // there then carry NaN. Categories are used when no plotted point has a number.
    const int graphs = anyNumber ? addNumericXyGroups(numbers, histogram, lo, hi) : addCategoryXyGroups(labels);
    m_xyPlot->legend->setVisible(false);

    m_xyPlot->xAxis->setLabel(m_headers.value(columns.x));
    m_xyPlot->yAxis->setLabel(m_headers.value(columns.y));
    // Read afresh on each rebuild; a missing check box counts as not inverted.
    m_xyPlot->xAxis->setRangeReversed(m_xyInvertXCheck && m_xyInvertXCheck->isChecked());
    m_xyPlot->yAxis->setRangeReversed(m_xyInvertYCheck && m_xyInvertYCheck->isChecked());
    addXyPointLabels();
    // Comes after the grouping, which has set lo and hi and the colouring mode for the legend to
    // follow.
    updateColourLegend(numbers, labels, m_xyNumericColouring, lo, hi, histogram);
    if (progress)
        reportBusyProgress(80, QStringLiteral("Rendering XY plot"));

    // Needs the finished graphs, because the unlocked case fits the axes to their data.
    fitXyRanges(locked);
    m_xyPlot->replot();
    if (progress) {
        reportBusyProgress(100, QStringLiteral("Done"));
        hideBusyProgress();
    }
    showRoutineStatus(QStringLiteral("Plotted %1 points across %2 series.").arg(n).arg(graphs));
}

QuorrelWindow::XyExtents QuorrelWindow::lockedXyExtents() const
{
    XyExtents locked;
    if (m_lockExtentsCheck && m_lockExtentsCheck->isChecked()) {
        const QCPRange xr = m_xyPlot->xAxis->range(), yr = m_xyPlot->yAxis->range();
        // A range that is not finite or has no width is not kept; the rebuild then fits the points
        // as if the lock were off.
        if (std::isfinite(xr.lower) && std::isfinite(xr.upper) && std::isfinite(yr.lower) && std::isfinite(yr.upper)
            && xr.size() > 0 && yr.size() > 0) {
            locked.x = xr;
            locked.y = yr;
        }
    }
    return locked;
}

// True means this rebuild owns the busy bar and has to hide it again. A bar already visible
// belongs to other work and is left to it, and below 20000 rows no progress is shown.
bool QuorrelWindow::startXyProgress(qsizetype rowCount)
{
    if (m_busyBar && m_busyBar->isHidden() && rowCount >= 20000) {
        setBusyProgress(QStringLiteral("Updating XY plot"), false);
        reportBusyProgress(2, QStringLiteral("Updating XY plot"));
        return true;
    }
    return false;
}

// The three lists are parallel and must be emptied together; the key order holds positions in them
// and would point at nothing if it stayed.
void QuorrelWindow::clearXyPlotted()
{
    m_xyPlottedRows.clear();
    m_xyPlottedX.clear();
    m_xyPlottedY.clear();
    m_xyKeyOrder = {};
    m_xyStatusText.clear();  // the read-out for no point
    updateStatusLabel();
}

QuorrelWindow::XyColumns QuorrelWindow::xyColumns() const
{
    XyColumns columns;
    columns.x = m_xyRoleCombos.value(XRole) ? m_xyRoleCombos.value(XRole)->currentData().toInt() : -1;
    // An active fixed colour whose value is null does not count, and the Colour column is used as
    // usual.
    columns.y = m_xyRoleCombos.value(YRole) ? m_xyRoleCombos.value(YRole)->currentData().toInt() : -1;
    // A fixed colour value stands in for the Colour column: every point takes its one label.
    columns.fixedColour = m_fixedColourActive && !m_fixedColourValue.isNull();
    columns.colour = columns.fixedColour                         ? -1
                     : m_xyRoleCombos.value(ColourRole) ? m_xyRoleCombos.value(ColourRole)->currentData().toInt()
                                                        : -1;
    return columns;
}

// Collects the rows that pass the filters and have finite X and Y, and returns whether any of them
// has a finite colour number. A point without one is still plotted and gets NaN in numbers, so the
// lists keep equal length.
bool QuorrelWindow::scanXyPoints(const XyColumns& columns, bool progress, QList<double>& numbers)
{
    const qsizetype rowCount = m_rows.size();
    // Copies, not references: the caches may be emptied while the progress steps turn the loop.
    const QList<double> xs = numericColumnValues(columns.x);
    const QList<double> ys = numericColumnValues(columns.y);
    const QList<double> colours = columns.colour >= 0 ? numericColumnValues(columns.colour) : QList<double>();
    // The old graphs go before the loop, whose progress steps turn the event loop, so none of them
    // is left beside the new, half-filled lists.
    m_xyPlot->clearGraphs();
    m_xyPlot->clearItems();

    m_xyPlottedRows.reserve(rowCount);
    m_xyPlottedX.reserve(rowCount);
    m_xyPlottedY.reserve(rowCount);
    numbers.reserve(rowCount);
    bool anyNumber = false;
    const int needed = std::max(columns.x, columns.y);
    for (qsizetype r = 0; r < rowCount; ++r) {
        // A row must reach the further of the two columns: with X in column 2 and Y in column 5 it
        // needs at least six fields. The filter list is tested for emptiness first to spare a call
        // per row.
        if ((m_xyFilters.isEmpty() || rowPassesXyFilters(r)) && m_rows.fieldCount(r) > needed) {
            const double x = r < xs.size() ? xs.at(r) : kNaN;
            const double y = r < ys.size() ? ys.at(r) : kNaN;
            if (std::isfinite(x) && std::isfinite(y)) {
                m_xyPlottedRows.append(int(r));
                m_xyPlottedX.append(x);
                m_xyPlottedY.append(y);
                double number = kNaN;
                // A row may be long enough for X and Y but end before the Colour column, hence the
                // separate length test.
                if (columns.colour >= 0 && m_rows.fieldCount(r) > columns.colour && r < colours.size()
                    && std::isfinite(colours.at(r)))
                    number = colours.at(r);
                anyNumber = anyNumber || std::isfinite(number);
                numbers.append(number);
            }
        }
        if (progress && (r % 500 == 0 || r == rowCount - 1)) {
            // The scan covers 5 to 50 percent of the bar. With 20000 rows, row 0 gives 5, row 9999
            // would give 27 and the last row 50; the steps come every 500 rows, and the last one
            // is always reported.
            const int p = std::clamp(5 + int((r + 1) * 45 / std::max<qsizetype>(1, rowCount)), 5, 50);
            reportBusyProgress(p, QStringLiteral("Scanning XY values"));
        }
    }
    return anyNumber;
}

// Gives one label per plotted point, or an empty list for numeric colouring. "(none)" marks a
// point without a colour cell, "(blank)" a cell that is there but empty.
QStringList QuorrelWindow::xyColourLabels(const XyColumns& columns, bool anyNumber) const
{
    const qsizetype n = m_xyPlottedRows.size();
    QStringList labels;
    // Labels are needed only for categorical colouring; numeric colouring never reads them.
    if (columns.fixedColour) {
        const QString text = m_fixedColourValue.trimmed();
        // The one fixed label is repeated for all points, which makes them a single category.
        labels.fill(text.isEmpty() ? QStringLiteral("(blank)") : text, n);
    } else if (!anyNumber) {
        labels.reserve(n);
        // One string per distinct cell, shared by every point that holds it.
        std::unordered_map<std::string_view, QString> interned;
        const QString none = QStringLiteral("(none)");
        for (qsizetype i = 0; i < n; ++i) {
            const int r = m_xyPlottedRows.at(i);
            if (columns.colour < 0 || m_rows.fieldCount(r) <= columns.colour) {
                labels.append(none);
                continue;
            }
            const QByteArrayView cell = m_rows.cellUtf8(r, columns.colour);
            // The keys are views into the table's own bytes, so looking up a repeated cell copies
            // nothing. They stay valid because the table is not changed within this loop. Cells
            // "A" and " A" are two keys but get the same trimmed label.
            auto [it, added] = interned.try_emplace(std::string_view(cell.data(), size_t(cell.size())));
            if (added) {
                const QString text = QString::fromUtf8(cell).trimmed();
                it->second = text.isEmpty() ? QStringLiteral("(blank)") : text;
            }
            labels.append(it->second);
        }
    }
    return labels;
}

void QuorrelWindow::addXyGroup(const QList<double>& xs, const QList<double>& ys, const QColor& colour)
{
    QCPGraph* graph = addXyScatterGraph(m_xyPlot);
    styleXyGraph(graph, colour);
    // The last argument promises QCustomPlot keys in ascending order, which the grouping by
    // m_xyKeyOrder has to provide; with unsorted keys its range searches would miss points.
    graph->setData(xs, ys, true);
}

// Resolves the colour range, bins the points and adds one graph per group. lo and hi return the
// range used, for the legend; the result is the number of graphs.
int QuorrelWindow::addNumericXyGroups(const QList<double>& numbers, bool histogram, double& lo, double& hi)
{
    m_xyNumericColouring = true;
    m_xyColourValues.clear();
    // m_xyColourValues holds the finite numbers alone and is therefore not parallel to the points;
    // range, percentile and auto work from it.
    for (double v : numbers) {
        if (std::isfinite(v))
            m_xyColourValues.append(v);
    }
    const XyColourRange r = resolveXyColourRange(m_xyColourValues);
    m_xyDataRangeValid = r.valid;
    m_xyDataMin = r.dataMin;
    m_xyDataMax = r.dataMax;
    // The range to fall back on if the spin boxes give no usable one; makeIncreasingRange deals
    // with data of a single value.
    std::tie(lo, hi) = ui::makeIncreasingRange(r.dataMin, r.dataMax);
    QDoubleSpinBox* minSpin = m_colourWidgets ? m_colourWidgets->minimumSpin : nullptr;
    QDoubleSpinBox* maxSpin = m_colourWidgets ? m_colourWidgets->maximumSpin : nullptr;
    if (minSpin && maxSpin && r.valid) {
        // The negated comparison treats equal, reversed and NaN limits alike: all are replaced by
        // the data's range. A proper range the user has set is kept, even if the data lies outside
        // it.
        if (!(maxSpin->value() > minSpin->value()))
            setColourSpinBoxes(r.dataMin, r.dataMax);
        const XyColourRange r2 = resolveXyColourRange(m_xyColourValues, minSpin->value(), maxSpin->value());
        if (r2.valid) {
            lo = r2.lo;
            hi = r2.hi;
        }
    }
    // Stored here because the spin boxes may just have been given the data's range.
    storeXyColourState();
    const XyColourBins bins = computeXyColourBins(numbers, m_xyPlottedRows.size(), lo, hi, histogram,
                                                  !m_optimiseCheck || m_optimiseCheck->isChecked());
    const XyColourGroups groups =
        groupXyPointsByColourBin(m_xyPlottedX, m_xyPlottedY, bins.bins, bins.count, &m_xyKeyOrder);
    // A group's position runs along the palette; the fallback colour is for a palette that yields
    // none.
    for (qsizetype g = 0; g < groups.positions.size(); ++g)
        addXyGroup(groups.xs.at(g), groups.ys.at(g), lutColourAt(m_xyLut, groups.positions.at(g), kFallbackColour));
    return int(groups.positions.size());
}

// Clears the numeric state, so that resetting the range does nothing and percentile buttons find
// no values while categories are shown.
int QuorrelWindow::addCategoryXyGroups(const QStringList& labels)
{
    m_xyNumericColouring = false;
    m_xyColourValues.clear();
    m_xyDataRangeValid = false;
    const XyCategoryGroups groups = groupXyPointsByCategory(m_xyPlottedX, m_xyPlottedY, labels, &m_xyKeyOrder);
    for (qsizetype g = 0; g < groups.positions.size(); ++g) {
        // Each category has a hue of its own to fall back on, so categories can be told apart
        // without a palette.
        const QColor fallback = QColor::fromHsv(groups.fallbackHues.at(g), 180, 210, 255);
        addXyGroup(groups.xs.at(g), groups.ys.at(g), lutColourAt(m_xyLut, groups.positions.at(g), fallback));
    }
    return int(groups.positions.size());
}

// Locked extents come back as they were; else the points fill the plot with room for a dot at the edges.
void QuorrelWindow::fitXyRanges(const XyExtents& locked)
{
    if (locked.x) {
        m_xyPlot->xAxis->setRange(*locked.x);
        m_xyPlot->yAxis->setRange(*locked.y);
        return;
    }
    m_xyPlot->rescaleAxes();
    // Half the larger dot side in pixels plus a margin, at least 4. The default size 5 gives 2 and
    // so 4, size 40 gives 20 and so 22.
    int pad = std::max(xyDotWidth(), xyDotHeight()) / 2;
    pad = pad < 3 ? 4 : pad + 2;
    const QRect rect = m_xyPlot->axisRect()->rect();
    const QCPRange xr = m_xyPlot->xAxis->range(), yr = m_xyPlot->yAxis->range();
    if (rect.width() > 0 && xr.size() > 0) {
        // Turns pixels into axis units: 4 pixels on a 400 pixel axis that spans 1000 add 10 at
        // each end. A span of zero is skipped, having no scale to convert with.
        const double d = double(pad) / rect.width() * xr.size();
        m_xyPlot->xAxis->setRange(xr.lower - d, xr.upper + d);
    }
    if (rect.height() > 0 && yr.size() > 0) {
        const double d = double(pad) / rect.height() * yr.size();
        m_xyPlot->yAxis->setRange(yr.lower - d, yr.upper + d);
    }
    // Last, because equal scaling has to start from the padded ranges. Locked extents return
    // earlier and are not reshaped.
    applyXyAspectLock();
}

void QuorrelWindow::addXyPointLabels()
{
    const int lineColumn = m_roleColumns.value(LineRole, -1);
    if (!m_xyLabelCheck || !m_xyLabelCheck->isChecked() || lineColumn < 0 || m_xyPlottedRows.isEmpty())
        return;
    const qsizetype n = m_xyPlottedRows.size();
    // Thins the labels on large plots. 400 points label every point, 999 still do as the division
    // gives 1, and 1000 points use step 2 and get 500 labels.
    const qsizetype step = std::max<qsizetype>(1, n / 500);
    QColor colour = palette().color(QPalette::Text);
    colour.setAlpha(220);
    for (qsizetype i = 0; i < n; i += step) {
        const int r = m_xyPlottedRows.at(i);
        // The row is checked again since the stored rows are indices into a table that may have
        // rows of different length.
        if (r < 0 || r >= m_rows.size() || m_rows.fieldCount(r) <= lineColumn)
            continue;
        const QString text = m_rows.cell(r, lineColumn).trimmed();
        if (text.isEmpty())
            continue;
        // The plot owns the item, and clearItems removes it at the next rebuild.
        auto* item = new QCPItemText(m_xyPlot);
        item->position->setType(QCPItemPosition::ptPlotCoords);
        item->position->setCoords(m_xyPlottedX.at(i), m_xyPlottedY.at(i));
        item->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        item->setText(text);
        item->setColor(colour);
    }
}

// Makes one pixel the same number of units on both axes by widening the finer one about its
// centre, so nothing in view is cut off.
void QuorrelWindow::applyXyAspectLock()
{
    if (!m_xyPlot || !m_aspectCheck || !m_aspectCheck->isChecked() || m_xyAspectLockApplying)
        return;
    const QRect rect = m_xyPlot->axisRect()->rect();
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const QCPRange xr = m_xyPlot->xAxis->range(), yr = m_xyPlot->yAxis->range();
    if (!std::isfinite(xr.size()) || !std::isfinite(yr.size()) || xr.size() <= 0 || yr.size() <= 0)
        return;
    const double ux = xr.size() / rect.width(), uy = yr.size() / rect.height();
    if (!std::isfinite(ux) || !std::isfinite(uy) || std::abs(ux - uy) < 1e-12)
        return;
    // setRange announces the new range; the flag keeps a handler that calls this method again from
    // adjusting within the adjustment.
    m_xyAspectLockApplying = true;
    // With 400 by 200 pixels, X spanning 800 and Y 200, ux is 2 and uy is 1; Y grows to 200 * 2 =
    // 400 about its centre, and both axes then show 2 units per pixel.
    if (ux > uy) {
        const double centre = (yr.lower + yr.upper) / 2;
        m_xyPlot->yAxis->setRange(centre - rect.height() * ux / 2, centre + rect.height() * ux / 2);
    } else {
        const double centre = (xr.lower + xr.upper) / 2;
        m_xyPlot->xAxis->setRange(centre - rect.width() * uy / 2, centre + rect.width() * uy / 2);
    }
    m_xyAspectLockApplying = false;
    // Queued, so several requests in one turn of the event loop are drawn together.
    m_xyPlot->replot(QCustomPlot::rpQueuedReplot);
}

void QuorrelWindow::resetXyView()
{
    if (!m_xyPlot)
        return;
    // Fits the data itself, without the edge padding of fitXyRanges and regardless of locked
    // extents.
    m_xyPlot->rescaleAxes();
    m_xyPlot->replot();
    applyXyAspectLock();
}

// ---------------------------------------------------------------------------------------------
// Dots

bool QuorrelWindow::updateXyDotStyleInPlace()
{
    // False tells the caller that there is nothing to restyle and a rebuild is needed.
    if (!m_xyPlot || m_xyPlot->graphCount() == 0)
        return false;
    for (int i = 0; i < m_xyPlot->graphCount(); ++i) {
        QCPGraph* graph = m_xyPlot->graph(i);
        // Hidden graphs are spares left by updateXyColoursInPlace, which styles them itself when
        // it takes them into use.
        if (graph->visible())
            styleXyGraph(graph, graph->pen().color());
    }
    m_xyPlot->replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void QuorrelWindow::setXyDotWidth(int value)
{
    applyXyDotSize(m_dotWidthSlider, m_dotWidthLabel, m_dotHeightSlider, value);
}

void QuorrelWindow::setXyDotHeight(int value)
{
    applyXyDotSize(m_dotHeightSlider, m_dotHeightLabel, m_dotWidthSlider, value);
}

// One slider moved: with the lock on, the other follows without redrawing twice.
void QuorrelWindow::applyXyDotSize(QSlider* moved, QLabel* label, QSlider* other, int value)
{
    const int v = std::clamp(value, 1, 40);
    label->setText(QString::number(v));
    // other->setValue runs this method again for the other slider. With the flag set, that inner
    // call updates its label and the settings but neither moves a slider nor redraws; the outer
    // call then redraws once for both.
    if (!m_xyDotSyncing && m_dotLockCheck->isChecked() && other->value() != v) {
        m_xyDotSyncing = true;
        other->setValue(v);
        m_xyDotSyncing = false;
    }
    QSettings settings;
    // Both sizes are written on each change, the moved one from the clamped value and the other
    // from its slider, so the stored pair matches the panel.
    settings.setValue(QStringLiteral("Quorrel/xyDotWidth"), moved == m_dotWidthSlider ? v : m_dotWidthSlider->value());
    settings.setValue(QStringLiteral("Quorrel/xyDotHeight"), moved == m_dotHeightSlider ? v : m_dotHeightSlider->value());
    settings.setValue(QStringLiteral("Quorrel/xyDotSizeLock"), m_dotLockCheck->isChecked());
    if (!m_xyDotSyncing && !updateXyDotStyleInPlace())
        scheduleXyReplot();
}

void QuorrelWindow::setXyDotSizeLock(bool checked)
{
    // On locking, the height takes over the width. Its signal is blocked so that the settings and
    // the redraw below happen once, which is why the label has to be set by hand.
    if (checked && m_dotWidthSlider->value() != m_dotHeightSlider->value()) {
        const QSignalBlocker blocker(m_dotHeightSlider);
        m_dotHeightSlider->setValue(m_dotWidthSlider->value());
        m_dotHeightLabel->setText(QString::number(m_dotHeightSlider->value()));
    }
    QSettings settings;
    settings.setValue(QStringLiteral("Quorrel/xyDotSizeLock"), checked);
    settings.setValue(QStringLiteral("Quorrel/xyDotWidth"), m_dotWidthSlider->value());
    settings.setValue(QStringLiteral("Quorrel/xyDotHeight"), m_dotHeightSlider->value());
    if (!updateXyDotStyleInPlace())
        scheduleXyReplot();
}

// ---------------------------------------------------------------------------------------------
// Roles from the table selection

int QuorrelWindow::currentSelectedColumn() const
{
    if (!m_table || !m_table->selectionModel())
        return -1;
    // The current cell can lie outside the selection, for example after it was deselected, so it
    // counts only while selected. Otherwise the leftmost selected column is used, and -1 means
    // there is none.
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid() && m_table->selectionModel()->isSelected(current))
        return current.column();
    const QList<int> columns = selectedTableColumns();
    return columns.isEmpty() ? -1 : *std::min_element(columns.cbegin(), columns.cend());
}

void QuorrelWindow::setRoleFromSelectedColumn(int role)
{
    const int column = currentSelectedColumn();
    if (column < 0) {
        showStatus(QStringLiteral("Select one or more table cells first."), 3000);
        return;
    }
    setRoleColumn(role, column);
    static const char* const names[] = {"Line", "X", "Y", "Colour"};
    // The clamp keeps the index inside the four names, whatever role was passed.
    showStatus(QStringLiteral("Set %1 from selected cells: %2")
                   .arg(QLatin1String(names[std::clamp(role, 0, 3)]), m_headers.value(column)),
               4000);
}

// ---------------------------------------------------------------------------------------------
// Colouring

void QuorrelWindow::recolourXy()
{
    // The quick way works for numeric colouring of unchanged points; any other case goes to the
    // timed rebuild.
    if (!updateXyColoursInPlace())
        scheduleXyReplot();
}

void QuorrelWindow::setColourSpinBoxes(double lo, double hi)
{
    if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
        return;
    // minimumChanged and maximumChanged return at once while the flag is set, so a caller has to
    // store the state and recolour itself.
    m_updatingColourRange = true;
    m_colourWidgets->minimumSpin->setValue(lo);
    m_colourWidgets->maximumSpin->setValue(hi);
    m_updatingColourRange = false;
}

QList<double> QuorrelWindow::focusedColourValues() const
{
    // With the focus off, the active flag is passed as false and the stored limits play no part.
    return ui::filterValuesToRange(m_xyColourValues, m_xyFocusActive, m_xyFocusMin, m_xyFocusMax);
}

void QuorrelWindow::reloadXyLut()
{
    QString name;
    if (m_colourWidgets && m_colourWidgets->paletteCombo)
        name = m_colourWidgets->paletteCombo->currentData().toString().trimmed();
    // An empty entry stands for the default palette from the application settings.
    if (name.isEmpty())
        name = settings::AppSettings::instance().defaultSectionLut().trimmed();
    const bool invert = m_colourWidgets && m_colourWidgets->invertCheck && m_colourWidgets->invertCheck->isChecked();
    m_xyLut = loadLut(name, invert);
}

void QuorrelWindow::onXyLutChanged(int)
{
    QComboBox* combo = m_colourWidgets ? m_colourWidgets->paletteCombo : nullptr;
    if (!combo)
        return;
    ui::updateLutComboToolTip(combo);
    reloadXyLut();
    const QString stored = combo->currentData().toString().trimmed();
    // An empty choice removes the key instead of storing an empty text, since setupDefaultLutCombo
    // takes the key's presence to mean that this plot has a palette of its own.
    if (stored.isEmpty())
        QSettings().remove(QStringLiteral("Quorrel/xyLut"));
    else
        QSettings().setValue(QStringLiteral("Quorrel/xyLut"), stored);
    recolourXy();
}

void QuorrelWindow::resetColourRangeToData()
{
    if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin || !m_xyDataRangeValid)
        return;
    // With a focus set, the reset goes to the range of the values inside it and not to that of all
    // data.
    const auto range = ui::computeValueRange(focusedColourValues());
    if (!range)
        return;
    const auto [lo, hi] = *range;
    // An unchanged range ends here, which saves storing and recolouring for nothing.
    if (nearlyEqual(m_colourWidgets->minimumSpin->value(), lo) && nearlyEqual(m_colourWidgets->maximumSpin->value(), hi))
        return;
    setColourSpinBoxes(lo, hi);
    storeXyColourState();
    recolourXy();
}

void QuorrelWindow::applyColourPercentile(double percent)
{
    ui::ColourMappingPanelWidgets* w = m_colourWidgets.get();
    if (!w || !w->minimumSpin || !w->maximumSpin || m_xyColourValues.isEmpty())
        return;
    const QList<double> values = focusedColourValues();
    if (values.isEmpty())
        return;
    const auto range = ui::computeCentralPercentileRange(values, percent);
    if (!range)
        return;
    const std::pair<QPushButton*, double> buttons[] = {{w->percent94Button, 94},   {w->percent96Button, 96},
                                                       {w->percent98Button, 98},   {w->percent99Button, 99},
                                                       {w->percent99_9Button, 99.9}, {w->percent100Button, 100}};
    // While Auto is checked, none of the percentile buttons shows as pressed, although one of
    // these percentages may be in use.
    const bool autoChecked = w->autoButton && w->autoButton->isChecked();
    for (const auto& [button, p] : buttons) {
        if (!button)
            continue;
        QButtonGroup* group = button->group();
        const bool exclusive = group && group->exclusive();
        // An exclusive group does not let its checked button be unchecked. Exclusivity is
        // therefore lifted for the change and put back as it was, for the group and for the button
        // itself.
        if (group)
            group->setExclusive(false);
        const bool wasAutoExclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(std::abs(p - percent) < 1e-6 && !autoChecked);
        button->setAutoExclusive(wasAutoExclusive);
        if (group)
            group->setExclusive(exclusive);
    }
    // Tested after the buttons were updated, so they show the right one even when the range stays
    // the same.
    if (nearlyEqual(w->minimumSpin->value(), range->first) && nearlyEqual(w->maximumSpin->value(), range->second))
        return;
    setColourSpinBoxes(range->first, range->second);
    storeXyColourState();
    recolourXy();
}

void QuorrelWindow::applyAutoColourRange()
{
    const QList<double> values = focusedColourValues();
    if (values.isEmpty())
        return;
    const auto p = ui::chooseAutoPercentile(values);
    if (!p)
        return;
    applyColourPercentile(*p);
    // A whole percentage is shown without decimals: 98 gives "98%", 99.9 gives "99.9%".
    const bool whole = std::abs(*p - std::round(*p)) < 1e-6;
    showStatus(QStringLiteral("Auto range applied (%1% kept)").arg(*p, 0, 'f', whole ? 0 : 1), 3000);
}

// Takes the current colour range as the focus. It limits the histogram and the values that reset,
// percentile and auto work from; which points are drawn does not depend on it.
void QuorrelWindow::setColourFocus()
{
    if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin || !m_xyDataRangeValid)
        return;
    const double lo = m_colourWidgets->minimumSpin->value(), hi = m_colourWidgets->maximumSpin->value();
    if (m_xyFocusActive && nearlyEqual(m_xyFocusMin, lo) && nearlyEqual(m_xyFocusMax, hi))
        return;
    m_xyFocusActive = true;
    m_xyFocusMin = lo;
    m_xyFocusMax = hi;
    scheduleXyReplot();
}

void QuorrelWindow::clearColourFocus()
{
    if (!m_xyFocusActive)
        return;
    // The old limits stay stored but are not used while the flag is off.
    m_xyFocusActive = false;
    scheduleXyReplot();
}

void QuorrelWindow::followColourRange()
{
    if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
        return;
    storeXyColourState();
    recolourXy();
}

// Files the panel's state under m_xyColourStateColumn, the column it was last restored for. Until
// a column has been restored, or if the index is beyond the headers, nothing is stored.
void QuorrelWindow::storeXyColourState()
{
    const int c = m_xyColourStateColumn;
    if (c < 0 || c >= m_headers.size() || !m_colourWidgets)
        return;
    const ui::ColourMappingPanelWidgets& w = *m_colourWidgets;
    XyColourColumnState state;
    if (w.minimumSpin && w.maximumSpin) {
        state.min = w.minimumSpin->value();
        state.max = w.maximumSpin->value();
        // An empty or reversed range is recorded as not valid.
        state.rangeValid = state.max > state.min;
    }
    state.focusActive = m_xyFocusActive;
    state.focusMin = m_xyFocusMin;
    state.focusMax = m_xyFocusMax;
    state.invert = w.invertCheck && w.invertCheck->isChecked();
    state.histogram = w.histogramRadio && w.histogramRadio->isChecked();
    m_xyColourStates[c] = state;
}

void QuorrelWindow::restoreXyColourState(int column)
{
    if (column < 0 || column >= m_headers.size() || !m_colourWidgets)
        return;
    // Set before the widgets are touched, so a store triggered by them goes to the new column and
    // not to the one just left.
    m_xyColourStateColumn = column;
    XyColourColumnState state;
    if (const auto it = m_xyColourStates.constFind(column); it != m_xyColourStates.cend()) {
        state = *it;
    } else {
        // A column seen for the first time starts with the range of its data and the defaults of
        // the state for the rest.
        numericColumnValues(column);
        if (const auto range = numericRange(column)) {
            state.min = range->first;
            state.max = range->second;
            state.rangeValid = state.max > state.min;
        }
    }
    const ui::ColourMappingPanelWidgets& w = *m_colourWidgets;
    // Keeps the spin box handlers quiet while both limits are replaced.
    m_updatingColourRange = true;
    if (w.invertCheck)
        w.invertCheck->setChecked(state.invert);
    if (state.histogram && w.histogramRadio)
        w.histogramRadio->setChecked(true);
    else if (!state.histogram && w.linearRadio)
        w.linearRadio->setChecked(true);
    // Without a proper range the boxes keep the previous column's numbers.
    if (w.minimumSpin && w.maximumSpin && state.max > state.min) {
        w.minimumSpin->setValue(state.min);
        w.maximumSpin->setValue(state.max);
    }
    m_xyFocusActive = state.focusActive;
    m_xyFocusMin = state.focusMin;
    m_xyFocusMax = state.focusMax;
    m_updatingColourRange = false;
}

// Recolours the points of the last rebuild without scanning the table or touching the axes. It
// returns false, leaving the work to a full rebuild, when the points, the colour column or the
// colouring mode do not fit.
bool QuorrelWindow::updateXyColoursInPlace()
{
    const qsizetype n = m_xyPlottedRows.size();
    // The role may have changed since the graphs were built; comparing it with the column used
    // then keeps new colours from being put on old groups.
    const int colourColumn = m_roleColumns.value(ColourRole, -1);
    if (!m_xyPlot || n == 0 || m_xyPlottedX.size() != n || m_xyPlottedY.size() != n || !m_xyNumericColouring
        || m_fixedColourActive || colourColumn < 0 || colourColumn != m_xyColourColumnUsed || m_xyRebuildActive)
        return false;
    const QList<double> column = numericColumnValues(colourColumn);
    QList<double> numbers(n, kNaN);
    // Allocated at full length and cut to finiteCount afterwards, so the loop writes through plain
    // pointers without growing the list. numbers stays parallel to the points, with NaN where
    // there is no number.
    QList<double> finite(n);
    qsizetype finiteCount = 0;
    {
        const double* values = column.constData();
        const qsizetype size = column.size();
        const int* rows = m_xyPlottedRows.constData();
        double* number = numbers.data();
        double* kept = finite.data();
        for (qsizetype i = 0; i < n; ++i) {
            const int r = rows[i];
            if (r < size && std::isfinite(values[r])) {
                number[i] = values[r];
                kept[finiteCount++] = values[r];
            }
        }
    }
    finite.resize(finiteCount);
    // Fewer than two numbers cannot span a range; the rebuild handles that case.
    if (finite.size() < 2)
        return false;
    m_xyColourValues = finite;
    const ui::ColourMappingPanelWidgets* w = m_colourWidgets.get();
    // A missing spin box leaves its limit empty, and resolveXyColourRange is then called without
    // it.
    std::optional<double> spinLo, spinHi;
    if (w && w->minimumSpin)
        spinLo = w->minimumSpin->value();
    if (w && w->maximumSpin)
        spinHi = w->maximumSpin->value();
    const XyColourRange r = resolveXyColourRange(finite, spinLo, spinHi);
    if (!r.valid)
        return false;
    m_xyDataRangeValid = true;
    m_xyDataMin = r.dataMin;
    m_xyDataMax = r.dataMax;
    const bool histogram = w && w->histogramRadio && w->histogramRadio->isChecked();
    const XyColourBins bins =
        computeXyColourBins(numbers, n, r.lo, r.hi, histogram, !m_optimiseCheck || m_optimiseCheck->isChecked());
    const XyColourGroups groups =
        groupXyPointsByColourBin(m_xyPlottedX, m_xyPlottedY, bins.bins, bins.count, &m_xyKeyOrder);
    // The groups follow the key order only if that covers all points; otherwise QCustomPlot is
    // told to sort the data itself.
    const bool sorted = m_xyKeyOrder.order.size() == n;
    // Graphs are added when there are too few and never removed here; surplus ones are emptied and
    // hidden below. Going from 8 groups to 5 hides 3, which a later change back can use again.
    while (m_xyPlot->graphCount() < groups.positions.size()) {
        QCPGraph* graph = addXyScatterGraph(m_xyPlot);
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setAdaptiveSampling(false);
    }
    for (int i = 0; i < m_xyPlot->graphCount(); ++i) {
        QCPGraph* graph = m_xyPlot->graph(i);
        if (i < groups.positions.size()) {
            graph->setVisible(true);
            styleXyGraph(graph, lutColourAt(m_xyLut, groups.positions.at(i), kFallbackColour));
            graph->setData(groups.xs.at(i), groups.ys.at(i), sorted);
        } else {
            graph->setVisible(false);
            graph->data()->clear();
        }
    }
    // Numeric colouring has no labels, hence the empty list.
    updateColourLegend(numbers, {}, true, r.lo, r.hi, histogram);
    m_xyPlot->legend->setVisible(false);
    m_xyPlot->replot(QCustomPlot::rpQueuedReplot);
    showStatus(QStringLiteral("Updated XY colours for %1 points.").arg(n), 2000);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Legend

void QuorrelWindow::updateColourLegend(const QList<double>& values, const QStringList& labels, bool numeric,
                                       double lo, double hi, bool histogram)
{
    ui::HistogramWidget* widget = m_colourWidgets ? m_colourWidgets->histogram : nullptr;
    if (!widget)
        return;
    if (!numeric) {
        if (labels.isEmpty()) {
            widget->clearWithMessage(QStringLiteral("No colour values available"));
            return;
        }
        // Counted in a hash, sorted once per distinct label.
        QHash<QString, int> hashed;
        for (const QString& label : labels)
            ++hashed[label];
        // The map orders the labels, which fixes both the rows of the legend and their places
        // along the palette. Empty labels are added to the count of "(blank)".
        QMap<QString, int> counts;
        for (auto it = hashed.cbegin(); it != hashed.cend(); ++it)
            counts[it.key().isEmpty() ? QStringLiteral("(blank)") : it.key()] += it.value();
        // A numeric focus has no meaning for categories and would otherwise still apply at the
        // next numeric column.
        m_xyFocusActive = false;
        showCategoricalLegend(counts, QStringLiteral("No categorical values available"));
        return;
    }
    const int column = m_roleColumns.size() >= 4 ? m_roleColumns.at(ColourRole) : -1;
    const bool invert = m_colourWidgets->invertCheck && m_colourWidgets->invertCheck->isChecked();
    // The key covers the column, the display options and the plotted rows, so a different
    // selection of rows gets samples of its own even when the number of points is equal.
    const QString key =
        colourLegendKey(column, true, invert, histogram, values.size(), plottedRowsHash(m_xyPlottedRows));
    // The cache serves the sorted samples; the range shown is always this call's.
    const double top = lo < hi ? hi : std::nextafter(lo, std::numeric_limits<double>::infinity());
    const ColourLegendSamples* samples = m_colourLegendCache.find(key);
    if (!samples) {
        ColourLegendSamples entry;
        entry.sorted.reserve(values.size());
        for (double v : values) {
            if (std::isfinite(v))
                entry.sorted.append(v);
        }
        if (entry.sorted.isEmpty()) {
            widget->clearWithMessage(QStringLiteral("No numeric colour values available"));
            return;
        }
        std::sort(entry.sorted.begin(), entry.sorted.end());
        entry.lo = lo;
        entry.hi = top;
        m_colourLegendCache.insert(key, std::move(entry));
        // Looked up again because the entry was moved into the cache and the pointer has to refer
        // to the stored one.
        samples = m_colourLegendCache.find(key);
    }
    // Works on a copy, so the focus filter does not shorten the cached samples.
    QList<double> shown = samples->sorted;
    double markLo = lo, markHi = top;
    if (m_xyFocusActive && std::isfinite(m_xyFocusMin) && std::isfinite(m_xyFocusMax) && m_xyFocusMin < m_xyFocusMax) {
        shown = ui::filterValuesToRange(shown, true, m_xyFocusMin, m_xyFocusMax);
        if (shown.isEmpty()) {
            widget->clearWithMessage(QStringLiteral("No numeric colour values in zoom range"));
            return;
        }
        // Marks outside the focus are drawn in to its edges. With a focus of 10 to 20 and a range
        // of 30 to 40 both become 20, which is no range, so the marks take the whole focus.
        markLo = std::clamp(markLo, m_xyFocusMin, m_xyFocusMax);
        markHi = std::clamp(markHi, m_xyFocusMin, m_xyFocusMax);
        if (!(markLo < markHi)) {
            markLo = m_xyFocusMin;
            markHi = m_xyFocusMax;
        }
    }
    // Brings the histogram back in front after the categorical table was shown.
    if (m_colourWidgets->histogramStack)
        m_colourWidgets->histogramStack->setCurrentWidget(widget);
    ui::updateHistogramFromSamples(widget, shown, m_xyLut, markLo, markHi, kFallbackColour, QColor(26, 26, 26),
                                   histogram);
}

// Fills the table with one row per category and brings it to the front. With no categories, the
// histogram is shown with the message instead, if there is one.
void QuorrelWindow::showCategoricalLegend(const QMap<QString, int>& counts, const QString& message)
{
    QTableWidget* table = m_colourWidgets ? m_colourWidgets->categoricalTable : nullptr;
    QStackedWidget* stack = m_colourWidgets ? m_colourWidgets->histogramStack : nullptr;
    if (!table || !stack)
        return;
    stack->setCurrentWidget(table);
    // Painting is held back while the rows are filled; both ways out have to switch it on again or
    // the table would stay frozen.
    table->setUpdatesEnabled(false);
    // With sorting on, a row could move as soon as its first cell is set, and the swatch would
    // land beside another value.
    table->setSortingEnabled(false);
    table->clearContents();
    if (counts.isEmpty()) {
        table->setRowCount(0);
        table->setUpdatesEnabled(true);
        if (!message.trimmed().isEmpty() && m_colourWidgets->histogram) {
            m_colourWidgets->histogram->clearWithMessage(message);
            stack->setCurrentWidget(m_colourWidgets->histogram);
        }
        return;
    }
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Value"), QStringLiteral("Colour")});
    table->setRowCount(int(counts.size()));
    const qsizetype n = counts.size();
    int i = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it, ++i) {
        // Spreads the categories evenly over the palette: three get 0, 0.5 and 1. A single one
        // takes the middle, which also avoids dividing by zero.
        const double position = n < 2 ? 0.5 : double(i) / double(n - 1);
        const QColor colour = lutColourAt(m_xyLut, position, kFallbackColour);
        const QString tip = QStringLiteral("Count: %1").arg(it.value());
        auto* value = new QTableWidgetItem(it.key().isEmpty() ? QStringLiteral("(blank)") : it.key());
        value->setToolTip(tip);
        // The leading # is cut off so that toUpper applies to the digits alone; the fallback
        // colour reads #6699FF.
        auto* swatch = new QTableWidgetItem(QStringLiteral("#%1").arg(colour.name().mid(1).toUpper()));
        swatch->setBackground(colour);
        // The text is white on dark swatches and black on light ones, so the code stays readable.
        swatch->setForeground(colour.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
        swatch->setTextAlignment(Qt::AlignCenter);
        swatch->setToolTip(tip);
        table->setItem(i, 0, value);
        table->setItem(i, 1, swatch);
    }
    table->resizeColumnsToContents();
    table->setUpdatesEnabled(true);
}

}  // namespace quorrel

namespace quorrel {

void QuorrelWindow::setupDefaultLutCombo(QComboBox* combo)
{
    const QString stored = settings::AppSettings::instance().defaultSectionLut();
    ui::populateLutCombo(combo, lutDirectory(), stored, stored);
    ui::updateLutComboToolTip(combo);
    // Connected after the combo was filled, so filling it does not save the settings.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setDefaultSectionLut(combo->currentData().toString());
        store.save();
        ui::updateLutComboToolTip(combo);
        // The XY plot follows the default palette just as long as it has no palette of its own
        // stored.
        if (QSettings().contains(QStringLiteral("Quorrel/xyLut")) || !m_colourWidgets || !m_colourWidgets->paletteCombo)
            return;
        refreshLutCombos();
        reloadXyLut();
        scheduleXyReplot();
    });
}

void QuorrelWindow::refreshLutCombos()
{
    QComboBox* combo = m_colourWidgets ? m_colourWidgets->paletteCombo : nullptr;
    if (!combo)
        return;
    // Refilling changes the current index; without the blocker onXyLutChanged would store the
    // default as the plot's own palette, and the plot would stop following it.
    const QSignalBlocker blocker(combo);
    ui::populateLutCombo(combo, lutDirectory(), QSettings().value(QStringLiteral("Quorrel/xyLut")).toString(),
                         settings::AppSettings::instance().defaultSectionLut());
    ui::updateLutComboToolTip(combo);
}

}  // namespace quorrel
