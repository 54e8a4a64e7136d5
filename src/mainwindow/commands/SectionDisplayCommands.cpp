/*
 * Turns changes in the section tools' controls into stored settings and into calls on the section
 * pipeline, the station view and the 3D viewer. The control column is fetched from the context at
 * each use and may be null, so the code checks it before touching a widget. A new palette or
 * stretch invalidates the section slots and redraws the visible lines, while a new colour range
 * refreshes the colour scales alone. Palette choices all end in setLutPath, and range drags,
 * resets and clips in applyDataRange. The settings hold the lasting state; the grid switch is
 * mirrored here, and the pending depth and current exaggeration sit in the column.
 */
#include "mainwindow/commands/SectionDisplayCommands.h"
#include "mainwindow/panels/QuietControls.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

constexpr double kDepthMax = 5000.0;
// Largest magnitude applyDataRange lets through for either bound of the colour range.
constexpr double kRangeLimit = 1000000.0;

// Shows a value in a combo box without emitting its signals, so that no change handler runs. A
// value without an entry selects the first one; an empty combo gets index -1, no selection.
void selectByData(QComboBox* combo, int value)
{
    if (!combo)
        return;
    const bool blocked = combo->blockSignals(true);
    int index = combo->findData(value);
    if (index < 0 && combo->count() > 0)
        index = 0;
    combo->setCurrentIndex(index);
    // Puts back the earlier state instead of simply unblocking, so a caller that had already
    // blocked the combo keeps it blocked.
    combo->blockSignals(blocked);
}

}  // namespace

// Both references are kept for the object's lifetime, so the context and the registry must outlive
// it.
SectionDisplayCommands::SectionDisplayCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void SectionDisplayCommands::addFitEntries(QMenu* menu)
{
    QAction* fitAll = m_registry.add(menu, tr("Fit All &Sections"), QKeySequence(Qt::Key_F2), Needs::Nothing,
                                     [this] { fitAllSections(); });
    fitAll->setToolTip(tr("Fit all visible CDI sections"));
    QAction* fitCurrent = m_registry.add(menu, tr("Fit Current Section"), QKeySequence(Qt::ALT | Qt::Key_F2),
                                         Needs::Nothing, [this] { m_context.sections().fitCurrentSection(); });
    fitCurrent->setToolTip(tr("Fit only the current CDI section"));
}

void SectionDisplayCommands::fitAllSections()
{
    m_context.sections().fitVisibleSections();
}

// --- Depth, exaggeration, grid ---------------------------------------------------------------------

void SectionDisplayCommands::maxDepthChanged(double value)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->maxDepth)
        return;
    // Brings the value into 0 to 5000 and shows the corrected number in the spin box: 6200 becomes
    // 5000, -3 becomes 0.
    double clamped = value > kDepthMax ? kDepthMax : value;
    if (clamped < 0.0)
        clamped = 0.0;
    if (!qFuzzyCompare(clamped, value))
        setValueQuietly(c->maxDepth, clamped);
    // The depth is parked in the column and committed at once; commitMaxDepth reads it from there
    // and takes no argument.
    c->pendingMaxDepth = clamped;
    c->maxDepthPending = true;
    commitMaxDepth();
}

void SectionDisplayCommands::commitMaxDepth()
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->maxDepthPending)
        return;
    // Cleared before the value is looked at, so a depth that is not finite is dropped and not
    // tried again, and a second call without a new value does nothing.
    c->maxDepthPending = false;
    const double pending = c->pendingMaxDepth;
    if (!std::isfinite(pending))
        return;
    settings::AppSettings& store = m_context.settings();
    const double depth = std::clamp(pending, 0.0, kDepthMax);
    // Only the write depends on a difference; the sections and the station view are rendered again
    // for an unchanged depth too.
    if (!qFuzzyCompare(depth, store.projectGroup().maxSectionDepth))
        store.setMaxSectionDepth(depth);
    m_context.sections().rerenderSectionSlots();
    m_context.refreshStationCdiView();
}

void SectionDisplayCommands::verticalExaggerationChosen(int index)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->verticalExaggeration || index < 0)
        return;
    const double x = c->verticalExaggeration->itemData(index).toDouble();
    // An entry without a number yields 0 and is ignored here. The comparison is with the value
    // kept in the column, not with the settings.
    if (x <= 0.0 || qFuzzyCompare(x, c->verticalExaggerationValue))
        return;
    c->verticalExaggerationValue = x;
    m_context.settings().setVerticalExaggeration(x);
    m_context.sections().applyVerticalExaggeration(x);
}

