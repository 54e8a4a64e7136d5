/*
 * Opens the settings dialog and brings the window into step with what was changed in it. The
 * relevant settings are captured before and after the dialog, compared into flags, and the flags
 * choose which reloads, redraws and cache clears run. The order matters: project, line order or
 * section count come first, then colours, then cache clearing, then the section refresh, and the
 * section controls are refilled last. Project changes the dialog reports as applied are also added
 * to the project history.
 */
#include "mainwindow/commands/SettingsCommands.h"

#include "core/ProjectHistory.h"
#include "mainwindow/ProjectMemory.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"
#include "settings/SchemaPreferencesDialog.h"

#include <QMenu>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

settings::AppSettings& store()
{
    return settings::AppSettings::instance();
}

// Relative comparison at about 12 digits. For 1000 and 1000.0000000001 the scaled difference is
// about 100, below 1000, so they match; a difference of 0.00000001 scales to 10000 and counts as a
// change. Zero matches only zero.
bool fuzzyEqual(double a, double b)
{
    // Also needed for equal infinities, whose difference is NaN and would fail the test below.
    if (a == b)
        return true;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// What the settings follow-up compares before and after the dialog.
struct SettingsSnapshot {
    QString projectFolder;
    QStringList lineOrder;
    int sectionCount = 1;
    settings::SectionSettings section;
    QString defaultLut;
    settings::CdiDataSettings cdi;
    QString coordinateReference;

    // Copies the values out of the store, so the first snapshot keeps the old state while the
    // dialog changes the settings.
    static SettingsSnapshot take()
    {
        SettingsSnapshot s;
        s.projectFolder = store().startupProjectPath();
        s.lineOrder = store().lineOrder();
        s.sectionCount = store().sectionCount();
        s.section = store().sectionGroup();
        s.defaultLut = store().defaultSectionLut();
        s.cdi = store().cdiDataGroup();
        s.coordinateReference = store().coordinateReference().trimmed();
        return s;
    }
};

}  // namespace

SettingsCommands::SettingsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void SettingsCommands::addSettingsEntry(QMenu* menu)
{
    m_registry.add(menu, tr("&Settings..."), {}, Needs::Nothing, [this] { openSettings(); });
}

void SettingsCommands::openSettings()
{
    // Must be taken before the dialog exists, since the dialog works on the same store.
    const SettingsSnapshot before = SettingsSnapshot::take();
    {
        settings::SchemaPreferencesDialog dialog(store().io(), m_context.dialogParent());
        connect(&dialog, &settings::SchemaPreferencesDialog::projectSettingsApplied, this,
                [this](const QStringList& changes) {
                    // The changes of one apply become a single history entry joined by semicolons.
                    // With no project folder there is nowhere to write it.
                    if (!m_context.projectFolder().isEmpty())
                        core::appendProjectHistory(m_context.projectFolder(), QStringLiteral("Settings"),
                                                   changes.join(QStringLiteral("; ")));
                });
        dialog.exec();
    }
    const SettingsSnapshot after = SettingsSnapshot::take();
    const settings::SectionSettings& a = before.section;
    const settings::SectionSettings& b = after.section;

    // Two blank paths count as the same project, so closing the dialog with no project set does
    // not start a load.
    const bool projectChanged = !isSameProject(before.projectFolder, after.projectFolder)
        && !(before.projectFolder.trimmed().isEmpty() && after.projectFolder.trimmed().isEmpty());
    const bool lineOrderChanged = before.lineOrder != after.lineOrder;
    const bool sectionCountChanged = before.sectionCount != after.sectionCount;
    // These keys feed both the colour flag and the mapping flag, while the histogram file and
    // default table count only towards the mapping.
    const bool mappingKeysChanged = a.colourLutPath != b.colourLutPath || a.invertLut != b.invertLut
        || a.histogramEqualized != b.histogramEqualized || a.histogramGlobal != b.histogramGlobal;
    const bool coloursChanged = a.themeBased != b.themeBased || a.top != b.top || a.bottom != b.bottom
        || mappingKeysChanged || !fuzzyEqual(a.dataMin, b.dataMin) || !fuzzyEqual(a.dataMax, b.dataMax);
    const bool histogramFileChanged = a.histogramFile != b.histogramFile;
    const bool defaultLutChanged = before.defaultLut != after.defaultLut;
    const bool decimationChanged = a.stnDecimation != b.stnDecimation;
    const bool displayTypeChanged = a.displayDataType != b.displayDataType;
    const bool mappingChanged = mappingKeysChanged || histogramFileChanged || defaultLutChanged;
    // The scale is left out here and compared separately below, so changing it alone updates the
    // digitised values without clearing the section caches.
    const bool cdiChanged = before.cdi.dataType != after.cdi.dataType || before.cdi.sensorHeight != after.cdi.sensorHeight;
    const bool crsChanged = before.coordinateReference.compare(after.coordinateReference, Qt::CaseInsensitive) != 0;

    SectionPipelinePort& sections = m_context.sections();
    // Only one of these branches runs, and a changed project takes precedence. If the user
    // declines to discard calculated fields, the load is skipped but the steps below still run.
    if (projectChanged) {
        // A reload drops calculated fields as a project switch does.
        if (m_context.confirmDiscardCalculatedFields(true))
            m_context.loadProjectData();
    } else if (lineOrderChanged) {
        sections.updateVisibleLines();
        sections.refreshPlanMapData();
    } else if (sectionCountChanged) {
        // A stored count of 0 or less is raised to 1, so at least one section slot remains.
        sections.syncSectionSlotCount(std::max(1, after.sectionCount));
        sections.updateVisibleLines();
    }
    // The palette reaches every view that shows it now: the sections, their histogram, the
    // profile's curves, the 3D viewer and the Model panel.
    if (coloursChanged || defaultLutChanged)
        sections.applySectionColourSettings();
    if (coloursChanged || defaultLutChanged || displayTypeChanged) {
        m_context.updateStationCdiColourMapping();
        m_context.refreshStationCdiView();
    }
    if (displayTypeChanged || cdiChanged || histogramFileChanged)
        sections.clearSectionCaches();
    // Derived digitising values (depths, conductance) follow the CDI type and scale in force.
    if (cdiChanged || !fuzzyEqual(before.cdi.dataScalar, after.cdi.dataScalar))
        m_context.digitising().setCdiDataType(int(after.cdi.dataType), after.cdi.dataScalar);
    // Comes after the caches were cleared above, so the refreshed lines are not served from
    // entries made under the old settings.
    if (decimationChanged || displayTypeChanged || mappingChanged || cdiChanged)
        sections.updateVisibleLines();
    // Called on each pass whatever the flags say; its return value decides whether the plan map
    // data is refreshed.
    if (m_context.applyPlanMapSettings())
        sections.refreshPlanMapData();
    if (crsChanged) {
        m_context.coordinateReferenceChanged();
    }
    // The section controls show what is stored now.
    m_context.applySectionSettingsToControls();
}

}  // namespace mainwindow
