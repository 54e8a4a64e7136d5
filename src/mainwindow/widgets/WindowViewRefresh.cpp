// View settings of the project and the scheduling of view refreshes.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "core/DataModel.h"
#include "mainwindow/SectionColourMapping.h"
#include "heatmap/ColourTable.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::projectValue;
using mainwindow::windowhelpers::store;

}  // namespace

// Brings the window in line with the stored view settings, and needs a data model to be present. A
// dataset without lines returns before anything is touched, so the panels keep their state and no
// settings file is written for it.
void mainwindow::WindowViewRefresh::applyViewSettings()
{
    const core::ProjectDataset& dataset = m_window.dataModel()->dataset();
    if (dataset.lines.isEmpty())
        return;
    const mainwindow::DatasetFlags flags = mainwindow::datasetFlags(dataset);

    m_window.neighbours().sections->applySectionGridOverlay(m_window.commandModules().sectionDisplayCommands().readStoredGridOverlay());

    auto showPanel = [](QWidget* panel, bool visible) {
        if (panel)
            panel->setVisible(visible);
    };
    // The dataset flags are only the fallback for a project with no stored choice: with tem set
    // and cdi clear, the profile panel opens and the section panel stays hidden. The two panels
    // after these have fixed fallbacks, shown for the line plot and hidden for the line context.
    showPanel(m_window.shellPanels().fixedShell().profilePanel, projectValue(QStringLiteral("fixedShell/profileVisible"), flags.tem).toBool());
    showPanel(m_window.shellPanels().fixedShell().sectionPanel, projectValue(QStringLiteral("fixedShell/sectionVisible"), flags.cdi).toBool());
    showPanel(m_window.shellPanels().fixedShell().linePlotPanel, projectValue(QStringLiteral("fixedShell/linePlotVisible"), true).toBool());
    showPanel(m_window.shellPanels().fixedShell().lineContextPanel, projectValue(QStringLiteral("fixedShell/lineContextVisible"), false).toBool());

    // The line context map and its tile controls come with the map; only the stored choice is
    // kept until then.
    m_window.commandModules().lineContextCommands().restoreTileChoice();
    m_window.commandModules().lineContextCommands().applyControlStates(m_window.commandModules().sectionDisplayCommands().gridOverlayShown());
    m_window.neighbours().maps->populateLineContextXyzServers(m_window);
    m_window.neighbours().views->reloadXyzTileSettings();
    // isVisible() is also false while the main window itself is hidden, so a panel enabled before
    // the window shows is passed over here. The startup pass in refreshVisibleViews() refreshes
    // the map in that case.
    if (m_window.shellPanels().fixedShell().lineContextPanel && m_window.shellPanels().fixedShell().lineContextPanel->isVisible())
        m_window.neighbours().sections->refreshLineContextMap();

    // These follow the setVisible() calls above so that they work from the panels' new visibility.
    m_window.shellPanels().syncSidePanelSections();
    m_window.shellPanels().syncViewActionChecks();
    m_window.shellPanels().schedulePanelAlignment();

    // A project opened for the first time gets its panel layout written at once.
    const QString folder = settings::AppSettings::instance().projectFolder().trimmed();
    const QString iniPath = QDir(folder).filePath(QStringLiteral("tessaron.ini"));
    // The layout is written only when the data has stations and at least one of tem or cdi. An
    // empty folder has to be ruled out as well, because iniPath would then be relative to the
    // working directory.
    if (!folder.isEmpty() && flags.stations && (flags.tem || flags.cdi) && !QFileInfo::exists(iniPath)) {
        // Balancing comes before persisting so that the stored state is the balanced one.
        m_window.shellPanels().balanceCenterPanels();
        m_window.shellPanels().persistFixedShellState();
        settings::AppSettings& store = settings::AppSettings::instance();
        store.save();
        // A failed write is only logged; the window carries on with the layout it has.
        if (store.io().projectStatus() != QSettings::NoError)
            qDebug() << "Could not save initial project workspace settings to" << iniPath;
    } else {
        // The zero delay lets the current call finish before the panels are balanced. With the
        // shell panels object as context, the call is dropped if that object is destroyed first.
        QTimer::singleShot(0, &m_window.shellPanels(), &mainwindow::WindowShellPanels::balanceCenterPanels);
    }
}

