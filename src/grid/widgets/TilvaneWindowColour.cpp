// The colour mapping section: palette, inversion, mapping mode, range presets, histogram focus
// and drags for the current grid, carried to every shown grid when asked.

#include "grid/widgets/TilvaneWindow.h"

#include "grid/widgets/GridWindowHelpers.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridComputations.h"
#include "gridrecord/HistogramSidecar.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/ColourRangeOrchestrator.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"
#include "views/SunShadingSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using Action = ui::ColourRangeOrchestrator::Action;
using Range = std::optional<std::pair<double, double>>;

// A composite can carry the image flag as well, so both flags are tested here, and methods that
// want a plain image ask for imageRaster without rgbComposite.
bool isScalar(const grid::GridRecord& r)
{
    return !r.imageRaster && !r.rgbComposite;
}

// A focus that is on but not a proper range counts as none.
bool hasUsableFocus(const grid::GridRecord& r)
{
    return r.focusRangeEnabled && std::isfinite(r.focusMin) && std::isfinite(r.focusMax) && r.focusMin < r.focusMax;
}

// Reads the application-wide setting, not a project one. syncLutPresetCombo hands the result to
// the palette list.
QString defaultSectionLut()
{
    return settings::AppSettings::instance()
        .io()
        .value(settings::Scope::Application, QStringLiteral("application/defaultSectionLut"))
        .toString()
        .trimmed();
}

// Checks exactly one button of an exclusive row (or none) without the row's exclusivity refusing it.
void checkOnly(const QList<QPushButton*>& buttons, QPushButton* chosen)
{
    for (QPushButton* b : buttons) {
        if (!b)
            continue;
        // Without the blocker, setChecked would emit toggled for a change the user did not make.
        const QSignalBlocker block(b);
        // Qt will not uncheck the checked button of an auto-exclusive row through
        // setChecked(false). Exclusivity is therefore off for the change and back on after it,
        // which also lets a null choice leave the whole row unchecked.
        b->setAutoExclusive(false);
        b->setChecked(b == chosen);
        b->setAutoExclusive(true);
    }
}

}  // namespace

// Null when there is no current grid. Callers here test for that and look the record up afresh for
// each action, so no pointer into m_records outlives the method that took it.
TilvaneWindow::GridRecord* TilvaneWindow::currentRecord()
{
    return record(m_currentIndex);
}

// Must run before the handlers below, since several of them use m_colour without testing it. The
// panel builder fills the widget struct, the callbacks tie its controls to the handlers, and the
// palette list is filled last. The controls are optional, which is why most uses test their
// pointer first.
ui::CollapsiblePanel* TilvaneWindow::buildColourMappingSection(QWidget* parent)
{
    ui::ColourMappingPanelOptions options;
    options.title = QStringLiteral("Colour mapping");
    options.extraPercentiles = true;
    options.autoButton = true;
    options.secondButtonRow = false;
    options.rangeModeButtons = false;
    options.saveHistogramButton = true;
    m_colour = std::make_unique<ui::ColourMappingPanelWidgets>();
    ui::ColourMappingPanelWidgets& w = *m_colour;
    ui::CollapsiblePanel* section = ui::buildColourMappingPanel(parent, options, w);

    m_applyToAllPlotsCheck = new QCheckBox(QStringLiteral("Apply to all plots"), section);
    m_applyToAllPlotsCheck->setObjectName(QStringLiteral("TilvaneApplyToAllPlotsCheck"));
    section->contentLayout()->insertWidget(0, m_applyToAllPlotsCheck);
    if (w.linearRadio)
        w.linearRadio->setObjectName(QStringLiteral("TilvaneLinearMapRadio"));
    if (w.histogramRadio)
        w.histogramRadio->setObjectName(QStringLiteral("TilvaneHistogramMapRadio"));
    if (w.histogram) {
        w.histogram->installEventFilter(this);
        w.histogram->clearWithMessage(QStringLiteral("No grid loaded"));
    }

    // The lambdas capture this and look up the current grid when they run, so they need no
    // reconnecting when another grid becomes current.
    ui::ColourMappingPanelCallbacks callbacks;
    callbacks.paletteChosen = [this](int index) { handleLutPresetSelectionChanged(index); };
    callbacks.clearPalette = [this] { handleClearLut(); };
    callbacks.browsePalette = [this] { handleBrowseForLut(); };
    callbacks.invertToggled = [this](bool on) { handleInvertToggled(on); };
    // Only the radio that became checked speaks, so one switch runs the handler once.
    callbacks.linearToggled = [this](bool on) {
        if (on)
            handleHistogramMappingToggled(false);
    };
    callbacks.histogramToggled = [this](bool on) { handleHistogramMappingToggled(on); };
    callbacks.minimumChanged = [this](double v) { handleMinValueChanged(v); };
    callbacks.maximumChanged = [this](double v) { handleMaxValueChanged(v); };
    callbacks.resetRange = [this] { handleResetRangeToData(); };
    callbacks.percentile = [this](double p) { applyPercentilePreset(p); };
    callbacks.autoRange = [this] { handleAutoRange(); };
    callbacks.focus = [this] { handleHistogramFocus(); };
    callbacks.reset = [this] { handleHistogramFocusReset(); };
    callbacks.rangeAdjusting = [this](double lo, double hi) { handleHistogramRangeAdjusting(lo, hi); };
    callbacks.rangeAdjustFinished = [this](double lo, double hi) { handleHistogramRangeAdjustFinished(lo, hi); };
    w.connectCallbacks(callbacks);
    if (w.saveHistogramButton)
        connect(w.saveHistogramButton, &QPushButton::clicked, this, &TilvaneWindow::saveHistogramSidecarForCurrent);
    section->contentLayout()->addWidget(buildRgbBandRangePanel(section->contentWidget()));

    syncLutPresetCombo();
    updateLutPresetToolTip();
    setupColourControlSetForAllMenus();
    return section;
}