void SectionDisplayCommands::gridOverlayToggled(bool enabled)
{
    // Compares with the member and not with the store, so readStoredGridOverlay has to run first
    // for a project whose switch is on; until then the member is false and switching off would be
    // ignored.
    if (enabled == m_gridOverlay)
        return;
    m_gridOverlay = enabled;
    m_context.settings().io().setValue(settings::Scope::Project, QStringLiteral("section/showGridOverlay"), enabled);
    m_context.sections().applySectionGridOverlay(enabled);
}

bool SectionDisplayCommands::readStoredGridOverlay()
{
    m_gridOverlay = m_context.settings()
                        .io()
                        .value(settings::Scope::Project, QStringLiteral("section/showGridOverlay"), false)
                        .toBool();
    return m_gridOverlay;
}

// --- Palette and stretch ---------------------------------------------------------------------------

void SectionDisplayCommands::invertToggled(bool checked)
{
    settings::AppSettings& store = m_context.settings();
    if (checked == store.sectionGroup().invertLut)
        return;
    store.setInvertLut(checked);
    SectionPipelinePort& sections = m_context.sections();
    sections.applySectionColourSettings();
    sections.invalidateSectionSlots();
    sections.updateVisibleLines();
    // The Model panel shows its station in the new palette now, not at the pointer's next move.
    m_context.refreshStationCdiView();
}

void SectionDisplayCommands::histogramMappingToggled(bool checked)
{
    settings::AppSettings& store = m_context.settings();
    if (checked == store.sectionGroup().histogramEqualized) {
        // The stored value already matches, as when a control is set from the settings, but the
        // buttons may not yet follow it.
        updateHistogramControlsEnabled();
        return;
    }
    store.setHistogramEqualized(checked);
    updateHistogramControlsEnabled();
    m_context.sections().invalidateSectionSlots();
    m_context.sections().updateVisibleLines();
    m_context.refreshStationCdiView();
    // No range is passed here, unlike in rangeAdjusting, which sends the one being dragged.
    m_context.sendSectionViewer3DColours(std::nullopt);
}

void SectionDisplayCommands::histogramGlobalToggled(bool checked)
{
    settings::AppSettings& store = m_context.settings();
    if (checked == store.sectionGroup().histogramGlobal)
        return;
    store.setHistogramGlobal(checked);
    m_context.sections().invalidateSectionSlots();
    m_context.sections().updateVisibleLines();
    m_context.refreshStationCdiView();
    m_context.sendSectionViewer3DColours(std::nullopt);
}

void SectionDisplayCommands::recalculateHistogram()
{
    m_context.sections().recalculateSectionHistogram();
}

void SectionDisplayCommands::selectHistogramFile()
{
    m_context.sections().selectSectionHistogramFile();
}

void SectionDisplayCommands::updateHistogramControlsEnabled()
{
    LeftColumn* c = m_context.controlColumn();
    if (!c)
        return;
    // The range scope applies under either mapping (one project-wide range, or each line's own),
    // so only the histogram buttons follow the mapping.
    const bool on = m_context.settings().histogramEqualized();
    // Naming the element type lets widgets of different classes stand in one list as plain QWidget
    // pointers.
    for (QWidget* control : std::initializer_list<QWidget*>{c->global, c->individual})
        if (control)
            control->setEnabled(true);
    for (QWidget* control : std::initializer_list<QWidget*>{c->recalculate, c->selectFile}) {
        if (control)
            control->setEnabled(on);
    }
}

void SectionDisplayCommands::refreshLutCombo()
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->paletteCombo)
        return;
    settings::AppSettings& store = m_context.settings();
    ui::populateLutCombo(c->paletteCombo, lutDirectory(), store.sectionGroup().colourLutPath.trimmed(),
                         store.defaultSectionLut().trimmed());
    // Comes after the filling, because the tip depends on the entry that is now current.
    updateLutToolTip();
}

// Single entry point for a new palette, whether browsed, picked from the presets or cleared. An
// empty path is valid and means that no palette of its own is stored.
void SectionDisplayCommands::setLutPath(const QString& path)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->paletteCombo)
        return;
    settings::AppSettings& store = m_context.settings();
    const QString p = path.trimmed();
    if (p == store.sectionGroup().colourLutPath.trimmed()) {
        // Even an unchanged path rebuilds the list, which brings the combo back to the stored
        // palette if it shows something else.
        refreshLutCombo();
        return;
    }
    store.setColourLutPath(p);
    refreshLutCombo();
    SectionPipelinePort& sections = m_context.sections();
    sections.applySectionColourSettings();
    sections.invalidateSectionSlots();
    sections.updateVisibleLines();
    m_context.refreshStationCdiView();
}

