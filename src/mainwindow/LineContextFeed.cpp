/*
 * Collects what a map of the active line and its neighbours needs, and separately offers a timer
 * that runs a callback at the soonest requested time. buildLineContextFeed chooses the line,
 * gathers its positioned stations, settles origin and direction, and then adds the other lines.
 * Each early return leaves either a translated message or the unchanged flag set, so a caller has
 * to look at those before using the track.
 */
#include "mainwindow/LineContextFeed.h"

#include "core/ProjectDataset.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace mainwindow {
namespace {

QString trLineContext(const char* text) { return QCoreApplication::translate("LineContext", text); }

// The length only has to exceed 1e-9; the direction is not normalised here, so the feed may carry
// a vector of any length.
bool usableDirection(double ox, double oy, double dx, double dy)
{
    return std::isfinite(ox) && std::isfinite(oy) && std::isfinite(dx) && std::isfinite(dy)
        && std::hypot(dx, dy) > 1e-9;
}

}  // namespace

LineContextFeed buildLineContextFeed(const core::ProjectDataset& dataset, const QString& activeLinePath,
                                     int selectorLineIndex)
{
    LineContextFeed feed;
    if (dataset.lines.isEmpty()) {
        feed.message = trLineContext("No loaded line data.");
        return feed;
    }
    // A path that is not in the list also gives -1, and so falls through to the selector's line.
    int index = activeLinePath.isEmpty() ? -1 : int(dataset.linePaths().indexOf(activeLinePath));
    if (index < 0)
        index = selectorLineIndex;
    if (index < 0) {
        feed.message = trLineContext("Active line is unavailable.");
        return feed;
    }
    if (index >= dataset.lines.size()) {
        feed.unchanged = true;
        return feed;
    }
    feed.activeIndex = index;
    const core::Line& line = dataset.lines[index];
    for (const core::Station& s : line.stations)
        if (std::isfinite(s.station) && std::isfinite(s.easting) && std::isfinite(s.northing))
            feed.track.append({s.station, s.easting, s.northing});
    // activeIndex stays set on this return, although the track is emptied.
    if (feed.track.size() < 2) {
        feed.message = trLineContext("Current line has insufficient geometry.");
        feed.track.clear();
        return feed;
    }
    if (line.hasStationFrame
        && usableDirection(line.stationOriginEast, line.stationOriginNorth, line.stationDirectionEast,
                           line.stationDirectionNorth)) {
        feed.origin = {line.stationOriginEast, line.stationOriginNorth};
        feed.direction = {line.stationDirectionEast, line.stationDirectionNorth};
    } else {
        // Without a usable stored frame, the direction runs from the first to the last usable
        // station in dataset order. Ends at (100, 200) and (400, 600) give (300, 400). A loop that
        // ends where it began has no direction and gets the message.
        const LineContextTrackPoint& a = feed.track.first();
        const LineContextTrackPoint& b = feed.track.last();
        if (!usableDirection(a.easting, a.northing, b.easting - a.easting, b.northing - a.northing)) {
            feed.message = trLineContext("Current line has invalid map direction.");
            feed.track.clear();
            return feed;
        }
        feed.origin = {a.easting, a.northing};
        feed.direction = {b.easting - a.easting, b.northing - a.northing};
    }
    for (int i = 0; i < dataset.lines.size(); ++i) {
        if (i == index)
            continue;
        QList<std::pair<double, QPointF>> points;
        for (const core::Station& s : dataset.lines[i].stations)
            if (std::isfinite(s.station) && std::isfinite(s.easting) && std::isfinite(s.northing))
                points.append({s.station, QPointF(s.easting, s.northing)});
        // Such a line is dropped silently. The index stored with the others is still their dataset
        // position, so it can have gaps.
        if (points.size() < 2)
            continue;
        // Stations were checked to be finite above, which keeps this a valid ordering. Stable
        // sorting leaves repeated stations in dataset order.
        std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        LineContextOtherLine other;
        other.index = i;
        other.path = dataset.linePathAt(i);
        for (const auto& p : points)
            other.track.append(p.second);
        feed.otherLines.append(std::move(other));
    }
    return feed;
}

EarliestDeadlineTimer::EarliestDeadlineTimer(std::function<void()> run, QObject* parent) : m_timer(new QTimer(parent))
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.data(), &QTimer::timeout, m_timer.data(), std::move(run));
}

// If the parent has already deleted the timer, the QPointer is null and this does nothing.
EarliestDeadlineTimer::~EarliestDeadlineTimer() { delete m_timer.data(); }

void EarliestDeadlineTimer::request(int delayMs)
{
    if (!m_timer)
        return;
    const int delay = std::max(delayMs, 0);
    // With 200 ms remaining, a request for 50 restarts the timer and one for 500 is ignored, so
    // repeated requests cannot keep postponing the run.
    if (!m_timer->isActive() || delay < m_timer->remainingTime())
        m_timer->start(delay);
}

bool EarliestDeadlineTimer::isActive() const { return m_timer && m_timer->isActive(); }

}  // namespace mainwindow