// Gives each control a right-click menu that copies its present value to the shown grids, whether
// or not "Apply to all plots" is checked. Nothing is read from a control until the menu entry
// runs.
void TilvaneWindow::setupColourControlSetForAllMenus()
{
    const ui::ColourMappingPanelWidgets& w = *m_colour;
    auto anyVisible = [this] {
        return std::any_of(m_records.cbegin(), m_records.cend(), [](const GridRecord& r) { return r.visible; });
    };
    const QString label = tr("Set for All");
    // The label is captured by reference here but copied into the connected lambda, because that
    // lambda runs long after this method has returned.
    auto install = [this, &label](QWidget* control, std::function<void()> apply, std::function<bool()> enabled) {
        // A control that was not built gets no menu, so the palette, invert and radio lambdas
        // below may use their pointer untested. The range lambda needs both spin boxes and tests
        // them itself.
        if (!control || !apply)
            return;
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this,
                [control, label, apply, enabled](const QPoint& at) {
                    grid::showSetForAllMenu(control, at, label, apply, enabled);
                });
    };
    QComboBox* combo = w.paletteCombo;
    install(
        combo,
        [this, combo] {
            const QString path = combo->currentData().toString().trimmed();
            applyToShownGrids(QStringLiteral("Palette"), [path](GridRecord& r) { r.lutPath = path; });
        },
        anyVisible);
    QCheckBox* invert = w.invertCheck;
    install(
        invert,
        [this, invert] {
            const bool on = invert->isChecked();
            applyToShownGrids(QStringLiteral("Invert"), [on](GridRecord& r) { r.invert = on; });
        },
        anyVisible);
    QRadioButton* linear = w.linearRadio;
    QRadioButton* histogram = w.histogramRadio;
    install(
        linear,
        [this, linear] {
            if (linear->isChecked())
                applyToShownGrids(QStringLiteral("Linear mapping"), [](GridRecord& r) { r.equalize = false; });
        },
        [anyVisible, linear] { return anyVisible() && linear->isChecked(); });
    // Both the menu's enabled test and the action look at the radio, so only the mapping mode now
    // in force can be carried to the other grids.
    install(
        histogram,
        [this, histogram] {
            if (histogram->isChecked())
                applyToShownGrids(QStringLiteral("Histogram mapping"), [](GridRecord& r) { r.equalize = true; });
        },
        [anyVisible, histogram] { return anyVisible() && histogram->isChecked(); });
    QDoubleSpinBox* minimum = w.minimumSpin;
    QDoubleSpinBox* maximum = w.maximumSpin;
    // Shared by both spin boxes: setting either bound for all grids sends the pair, because a
    // minimum alone could land above another grid's maximum.
    auto applyRange = [this, minimum, maximum] {
        if (!minimum || !maximum)
            return;
        const auto [lo, hi] = ui::makeIncreasingRange(minimum->value(), maximum->value());
        applyToShownGrids(QStringLiteral("Range"), [lo, hi](GridRecord& r) {
            r.autoRange = false;
            r.rangeMin = lo;
            r.rangeMax = hi;
        });
    };
    install(minimum, applyRange, anyVisible);
    install(maximum, applyRange, anyVisible);
}

// Connects the range logic to this window. The orchestrator gets its ranges and focus through the
// first callbacks and stores, shows and saves the outcome through the others. Each callback reads
// the current record when called, so one orchestrator serves whichever grid is current.
void TilvaneWindow::setupColourRangeOrchestrator()
{
    ui::ColourRangeOrchestrator::Callbacks c;
    c.isAvailable = [this] { return currentRecord() != nullptr; };
    c.currentRange = [this]() -> Range {
        if (!m_colour || !m_colour->minimumSpin || !m_colour->maximumSpin)
            return std::nullopt;
        return std::make_pair(m_colour->minimumSpin->value(), m_colour->maximumSpin->value());
    };
    auto rangeOf = [](const QList<double>& values) -> Range {
        if (values.isEmpty())
            return std::nullopt;
        const auto [lo, hi] = std::minmax_element(values.cbegin(), values.cend());
        // A range needs two different values: a grid holding 5 in every cell has a minimum of 5
        // and a maximum of 5, and yields no range.
        if (!(*lo < *hi))
            return std::nullopt;
        return std::make_pair(*lo, *hi);
    };
    // The data limits respect a usable focus, while the full range below ignores it. The budget of
    // -1 reads every cell, so a lone extreme value is not missed by sampling.
    c.dataLimits = [this, rangeOf]() -> Range {
        const GridRecord* r = currentRecord();
        return r ? rangeOf(histogramValuesForRecord(*r, -1)) : std::nullopt;
    };
    c.fullDataRange = [this, rangeOf]() -> Range {
        const GridRecord* r = currentRecord();
        return r ? rangeOf(collectRecordValues(*r, -1)) : std::nullopt;
    };
    // With a usable focus the percentile is taken over the values inside it, read in full.
    // Otherwise percentileRange answers from its sample and the ranges cached on the record.
    c.percentileLimits = [this](double percent) -> Range {
        GridRecord* r = currentRecord();
        if (!r || r->cells.isEmpty())
            return std::nullopt;
        // Without a focus the grid's one sorted sample answers every preset after the first.
        if (!hasUsableFocus(*r) && isScalar(*r))
            return percentileRange(r, percent);
        return ui::computeCentralPercentileRange(histogramValuesForRecord(*r, -1), percent);
    };
    // Shows a range without applying it. The blockers silence the spin boxes and
    // m_updatingControls stops the value handlers; otherwise writing the first box would be taken
    // for typing, switch auto range off and clear the percentile.
    c.showRange = [this](double low, double high) {
        if (!m_colour || !m_colour->minimumSpin || !m_colour->maximumSpin)
            return;
        m_updatingControls = true;
        {
            const QSignalBlocker a(m_colour->minimumSpin);
            const QSignalBlocker b(m_colour->maximumSpin);
            m_colour->minimumSpin->setValue(low);
            m_colour->maximumSpin->setValue(high);
        }
        m_updatingControls = false;
    };
    c.applyRange = [this](double low, double high, bool automatic) { applyOrchestratorRange(low, high, automatic); };
    c.isFocused = [this] {
        const GridRecord* r = currentRecord();
        return r && r->focusRangeEnabled;
    };
    c.focusRange = [this]() -> Range {
        const GridRecord* r = currentRecord();
        if (!r || !hasUsableFocus(*r))
            return std::nullopt;
        return std::make_pair(r->focusMin, r->focusMax);
    };
    // Turning the focus off, or on without a range, leaves NaN in both bounds. hasUsableFocus then
    // reports false, so an old focus cannot go on filtering values.
    c.setFocusState = [this](bool on, Range range) {
        GridRecord* r = currentRecord();
        if (!r)
            return;
        r->focusRangeEnabled = on;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        r->focusMin = on && range ? range->first : nan;
        r->focusMax = on && range ? range->second : nan;
    };
    c.syncRangeInputs = [this] { refreshColourRangeControls(); };
    // During a drag carried to all grids this does nothing, because previewRangeOnShownGrids
    // redraws the views afterwards. Otherwise sun shading redraws the visible grids, and without
    // it syncMappingModeControls repaints just the current map.
    c.refreshDisplay = [this] {
        if (m_bulkApplyActive)
            return;
        if (m_sunShading->enabled)
            renderVisibleGrids();
        else
            syncMappingModeControls();
    };
    c.applyRangeToView = [this] { applySpinRangeToCurrentView(); };
    c.refreshHistogram = [this] { updateHistogramPanel(); };
    c.saveState = [this] { saveGridRecordsToSettings(); };
    m_colourRangeOrchestrator = std::make_unique<ui::ColourRangeOrchestrator>(std::move(c));
}