void SectionDisplayCommands::updateLutToolTip()
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->paletteCombo)
        return;
    QComboBox* combo = c->paletteCombo;
    ui::updateLutComboToolTip(combo);
    QString tip = combo->toolTip();
    const QString current = combo->currentData().toString().trimmed();
    const QString applicationDefault = m_context.settings().defaultSectionLut().trimmed();
    const QString storedWord = tr("Stored:");
    // Adds the default palette's details when the current entry carries no path, a default exists
    // and the tip does not name a stored path yet; the last test avoids a second "Stored:" line.
    if (current.isEmpty() && !tip.contains(storedWord, Qt::CaseSensitive) && !applicationDefault.isEmpty()) {
        QStringList lines{tr("Using application default palette"), tr("Stored: %1").arg(applicationDefault)};
        const QString resolved = resolveLutPath(applicationDefault);
        if (!resolved.isEmpty())
            lines.append(tr("Resolved: %1").arg(resolved));
        if (!tip.isEmpty())
            tip += u'\n';
        tip += lines.join(u'\n');
    }
    if (!tip.isEmpty())
        combo->setToolTip(tip);
    // The row takes the tip even when it is empty, which clears an old one there; the combo is set
    // only when there is text.
    if (c->paletteRow)
        c->paletteRow->setToolTip(tip);
}

void SectionDisplayCommands::browseForLut()
{
    settings::AppSettings& store = m_context.settings();
    const QString resolved = resolveLutPath(store.sectionGroup().colourLutPath.trimmed());
    // The dialog's start folder is the first that is not empty: the open project, the startup
    // project, the folder of the stored palette, the active project, the palette directory.
    QString start = m_context.projectFolder().trimmed();
    if (start.isEmpty())
        start = store.startupProjectPath();
    if (start.isEmpty() && !resolved.isEmpty() && QFileInfo::exists(resolved)) {
        const QFileInfo info(resolved);
        // A palette file stands for its folder: /p/warm.csv starts the dialog in /p.
        start = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    }
    if (start.isEmpty())
        start = store.activeProjectFolder();
    if (start.isEmpty()) {
        const QString palettes = lutDirectory();
        // A path beginning with ":/" names Qt's embedded resources and not a folder on disk, so it
        // is no starting point.
        if (!palettes.startsWith(QLatin1String(":/")) && QFileInfo(palettes).isDir())
            start = palettes;
    }
    const QString chosen = QFileDialog::getOpenFileName(m_context.dialogParent(), tr("Select colour lookup table"),
                                                        start, tr("Colour tables (*.csv *.lut *.txt);;All files (*)"));
    if (chosen.isEmpty())
        return;
    setLutPath(toStoredLutPath(chosen));
}

void SectionDisplayCommands::clearLut()
{
    setLutPath(QString());
}

void SectionDisplayCommands::lutPresetChosen(int index)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->paletteCombo || index < 0)
        return;
    const QVariant data = c->paletteCombo->itemData(index);
    // An entry without data is not a choice and changes nothing, whereas one with an empty string
    // clears the stored palette. The two must stay distinct when the combo is filled.
    if (!data.isValid())
        return;
    const QString text = data.toString();
    if (text.isEmpty())
        clearLut();
    else
        setLutPath(text);
}

// --- Colour range ----------------------------------------------------------------------------------

void SectionDisplayCommands::dataMinChanged(double value)
{
    settings::AppSettings& store = m_context.settings();
    // The comparison is relative, about one part in 10^12: 100 and 100.00000000001 count as equal,
    // so rounding in the spin box causes no write.
    if (qFuzzyCompare(value, store.sectionGroup().dataMin))
        return;
    store.setDataMin(value);
    m_context.sections().refreshSectionColourScales();
    m_context.refreshStationCdiView();
}

void SectionDisplayCommands::dataMaxChanged(double value)
{
    settings::AppSettings& store = m_context.settings();
    if (qFuzzyCompare(value, store.sectionGroup().dataMax))
        return;
    store.setDataMax(value);
    m_context.sections().refreshSectionColourScales();
    m_context.refreshStationCdiView();
}

bool SectionDisplayCommands::applyDataRange(double minimum, double maximum, bool refreshStationView)
{
    // Written as a negation so that NaN is refused as well, since each comparison with NaN is
    // false.
    if (!(minimum < maximum))
        return false;
    const double low = std::clamp(minimum, -kRangeLimit, kRangeLimit);
    const double high = std::clamp(maximum, -kRangeLimit, kRangeLimit);
    // Clamping can make the bounds meet: 2000000 and 3000000 both become 1000000, which leaves no
    // range.
    if (!(low < high))
        return false;
    settings::AppSettings& store = m_context.settings();
    LeftColumn* c = m_context.controlColumn();
    // A copy taken before the writes, so storing the minimum cannot affect the comparison of the
    // maximum.
    const settings::SectionSettings stored = store.sectionGroup();
    bool changed = false;
    if (!qFuzzyCompare(low, stored.dataMin)) {
        store.setDataMin(low);
        setValueQuietly(c ? c->dataMin : nullptr, low);
        changed = true;
    }
    if (!qFuzzyCompare(high, stored.dataMax)) {
        store.setDataMax(high);
        setValueQuietly(c ? c->dataMax : nullptr, high);
        changed = true;
    }
    if (!changed)
        return false;
    // One refresh covers both bounds, after both are stored.
    m_context.sections().refreshSectionColourScales();
    if (refreshStationView)
        m_context.refreshStationCdiView();
    return true;
}

