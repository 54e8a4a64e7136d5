// The plan map fed from the loaded project, and the lines and stations picked on the maps.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/WindowProjectHost.h"
#include "mainwindow/widgets/WindowViewWindows.h"
#include "settings/AppSettings.h"
#include "views/widgets/PlanMapWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QComboBox>
#include <QSignalBlocker>
#include <QStatusBar>

#include <cmath>

namespace {

QString trMainWindow(const char* text) { return QCoreApplication::translate("MainWindow", text); }

QString fileNameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

// What the plan-map refresh asks of the window, and a pick waiting for its line to load.
class MainWindow::PlanMapHost : public mainwindow::PlanMapRefreshHost {
public:
    explicit PlanMapHost(MainWindow& window) : m_window(window), m_refresher(*this)
    {
        // Lists of a replaced dataset are dropped at once rather than at the next refresh.
        QObject::connect(m_window.m_dataModel, &core::DataModel::projectDatasetChanged, &m_window,
                         [this] { forgetStaleSamples(); });
    }

    mainwindow::PlanMapRefresher& refresher() { return m_refresher; }

    // The sample lists and flight paths are built from one dataset; a replaced one drops them.
    void forgetStaleSamples()
    {
        const quint64 revision = m_window.m_dataModel->datasetRevision();
        if (revision == m_datasetRevision)
            return;
        m_datasetRevision = revision;
        m_refresher.clearSampleCache();
        m_refresher.invalidateFlightPaths();
    }

    struct PendingFocus {
        QString path;
        int index = -1;
        double station = std::nan("");
        double rl = std::nan("");
        // The RL the pick itself carried: a point picked on a map has none, and then the
        // sections keep their depth window instead of centring on the ground.
        double pickedRl = std::nan("");
    };
    std::optional<PendingFocus> pendingFocus;

    bool isSettlingAfterLoad() const override { return m_window.m_deferredRefresh->startupRefreshPending(); }
    bool hasPlanMap() const override { return view() != nullptr; }
    bool planMapVisible() const override { return view() && view()->isVisible(); }
    bool planMapDataDisplayOn() const override { return view() && view()->dataDisplayOn(); }
    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override
    {
        return m_window.m_dataModel->lineCount() > 0 ? m_window.m_dataModel->sharedDataset() : nullptr;
    }
    const core::digitising::DigitisingService* digitising() const override
    {
        return m_window.m_neighbours.digitising->service();
    }
    int activeSurfaceIndex() const override { return m_window.m_neighbours.digitising->activeSurfaceIndex(); }
    bool ensureLineLoaded(int index) override { return m_window.ensureLineLoaded(index); }
    bool isLineLoadInFlight(int index) const override
    {
        return m_window.m_projectController && m_window.m_projectController->lineLoadWatchers().contains(index);
    }
    planmap::Settings planMapSettings() const override
    {
        return view() ? view()->planMap()->currentSettings() : planmap::Settings();
    }
    // The channels the loaded lines carry, not the fields the auxiliary table happens to list.
    QStringList auxChannelNames() const override { return m_window.auxiliaryTable().channelNames(); }
    mainwindow::AuxNullValueTable auxNullValues() const override
    {
        return mainwindow::auxNullValueTable(m_window.auxiliaryRecords());
    }
    void processEvents() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); }
    void setBusyMessage(bool show, const QString& text) override
    {
        if (view())
            view()->setBusyMessage(show, text);
    }
    void setRasterOverlayHidden(bool hidden) override
    {
        if (view())
            view()->planMap()->setRasterOverlayHidden(hidden);
    }
    void setFlightPaths(const QList<QList<QPointF>>& paths) override
    {
        if (view())
            view()->planMap()->setFlightPaths(paths);
        if (m_window.m_neighbours.views->gridWindowVisible())
            m_window.m_neighbours.views->setGridFlightPaths(paths);
    }
    void setAuxChannelNames(const QStringList& names) override
    {
        if (view())
            view()->planMap()->setAuxChannelNames(names);
    }
    void setTauChannels(const QStringList& labels, int maxGateCount, const QStringList& components) override
    {
        if (view())
            view()->planMap()->setTauChannels(labels, maxGateCount, components);
    }
    void setSamples(const QList<mainwindow::PlanMapSample>& samples,
                    const std::shared_ptr<const planmap::SampleSummary>& summary) override
    {
        if (view())
            view()->planMap()->setSamples(samples, summary);
    }
    void clearSamples() override
    {
        if (view())
            view()->planMap()->clearSamples();
    }