// The handlers call this last, after changing the current grid, to carry the same change to the
// other shown grids while the box is checked.
void TilvaneWindow::applyToShownGridsIfEnabled(const QString& label, const std::function<void(GridRecord&)>& change)
{
    if (m_applyToAllPlotsCheck && m_applyToAllPlotsCheck->isChecked())
        applyToShownGrids(label, change);
}

// Runs one change over the visible records, then redraws and saves once for the lot. The current
// grid is included when visible, so a change may run on it a second time and has to give the same
// result again.
void TilvaneWindow::applyToShownGrids(const QString& label, const std::function<void(GridRecord&)>& change)
{
    if (!change)
        return;
    int count = 0;
    for (GridRecord& r : m_records) {
        if (!r.visible)
            continue;
        change(r);
        // A composite is displayed from its ready-made image, so a changed record shows nothing
        // new until that image is rebuilt.
        if (r.rgbComposite)
            grid::rebuildRgbCompositeImage(&r);
        ++count;
    }
    if (count == 0)
        return;
    // The window keeps its own copy of the palette path and auto-range flag. They must follow the
    // current record here, or the next refresh of the controls would work from the old values.
    if (const GridRecord* current = currentRecord()) {
        m_currentLutPath = current->lutPath.trimmed();
        m_currentAutoRange = current->autoRange;
    }
    renderVisibleGrids();
    saveGridRecordsToSettings();
    if (statusBar())
        showStatus(QStringLiteral("Applied %1 to %2 shown grid(s)").arg(label).arg(count), 3000);
}

// The index only tells whether something is selected; the path comes from the combo's stored-path
// role. The window's copy is set even with no grid loaded, so the choice is kept.
void TilvaneWindow::handleLutPresetSelectionChanged(int index)
{
    if (!m_colour || !m_colour->paletteCombo || index < 0)
        return;
    const QString path = m_colour->paletteCombo->currentData(ui::kLutStoredPathRole).toString().trimmed();
    m_currentLutPath = path;
    if (GridRecord* r = currentRecord())
        r->lutPath = path;
    // With shading on, the visible grids are rendered here. With it off, syncMappingModeControls
    // repaints the current map, so that call is needed for the picture as well as for the radios.
    if (m_sunShading->enabled)
        renderVisibleGrids();
    syncMappingModeControls();
    updateHistogramPanel();
    updateLutPresetToolTip();
    saveGridRecordsToSettings();
    applyToShownGridsIfEnabled(QStringLiteral("Palette"), [path](GridRecord& r) { r.lutPath = path; });
}

// An empty path stands for no chosen palette. The combo is refilled from it before
// finishColourChange redraws, saves and carries the cleared path on.
void TilvaneWindow::handleClearLut()
{
    m_currentLutPath.clear();
    if (GridRecord* r = currentRecord())
        r->lutPath.clear();
    syncLutPresetCombo();
    updateLutPresetToolTip();
    finishColourChange(QStringLiteral("Palette"), [](GridRecord& r) { r.lutPath.clear(); });
}

void TilvaneWindow::handleBrowseForLut()
{
    // The dialog starts in the working folder if there is one, then in the startup project's
    // folder unless the settings scope is 1, and last in the palette directory.
    QString folder = m_options.workingFolder.trimmed();
    if (folder.isEmpty() && m_options.settingsScope != 1)
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (folder.isEmpty())
        folder = lutDirectory();
    const QString chosen = ui::filedialogs::getOpenFileNameNative(this, QStringLiteral("Select colour palette"), folder,
                                                    QStringLiteral("Palette files (*.csv *.lut);;All files (*.*)"))
                               .trimmed();
    if (chosen.isEmpty())
        return;
    m_currentLutPath = chosen;
    if (GridRecord* r = currentRecord())
        r->lutPath = chosen;
    // The chosen file may lie outside the palette directory, so the combo is refilled with the new
    // path as its current one.
    syncLutPresetCombo();
    updateLutPresetToolTip();
    finishColourChange(QStringLiteral("Palette"), [chosen](GridRecord& r) { r.lutPath = chosen; });
}

void TilvaneWindow::handleInvertToggled(bool on)
{
    if (m_updatingControls)
        return;
    GridRecord* r = currentRecord();
    // Inversion is refused for a composite: the box is unchecked again with its signal blocked, so
    // the refusal does not call this handler, and neither the record nor the other grids change.
    if (r && r->rgbComposite) {
        const QSignalBlocker block(m_colour->invertCheck);
        m_colour->invertCheck->setChecked(false);
        return;
    }
    if (r)
        r->invert = on;
    finishColourChange(QStringLiteral("Invert"), [on](GridRecord& g) { g.invert = on; });
}

// Stores the mode on the current grid and lets finishColourChange do the redraw, the save and the
// copy to the other grids. True means histogram mapping, false linear.
void TilvaneWindow::handleHistogramMappingToggled(bool on)
{
    if (m_updatingControls)
        return;
    GridRecord* r = currentRecord();
    // The linear radio reports only being checked, but the histogram radio reports both states, so
    // a switch to linear can arrive twice as false. The second call finds equalize already false
    // and stops, sparing a second redraw and save.
    if (r && r->equalize == on)
        return;
    if (r) {
        r->equalize = on;
        // The image must be rebuilt before finishColourChange, because syncMappingModeControls
        // then hands rasterImage to the view as it stands.
        if (r->rgbComposite)
            grid::rebuildRgbCompositeImage(r);
    }
    finishColourChange(on ? QStringLiteral("Histogram mapping") : QStringLiteral("Linear mapping"),
                               [on](GridRecord& g) { g.equalize = on; });
}