// Starting a running timer restarts its countdown, so calls closer together than its interval keep
// pushing the refresh back. Before setRefreshTimers() supplies the timer, the call does nothing.
void mainwindow::WindowViewRefresh::scheduleViewedRangeRefresh()
{
    if (m_viewedRangeTimer)
        m_viewedRangeTimer->start();
}

// Carries out the refresh owed from startup once loading has settled. Each early return leaves the
// pending flag as it was, so a later call can try again; after the flag is cleared, further calls
// stop at the first test.
void mainwindow::WindowViewRefresh::refreshVisibleViews()
{
    m_window.startup().dismissStartupOverlayWhenSettled();
    // Docking workspace state counts as restored until the workspace exists.
    if (!m_window.deferredRefresh()->startupRefreshPending() || m_window.shutdown().projectMemoryReleased())
        return;
    const mainwindow::ProjectLoadState load = m_window.neighbours().projectLoad->state();
    if (!m_window.isVisible() || !load.firstLoadCompleted || load.loadRunning || load.hydrationRunning || load.lineLoadsPending
        || m_visibleLinesTimer->isActive() || m_window.neighbours().sections->renderInFlight())
        return;
    mainwindow::ViewWindowsPort& views = *m_window.neighbours().views;
    // A visible grid window that is still loading puts off the whole pass, plan map and line
    // context included.
    if (views.gridWindowVisible()) {
        views.ensureGridWindowInitialised();
        if (views.gridWindowLoading())
            return;
    }
    // The flag must be cleared before refreshGridWindowLines(), which returns at once while a
    // startup refresh is pending.
    m_window.deferredRefresh()->setStartupRefreshPending(false);
    if (views.gridWindowVisible())
        refreshGridWindowLines();
    if (views.planMapExists() && views.planMapVisible()) {
        m_window.neighbours().sections->refreshViewedRangeOverlays();
        scheduleDeferredRefresh(0);
    }
    if (m_window.shellPanels().fixedShell().lineContextPanel && m_window.shellPanels().fixedShell().lineContextPanel->isVisible()) {
        m_window.neighbours().sections->refreshLineContextMap();
        m_window.neighbours().sections->syncStationRangeFromSections();
    }
}

void mainwindow::WindowViewRefresh::scheduleVisibleLinesUpdate()
{
    if (m_visibleLinesTimer)
        m_visibleLinesTimer->start();
}

void mainwindow::WindowViewRefresh::scheduleDeferredRefresh(int delayMs)
{
    m_window.deferredRefresh()->schedule(delayMs);
}

void mainwindow::WindowViewRefresh::scheduleDeferredRefreshForLine(const QString& lineKey, int surfaceNumber, int delayMs)
{
    m_window.deferredRefresh()->scheduleForLine(lineKey, surfaceNumber, delayMs);
}

void mainwindow::WindowViewRefresh::acquireRefreshHold()
{
    m_window.deferredRefresh()->acquireHold();
}

void mainwindow::WindowViewRefresh::releaseRefreshHold(bool runOwedRefresh)
{
    m_window.deferredRefresh()->releaseHold(runOwedRefresh);
}

// A pending change to one digitised line is tried first, as it can spare the full rebuild of the
// plan map data.
void mainwindow::WindowViewRefresh::runDeferredRefresh()
{
    if (!applyPendingDigitisedPlanUpdate())
        m_window.neighbours().sections->refreshPlanMapData();
}