// Preview during a drag: sections and 3D viewer get the range, but nothing is stored until
// rangeAdjusted.
void SectionDisplayCommands::rangeAdjusting(double minValue, double maxValue)
{
    if (!std::isfinite(minValue) || !std::isfinite(maxValue))
        return;
    if (minValue > maxValue)
        std::swap(minValue, maxValue);
    // Keeps the previewed range from having no width: 5 to 5 becomes 5 to 6.
    if (minValue == maxValue)
        maxValue += 1.0;
    m_context.sections().previewSectionValueRange(minValue, maxValue);
    m_context.sendSectionViewer3DColours(QPair<double, double>(minValue, maxValue));
}

void SectionDisplayCommands::rangeAdjusted(double minValue, double maxValue)
{
    // Unlike the preview, this neither swaps nor widens: reversed or equal bounds are refused by
    // applyDataRange and the stored range stays.
    applyDataRange(minValue, maxValue, true);
}

void SectionDisplayCommands::resetRangeToHistogramData()
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->histogramDataRange)
        return;
    const auto [low, high] = *c->histogramDataRange;
    const settings::SectionSettings stored = m_context.settings().sectionGroup();
    if (qFuzzyCompare(stored.dataMin, low) && qFuzzyCompare(stored.dataMax, high))
        return;
    applyDataRange(low, high, true);
}

// Takes the bounds from the histogram for the given percentile and goes the way of a finished
// drag. Without a histogram, or when it yields no range, nothing changes.
void SectionDisplayCommands::clipRange(double percentile)
{
    LeftColumn* c = m_context.controlColumn();
    double low = 0.0;
    double high = 0.0;
    if (c && c->histogram && c->histogram->percentileRange(percentile, low, high))
        rangeAdjusted(low, high);
}

// Keeps the range for resetRangeToHistogramData and enables the three range buttons with it; an
// empty optional disables them.
void SectionDisplayCommands::setHistogramDataRange(const std::optional<QPair<double, double>>& range)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c)
        return;
    c->histogramDataRange = range;
    for (QPushButton* button : {c->rangeReset, c->clip999, c->clip99}) {
        if (button)
            button->setEnabled(range.has_value());
    }
}

// --- Section count and decimation ------------------------------------------------------------------

void SectionDisplayCommands::sectionCountChosen(int index)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->sectionCount || index < 0)
        return;
    m_context.sections().setSectionCount(c->sectionCount->itemData(index).toInt());
}

void SectionDisplayCommands::sectionCountEdited()
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->sectionCount)
        return;
    QComboBox* combo = c->sectionCount;
    bool ok = false;
    int count = combo->currentText().trimmed().toInt(&ok, 10);
    // Text that is not a whole number is discarded and the combo returns to the stored count.
    if (!ok) {
        syncSectionCountCombo();
        return;
    }
    // A typed 35 becomes 20 and 0 becomes 1. If the list has that count, its entry is selected
    // with signals blocked, so setSectionCount is called once, below; a count without an entry is
    // passed on just the same.
    count = std::clamp(count, 1, 20);
    if (const int index = combo->findData(count); index >= 0) {
        const bool blocked = combo->blockSignals(true);
        combo->setCurrentIndex(index);
        combo->blockSignals(blocked);
    }
    m_context.sections().setSectionCount(count);
}

void SectionDisplayCommands::stationDecimationChosen(int index)
{
    LeftColumn* c = m_context.controlColumn();
    if (!c || !c->stationDecimation || index < 0)
        return;
    // An entry without a number reads as 0 and becomes 1.
    const int decimation = std::clamp(c->stationDecimation->itemData(index).toInt(), 1, 20);
    if (decimation == m_context.settings().sectionGroup().stnDecimation) {
        // The clamped value can differ from the entry picked: choosing 30 while 20 is stored ends
        // here, and the combo goes back to the entry for 20.
        syncStationDecimationCombo();
        return;
    }
    m_context.sections().setStationDecimation(decimation);
}

void SectionDisplayCommands::syncSectionCountCombo()
{
    if (LeftColumn* c = m_context.controlColumn())
        selectByData(c->sectionCount, m_context.settings().sectionCount());
}

void SectionDisplayCommands::syncStationDecimationCombo()
{
    if (LeftColumn* c = m_context.controlColumn())
        selectByData(c->stationDecimation, m_context.settings().sectionGroup().stnDecimation);
}

}  // namespace mainwindow