// Puts the pair in order by moving the maximum, then leaves storing and redrawing to the maximum's
// handler. The argument is not used, as both values are read from the boxes.
void TilvaneWindow::handleMinValueChanged(double)
{
    if (m_updatingControls || !m_colour->minimumSpin || !m_colour->maximumSpin)
        return;
    QDoubleSpinBox* minimum = m_colour->minimumSpin;
    QDoubleSpinBox* maximum = m_colour->maximumSpin;
    // The bound just edited wins and the other gives way by 1. A minimum of 12 against a maximum
    // of 10 moves the maximum to 13.
    if (minimum->value() >= maximum->value()) {
        const QSignalBlocker block(maximum);
        maximum->setValue(minimum->value() + 1.0);
    }
    // NaN cannot come from an edit, so it serves as the sign that the order is settled and the
    // minimum must not be moved.
    handleMaxValueChanged(std::numeric_limits<double>::quiet_NaN());
}

// The common end of every manual range edit: it orders the pair, stores it on the grid, redraws,
// saves and carries it on.
void TilvaneWindow::handleMaxValueChanged(double value)
{
    if (m_updatingControls || !m_colour->minimumSpin || !m_colour->maximumSpin)
        return;
    QDoubleSpinBox* minimum = m_colour->minimumSpin;
    QDoubleSpinBox* maximum = m_colour->maximumSpin;
    // NaN: the minimum's handler has already put the pair in order.
    if (!std::isnan(value) && minimum->value() >= maximum->value()) {
        // The mirror case: a maximum of 5 against a minimum of 8 moves the minimum to 4. The
        // blocker keeps that from calling the minimum's handler in the middle of this one.
        const QSignalBlocker block(minimum);
        minimum->setValue(maximum->value() - 1.0);
    }
    const double lo = minimum->value();
    const double hi = maximum->value();
    // Has to precede refreshColourRangeControls, which with auto range still on would write the
    // data range back over the typed numbers.
    m_currentAutoRange = false;
    if (GridRecord* r = currentRecord()) {
        r->autoRange = false;
        r->rangeMin = lo;
        r->rangeMax = hi;
        // A typed range no longer belongs to a percentile, so the record forgets it and the next
        // line unchecks the preset buttons.
        r->clipPercent.reset();
    }
    syncPercentileButtons();
    if (m_sunShading->enabled)
        renderVisibleGrids();
    refreshColourRangeControls();
    syncMappingModeControls();
    applySpinRangeToCurrentView();
    updateHistogramPanel();
    saveGridRecordsToSettings();
    applyToShownGridsIfEnabled(QStringLiteral("Range"), [lo, hi](GridRecord& g) {
        g.autoRange = false;
        g.rangeMin = lo;
        g.rangeMax = hi;
        g.clipPercent.reset();
    });
}

// The full data range counts as the 100 percent preset, so its button shows as checked. The
// percentage is stored before the dispatch, which copies it to the other shown grids.
void TilvaneWindow::handleResetRangeToData()
{
    if (GridRecord* r = currentRecord())
        r->clipPercent = 100.0;
    syncPercentileButtons();
    dispatchColourRangeAction(int(Action::ResetToDataLimits), std::nullopt, std::nullopt);
}

void TilvaneWindow::applyPercentilePreset(double percent)
{
    GridRecord* r = currentRecord();
    // Asking for the range first keeps a preset that has no answer from being stored and shown as
    // checked. For a standard percentage it also fills the cache that the orchestrator's own
    // request then uses.
    if (!r || !isScalar(*r) || !percentileRange(r, percent))
        return;
    r->clipPercent = percent;
    syncPercentileButtons();
    dispatchColourRangeAction(int(Action::ApplyPercentile), percent, std::nullopt);
}

// Lets a sample of the grid's values pick the percentage and then applies it like a preset. If the
// pick is 98, the record stores 98 and the 98 percent button is the one shown as checked.
void TilvaneWindow::handleAutoRange()
{
    GridRecord* r = currentRecord();
    if (!r || !isScalar(*r))
        return;
    const std::optional<double> p = ui::chooseAutoPercentile(collectRecordValues(*r, 300000));
    if (!p)
        return;
    if (percentileRange(r, *p)) {
        r->clipPercent = *p;
        syncPercentileButtons();
        dispatchColourRangeAction(int(Action::ApplyPercentile), *p, std::nullopt);
    }
    showStatus(QStringLiteral("Auto range applied (%1% kept)").arg(grid::clipPercentText(*p)), 3000);
}

void TilvaneWindow::handleHistogramFocus()
{
    dispatchColourRangeAction(int(Action::FocusCurrentRange), std::nullopt, std::nullopt);
}

void TilvaneWindow::handleHistogramFocusReset()
{
    dispatchColourRangeAction(int(Action::ClearFocus), std::nullopt, std::nullopt);
}

// Runs while a range is being dragged on the histogram. A dragged range is no preset, so the
// percentile goes first; the dispatch then shows the range without the full apply that follows the
// end of the drag.
void TilvaneWindow::handleHistogramRangeAdjusting(double low, double high)
{
    if (GridRecord* r = currentRecord())
        r->clipPercent.reset();
    syncPercentileButtons();
    dispatchColourRangeAction(int(Action::AdjustRange), std::nullopt, std::make_pair(low, high));
}

// The end of a drag goes out as its own action, which takes the full path through
// applyToShownGrids with its redraw, save and status message, where the drag steps only preview.
void TilvaneWindow::handleHistogramRangeAdjustFinished(double low, double high)
{
    if (GridRecord* r = currentRecord())
        r->clipPercent.reset();
    syncPercentileButtons();
    dispatchColourRangeAction(int(Action::FinishRangeAdjust), std::nullopt, std::make_pair(low, high));
}

