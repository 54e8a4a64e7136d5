// The IP tools of the grid window: the presets' settings, applying the active preset to the loaded
// grids, the IP tools panel with its shortcuts, and the preset manager.

#include "grid/IpdPoints.h"
#include "grid/widgets/GridContourPanel.h"
#include "grid/widgets/IpPresetManager.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/IpRuleApply.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace {

// Modal notice used by the early exits of applyIpRulesToLoadedGrids. The callers test showMessages
// first, so an apply that the user did not ask for with Auto stays silent.
void showIpToolsInformation(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QStringLiteral("IP tools"), text, QMessageBox::Ok);
}

}  // namespace

// The two functions are the store that the load and save helpers in grid:: go through. Neither
// captures the window, so the returned pair does not depend on the window's lifetime.
grid::IpSettingsAccess TilvaneWindow::ipSettingsAccess() const
{
    // Application scope whatever scope the window keeps its other settings in.
    return {[](const QString& key) {
                return settings::AppSettings::instance().io().value(settings::Scope::Application, key);
            },
            [](const QString& key, const QVariant& value) {
                settings::AppSettings::instance().io().setValue(settings::Scope::Application, key, value);
            }};
}

// applyIpRulesToLoadedGrids relies on this call before it dereferences activePreset().
void TilvaneWindow::ensureIpPresets()
{
    m_ipTools.ensure();
}

// The presets must be in m_ipTools before the rules are synced from them. The combo is refreshed
// with its signals blocked, so loading the settings neither saves them again nor styles a grid.
void TilvaneWindow::loadIpToolSettings()
{
    grid::loadIpToolSettings(&m_ipTools, ipSettingsAccess());
    syncActiveIpRules();
    refreshIpPresetCombo();
}

void TilvaneWindow::saveIpPresets()
{
    grid::saveIpPresets(&m_ipTools, ipSettingsAccess());
}

// Has to follow a change of the presets or of activeIndex, because the apply functions read
// activeRules and not the preset's own list. The label is missing until buildIpToolsPanel has run,
// so settings may be loaded first; the panel calls this again to fill it.
void TilvaneWindow::syncActiveIpRules()
{
    m_ipTools.syncActiveRules();
    if (m_ipRulesSummaryLabel)
        m_ipRulesSummaryLabel->setText(QStringLiteral("Rules: %1 total (%2 enabled)")
                                           .arg(m_ipTools.activeRuleCount())
                                           .arg(m_ipTools.enabledActiveRuleCount()));
}

// Handles the combo's index change. With three presets, -1 (an empty combo) and 3 are dropped, and
// so is the preset already active, which would otherwise be saved and applied again.
void TilvaneWindow::activateIpPreset(int index)
{
    if (index < 0 || index >= m_ipTools.presets.size() || index == m_ipTools.activeIndex)
        return;
    // The index changes first: the sync takes the rules from the active preset, and the apply then
    // uses those rules.
    m_ipTools.activeIndex = index;
    syncActiveIpRules();
    saveIpPresets();
    applyIpRulesToLoadedGrids(false);
}

// Styles a single record and nothing more: no revert snapshot is taken, no view is redrawn and
// nothing is saved, so a caller that needs these has to do them.
void TilvaneWindow::applyIpRulesToGrid(GridRecord* record)
{
    grid::applyIpRulesToRecord(record, m_ipTools.activeRules);
}

