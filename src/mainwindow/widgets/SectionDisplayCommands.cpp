// The slots behind the section controls: depth, exaggeration, grid, palette, colour stretch and
// range. Each compares with the stored value first, then stores, then refreshes the sections.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"

#include "settings/AppSettings.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

// Upper limit of the section depth, applied both when an edit arrives and when a stored value is
// shown.
constexpr double kDepthMax = 5000.0;
// The colour range is held within plus and minus this value.
constexpr double kRangeLimit = 1000000.0;

using mainwindow::windowhelpers::store;

// Writes a value without setting off the spin box's handler, which would store and refresh again.
// The earlier blocking state is put back rather than simply cleared, so a caller that had already
// blocked the signals keeps them blocked. A null control is skipped.
void setSpinQuietly(QDoubleSpinBox* spin, double value)
{
    if (!spin)
        return;
    const bool blocked = spin->blockSignals(true);
    spin->setValue(value);
    spin->blockSignals(blocked);
}

// The same quiet write for anything with setChecked(), used here for both check boxes and radio
// buttons.
template <typename Button>
void setCheckedQuietly(Button* button, bool checked)
{
    if (!button)
        return;
    const bool blocked = button->blockSignals(true);
    button->setChecked(checked);
    button->blockSignals(blocked);
}

}  // namespace

// Brings the histogram panel and the station view up to date after a change of colours, range or
// depth.
void MainWindow::refreshStationCdiView()
{
    refreshSectionHistogramPanel();
    // The colours or values changed: the panel shows the same station anew.
    m_currentStationRecord = nullptr;
    // With no finite cursor station the line name goes out empty, so the view is not tied to the
    // active line.
    showStationCdi(std::isfinite(m_cursorStation) ? store().activeLine() : QString(), m_cursorStation);
}

// --- Depth, exaggeration, grid ---------------------------------------------------------------------

void MainWindow::handleMaxSectionDepthChanged(double value)
{
    if (!m_leftColumn || !m_leftColumn->maxDepth)
        return;
    // An entry of 6200 becomes 5000 and one of -3 becomes 0. NaN passes both comparisons unchanged
    // and is dropped later by commitMaxSectionDepth().
    double clamped = value > kDepthMax ? kDepthMax : value;
    if (clamped < 0.0)
        clamped = 0.0;
    // The control is rewritten only when the limit changed the number, and quietly, so this slot
    // is not entered again.
    if (!qFuzzyCompare(clamped, value))
        setSpinQuietly(m_leftColumn->maxDepth, clamped);
    m_leftColumn->pendingMaxDepth = clamped;
    m_leftColumn->maxDepthPending = true;
    commitMaxSectionDepth();
}

// Applies the waiting depth once: the flag is cleared before anything else, so a second call
// without a new edit does nothing, and a value that is not finite is used up without being stored.
void MainWindow::commitMaxSectionDepth()
{
    if (!m_leftColumn || !m_leftColumn->maxDepthPending)
        return;
    m_leftColumn->maxDepthPending = false;
    const double pending = m_leftColumn->pendingMaxDepth;
    if (!std::isfinite(pending))
        return;
    const double depth = std::clamp(pending, 0.0, kDepthMax);
    // Only the write depends on a difference; the sections and the station view below are redrawn
    // even when the depth is the same.
    if (!qFuzzyCompare(depth, store().projectGroup().maxSectionDepth))
        store().setMaxSectionDepth(depth);
    m_neighbours.sections->rerenderSectionSlots();
    refreshStationCdiView();
}

void MainWindow::handleVerticalExaggerationChanged(int index)
{
    if (!m_leftColumn || !m_leftColumn->verticalExaggeration || index < 0)
        return;
    const double x = m_leftColumn->verticalExaggeration->itemData(index).toDouble();
    // Item data that is missing or not a number converts to 0 and is refused here, so the factor
    // passed on is above zero.
    if (x <= 0.0 || qFuzzyCompare(x, m_leftColumn->verticalExaggerationValue))
        return;
    // This copy is what the next selection is compared with, so it has to move together with the
    // stored setting.
    m_leftColumn->verticalExaggerationValue = x;
    store().setVerticalExaggeration(x);
    m_neighbours.sections->applyVerticalExaggeration(x);
}

void MainWindow::handleSectionGridOverlayToggled(bool enabled)
{
    if (enabled == m_sectionGridOverlay)
        return;
    // The member is set before the sections are told, and it is also what the next toggle is
    // compared with.
    m_sectionGridOverlay = enabled;
    store().io().setValue(settings::Scope::Project, QStringLiteral("section/showGridOverlay"), enabled);
    m_neighbours.sections->applySectionGridOverlay(enabled);
}

// --- Palette and stretch ---------------------------------------------------------------------------