// The single way into the orchestrator. The action first works on the current grid through the
// callbacks, and then, with "Apply to all plots" checked, the outcome stored on that record is
// copied to the shown grids.
void TilvaneWindow::dispatchColourRangeAction(int action, std::optional<double> percent,
                                              std::optional<std::pair<double, double>> range)
{
    if (!m_colourRangeOrchestrator)
        return;
    const auto a = Action(action);
    const bool all = m_applyToAllPlotsCheck && m_applyToAllPlotsCheck->isChecked();
    const GridRecord* before = currentRecord();
    // Read before the action runs, since clearing the focus erases the flag and afterwards nothing
    // would tell whether there had been one.
    const bool hadFocus = before && before->focusRangeEnabled;
    const bool previous = m_bulkApplyActive;
    // Set only for a drag step that goes to all grids. It silences the redraws inside the
    // callbacks, so the views are drawn once by the preview rather than twice. The earlier value
    // is put back after the action.
    m_bulkApplyActive = a == Action::AdjustRange && all;
    m_colourRangeOrchestrator->handleAction(a, percent, range);
    m_bulkApplyActive = previous;
    const GridRecord* r = currentRecord();
    if (!all || !r)
        return;
    switch (a) {
    case Action::AdjustRange:
        if (range)
            previewRangeOnShownGrids(r->rangeMin, r->rangeMax);
        break;
    case Action::FocusCurrentRange:
    case Action::ClearFocus: {
        // Carries nothing on when the action changed nothing: a focus that was not accepted, or a
        // reset with no focus set. Otherwise such a click would overwrite the focus of the other
        // grids.
        if ((a == Action::FocusCurrentRange && !r->focusRangeEnabled) || (a == Action::ClearFocus && !hadFocus))
            break;
        const bool on = r->focusRangeEnabled;
        const double lo = r->focusMin;
        const double hi = r->focusMax;
        applyToShownGrids(QStringLiteral("Histogram focus"), [on, lo, hi](GridRecord& g) {
            g.focusRangeEnabled = on;
            g.focusMin = lo;
            g.focusMax = hi;
        });
        updateHistogramPanel();
        break;
    }
    case Action::ResetToDataLimits:
    case Action::ApplyPercentile:
    case Action::FinishRangeAdjust: {
        // The other grids get the current grid's numbers, not percentiles of their own. If 98
        // percent gives 2.0 to 7.5 here, each shown grid is set to 2.0 to 7.5 with 98 stored
        // beside it, so colours mean the same value on every map.
        const bool automatic = r->autoRange;
        const double lo = r->rangeMin;
        const double hi = r->rangeMax;
        const std::optional<double> p = r->clipPercent;
        applyToShownGrids(QStringLiteral("Range"), [automatic, lo, hi, p](GridRecord& g) {
            g.autoRange = automatic;
            g.rangeMin = lo;
            g.rangeMax = hi;
            g.clipPercent = p;
        });
        updateHistogramPanel();
        break;
    }
    }
}

// Keeps the window's auto-range flag and the record in step; refreshColourRangeControls reads
// both. It redraws only with sun shading on, as an unshaded view gets its range through the
// applyRangeToView and refreshDisplay callbacks.
void TilvaneWindow::applyOrchestratorRange(double low, double high, bool automatic)
{
    m_currentAutoRange = automatic;
    if (GridRecord* r = currentRecord()) {
        r->rangeMin = low;
        r->rangeMax = high;
        r->autoRange = automatic;
    }
    if (!m_bulkApplyActive && m_sunShading->enabled)
        renderVisibleGrids();
}

// The light counterpart of applyToShownGrids for drag steps: it stores the range on the visible
// records and updates the views, but rebuilds no composite and shows no status message.
void TilvaneWindow::previewRangeOnShownGrids(double low, double high)
{
    for (int i = 0; i < m_records.size(); ++i) {
        GridRecord& r = m_records[i];
        if (!r.visible)
            continue;
        r.autoRange = false;
        r.rangeMin = low;
        r.rangeMax = high;
        r.clipPercent.reset();
    }
    if (m_sunShading->enabled) {
        refreshShadedViews(0, true);
    } else {
        // A slot finds its record through m_viewRecordIndex. The loop stops at the shorter of the
        // two lists, and a slot whose index is negative or past the records is skipped.
        for (int slot = 0; slot < m_mapViews.size() && slot < m_viewRecordIndex.size(); ++slot) {
            const int index = m_viewRecordIndex[slot];
            if (index >= 0 && index < m_records.size() && m_records[index].visible)
                applyRecordVisuals(m_records[index], m_mapViews[slot]);
        }
    }
    saveGridRecordsToSettings();
}

// Pushes only the value range to the current grid's view, leaving its palette and cells alone.
// Images and composites are left out because their colours do not come from one value range.
void TilvaneWindow::applySpinRangeToCurrentView()
{
    const GridRecord* r = currentRecord();
    if (!r || !m_mapView || !m_mapView->hasContent() || !m_colour || !m_colour->minimumSpin
        || !m_colour->maximumSpin || r->imageRaster || r->rgbComposite)
        return;
    const auto [lo, hi] = ui::makeIncreasingRange(m_colour->minimumSpin->value(), m_colour->maximumSpin->value());
    const int slot = slotOfRecord(m_currentIndex);
    if (slot < 0 || slot >= m_mapViews.size())
        return;
    heatmap::PlanMapRasterWidget* view = m_mapViews[slot];
    if (view->isVisible() && view->hasContent())
        view->setValueRange(lo, hi);
}

// Does two jobs: it sets the radios from the record and, when shading is off, repaints the current
// grid's view. Handlers that change a palette or inversion depend on the second.
void TilvaneWindow::syncMappingModeControls()
{
    const GridRecord* r = currentRecord();
    if (!m_mapView || !r || !m_colour)
        return;
    auto setRadios = [this](bool linear) {
        if (m_colour->linearRadio) {
            const QSignalBlocker block(m_colour->linearRadio);
            m_colour->linearRadio->setChecked(linear);
        }
        if (m_colour->histogramRadio) {
            const QSignalBlocker block(m_colour->histogramRadio);
            m_colour->histogramRadio->setChecked(!linear);
        }
    };
    // A plain image has no mapping to choose, so linear is shown as a resting state and the view
    // is left as it is.
    if (r->imageRaster && !r->rgbComposite) {
        setRadios(true);
        return;
    }
    setRadios(!r->equalize);
    const int slot = slotOfRecord(m_currentIndex);
    if (slot < 0 || slot >= m_mapViews.size() || !r->visible)
        return;
    heatmap::PlanMapRasterWidget* view = m_mapViews[slot];
    // The stretch is already in the composite's pixels, so the view just gets the image with its
    // extent and rotation.
    if (r->rgbComposite) {
        if (!r->rasterImage.isNull())
            view->setRasterImage(r->rasterImage, r->imageX0, r->imageX1, r->imageY0, r->imageY1, r->rotationDegrees);
        return;
    }
    // With shading on, the views are drawn by renderVisibleGrids; applying the flat colours here
    // would paint over the shaded picture.
    if (!m_sunShading->enabled)
        applyRecordVisuals(*r, view);
}