private:
    // Null while the plan map is a test's stand-in.
    mainwindow::PlanMapWindowView* view() const
    {
        return qobject_cast<mainwindow::PlanMapWindowView*>(m_window.m_planMapWindow);
    }

    MainWindow& m_window;
    mainwindow::PlanMapRefresher m_refresher;
    quint64 m_datasetRevision = 0;
};

mainwindow::PlanMapRefresher& MainWindow::planMapRefresher()
{
    if (!m_planMapHost)
        m_planMapHost = std::make_shared<PlanMapHost>(*this);
    return m_planMapHost->refresher();
}

void MainWindow::releasePlanMapSamples()
{
    if (!m_planMapHost)
        return;
    m_planMapHost->refresher().clearSampleCache();
    m_planMapHost->refresher().invalidateFlightPaths();
    m_planMapHost->pendingFocus.reset();
    if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(m_planMapWindow))
        view->planMap()->clearSamples();
}

void MainWindow::refreshPlanMapData()
{
    mainwindow::PlanMapRefresher& refresher = planMapRefresher();
    m_planMapHost->forgetStaleSamples();
    refresher.refresh();
}

void MainWindow::handlePlanMapHover(bool hasPoint, const QPointF& position, const QString& linePath,
                                    const QString& lineKey, double station, double rl)
{
    auto* mapView = qobject_cast<mainwindow::PlanMapWindowView*>(m_planMapWindow);
    const bool followProfile = mapView && mapView->planMap()->currentSettings().updateProfileOnHover;
    const auto clearStation = [&] {
        if (!followProfile)
            return;
        m_cursorStation = std::nan("");
        showStationCdi(QString(), m_cursorStation);
    };
    if (!hasPoint) {
        m_neighbours.sections->clearSectionCursorMarkers();
        clearStation();
        publishPlanMapCursor(QString(), QString(), std::nan(""), std::nan(""), std::nullopt);
        return;
    }
    if (m_planMapWindow)
        m_planMapWindow->setLinkedCursorPosition(std::nullopt);

    const LineGeometry* line = linePath.isEmpty() ? nullptr : findLineGeometry(linePath);
    if (!line && !lineKey.isEmpty())
        line = findLineGeometryByName(lineKey);
    bool fromNearest = false;
    if (!line) {
        const mainwindow::LineStationMatch match = nearestLineStation(position, mainwindow::kDefaultMapPointTolerance);
        if (match.found) {
            line = match.line;
            station = match.station;
            fromNearest = true;
        }
    }
    if (!line) {
        m_neighbours.sections->clearSectionCursorMarkers();
        clearStation();
        publishPlanMapCursor(QString(), QString(), std::nan(""), std::nan(""), std::nullopt);
        return;
    }
    if (!fromNearest && !std::isfinite(station))
        station = stationForMapPoint(*line, position, mainwindow::kDefaultMapPointTolerance).value_or(std::nan(""));
    if (!std::isfinite(station) && !line->points.isEmpty())
        station = line->points.first().station;
    if (!std::isfinite(rl))
        rl = elevationAtStation(*line, station);
    if (std::isfinite(rl) && std::isfinite(station))
        m_neighbours.sections->showSectionCursor(line->key, station, rl);
    else
        m_neighbours.sections->clearSectionCursorMarkers();
    if (followProfile) {
        if (std::isfinite(rl) && std::isfinite(station) && !line->key.isEmpty()) {
            m_cursorStation = station;
            showStationCdi(line->key, station);
        } else {
            clearStation();
        }
    }
    const bool positioned = std::isfinite(position.x()) && std::isfinite(position.y());
    publishPlanMapCursor(line->key, line->name, station, rl, positioned ? std::optional<QPointF>(position) : std::nullopt);
}