void MainWindow::handleInvertLutToggled(bool checked)
{
    // A repeated state ends here, which spares the sections a needless rebuild.
    if (checked == store().sectionGroup().invertLut)
        return;
    store().setInvertLut(checked);
    // The colour settings go first, then the slots are marked stale, and last the visible lines
    // are updated, so the update works with the new colours.
    m_neighbours.sections->applySectionColourSettings();
    m_neighbours.sections->invalidateSectionSlots();
    m_neighbours.sections->updateVisibleLines();
}

void MainWindow::handleSectionHistogramMappingToggled(bool checked)
{
    // Even when the mapping is unchanged, the dependent controls are brought into line with it
    // before returning.
    if (checked == store().sectionGroup().histogramEqualized) {
        updateHistogramControlsEnabled();
        return;
    }
    store().setHistogramEqualized(checked);
    updateHistogramControlsEnabled();
    m_neighbours.sections->invalidateSectionSlots();
    m_neighbours.sections->updateVisibleLines();
    refreshStationCdiView();
    // An empty range means no preview is in progress, in contrast to the pair sent while the
    // histogram range is being dragged.
    sendSectionViewer3DColours(std::nullopt);
}

void MainWindow::handleSectionHistogramGlobalToggled(bool checked)
{
    if (checked == store().sectionGroup().histogramGlobal)
        return;
    store().setHistogramGlobal(checked);
    m_neighbours.sections->invalidateSectionSlots();
    m_neighbours.sections->updateVisibleLines();
    refreshStationCdiView();
    sendSectionViewer3DColours(std::nullopt);
}

void MainWindow::handleSectionHistogramRecalcClicked()
{
    m_neighbours.sections->recalculateSectionHistogram();
}

void MainWindow::handleSectionHistogramSelectFileClicked()
{
    m_neighbours.sections->selectSectionHistogramFile();
}

// Fills the palette list from the palette folder, with the stored path and the application default
// both trimmed, and then renews the tooltip that depends on the selection.
void MainWindow::refreshSectionLutCombo()
{
    if (!m_leftColumn || !m_leftColumn->paletteCombo)
        return;
    ui::populateLutCombo(m_leftColumn->paletteCombo, lutDirectory(), store().sectionGroup().colourLutPath.trimmed(),
                         store().defaultSectionLut().trimmed());
    updateSectionLutToolTip();
}

// The common path for a palette picked from the list, chosen from a file or cleared. An empty path
// is valid and stands for no palette of the project's own. Without the combo nothing is stored.
void MainWindow::setSectionLutPath(const QString& path)
{
    if (!m_leftColumn || !m_leftColumn->paletteCombo)
        return;
    const QString p = path.trimmed();
    // The path is the same, so the sections are left alone, but the list is still refilled to show
    // the stored choice.
    if (p == store().sectionGroup().colourLutPath.trimmed()) {
        refreshSectionLutCombo();
        return;
    }
    store().setColourLutPath(p);
    refreshSectionLutCombo();
    m_neighbours.sections->applySectionColourSettings();
    m_neighbours.sections->invalidateSectionSlots();
    m_neighbours.sections->updateVisibleLines();
}

void MainWindow::updateSectionLutToolTip()
{
    if (!m_leftColumn || !m_leftColumn->paletteCombo)
        return;
    QComboBox* combo = m_leftColumn->paletteCombo;
    ui::updateLutComboToolTip(combo);
    QString tip = combo->toolTip();
    const QString current = combo->currentData().toString().trimmed();
    const QString applicationDefault = store().defaultSectionLut().trimmed();
    const QString storedWord = tr("Stored:");
    // The default is described only when the selected row holds no path, the tip does not already
    // name a stored palette and a default exists.
    if (current.isEmpty() && !tip.contains(storedWord, Qt::CaseSensitive) && !applicationDefault.isEmpty()) {
        QStringList lines{tr("Using application default palette"), tr("Stored: %1").arg(applicationDefault)};
        // The resolved line appears only if the default leads to a path.
        const QString resolved = resolveLutPath(applicationDefault);
        if (!resolved.isEmpty())
            lines.append(tr("Resolved: %1").arg(resolved));
        if (!tip.isEmpty())
            tip += u'\n';
        tip += lines.join(u'\n');
    }
    // An empty tip leaves the combo's own untouched, while the row below takes the text either
    // way.
    if (!tip.isEmpty())
        combo->setToolTip(tip);
    if (m_leftColumn->paletteRow)
        m_leftColumn->paletteRow->setToolTip(tip);
}