// Fits the section to the kind of grid. An image loses the palette and histogram and has its range
// tools disabled, a composite keeps the mapping radios and its band panel, and a scalar grid gets
// everything. No grid counts as scalar, so the section keeps its usual shape while empty.
void TilvaneWindow::refreshColourRangeControls()
{
    if (!m_colour || !m_colour->minimumSpin || !m_colour->maximumSpin)
        return;
    const ui::ColourMappingPanelWidgets& w = *m_colour;
    const GridRecord* r = currentRecord();
    const bool composite = r && r->rgbComposite;
    const bool image = r && r->imageRaster && !composite;
    const bool scalar = !r || isScalar(*r);
    if (w.saveHistogramButton)
        w.saveHistogramButton->setEnabled(r && isScalar(*r) && m_colourControlRange.has_value());
    const QList<QPushButton*> percents = {w.percent94Button, w.percent96Button, w.percent98Button,
                                          w.percent99Button, w.percent99_9Button, w.percent100Button};
    // Hiding the parent takes the whole row away, labels included, rather than just the spin box.
    if (QWidget* rangeRow = w.minimumSpin->parentWidget())
        rangeRow->setVisible(!composite);
    if (w.percent100Button && w.percent100Button->parentWidget())
        w.percent100Button->parentWidget()->setVisible(!composite);
    if (w.paletteRow) {
        w.paletteRow->setVisible(!image);
        w.paletteRow->setEnabled(!image);
    }
    if (w.histogramStack) {
        w.histogramStack->setVisible(scalar);
        w.histogramStack->setEnabled(scalar);
    }
    if (w.histogram) {
        w.histogram->setVisible(scalar);
        w.histogram->setEnabled(!image);
    }
    // Only enables or disables; what is visible was settled above. Buttons that were not built are
    // null and are skipped.
    auto enableRangeTools = [&](bool on) {
        for (QWidget* b : std::initializer_list<QWidget*>{w.minimumSpin, w.maximumSpin, w.rangeResetButton,
                                                          w.autoButton}) {
            if (b)
                b->setEnabled(on);
        }
        for (QPushButton* b : percents) {
            if (b)
                b->setEnabled(on);
        }
    };
    auto enableRadios = [&](bool on) {
        if (w.linearRadio)
            w.linearRadio->setEnabled(on);
        if (w.histogramRadio)
            w.histogramRadio->setEnabled(on);
    };
    if (image) {
        m_updatingControls = true;
        enableRangeTools(false);
        if (w.resetButton)
            w.resetButton->setEnabled(false);
        enableRadios(false);
        m_updatingControls = false;
        return;
    }
    // The radios stay usable because equalize also selects a composite's per-band stretch, while
    // the single minimum and maximum have no meaning for three bands.
    if (composite) {
        enableRangeTools(false);
        if (w.resetButton)
            w.resetButton->setEnabled(false);
        enableRadios(true);
        syncRgbBandRangePanel();
        return;
    }
    // With auto range on, the boxes show the known data range, or 0 to 1 if there is none. With it
    // off they show the record's own range, or keep their present values when no grid is loaded.
    std::pair<double, double> range = m_colourControlRange.value_or(std::make_pair(0.0, 1.0));
    if (!m_currentAutoRange)
        range = r ? std::make_pair(r->rangeMin, r->rangeMax)
                  : std::make_pair(w.minimumSpin->value(), w.maximumSpin->value());
    range = ui::makeIncreasingRange(range.first, range.second);
    // Marks the writes below as the program's own. The value handlers return at once while this is
    // set, so showing a range is not taken for editing it.
    m_updatingControls = true;
    {
        const QSignalBlocker a(w.minimumSpin);
        const QSignalBlocker b(w.maximumSpin);
        w.minimumSpin->setValue(range.first);
        w.maximumSpin->setValue(range.second);
    }
    // Without a known data range there is nothing to scale against, so the range tools and mapping
    // radios stay disabled.
    const bool has = m_colourControlRange.has_value();
    enableRangeTools(has);
    enableRadios(has);
    if (w.resetButton)
        w.resetButton->setEnabled(true);
    syncPercentileButtons();
    m_updatingControls = false;
    syncRgbBandRangePanel();
}

// Derives the checked preset from the record's stored percentage alone, so it can be called after
// any change. With no grid or no percentage, every button ends up unchecked.
void TilvaneWindow::syncPercentileButtons()
{
    if (!m_colour)
        return;
    const ui::ColourMappingPanelWidgets& w = *m_colour;
    const GridRecord* r = currentRecord();
    const std::optional<double> p = r ? r->clipPercent : std::nullopt;
    // The -1 beside the auto button matches no stored percentage. The button is listed so that
    // checkOnly unchecks it after a click; the percentage it picked lights its own button if there
    // is one.
    const std::array<std::pair<double, QPushButton*>, 7> table = {{{94.0, w.percent94Button},
                                                                   {96.0, w.percent96Button},
                                                                   {98.0, w.percent98Button},
                                                                   {99.0, w.percent99Button},
                                                                   {99.9, w.percent99_9Button},
                                                                   {100.0, w.percent100Button},
                                                                   {-1.0, w.autoButton}}};
    QPushButton* chosen = nullptr;
    QList<QPushButton*> buttons;
    for (const auto& [value, button] : table) {
        buttons.append(button);
        // The small tolerance lets a value such as 99.9 match even when it is off by a rounding
        // error.
        if (p && std::abs(*p - value) <= 1e-6)
            chosen = button;
    }
    checkOnly(buttons, chosen);
}

// Either fills the histogram from the current grid or states why there is none. Each early return
// clears the widget first, so an earlier grid's bars do not stay on screen.
void TilvaneWindow::updateHistogramPanel()
{
    const GridRecord* r = currentRecord();
    // Comes before the visibility test on purpose: the cached sample holds the grid's cells, and a
    // closed section would otherwise keep a grid's memory after another became current.
    if (!r || r->recordId != m_histogramSample.recordId)
        m_histogramSample = {};  // let a grid that is no longer shown here go
    // Sampling a large grid takes time, so nothing is gathered while the histogram is hidden;
    // whatever shows it again has to call this method.
    if (!m_colour || !m_colour->histogram || !m_colour->histogram->isVisibleTo(this))
        return;
    ui::HistogramWidget* h = m_colour->histogram;
    if (!r) {
        h->clearWithMessage(QStringLiteral("No grid loaded"));
        return;
    }
    if (r->imageRaster && !r->rgbComposite) {
        h->clearWithMessage(QStringLiteral("Histogram not available for image rasters"));
        return;
    }
    if (r->rgbComposite) {
        h->clearWithMessage(QStringLiteral("RGB composite uses per-band %1 stretch")
                                .arg(r->equalize ? QStringLiteral("histogram") : QStringLiteral("linear")));
        return;
    }
    if (r->cells.isEmpty()) {
        h->clearWithMessage(QStringLiteral("Selected grid has no values"));
        return;
    }
    // The sample is kept while the grid's cells stay the same, and the histogram's binning with it.
    const QList<double> values = ui::filterValuesToRange(histogramSampleForRecord(*r), hasUsableFocus(*r),
                                                         r->focusMin, r->focusMax);
    // Also reached when finite values exist but none lies inside the focus.
    if (values.isEmpty()) {
        h->clearWithMessage(QStringLiteral("Selected grid has no finite values"));
        return;
    }
    std::optional<double> low;
    std::optional<double> high;
    if (m_colour->minimumSpin && m_colour->maximumSpin) {
        low = m_colour->minimumSpin->value();
        high = m_colour->maximumSpin->value();
    }
    ui::updateHistogramFromSamples(h, values, colourTableForRecord(*r, false), low, high, QColor(39, 39, 39),
                                   QColor(18, 18, 18), r->equalize);
    h->setFocusEnabled(r->focusRangeEnabled);
}