void MainWindow::handleSampleActivated(const QString& linePath, const QString& lineKey, double station, double rl,
                                       const QPointF& mapPosition)
{
    if (!m_dataModel)
        return;
    const bool positioned = std::isfinite(mapPosition.x()) && std::isfinite(mapPosition.y());
    const LineGeometry* line = nullptr;
    mainwindow::LineStationMatch nearest;
    if (positioned) {
        nearest = nearestLineStation(mapPosition, mainwindow::kDefaultMapPointTolerance);
        if (nearest.found) {
            line = nearest.line;
            station = nearest.station;
        }
    }
    if (!line) {
        line = linePath.isEmpty() ? nullptr : findLineGeometry(linePath);
        if (!line && !lineKey.isEmpty())
            line = findLineGeometryByName(lineKey);
    }
    if (!line || line->key.isEmpty()) {
        statusBar()->showMessage(trMainWindow("No nearby line for that plan map point."), 3000);
        return;
    }
    if (positioned)
        if (const auto projected = stationForMapPoint(*line, mapPosition, mainwindow::kDefaultMapPointTolerance))
            station = *projected;
    if (!std::isfinite(station) && nearest.found && nearest.line == line)
        station = nearest.station;
    if (!std::isfinite(station) && !line->points.isEmpty())
        station = line->points.first().station;
    if (!std::isfinite(station)) {
        statusBar()->showMessage(trMainWindow("Unable to resolve station for plan map point."), 4000);
        return;
    }
    const double pickedRl = rl;
    if (!std::isfinite(rl))
        rl = elevationAtStation(*line, station);
    if (!std::isfinite(rl) && !line->points.isEmpty())
        rl = line->points.first().elevation;

    const QString path = line->key;
    m_cursorStation = station;
    showStationCdi(path, station);
    const QStringList paths = m_dataModel->dataset().linePaths();
    int index = -1;
    for (int i = 0; i < paths.size() && index < 0; ++i)
        if (core::samePath(paths.at(i), path))
            index = i;
    if (index < 0) {
        statusBar()->showMessage(trMainWindow("Line %1 is not part of the current project.").arg(fileNameOf(path)), 4000);
        return;
    }
    planMapRefresher();
    m_planMapHost->pendingFocus = PlanMapHost::PendingFocus{path, index, station, rl, pickedRl};
    if (ensureLineLoaded(index)) {
        applyPendingFocus();
        return;
    }
    const QString failure = m_projectController->failedLineLoads().value(index);
    if (!failure.isEmpty()) {
        m_planMapHost->pendingFocus.reset();
        statusBar()->showMessage(failure, 4000);
        return;
    }
    statusBar()->showMessage(trMainWindow("Loading %1\u2026").arg(fileNameOf(path)), 3000);
}

void MainWindow::dropPendingPlanFocus()
{
    if (m_planMapHost)
        m_planMapHost->pendingFocus.reset();
}