// Sets the contour box and loads the last polygon as the preset asks, then runs the rules over the
// records and refreshes the table, the views and the stored records. The Auto button passes
// showMessages true; preset changes, shortcuts and the manager pass false.
void TilvaneWindow::applyIpRulesToLoadedGrids(bool showMessages, const std::optional<QSet<int>>& recordIds)
{
    // Set ahead of the early returns, so it also holds when no grid is loaded or no rule is
    // usable. revertIpStyling clears it.
    m_ipTools.rulesApplied = true;
    ensureIpPresets();
    // A copy, so the choices used below stay the same whatever the calls in between do to the
    // preset list.
    const grid::IpPreset preset = *m_ipTools.activePreset();
    // Serves twice: as the state handed to the pass and as the baseline that tells whether the
    // pass changed it.
    const bool sunBefore = m_sunShadeEnableCheck && m_sunShadeEnableCheck->isChecked();
    if (m_contourPanel && m_contourPanel->showContoursBox()) {
        // The box takes the preset's value without running the handlers connected to it.
        const QSignalBlocker block(m_contourPanel->showContoursBox());
        m_contourPanel->showContoursBox()->setChecked(preset.autoShowContours);
    }
    // Nothing to say when no polygon was ever saved: the default preset has the switch on, and a
    // warning on every Auto would only be noise. A saved file that has gone is reported by the load.
    if (preset.loadLastPolygon) {
        const QString path = m_digitisingLastSavedPath.trimmed();
        if (!path.isEmpty())
            loadDigitisingFile(path, showMessages);
    }
    if (m_records.isEmpty()) {
        // The contour box and the polygon can have changed above, so the views are rendered even
        // without a grid.
        renderVisibleGrids();
        if (showMessages)
            showIpToolsInformation(this, QStringLiteral("No loaded files are available in the list."));
        return;
    }
    if (!m_ipTools.hasUsableActiveRule()) {
        if (showMessages)
            showIpToolsInformation(this, QStringLiteral("No enabled IP rules are configured."));
        return;
    }
    // Only the first apply since the last Revert takes a snapshot. Applying preset A and then B
    // keeps the state from before A, so one Revert goes back past both.
    if (!m_ipRevertState) {
        QList<IpRevertEntry> before;
        before.reserve(m_records.size());
        for (const GridRecord& r : std::as_const(m_records))
            before.append({r.recordId, r.visible, r.equalize, r.invert, r.autoRange, r.rangeMin, r.rangeMax,
                           r.ipStationPoints});
        m_ipRevertState = std::move(before);
    }
    // The pass gets its inputs by value and reaches the window through showRecord alone. The
    // indexes it hands back, like currentIndex, count positions in m_records.
    grid::IpApplyPass pass;
    pass.rules = m_ipTools.activeRules;
    pass.autoShowIpd = preset.autoShowIpd;
    pass.recordIds = recordIds;
    pass.currentIndex = m_currentIndex;
    pass.sunShadingCheckExists = m_sunShadeEnableCheck != nullptr;
    pass.sunShading = sunBefore;
    pass.showRecord = [this](int index) { setRecordVisible(index, true); };
    pass.readPoints = [](const QString& gridPath) { return grid::readIpdPoints(gridPath); };
    const grid::IpApplyOutcome outcome = grid::applyIpRulesToRecords(&m_records, pass);
    if (outcome.currentMatched && outcome.sunShading != sunBefore) {
        {
            // Signals are blocked while the check is set and the update follows as one explicit
            // call; otherwise a handler on the check could run it a second time.
            const QSignalBlocker block(m_sunShadeEnableCheck);
            m_sunShadeEnableCheck->setChecked(outcome.sunShading);
        }
        syncSunShadingFromControls();
    }
    if (!outcome.matched && showMessages)
        showIpToolsInformation(this, QStringLiteral("No loaded files matched enabled IP rules."));
    refreshGridTable();
    renderVisibleGrids();
    saveGridRecordsToSettings();
}

// Puts back the fields saved in the snapshot, finding records by id and not by position, so a
// reordered list is restored correctly and ids that have gone are passed over. The active preset
// and its rules stay as they are.
void TilvaneWindow::revertIpStyling()
{
    // Returning before the snapshot is taken out keeps it for later when the list is empty.
    if (m_records.isEmpty())
        return;
    m_ipTools.rulesApplied = false;
    // Grids added since the apply keep what they show.
    const std::optional<QList<IpRevertEntry>> before = std::exchange(m_ipRevertState, std::nullopt);
    if (!before)
        return;
    for (const IpRevertEntry& entry : *before) {
        for (GridRecord& r : m_records) {
            if (r.recordId != entry.recordId)
                continue;
            r.visible = entry.visible;
            r.equalize = entry.equalize;
            r.invert = entry.invert;
            r.autoRange = entry.autoRange;
            r.rangeMin = entry.rangeMin;
            r.rangeMax = entry.rangeMax;
            r.ipStationPoints = entry.ipStationPoints;
            break;
        }
    }
    refreshGridTable();
    renderVisibleGrids();
    saveGridRecordsToSettings();
}

// The markers are cleared in the other cases because the view may still hold those of a grid it
// showed before.
void TilvaneWindow::showIpdMarkers(const GridRecord& record, heatmap::PlanMapRasterWidget* view)
{
    const grid::IpPreset* preset = m_ipTools.activePreset();
    if (preset && preset->autoShowIpd && !record.ipStationPoints.isEmpty())
        view->setPoints(record.ipStationPoints);
    else
        view->clearPoints();
}