// Finds a starting folder by trying, in turn, the project folder, the startup project path, the
// folder of the current palette, the active project folder and the palette folder. The first that
// is not empty wins.
void MainWindow::handleBrowseForLut()
{
    const QString resolved = resolveLutPath(store().sectionGroup().colourLutPath.trimmed());
    QString start = projectFolder().trimmed();
    if (start.isEmpty())
        start = store().startupProjectPath();
    if (start.isEmpty() && !resolved.isEmpty() && QFileInfo::exists(resolved)) {
        const QFileInfo info(resolved);
        // A palette file gives the folder it lies in; a path that is itself a folder is used as it
        // is.
        start = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    }
    if (start.isEmpty())
        start = store().activeProjectFolder();
    if (start.isEmpty()) {
        const QString palettes = lutDirectory();
        // Paths that begin with :/ are Qt resources inside the program, which a file dialog cannot
        // offer as a folder on disk.
        if (!palettes.startsWith(QLatin1String(":/")) && QFileInfo(palettes).isDir())
            start = palettes;
    }
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Select colour lookup table"), start,
                                                        tr("Colour tables (*.csv *.lut *.txt);;All files (*)"));
    // A cancelled dialog returns an empty path. It must stop here, since setSectionLutPath() would
    // take it as a request to clear the palette.
    if (chosen.isEmpty())
        return;
    setSectionLutPath(toStoredLutPath(chosen));
}

void MainWindow::handleClearLut()
{
    setSectionLutPath(QString());
}

void MainWindow::handleLutPresetSelectionChanged(int index)
{
    if (!m_leftColumn || !m_leftColumn->paletteCombo || index < 0)
        return;
    const QVariant data = m_leftColumn->paletteCombo->itemData(index);
    // A row with no data is ignored, whereas a row whose data is an empty text clears the palette.
    if (!data.isValid())
        return;
    const QString text = data.toString();
    if (text.isEmpty())
        handleClearLut();
    else
        setSectionLutPath(text);
}

// --- Colour range ----------------------------------------------------------------------------------

void MainWindow::handleSectionDataMinChanged(double value)
{
    // The comparison is relative, so 100 and 100.00000000000001 count as equal, but 0 differs from
    // any other number, however small.
    if (qFuzzyCompare(value, store().sectionGroup().dataMin))
        return;
    store().setDataMin(value);
    m_neighbours.sections->refreshSectionColourScales();
    refreshStationCdiView();
}

void MainWindow::handleSectionDataMaxChanged(double value)
{
    if (qFuzzyCompare(value, store().sectionGroup().dataMax))
        return;
    store().setDataMax(value);
    m_neighbours.sections->refreshSectionColourScales();
    refreshStationCdiView();
}

// Stores both ends of the range as one change and refreshes once. Returns true only if at least
// one end was stored; a refused or unchanged range gives false and refreshes nothing.
bool MainWindow::applySectionDataRange(double minimum, double maximum, bool refreshStationView)
{
    // Written as a negation so that NaN at either end is refused too.
    if (!(minimum < maximum))
        return false;
    const double low = std::clamp(minimum, -kRangeLimit, kRangeLimit);
    const double high = std::clamp(maximum, -kRangeLimit, kRangeLimit);
    // Limiting can make the ends meet: 2000000 to 3000000 becomes 1000000 to 1000000, which is no
    // longer a range.
    if (!(low < high))
        return false;
    const settings::SectionSettings stored = store().sectionGroup();
    bool changed = false;
    if (!qFuzzyCompare(low, stored.dataMin)) {
        store().setDataMin(low);
        // Written quietly, or handleSectionDataMinChanged() would run and refresh before the upper
        // end is in place.
        setSpinQuietly(m_leftColumn ? m_leftColumn->dataMin : nullptr, low);
        changed = true;
    }
    if (!qFuzzyCompare(high, stored.dataMax)) {
        store().setDataMax(high);
        setSpinQuietly(m_leftColumn ? m_leftColumn->dataMax : nullptr, high);
        changed = true;
    }
    if (!changed)
        return false;
    m_neighbours.sections->refreshSectionColourScales();
    if (refreshStationView)
        refreshStationCdiView();
    return true;
}

// Shows a range while it is being dragged. The sections and the 3D viewer get it as a preview, and
// the stored range stays as it was.
void MainWindow::handleHistogramRangeAdjusting(double minValue, double maxValue)
{
    if (!std::isfinite(minValue) || !std::isfinite(maxValue))
        return;
    // The handles may have crossed, so the ends are put in order first.
    if (minValue > maxValue)
        std::swap(minValue, maxValue);
    // A range without width is opened by one: 5 to 5 is shown as 5 to 6.
    if (minValue == maxValue)
        maxValue += 1.0;
    m_neighbours.sections->previewSectionValueRange(minValue, maxValue);
    sendSectionViewer3DColours(QPair<double, double>(minValue, maxValue));
}

// The end of a drag: the range now goes through the checks and into the settings.
void MainWindow::handleHistogramRangeAdjusted(double minValue, double maxValue)
{
    applySectionDataRange(minValue, maxValue, true);
}