// Returns the central range holding the given percentage of a sample. The standard percentages are
// worked out together and cached on the record; any other is computed at each call.
std::optional<std::pair<double, double>> TilvaneWindow::percentileRange(GridRecord* record, double percent)
{
    if (!record || !isScalar(*record))
        return std::nullopt;
    for (std::size_t k = 0; k < grid::kStandardClipPercents.size(); ++k) {
        if (std::abs(percent - grid::kStandardClipPercents[k]) >= 1e-6)
            continue;
        // The cache is not compared with the cells here, so code that replaces a record's cells
        // must also empty percentClipCache, or the old ranges will be returned.
        if (record->percentClipCache[k])
            return record->percentClipCache[k];
        // One pass over the sample fills the slots of every standard percentage, so going from 94
        // to 98 percent reads no cells again.
        record->percentClipCache = grid::computePercentileRanges(collectRecordValues(*record, 300000));
        return record->percentClipCache[k];
    }
    return ui::computeCentralPercentileRange(collectRecordValues(*record, 300000), percent);
}

// Returns the grid's finite values, thinned to about the budget by taking every step-th cell. A
// budget of zero or less takes them all. Order is kept and nothing is random, so the same cells
// give the same sample.
QList<double> TilvaneWindow::collectRecordValues(const GridRecord& record, int budget) const
{
    QList<double> values;
    const qsizetype count = record.cells.size();
    if (count == 0)
        return values;
    // The division rounds down, so the budget is a target and not a ceiling. With a budget of
    // 300000, a grid of 1000000 cells gets step 3 and about 333334 values, while one of 599999
    // cells gets step 1 and returns them all.
    const qsizetype step = budget > 0 ? std::max<qsizetype>(1, count / budget) : 1;
    if (record.cells.isLattice()) {
        const QList<float>& stored = record.cells.latticeValues();
        const float* v = stored.constData();
        const qsizetype n = stored.size();
        // Here every stored float counts as a cell, gaps included, so stepping through the array
        // is enough. Gaps that are hit are dropped, which can leave fewer values than reserved.
        if (!record.cells.isValidOnly()) {
            values.reserve(n / step + 1);
            for (qsizetype i = 0; i < n; i += step) {
                if (std::isfinite(v[i]))
                    values.append(v[i]);
            }
            return values;
        }
        // A valid-only lattice numbers only its finite floats: each chunk counts its own first, so
        // the chunks can then pick their every step-th value side by side.
        constexpr qsizetype kChunk = qsizetype(1) << 16;
        // Rounds up so that the remainder gets a chunk: 200000 floats make 4 chunks of up to
        // 65536.
        const int chunks = int((n + kChunk - 1) / kChunk);
        // Each chunk writes its count one place further on, into a slot no other chunk touches, so
        // the counting needs no lock.
        std::vector<qsizetype> finiteBefore(std::size_t(chunks) + 1, 0);
        grid::forRowBands(chunks, kChunk, [&](int first, int end) {
            for (int c = first; c < end; ++c) {
                qsizetype finite = 0;
                for (qsizetype i = c * kChunk, last = std::min(n, (c + 1) * kChunk); i < last; ++i)
                    finite += std::isfinite(v[i]);
                finiteBefore[std::size_t(c) + 1] = finite;
            }
        });
        // Turns counts into starting numbers: chunks with 3, 5 and 2 finite floats give 0, 3, 8,
        // 10, so chunk 1 starts at number 3 and the last entry is the total.
        std::partial_sum(finiteBefore.begin(), finiteBefore.end(), finiteBefore.begin());
        // Rounded up, because number 0 is always picked: 10 finite floats at step 4 give 3 values,
        // numbers 0, 4 and 8. The list needs its full size now, as the chunks write by index.
        values.resize((finiteBefore.back() + step - 1) / step);
        // Taken once before the parallel part, so any detaching of the list happens on one thread
        // and the chunks write through a plain pointer.
        double* out = values.data();
        grid::forRowBands(chunks, kChunk, [&](int first, int end) {
            for (int c = first; c < end; ++c) {
                qsizetype k = finiteBefore[std::size_t(c)];
                // The first multiple of step at or after k. With step 4, a chunk starting at
                // number 3 gets 4 and fills out[1], and one starting at 8 gets 8 and fills out[2],
                // so no two chunks share a place.
                qsizetype next = (k + step - 1) / step * step;
                for (qsizetype i = c * kChunk, last = std::min(n, (c + 1) * kChunk); i < last; ++i) {
                    if (!std::isfinite(v[i]))
                        continue;
                    if (k == next) {
                        out[next / step] = v[i];
                        next += step;
                    }
                    // Counts finite floats only; gaps were skipped above and must not use up a
                    // number, or later picks would shift.
                    ++k;
                }
            }
        });
        return values;
    }
    values.reserve(count / step + 1);
    // Cells that are not a lattice are read one at a time through at(), with the same stepping and
    // the same dropping of values that are not finite.
    for (qsizetype i = 0; i < count; i += step) {
        const double v = record.cells.at(i).value;
        if (std::isfinite(v))
            values.append(v);
    }
    return values;
}