ui::CollapsiblePanel* TilvaneWindow::buildIpToolsPanel(QWidget* parent)
{
    auto* panel = new ui::CollapsiblePanel(QStringLiteral("IP tools"), parent);
    panel->setObjectName(QStringLiteral("TilvaneIpToolsPanel"));
    panel->contentLayout()->setContentsMargins(0, 0, 0, 0);
    panel->contentLayout()->setSpacing(6);
    auto* row = new QWidget(panel->contentWidget());
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    m_ipPresetCombo = new QComboBox(row);
    m_ipPresetCombo->setObjectName(QStringLiteral("TilvaneIpPresetCombo"));
    m_ipPresetCombo->setToolTip(QStringLiteral("Select active IP rule preset"));
    m_ipAutoButton = new QPushButton(QStringLiteral("Auto"), row);
    m_ipAutoButton->setToolTip(QStringLiteral("Check and style loaded files matching enabled IP rules"));
    m_ipRevertButton = new QPushButton(QStringLiteral("Revert"), row);
    m_ipRevertButton->setToolTip(QStringLiteral("Restore the grids' display from before Auto"));
    m_ipManageButton = new QPushButton(QStringLiteral("Manage"), row);
    m_ipManageButton->setToolTip(QStringLiteral("Manage IP presets and rules in one dialog"));
    rowLayout->addWidget(m_ipPresetCombo, 1);
    rowLayout->addWidget(m_ipAutoButton);
    rowLayout->addWidget(m_ipRevertButton);
    rowLayout->addWidget(m_ipManageButton);
    rowLayout->addStretch(1);
    // Alt+1 to Alt+9 select the presets at index 0 to 8. The application context lets them work
    // while another window of the program, such as the probe window, has the focus. The lambda
    // copies n, since the loop variable is gone by the time a key is pressed.
    for (int n = 1; n <= 9; ++n) {
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Alt+%1").arg(n)), this);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, n] { selectIpPresetByShortcut(n - 1); });
    }
    panel->contentLayout()->addWidget(row);
    m_ipRulesSummaryLabel = new QLabel(panel->contentWidget());
    m_ipRulesSummaryLabel->setObjectName(QStringLiteral("TilvaneIpRulesSummary"));
    m_ipRulesSummaryLabel->setWordWrap(true);
    panel->contentLayout()->addWidget(m_ipRulesSummaryLabel);
    syncActiveIpRules();

    // Connected before the combo is filled, which is harmless because refreshIpPresetCombo blocks
    // the combo's signals.
    connect(m_ipPresetCombo, &QComboBox::currentIndexChanged, this, &TilvaneWindow::activateIpPreset);
    connect(m_ipAutoButton, &QPushButton::clicked, this, [this] { applyIpRulesToLoadedGrids(true); });
    connect(m_ipRevertButton, &QPushButton::clicked, this, &TilvaneWindow::revertIpStyling);
    connect(m_ipManageButton, &QPushButton::clicked, this, &TilvaneWindow::showIpPresetManager);
    refreshIpPresetCombo();
    return panel;
}

void TilvaneWindow::refreshIpPresetCombo()
{
    if (!m_ipPresetCombo)
        return;
    ensureIpPresets();
    // Without the blocker, filling the combo would activate presets: with A, B and C listed and C
    // active, adding A to the empty combo makes index 0 current, and activateIpPreset would switch
    // to A, save that and restyle the grids.
    const QSignalBlocker block(m_ipPresetCombo);
    m_ipPresetCombo->clear();
    for (const grid::IpPreset& p : m_ipTools.presets)
        m_ipPresetCombo->addItem(p.name);
    m_ipPresetCombo->setCurrentIndex(m_ipTools.activeIndex);
}

// Goes through the combo, so a new index reaches activateIpPreset by the combo's signal. With
// three presets Alt+5 asks for index 4 and is ignored.
void TilvaneWindow::selectIpPresetByShortcut(int index)
{
    if (!m_ipPresetCombo || index >= m_ipPresetCombo->count())
        return;
    const int before = m_ipPresetCombo->currentIndex();
    m_ipPresetCombo->setCurrentIndex(index);
    // No index change follows for the current preset: pressing its key again re-applies it.
    if (before == index)
        applyIpRulesToLoadedGrids(false);
}

// The window's presets are replaced only when the dialog is accepted; cancelling leaves them
// alone.
void TilvaneWindow::showIpPresetManager()
{
    ensureIpPresets();
    auto* dialog = new grid::IpPresetManagerDialog(m_ipTools.presets, m_ipTools.activeIndex, this, this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (accepted) {
        m_ipTools.presets = dialog->workingPresets();
        ensureIpPresets();
        // Set after ensureIpPresets, so the index chosen in the dialog is the one the sync works
        // from.
        m_ipTools.activeIndex = dialog->chosenIndex();
        syncActiveIpRules();
        refreshIpPresetCombo();
        // The blocked combo does not call activateIpPreset, so the save and the apply are done
        // here.
        saveIpPresets();
        applyIpRulesToLoadedGrids(false);
    }
    // The dialog is a child of the window and would otherwise stay in memory until the window
    // goes, one more for each opening.
    dialog->deleteLater();
}