// Returns true when no full refresh is needed now, either because the one line was updated or
// because the plan map is not showing. False sends runDeferredRefresh() on to the full refresh.
bool mainwindow::WindowViewRefresh::applyPendingDigitisedPlanUpdate()
{
    const auto pending = m_window.deferredRefresh()->takePendingLine();
    if (!pending)
        return false;
    mainwindow::ViewWindowsPort& views = *m_window.neighbours().views;
    // With no plan map to draw on, the refresh is recorded as owed, and returning true keeps the
    // full refresh from running for a hidden view.
    if (!views.planMapExists() || !views.planMapVisible()) {
        m_window.deferredRefresh()->setRefreshOwed(true);
        return true;
    }
    constexpr int kDigitisedValueSource = 2;
    // The single-line update applies only if the map already has samples and shows digitised
    // values of the surface being edited. A pending surface 3 while surface 2 is active, for
    // example, returns false and gets the full refresh.
    if (!views.planMapHasSamples() || pending->lineKey.isEmpty() || pending->surfaceNumber <= 0
        || pending->surfaceNumber != m_window.neighbours().digitising->activeSurfaceIndex()
        || settings::AppSettings::instance().planMapGroup().valueSource != kDigitisedValueSource)
        return false;
    views.setPlanMapRasterOverlayHidden(false);
    views.updateDigitisedPlanLine(pending->lineKey, pending->surfaceNumber);
    views.setPlanMapBusyMessage(false, QString());
    return true;
}

// Gathers a burst of requests into one refresh, 60 ms after the last: calls at 0, 20 and 50 ms
// refresh once, at about 110 ms. A hidden panel drops the request, while a missing panel counts as
// visible.
void mainwindow::WindowViewRefresh::scheduleLinePlotRefresh()
{
    const QWidget* panel = m_window.shellPanels().fixedShell().linePlotPanel;
    if (!m_window.neighbours().views->linePlotWindowExists() || (panel && !panel->isVisible()))
        return;
    // The timer is made once and then reused; connecting on each call would run the refresh
    // several times per timeout.
    if (!m_linePlotRefreshTimer) {
        m_linePlotRefreshTimer = new QTimer(&m_window);
        m_linePlotRefreshTimer->setSingleShot(true);
        m_linePlotRefreshTimer->setInterval(60);
        connect(m_linePlotRefreshTimer, &QTimer::timeout, this, [this] { m_window.neighbours().views->refreshLinePlotData(); });
        // The queued connection lets the overlay check run in a later turn of the event loop,
        // after the refresh connected above has finished.
        connect(m_linePlotRefreshTimer, &QTimer::timeout, &m_window.startup(),
                &mainwindow::WindowStartupOverlay::dismissStartupOverlayWhenSettled, Qt::QueuedConnection);
    }
    m_linePlotRefreshTimer->start();
}

// A single-shot timer stops before it emits timeout, so this is already false while
// refreshLinePlotData() runs from it.
bool mainwindow::WindowViewRefresh::linePlotRefreshPending() const
{
    return m_linePlotRefreshTimer && m_linePlotRefreshTimer->isActive();
}

bool mainwindow::WindowViewRefresh::visibleLinesPending() const
{
    return m_visibleLinesTimer && m_visibleLinesTimer->isActive();
}

// The cache is checked against the stride alone, so this must be called when the lines change;
// otherwise refreshGridWindowLines() goes on drawing the old paths.
void mainwindow::WindowViewRefresh::forgetFlightPaths()
{
    m_flightPathCache.clear();
    m_flightPathCacheValid = false;
    m_flightPathCacheStride = 0;
}

void mainwindow::WindowViewRefresh::refreshGridWindowLines()
{
    mainwindow::ViewWindowsPort& views = *m_window.neighbours().views;
    if (!views.gridWindowVisible() || m_window.deferredRefresh()->startupRefreshPending())
        return;
    views.ensureGridWindowInitialised();
    const core::ProjectDataset& dataset = m_window.dataModel()->dataset();
    if (!dataset.lines.isEmpty()) {
        const int stride =
            mainwindow::flightPathStride(settings::AppSettings::instance().planMapGroup().basemapSamplingStride);
        // The paths are decimated again only after forgetFlightPaths() or when the stride setting
        // changes; other refreshes reuse them.
        if (!m_flightPathCacheValid || m_flightPathCacheStride != stride) {
            m_flightPathCache = mainwindow::decimatedFlightPaths(dataset.lines, stride);
            m_flightPathCacheValid = true;
            m_flightPathCacheStride = stride;
        }
        views.setGridFlightPaths(m_flightPathCache);
    }
    views.setGridViewedRanges();
    m_window.neighbours().digitising->refreshAnnotationOverlays(false);
}

QList<mainwindow::Polyline> mainwindow::WindowViewRefresh::decimatedFlightPaths(const QList<core::Line>& lines, int stride)
{
    return mainwindow::decimatedFlightPaths(lines, stride);
}