void MainWindow::handleResetRangeToHistogramData()
{
    // The data range is optional, and without one there is nothing to go back to.
    if (!m_leftColumn || !m_leftColumn->histogramDataRange)
        return;
    const auto [low, high] = *m_leftColumn->histogramDataRange;
    const settings::SectionSettings stored = store().sectionGroup();
    if (qFuzzyCompare(stored.dataMin, low) && qFuzzyCompare(stored.dataMax, high))
        return;
    applySectionDataRange(low, high, true);
}

void MainWindow::handleDataRangeClip999()
{
    double low = 0.0;
    double high = 0.0;
    // The two numbers are used only if the histogram could work them out; otherwise the range
    // stays as it is.
    if (m_leftColumn && m_leftColumn->histogram && m_leftColumn->histogram->percentileRange(99.9, low, high))
        handleHistogramRangeAdjusted(low, high);
}

void MainWindow::handleDataRangeClip99()
{
    double low = 0.0;
    double high = 0.0;
    if (m_leftColumn && m_leftColumn->histogram && m_leftColumn->histogram->percentileRange(99.0, low, high))
        handleHistogramRangeAdjusted(low, high);
}

// --- Section count and decimation ------------------------------------------------------------------

void MainWindow::handleSectionCountSelected(int index)
{
    // A combo reports index -1 when it has no selection, for example after being cleared.
    if (!m_leftColumn || !m_leftColumn->sectionCount || index < 0)
        return;
    const int count = m_leftColumn->sectionCount->itemData(index).toInt();
    m_sectionCount = std::clamp(count, 1, 20);
    m_neighbours.sections->setSectionCount(count);
}

void MainWindow::handleSectionCountEdited()
{
    if (!m_leftColumn || !m_leftColumn->sectionCount)
        return;
    QComboBox* combo = m_leftColumn->sectionCount;
    bool ok = false;
    int count = combo->currentText().trimmed().toInt(&ok, 10);
    // Text that is not a whole number, such as 4.5 or abc, is thrown away and the combo is
    // synchronised again.
    if (!ok) {
        syncSectionCountCombo();
        return;
    }
    // A typed 50 becomes 20 and a typed 0 becomes 1.
    count = std::clamp(count, 1, 20);
    // Selects the matching row if the list has one. The signals are blocked so that
    // handleSectionCountSelected() does not apply the same count a second time; a count outside
    // the list is still applied below.
    if (const int index = combo->findData(count); index >= 0) {
        const bool blocked = combo->blockSignals(true);
        combo->setCurrentIndex(index);
        combo->blockSignals(blocked);
    }
    m_sectionCount = count;
    m_neighbours.sections->setSectionCount(count);
}

void MainWindow::handleStationDecimationSelected(int index)
{
    if (!m_leftColumn || !m_leftColumn->stationDecimation || index < 0)
        return;
    // Missing item data converts to 0, which the lower limit turns into 1, so the step is at least
    // one station.
    const int decimation = std::clamp(m_leftColumn->stationDecimation->itemData(index).toInt(), 1, 20);
    if (decimation == store().sectionGroup().stnDecimation) {
        syncStationDecimationCombo();
        return;
    }
    m_neighbours.sections->setStationDecimation(decimation);
}

// --- Settings pushed back into the controls -------------------------------------------------------

void MainWindow::applySectionSettingsToControls()
{
    if (!m_leftColumn)
        return;
    mainwindow::LeftColumn& c = *m_leftColumn;
    // One copy of the settings serves all the controls below, and the writes are quiet, so showing
    // stored values does not store them again.
    const settings::SectionSettings section = store().sectionGroup();
    setCheckedQuietly(c.invert, section.invertLut);
    // Linear and histogram mapping are two faces of one flag, as are global and individual below,
    // so each pair is set to opposite states.
    setCheckedQuietly(c.linear, !section.histogramEqualized);
    setCheckedQuietly(c.histogramMapping, section.histogramEqualized);
    setCheckedQuietly(c.global, section.histogramGlobal);
    setCheckedQuietly(c.individual, !section.histogramGlobal);
    updateHistogramControlsEnabled();
    setSpinQuietly(c.dataMin, section.dataMin);
    setSpinQuietly(c.dataMax, section.dataMax);
    syncSectionCountCombo();
    syncStationDecimationCombo();
    if (c.maxDepth) {
        const double depth = std::clamp(store().projectGroup().maxSectionDepth, 0.0, kDepthMax);
        // The pending value follows the stored depth, limited to the allowed range, so the control
        // and the waiting value agree.
        c.pendingMaxDepth = depth;
        c.maxDepthPending = false;  // an edit not yet applied is dropped
        setSpinQuietly(c.maxDepth, depth);
    }
    fillAuxiliaryTableRows();
    refreshSectionLutCombo();
    updateSectionLutToolTip();
}
