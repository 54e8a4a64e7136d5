// The lines' plan geometry and the station lookups.
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"

#include "core/DataModel.h"

#include <QCoreApplication>

namespace mainwindow {

// Rebuilds the geometry from three callables: one takes the dataset snapshot, one pumps events and
// one lists the line revisions. The pump handles events for at most 10 ms a call and leaves user
// input queued, so the window stays alive but a click cannot start another command halfway
// through.
void WindowLineGeometry::rebuildLineGeometryCache()
{
    m_window.viewRefresh().forgetFlightPaths();
    // The snapshot is taken when the rebuild starts, so a dataset replaced meanwhile cannot
    // pull lines away from under it; a rebuild asked for meanwhile runs once after.
    core::DataModel* model = m_window.dataModel();
    m_cache.rebuild([model] { return std::optional<core::ProjectDataset>(model->dataset()); },
                    [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10); },
                    [model] {
                        // One revision per line in line order, so entry i belongs to line i.
                        QList<quint64> revisions;
                        for (int i = 0; i < model->lineCount(); ++i)
                            revisions.append(model->lineRevision(i));
                        return revisions;
                    });
}

void WindowLineGeometry::rebuildStationIndex()
{
    m_stations.rebuild(m_window.dataModel()->dataset());
}

// The geometry belongs to the cache's index, so don't keep the pointer across a rebuild or
// clear().
const LineGeometry* WindowLineGeometry::findLineGeometry(const QString& key) const
{
    return m_cache.index().findByKey(key);
}

const LineGeometry* WindowLineGeometry::findLineGeometryByName(const QString& name) const
{
    return m_cache.index().findByName(name);
}

const LineGeometry* WindowLineGeometry::resolveLineGeometry(QString& key, QString& name) const
{
    return m_cache.index().resolve(key, name);
}

// Not const, unlike the other lookups, because m_stations holds on to sorted stations between
// calls; those must be dropped when the dataset changes.
const core::Station* WindowLineGeometry::findNearestStation(const QString& lineKey, double station)
{
    return m_stations.findNearestStation(m_window.dataModel()->dataset(), lineKey, station);
}

double WindowLineGeometry::elevationAtStation(const LineGeometry& line, double station) const
{
    // The namespace is needed: a bare elevationAtStation(line, station) would find this member
    // first and call itself without end. The same holds for positionAtStation below.
    return mainwindow::elevationAtStation(line, station);
}

std::optional<QPointF> WindowLineGeometry::positionAtStation(const LineGeometry& line, double station) const
{
    return mainwindow::positionAtStation(line, station);
}

LineStationMatch WindowLineGeometry::nearestLineStation(QPointF mapPoint, double tolerance) const
{
    return mainwindow::nearestLineStation(m_cache.index(), mapPoint, tolerance);
}

void WindowLineGeometry::clear()
{
    m_cache.clear();
    m_stations.clearSortedStations();
}

}  // namespace mainwindow