void mainwindow::WindowViewRefresh::updateStationCdiColourMapping()
{
    // The station CDI panel draws the same station anew at its next showing.
    m_window.stationCdi().forgetShownStation();
}

void mainwindow::WindowViewRefresh::updateProfileCdiColourMapping()
{
    // Done before the early return, so the station panel is redrawn even when there is no profile
    // window.
    m_window.stationCdi().forgetShownStation();
    // Also called while the window's neighbours are still being made.
    if (!m_window.neighbours().views || !m_window.neighbours().views->profileWindowExists())
        return;
    const settings::SectionSettings section = settings::AppSettings::instance().sectionGroup();
    // The last argument says whether the stored limits form a real range: 0 and 50 give true,
    // while 5 and 5 give false.
    m_window.neighbours().views->setProfileCdiColourMapping(sectionColourTable(), int(section.displayDataType), section.dataMin,
                                                   section.dataMax, section.dataMax > section.dataMin);
}

// The candidates are passed in order of preference: the caller's key, the line the sections show,
// then the stored active line.
QString mainwindow::WindowViewRefresh::resolveViewLineKey(const QString& preferredKey) const
{
    return mainwindow::resolveViewLineKey(m_window.dataModel()->dataset(),
                                          {preferredKey, m_window.neighbours().sections->currentLineKey(),
                                           store().activeLine()});
}

namespace {

// The text is a template whose %1 and %2 take the counts, so 3 of 12 reads "Computing Tau (3/12
// lines)...". Without a plan map nothing is shown and no events are processed.
void reportPlanMapProgress(mainwindow::ViewWindowsPort& views, const char* text, int done, int total)
{
    if (!views.planMapExists())
        return;
    views.setPlanMapBusyMessage(true, QCoreApplication::translate("MainWindow", text).arg(done).arg(total));
    // Lets the message paint during a long computation, for about 20 ms at most. User input stays
    // queued, but timers and queued calls can run here, so the computing caller must tolerate
    // other window code running in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

}  // namespace

void mainwindow::WindowViewRefresh::reportTauProgress(int done, int total)
{
    reportPlanMapProgress(*m_window.neighbours().views, "Computing Tau (%1/%2 lines)...", done, total);
}

void mainwindow::WindowViewRefresh::reportAuxiliaryProgress(int done, int total)
{
    reportPlanMapProgress(*m_window.neighbours().views, "Loading auxiliary values (%1/%2 lines)...", done, total);
}

void mainwindow::WindowViewRefresh::reportDigitisedProgress(int done, int total)
{
    reportPlanMapProgress(*m_window.neighbours().views, "Building digitised map samples (%1/%2 lines)...", done, total);
}

mainwindow::WindowViewRefresh::WindowViewRefresh(MainWindow& window)
    : m_window(window), m_sectionColourTable(heatmap::buildDefaultColourTable())
{
}

// Returns the cached palette, reloading it when the colour table path, the default table or the
// inversion changes. An edit to the file under the same path is not noticed. The reference is to
// the member itself, so a later call may change what it holds.
const QList<QRgb>& mainwindow::WindowViewRefresh::sectionColourTable() const
{
    const settings::SectionSettings section = store().sectionGroup();
    const QString defaultLut = store().defaultSectionLut();
    // The newline keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise give
    // the same key and leave the wrong palette in place.
    const QString choice = section.colourLutPath.trimmed() + QLatin1Char('\n') + defaultLut.trimmed()
                           + (section.invertLut ? QStringLiteral("\ninverted") : QString());
    if (choice != m_sectionColourChoice) {
        m_sectionColourTable = mainwindow::loadSectionPalette(section, defaultLut);
        m_sectionColourChoice = choice;
    }
    return m_sectionColourTable;
}

// Must run before refreshVisibleViews() is used, since that reads the visible lines timer
// directly; the schedule methods merely do nothing without their timers.
void mainwindow::WindowViewRefresh::setRefreshTimers(QTimer* visibleLines, QTimer* viewedRange)
{
    m_visibleLinesTimer = visibleLines;
    m_viewedRangeTimer = viewedRange;
}

mainwindow::WindowViewRefresh::~WindowViewRefresh() = default;