// Returns the cached sample, taking a new one only if the grid or its cells changed. The reference
// points into the cache, so use it before asking for another grid's sample or resetting
// m_histogramSample.
const QList<double>& TilvaneWindow::histogramSampleForRecord(const GridRecord& record) const
{
    HistogramSampleCache& c = m_histogramSample;
    // The id alone is not enough, since a grid may get new cells under the same id. The focus is
    // not part of the test because it is applied to the sample afterwards.
    if (c.recordId != record.recordId || !c.cells.sharesStorageWith(record.cells)
        || c.cells.size() != record.cells.size() || c.cells.isValidOnly() != record.cells.isValidOnly()) {
        c.values = collectRecordValues(record, kHistogramSampleBudget);
        // Keeping the cells, not just their address, holds their storage, so a later grid cannot
        // take the same memory and be mistaken for this one.
        c.cells = record.cells;
        c.recordId = record.recordId;
    }
    return c.values;
}

// The uncached counterpart for the range limits. The focus is applied after sampling, so with a
// positive budget a narrow focus may leave far fewer values than asked for.
QList<double> TilvaneWindow::histogramValuesForRecord(const GridRecord& record, int budget) const
{
    return ui::filterValuesToRange(collectRecordValues(record, budget), hasUsableFocus(record), record.focusMin,
                                   record.focusMax);
}

// Refills the list from the palette directory with the window's current path as the selection, so
// m_currentLutPath has to be set before the call.
void TilvaneWindow::syncLutPresetCombo()
{
    if (!m_colour || !m_colour->paletteCombo)
        return;
    ui::populateLutCombo(m_colour->paletteCombo, lutDirectory(), m_currentLutPath.trimmed(), defaultSectionLut());
}

void TilvaneWindow::updateLutPresetToolTip()
{
    if (!m_colour || !m_colour->paletteCombo)
        return;
    ui::updateLutComboToolTip(m_colour->paletteCombo);
    // The row gets the same text, so it also appears when the pointer is beside the combo.
    if (m_colour->paletteRow)
        m_colour->paletteRow->setToolTip(m_colour->paletteCombo->toolTip());
}

// Brings the section in line when another grid becomes current. The window's copies are taken from
// the record first, since the refresh calls at the end work from them.
void TilvaneWindow::syncColourControlsToCurrent()
{
    if (!m_colour)
        return;
    if (const GridRecord* r = currentRecord()) {
        m_currentAutoRange = r->autoRange;
        // The list is refilled only when the path differs, which spares reading the palette
        // directory when two grids use the same palette.
        if (r->lutPath.trimmed() != m_currentLutPath) {
            m_currentLutPath = r->lutPath.trimmed();
            syncLutPresetCombo();
            updateLutPresetToolTip();
        }
        if (m_colour->invertCheck) {
            const QSignalBlocker block(m_colour->invertCheck);
            // A composite shows the box unchecked even if its record has invert set; the record
            // itself is not changed.
            m_colour->invertCheck->setChecked(r->invert && !r->rgbComposite);
        }
    }
    refreshColourRangeControls();
    syncMappingModeControls();
    updateHistogramPanel();
}

// Counts the current grid's values into bins over the range shown in the spin boxes and writes
// them to a file. It ignores the histogram focus and reads every cell, so the saved counts are
// full counts and not the sample on screen.
void TilvaneWindow::saveHistogramSidecarForCurrent()
{
    const QString title = QStringLiteral("Save .hst");
    const GridRecord* r = currentRecord();
    if (!r || !isScalar(*r)) {
        QMessageBox::information(this, title, QStringLiteral("Select a scalar grid before saving a histogram."));
        return;
    }
    const double low = m_colour && m_colour->minimumSpin ? m_colour->minimumSpin->value() : r->rangeMin;
    const double high = m_colour && m_colour->maximumSpin ? m_colour->maximumSpin->value() : r->rangeMax;
    // Written as a negated less-than so that equal bounds are refused too; they would make the bin
    // calculation below divide by zero.
    if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) {
        QMessageBox::warning(this, title, QStringLiteral("The selected histogram range is invalid."));
        return;
    }
    const QFileInfo grid(r->path);
    // Suggests the grid's own folder and name. completeBaseName drops just the last suffix, so
    // tops.v2.grd becomes tops.v2.hst.
    const QString suggested = QDir(grid.absolutePath()).filePath(grid.completeBaseName() + QStringLiteral(".hst"));
    const QString path = ui::filedialogs::getSaveFileNameNative(this, title, suggested,
                                                                QStringLiteral("Histogram files (*.hst)"), nullptr, {},
                                                                QStringLiteral("hst"));
    if (path.isEmpty())
        return;
    const QList<double> values = collectRecordValues(*r, -1);
    if (values.isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("The selected grid has no valid values."));
        return;
    }
    QList<qint32> counts(4096, 0);
    qint64 counted = 0;
    for (double v : values) {
        // Values outside the range are left out, not gathered in the end bins, where they would
        // show up as false peaks.
        if (v < low || v > high)
            continue;
        const double t = std::clamp((v - low) / (high - low), 0.0, 1.0);
        // Over 0 to 10, a value of 5 gives 0.5 * 4095 = 2047.5 and goes to bin 2047, while 10 goes
        // to bin 4095. The cast rounds down, so the last bin takes little but the upper bound
        // itself.
        qint32& bin = counts[std::clamp(int(t * 4095), 0, 4095)];
        // Tested before the increment, because overflowing a signed integer is undefined in C++.
        // Saving stops rather than writing a count that is too low.
        if (bin == std::numeric_limits<qint32>::max()) {
            QMessageBox::warning(this, title, QStringLiteral("A histogram bin contains too many values to save."));
            return;
        }
        ++bin;
        ++counted;
    }
    if (counted == 0) {
        QMessageBox::warning(this, title, QStringLiteral("No grid values fall within the selected histogram range."));
        return;
    }
    QString error;
    if (!grid::writeHistogramSidecar(path, grid::makeHistogramSidecar(low, high, counts, 1), &error)) {
        QMessageBox::warning(this, title, error);
        return;
    }
    showStatus(QStringLiteral("Saved histogram: %1").arg(QDir::toNativeSeparators(path)), 4000);
}

// The shared ending for palette, inversion and mapping changes. The caller must already have
// changed the current record, because the redraw and save here come before the change is carried
// to other grids. That last step runs it on the current grid again if visible, so it should simply
// assign values.
void TilvaneWindow::finishColourChange(const QString& label, const std::function<void(GridRecord&)>& change)
{
    if (m_sunShading->enabled)
        renderVisibleGrids();
    syncMappingModeControls();
    updateHistogramPanel();
    saveGridRecordsToSettings();
    applyToShownGridsIfEnabled(label, change);
}
