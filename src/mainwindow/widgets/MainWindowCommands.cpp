// The settings dialog and its follow-up.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "app/BuildIdentity.h"
#include "core/ProjectHistory.h"
#include "mainwindow/HelpContents.h"
#include "settings/AppSettings.h"
#include "settings/SchemaPreferencesDialog.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QVBoxLayout>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::store;

// Compares with a tolerance relative to the smaller magnitude, about one part in 1e12. For 100 and
// 100.001 the difference times 1e12 is about 1e9, which exceeds 100, so they differ; for 100 and
// 100 + 1e-11 it is about 10, so they match. Zero matches only zero, because the tolerance is then
// zero as well. NaN matches nothing, not even NaN, so such a value counts as changed.
bool fuzzyEqual(double a, double b)
{
    // Needed for equal infinities: their difference is NaN, and the test below would call them
    // different.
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

    // Reads everything from the settings store, not from the dialog, so two calls around the
    // dialog show what was really stored.
    static SettingsSnapshot take()
    {
        SettingsSnapshot s;
        s.projectFolder = store().startupProjectPath();
        s.lineOrder = store().lineOrder();
        s.sectionCount = store().sectionCount();
        s.section = store().sectionGroup();
        s.defaultLut = store().defaultSectionLut();
        s.cdi = store().cdiDataGroup();
        // Trimmed here so that added or removed outer spaces do not count as a new coordinate
        // reference.
        s.coordinateReference = store().coordinateReference().trimmed();
        return s;
    }
};

}  // namespace

void MainWindow::openSettings()
{
    // Must be read before the dialog runs, since the dialog works on the same store.
    const SettingsSnapshot before = SettingsSnapshot::take();
    {
        // The inner block destroys the dialog before the second snapshot is taken.
        settings::SchemaPreferencesDialog dialog(store().io(), this);
        // Applied project settings are logged as one history entry, with the changes joined by ";
        // ". Without an open project folder there is nowhere to log them, so the entry is skipped.
        connect(&dialog, &settings::SchemaPreferencesDialog::projectSettingsApplied, this,
                [this](const QStringList& changes) {
                    if (!projectFolder().isEmpty())
                        core::appendProjectHistory(projectFolder(), QStringLiteral("Settings"),
                                                   changes.join(QStringLiteral("; ")));
                });
        // The result is not looked at: the snapshots alone decide what has to be refreshed,
        // however the dialog was closed.
        dialog.exec();
    }
    const SettingsSnapshot after = SettingsSnapshot::take();
    const settings::SectionSettings& a = before.section;
    const settings::SectionSettings& b = after.section;

    // Two blank paths count as the same state, whatever isSameProject makes of them, so working
    // without a project does not cause a reload.
    const bool projectChanged = !mainwindow::isSameProject(before.projectFolder, after.projectFolder)
        && !(before.projectFolder.trimmed().isEmpty() && after.projectFolder.trimmed().isEmpty());
    const bool lineOrderChanged = before.lineOrder != after.lineOrder;
    const bool sectionCountChanged = before.sectionCount != after.sectionCount;
    // Kept apart because these keys feed both coloursChanged and mappingChanged below.
    const bool mappingKeysChanged = a.colourLutPath != b.colourLutPath || a.invertLut != b.invertLut
        || a.histogramEqualized != b.histogramEqualized || a.histogramGlobal != b.histogramGlobal;
    const bool coloursChanged = a.themeBased != b.themeBased || a.top != b.top || a.bottom != b.bottom
        || mappingKeysChanged || !fuzzyEqual(a.dataMin, b.dataMin) || !fuzzyEqual(a.dataMax, b.dataMax);
    const bool histogramFileChanged = a.histogramFile != b.histogramFile;
    const bool defaultLutChanged = before.defaultLut != after.defaultLut;
    const bool decimationChanged = a.stnDecimation != b.stnDecimation;
    const bool displayTypeChanged = a.displayDataType != b.displayDataType;
    const bool mappingChanged = mappingKeysChanged || histogramFileChanged || defaultLutChanged;
    const bool cdiChanged = before.cdi.dataType != after.cdi.dataType || before.cdi.sensorHeight != after.cdi.sensorHeight;
    // Case is ignored, so "epsg:4326" and "EPSG:4326" are the same reference.
    const bool crsChanged = before.coordinateReference.compare(after.coordinateReference, Qt::CaseInsensitive) != 0;

    mainwindow::SectionPipelinePort& sections = *d->m_neighbours.sections;
    // Stored before the branches because syncSectionSlotCount below reads it. A stored count of 0
    // becomes 1.
    if (sectionCountChanged)
        d->m_sectionCount = std::max(1, after.sectionCount);
    // Only one branch runs, and a project change comes first. If the confirmation returns false
    // nothing is reloaded, but the refreshes after this chain still take place.
    if (projectChanged) {
        // A reload drops calculated fields as a project switch does.
        if (shutdown().confirmDiscardCalculatedFields(true))
            project().loadData(false);
    } else if (lineOrderChanged) {
        sections.updateVisibleLines();
        sections.refreshPlanMapData();
    } else if (sectionCountChanged) {
        sections.syncSectionSlotCount(d->m_sectionCount);
        sections.updateVisibleLines();
    }
    if (coloursChanged || defaultLutChanged)
        sections.applySectionBackgroundColours();
    if (coloursChanged || defaultLutChanged || displayTypeChanged)
        viewRefresh().updateStationCdiColourMapping();
    // Each of these changes also meets the condition for updateVisibleLines below, so the lines
    // are updated after the caches have been emptied, not from old entries.
    if (displayTypeChanged || cdiChanged || histogramFileChanged)
        d->m_neighbours.sections->clearSectionCaches();
    // Derived digitising values (depths, conductance) follow the CDI type and scale in force.
    if (cdiChanged || !fuzzyEqual(before.cdi.dataScalar, after.cdi.dataScalar))
        d->m_neighbours.digitising->setCdiDataType(int(after.cdi.dataType), after.cdi.sensorHeight);
    if (decimationChanged || displayTypeChanged || mappingChanged || cdiChanged)
        sections.updateVisibleLines();
    // Runs after every dialog, whatever changed, provided a plan map window exists.
    if (viewFeeds().planMapWindow()) {
        viewFeeds().planMapWindow()->applySettings(viewFeeds().buildPlanMapSettings());
        sections.refreshPlanMapData();
    }
    if (crsChanged) {
        titleStatus().refreshProjectStatus();
        titleStatus().updateCoordinateReferenceStatus();
    }
    // The section controls show what is stored now.
    controlColumns().applySectionSettingsToControls();
}