void MainWindow::applyPendingFocus()
{
    if (!m_planMapHost || !m_planMapHost->pendingFocus || !m_dataModel)
        return;
    const PlanMapHost::PendingFocus focus = *m_planMapHost->pendingFocus;
    if (focus.index < 0 || focus.index >= m_dataModel->lineCount()
        || m_dataModel->dataset().lines.at(focus.index).stations.isEmpty())
        return;
    m_planMapHost->pendingFocus.reset();

    std::optional<QRectF> goTo = currentSectionViewRect();
    if (goTo && goTo->isValid()) {
        const double rl = std::isfinite(focus.pickedRl) ? focus.pickedRl : goTo->center().y();
        goTo->moveCenter(QPointF(focus.station, rl));
    } else {
        goTo.reset();
    }
    settings::AppSettings::instance().setActiveLine(focus.path);
    m_neighbours.sections->focusLine(focus.index, goTo);
    // The selector follows without running its own selection.
    if (m_activeSurveyLineCombo) {
        const int entry = int(lineOrder().order().indexOf(focus.index));
        if (entry >= 0 && entry < m_activeSurveyLineCombo->count()) {
            const QSignalBlocker block(m_activeSurveyLineCombo);
            m_activeSurveyLineCombo->setCurrentIndex(entry);
        }
    }
    refreshSectionHistogramPanel();
    m_neighbours.sections->refreshLineContextMap();
    feedProfileWindow();
    if (m_neighbours.digitising->activeSurfaceIndex() > 0)
        m_neighbours.digitising->focusSurfaceStation(focus.path, focus.station);
    if (std::isfinite(focus.rl))
        m_neighbours.sections->showSectionCursor(focus.path, focus.station, focus.rl);
    // The profile and the line plot mark the focused station as well.
    const LineGeometry* geometry = findLineGeometry(focus.path);
    const std::optional<QPointF> at = geometry ? positionAtStation(*geometry, focus.station) : std::nullopt;
    setLinkedCursorOnPlots(focus.station, at ? at->x() : std::nan(""), at ? at->y() : std::nan(""), focus.rl);
    m_cursorStation = focus.station;
    showStationCdi(focus.path, focus.station);
    QString name = QFileInfo(focus.path).completeBaseName();
    if (name.isEmpty())
        name = focus.path;
    statusBar()->showMessage(
        trMainWindow("Focused %1 @ station %2").arg(name, QString::number(focus.station, 'f', 1)), 4000);
}

namespace mainwindow {

void WindowProjectHost::clearPlanMapSamples()
{
    m_window.releasePlanMapSamples();
}

void WindowProjectHost::dropPendingPlanFocus()
{
    m_window.dropPendingPlanFocus();
}

void WindowProjectHost::lineLoadSettled(int lineIndex, bool loaded)
{
    (void)lineIndex;
    if (loaded)
        m_window.applyPendingFocus();
}

}  // namespace mainwindow

namespace mainwindow {

namespace {

PlanMapWindow* programPlanMap(const MainWindow* window)
{
    auto* view = window ? qobject_cast<PlanMapWindowView*>(window->planMapWindow()) : nullptr;
    return view ? view->planMap() : nullptr;
}

}  // namespace

bool WindowViewWindows::planMapExists() const { return m_window && m_window->planMapWindow(); }

bool WindowViewWindows::planMapVisible() const { return planMapExists() && m_window->planMapWindow()->isVisible(); }

void WindowProjectHost::reloadSpatialOverlays()
{
    m_window.restoreSpatialOverlays();
    if (PlanMapWindow* map = programPlanMap(&m_window))
        map->reloadSpatialOverlays();
    m_window.neighbours().maps->refreshLineContextOverlays();
}

bool WindowViewWindows::planMapHasSamples() const
{
    const PlanMapWindow* map = programPlanMap(m_window);
    return map && !map->samples().isEmpty();
}

void WindowViewWindows::setProjectCoordinateReference(const QString& text)
{
    if (planMapExists())
        m_window->planMapWindow()->setProjectCoordinateReference(text);
}

void WindowViewWindows::setPlanMapViewedRanges(const QList<Polyline>& ranges)
{
    if (PlanMapWindow* map = programPlanMap(m_window))
        map->setViewedRanges(ranges);
}

void WindowViewWindows::reloadXyzTileSettings()
{
    if (PlanMapWindow* map = programPlanMap(m_window))
        map->reloadXyzServers();
}

void WindowViewWindows::setPlanMapBusyMessage(bool visible, const QString& text)
{
    if (planMapExists())
        m_window->planMapWindow()->setBusyMessage(visible, text);
}

void WindowViewWindows::setPlanMapRasterOverlayHidden(bool hidden)
{
    if (PlanMapWindow* map = programPlanMap(m_window))
        map->setRasterOverlayHidden(hidden);
}

}  // namespace mainwindow
