// The plan-map host: the refresh's view of the window, and the lines and stations picked on the maps.
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "settings/AppSettings.h"
#include "views/widgets/PlanMapWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStatusBar>

namespace mainwindow {

namespace {

// The host's texts are looked up under the "MainWindow" translation context, so a translation
// filed under another context is not found.
QString trMainWindow(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// A path that ends in a slash has no file name and comes back whole: "data/L100.xyz" gives
// "L100.xyz", while "data/" stays "data/".
QString fileNameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

// The refresher receives this host before the constructor body has run. The window is the
// connection's context object, so the lambda stays connected for as long as the window lives, and
// the host it captures has to last as long.
WindowPlanMapHost::WindowPlanMapHost(MainWindow& window) : m_window(window), m_refresher(*this)
{
    // Lists of a replaced dataset are dropped at once rather than at the next refresh.
    QObject::connect(m_window.dataModel(), &core::DataModel::projectDatasetChanged, &m_window,
                     [this] { forgetStaleSamples(); });
}

// The revision tells a replaced dataset from a repeated signal: when it has not moved, the sample
// cache and the flight paths are kept and the next refresh can reuse them.
void WindowPlanMapHost::forgetStaleSamples()
{
    const quint64 revision = m_window.dataModel()->datasetRevision();
    if (revision == m_datasetRevision)
        return;
    m_datasetRevision = revision;
    m_refresher.clearSampleCache();
    m_refresher.invalidateFlightPaths();
}

// Null when there is no map window or when it is of another class. The setters below test for this
// and do nothing, so a refresh may run without a map.
PlanMapWindowView* WindowPlanMapHost::view() const
{
    return qobject_cast<PlanMapWindowView*>(m_window.viewFeeds().planMapWindow());
}

bool WindowPlanMapHost::isSettlingAfterLoad() const { return m_window.deferredRefresh()->startupRefreshPending(); }

bool WindowPlanMapHost::planMapVisible() const { return view() && view()->isVisible(); }

bool WindowPlanMapHost::planMapDataDisplayOn() const { return view() && view()->dataDisplayOn(); }

// Null stands for a project without lines. Otherwise the shared pointer keeps the dataset alive
// for the refresh that reads it, even if the model moves on to another one meanwhile.
std::shared_ptr<const core::ProjectDataset> WindowPlanMapHost::datasetSnapshot() const
{
    core::DataModel* model = m_window.dataModel();
    return model->lineCount() > 0 ? model->sharedDataset() : nullptr;
}

QList<quint64> WindowPlanMapHost::lineRevisions() const
{
    const core::DataModel* model = m_window.dataModel();
    QList<quint64> revisions;
    revisions.reserve(model->lineCount());
    for (int i = 0; i < model->lineCount(); ++i)
        revisions.append(model->lineRevision(i));
    return revisions;
}

const core::digitising::DigitisingService* WindowPlanMapHost::digitising() const
{
    return m_window.neighbours().digitising->service();
}

int WindowPlanMapHost::activeSurfaceIndex() const { return m_window.neighbours().digitising->activeSurfaceIndex(); }

bool WindowPlanMapHost::ensureLineLoaded(int index) { return m_window.project().ensureLineLoaded(index); }

// Without a controller no load can be running, so the answer is false.
bool WindowPlanMapHost::isLineLoadInFlight(int index) const
{
    const project::ProjectController* controller = m_window.projectController();
    return controller && controller->lineLoadWatchers().contains(index);
}

// Without a map the default settings stand in, so callers need no null check.
planmap::Settings WindowPlanMapHost::planMapSettings() const
{
    return view() ? view()->planMap()->currentSettings() : planmap::Settings();
}

QStringList WindowPlanMapHost::auxChannelNames() const { return m_window.commandModules().auxiliaryTable().channelNames(); }

AuxNullValueTable WindowPlanMapHost::auxNullValues() const { return auxNullValueTable(m_window.auxiliaryRecords()); }

// Handles events for up to 20 ms and leaves user input queued. Timers and posted events do run, so
// the caller must expect window state to have changed on return.
void WindowPlanMapHost::processEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); }

void WindowPlanMapHost::setBusyMessage(bool show, const QString& text)
{
    if (view())
        view()->setBusyMessage(show, text);
}

void WindowPlanMapHost::setRasterOverlayHidden(bool hidden)
{
    if (view())
        view()->planMap()->setRasterOverlayHidden(hidden);
}

void WindowPlanMapHost::setFlightPaths(const QList<QList<QPointF>>& paths)
{
    // The grid window is fed separately from the map, so it gets the paths even when there is no
    // plan map.
    if (view())
        view()->planMap()->setFlightPaths(paths);
    if (m_window.neighbours().views->gridWindowVisible())
        m_window.neighbours().views->setGridFlightPaths(paths);
}

void WindowPlanMapHost::setAuxChannelNames(const QStringList& names)
{
    if (view())
        view()->planMap()->setAuxChannelNames(names);
}

void WindowPlanMapHost::setTauChannels(const QStringList& labels, int maxGateCount, const QStringList& components)
{
    if (view())
        view()->planMap()->setTauChannels(labels, maxGateCount, components);
}

void WindowPlanMapHost::setSamples(const PlanMapSampleList& samples,
                                   const std::shared_ptr<const planmap::SampleSummary>& summary)
{
    if (view())
        view()->planMap()->setSamples(samples, summary);
}

void WindowPlanMapHost::clearSamples()
{
    if (view())
        view()->planMap()->clearSamples();
}

// Follows the pointer on the map. The line is looked up by path, then by lineKey as a name, then
// as the nearest one within tolerance. Missing station and elevation are filled in from that line,
// and the result goes to the section cursor, the profile if it follows the hover, and the
// published map cursor.
void WindowPlanMapHost::hoverPoint(bool hasPoint, const QPointF& position, const QString& linePath,
                                   const QString& lineKey, double station, double rl)
{
    PlanMapWindowView* mapView = view();
    const bool followProfile = mapView && mapView->planMap()->currentSettings().updateProfileOnHover;
    // An empty path with a NaN station means no cursor station. When the map is not set to update
    // the profile on hover, the station shown there is left alone.
    const auto clearStation = [&] {
        if (!followProfile)
            return;
        m_window.stationCdi().showCursorStation(QString(), std::nan(""));
    };
    if (!hasPoint) {
        m_window.neighbours().sections->clearSectionCursorMarkers();
        clearStation();
        m_window.publishPlanMapCursor(QString(), QString(), std::nan(""), std::nan(""), std::nullopt);
        return;
    }
    if (m_window.viewFeeds().planMapWindow())
        m_window.viewFeeds().planMapWindow()->setLinkedCursorPosition(std::nullopt);

    const mainwindow::LineGeometry* line = linePath.isEmpty() ? nullptr : m_window.lineGeometry().findLineGeometry(linePath);
    if (!line && !lineKey.isEmpty())
        line = m_window.lineGeometry().findLineGeometryByName(lineKey);
    bool fromNearest = false;
    if (!line) {
        const LineStationMatch match = m_window.lineGeometry().nearestLineStation(position, kDefaultMapPointTolerance);
        if (match.found) {
            line = match.line;
            // The match was made from the position itself, so its station replaces the one passed
            // in.
            station = match.station;
            fromNearest = true;
        }
    }
    if (!line) {
        m_window.neighbours().sections->clearSectionCursorMarkers();
        clearStation();
        m_window.publishPlanMapCursor(QString(), QString(), std::nan(""), std::nan(""), std::nullopt);
        return;
    }
    // A known line without a usable station gets one by projecting the position onto it. Beyond
    // the tolerance this gives NaN, which leaves the choice to the next step.
    if (!fromNearest && !std::isfinite(station))
        station = mainwindow::stationForMapPoint(*line, position, kDefaultMapPointTolerance).value_or(std::nan(""));
    // Last resort: the start of the line, so a line that was identified still gets a cursor.
    if (!std::isfinite(station) && !line->points.isEmpty())
        station = line->points.first().station;
    if (!std::isfinite(rl))
        rl = m_window.lineGeometry().elevationAtStation(*line, station);
    // The section marker needs both values. If the elevation is still NaN the markers are cleared,
    // yet the line and station are published below.
    if (std::isfinite(rl) && std::isfinite(station))
        m_window.neighbours().sections->showSectionCursor(line->key, station, rl);
    else
        m_window.neighbours().sections->clearSectionCursorMarkers();
    if (followProfile) {
        if (std::isfinite(rl) && std::isfinite(station) && !line->key.isEmpty()) {
            m_window.stationCdi().showCursorStation(line->key, station);
        } else {
            clearStation();
        }
    }
    // One non-finite coordinate is enough to publish no position.
    const bool positioned = std::isfinite(position.x()) && std::isfinite(position.y());
    m_window.publishPlanMapCursor(line->key, line->name, station, rl, positioned ? std::optional<QPointF>(position) : std::nullopt);
}

// Handles a pick on the map: finds line and station, stores them as the pending focus and applies
// it at once if the line is loaded. Unlike hoverPoint, the picked position comes first here, and
// the path and name given with the sample count only when no line lies within tolerance.
void WindowPlanMapHost::activateSample(const QString& linePath, const QString& lineKey, double station, double rl,
                                       const QPointF& mapPosition)
{
    core::DataModel* model = m_window.dataModel();
    if (!model)
        return;
    const bool positioned = std::isfinite(mapPosition.x()) && std::isfinite(mapPosition.y());
    const mainwindow::LineGeometry* line = nullptr;
    LineStationMatch nearest;
    if (positioned) {
        nearest = m_window.lineGeometry().nearestLineStation(mapPosition, kDefaultMapPointTolerance);
        if (nearest.found) {
            line = nearest.line;
            station = nearest.station;
        }
    }
    if (!line) {
        line = linePath.isEmpty() ? nullptr : m_window.lineGeometry().findLineGeometry(linePath);
        if (!line && !lineKey.isEmpty())
            line = m_window.lineGeometry().findLineGeometryByName(lineKey);
    }
    if (!line || line->key.isEmpty()) {
        m_window.statusBar()->showMessage(trMainWindow("No nearby line for that plan map point."), 3000);
        return;
    }
    // Projection onto the chosen line overrides the station found so far; if the point is out of
    // tolerance, that earlier station stands.
    if (positioned)
        if (const auto projected = mainwindow::stationForMapPoint(*line, mapPosition, kDefaultMapPointTolerance))
            station = *projected;
    if (!std::isfinite(station) && nearest.found && nearest.line == line)
        station = nearest.station;
    if (!std::isfinite(station) && !line->points.isEmpty())
        station = line->points.first().station;
    if (!std::isfinite(station)) {
        m_window.statusBar()->showMessage(trMainWindow("Unable to resolve station for plan map point."), 4000);
        return;
    }
    // Kept apart from rl, which is filled in from the line below. With no picked elevation and a
    // line at 120, rl becomes 120 while pickedRl stays NaN, and applyPendingFocus then leaves the
    // section's vertical position as it is.
    const double pickedRl = rl;
    if (!std::isfinite(rl))
        rl = m_window.lineGeometry().elevationAtStation(*line, station);
    if (!std::isfinite(rl) && !line->points.isEmpty())
        rl = line->points.first().elevation;

    const QString path = line->key;
    // Shown before the line is looked up in the project or loaded, so the pick gets a response
    // even while loading.
    m_window.stationCdi().showCursorStation(path, station);
    const QStringList paths = model->dataset().linePaths();
    int index = -1;
    // Compared with samePath, not as plain strings, since a key and a dataset path may spell one
    // file differently. The loop ends at the first match.
    for (int i = 0; i < paths.size() && index < 0; ++i)
        if (core::samePath(paths.at(i), path))
            index = i;
    if (index < 0) {
        m_window.statusBar()->showMessage(trMainWindow("Line %1 is not part of the current project.").arg(fileNameOf(path)), 4000);
        return;
    }
    // Stored before the load is requested, so the focus is there to apply when the line arrives
    // later. There is one slot: picking line B while A is still loading replaces A's focus.
    m_pendingFocus = PendingFocus{path, index, station, rl, pickedRl};
    if (m_window.project().ensureLineLoaded(index)) {
        applyPendingFocus();
        return;
    }
    // An index without a failure yields an empty string, which here means the line is still
    // loading. After a failure the pending focus is dropped, so that a later load does not move
    // the view unexpectedly.
    const QString failure = m_window.projectController()->failedLineLoads().value(index);
    if (!failure.isEmpty()) {
        m_pendingFocus.reset();
        m_window.statusBar()->showMessage(failure, 4000);
        return;
    }
    m_window.statusBar()->showMessage(trMainWindow("Loading %1\u2026").arg(fileNameOf(path)), 3000);
}

// Finishes a pick once its line has stations. May be called when nothing is pending, and if the
// line is still empty the focus is kept for the next call.
void WindowPlanMapHost::applyPendingFocus()
{
    core::DataModel* model = m_window.dataModel();
    if (!m_pendingFocus || !model)
        return;
    // A copy, because the pending slot is emptied before the views are updated; anything below
    // that leads back here then finds nothing to apply twice.
    const PendingFocus focus = *m_pendingFocus;
    if (focus.index < 0 || focus.index >= model->lineCount()
        || model->dataset().lines.at(focus.index).stations.isEmpty())
        return;
    m_pendingFocus.reset();

    // The section keeps its zoom and is only re-centred. A view of 0 to 1000 by 0 to 200, focused
    // on station 1500 without a picked elevation, becomes 1000 to 2000 by 0 to 200. Without a
    // valid view no rectangle is passed on.
    std::optional<QRectF> goTo = m_window.currentSectionViewRect();
    if (goTo && goTo->isValid()) {
        const double rl = std::isfinite(focus.pickedRl) ? focus.pickedRl : goTo->center().y();
        goTo->moveCenter(QPointF(focus.station, rl));
    } else {
        goTo.reset();
    }
    settings::AppSettings::instance().setActiveLine(focus.path);
    m_window.neighbours().sections->focusLine(focus.index, goTo);
    // The selector follows without running its own selection.
    if (QComboBox* combo = m_window.menuBarLineSelector().lineCombo()) {
        const int entry = int(m_window.lineOrder().order().indexOf(focus.index));
        if (entry >= 0 && entry < combo->count()) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(entry);
        }
    }
    m_window.sectionHistogram().refreshSectionHistogramPanel();
    m_window.neighbours().sections->refreshLineContextMap();
    m_window.viewFeeds().feedProfileWindow();
    if (m_window.neighbours().digitising->activeSurfaceIndex() > 0)
        m_window.neighbours().digitising->focusSurfaceStation(focus.path, focus.station);
    if (std::isfinite(focus.rl))
        m_window.neighbours().sections->showSectionCursor(focus.path, focus.station, focus.rl);
    // The profile and the line plot mark the focused station as well.
    const mainwindow::LineGeometry* geometry = m_window.lineGeometry().findLineGeometry(focus.path);
    // Without geometry or a position the map coordinates go out as NaN, while the station and
    // elevation are still marked.
    const std::optional<QPointF> at = geometry ? m_window.lineGeometry().positionAtStation(*geometry, focus.station) : std::nullopt;
    m_window.setLinkedCursorOnPlots(focus.station, at ? at->x() : std::nan(""), at ? at->y() : std::nan(""), focus.rl);
    // Repeated from activateSample, which may have shown the station before the line's data was
    // there.
    m_window.stationCdi().showCursorStation(focus.path, focus.station);
    // Drops the folder and the last suffix only: "data/L100.v2.xyz" is reported as "L100.v2". A
    // name that comes out empty, as for ".xyz", falls back to the path.
    QString name = QFileInfo(focus.path).completeBaseName();
    if (name.isEmpty())
        name = focus.path;
    m_window.statusBar()->showMessage(
        trMainWindow("Focused %1 @ station %2").arg(name, QString::number(focus.station, 'f', 1)), 4000);
}

}  // namespace mainwindow
