/*
 * Finds the station of a line nearest to a given position. rebuild() fills the tables from line
 * key to index and TEM flag, while the sorted station order of a line is made on its first query
 * and kept until clear(). Those orders hold indexes into the line's station list, so they belong
 * to the dataset state they were made from.
 */
#include "mainwindow/StationLookup.h"

#include "core/ProjectDataset.h"

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

// Once one station with a finite position has layers, stations without layers are left out.
// Positions 30 (layers), 10 (none) and 20 (layers) give the order {2, 0}; with no layers at all
// they give {1, 2, 0}.
QList<int> usableStationOrder(const core::Line& line)
{
    const QList<core::Station>& stations = line.stations;
    bool anyLayered = false;
    for (const core::Station& s : stations) {
        if (std::isfinite(s.station) && !s.layers.isEmpty()) {
            anyLayered = true;
            break;
        }
    }
    QList<int> order;
    order.reserve(stations.size());
    for (int i = 0; i < int(stations.size()); ++i) {
        const core::Station& s = stations[i];
        // NaN must stay out, as it would break the ordering the sort and the binary searches rely
        // on.
        if (std::isfinite(s.station) && (!anyLayered || !s.layers.isEmpty()))
            order.append(i);
    }
    // The stable sort keeps equal positions in list order, which findNearestStation() needs to
    // return the first of them.
    std::stable_sort(order.begin(), order.end(),
                     [&stations](int a, int b) { return stations[a].station < stations[b].station; });
    return order;
}

}  // namespace

void StationLookup::rebuild(const core::ProjectDataset& dataset)
{
    clear();
    const QStringList& keys = dataset.linePaths();
    m_temByKey.reserve(keys.size());
    for (int i = 0; i < int(keys.size()); ++i) {
        const bool tem = i < dataset.lines.size() && dataset.lines[i].hasTemSeries();
        m_temByKey.insert(keys[i], tem);
        // A repeated key keeps its first line, the same one indexOf() finds in
        // findNearestStation().
        if (i < dataset.lines.size() && !m_lineByKey.contains(keys[i]))
            m_lineByKey.insert(keys[i], i);
    }
}

void StationLookup::clear()
{
    m_temByKey.clear();
    m_lineByKey.clear();
    m_sortedStations.clear();
}

const core::Station* StationLookup::findNearestStation(const core::ProjectDataset& dataset,
                                                      const QString& lineKey, double station)
{
    if (!std::isfinite(station))
        return nullptr;
    // The key table may describe the previous dataset when asked between a dataset change and
    // the rebuild: check the hit, and search the key list when it does not hold.
    int lineIndex = m_lineByKey.value(lineKey, -1);
    if (lineIndex < 0 || dataset.linePathAt(lineIndex) != lineKey)
        lineIndex = int(dataset.linePaths().indexOf(lineKey));
    // There can be more paths than lines, so an index found in the key list is checked against the
    // lines too.
    if (lineIndex < 0 || lineIndex >= dataset.lines.size())
        return nullptr;
    const core::Line& line = dataset.lines[lineIndex];

    auto cached = m_sortedStations.find(lineKey);
    // An empty order is kept as well, so a line without usable stations is scanned once.
    if (cached == m_sortedStations.end())
        cached = m_sortedStations.insert(lineKey, usableStationOrder(line));
    const QList<int>& order = *cached;
    const QList<core::Station>& stations = line.stations;
    if (order.isEmpty())
        return nullptr;

    const auto upper = std::lower_bound(order.cbegin(), order.cend(), station,
                                        [&stations](int index, double value) { return stations[index].station < value; });
    int lowerIndex = -1;
    if (upper != order.cbegin()) {
        // The first station carrying the predecessor's value.
        const double value = stations[*(upper - 1)].station;
        // With positions 10, 10, 20 and a query of 14, the predecessor is the second 10; this
        // search steps back to the first.
        const auto first = std::lower_bound(order.cbegin(), upper, value,
                                            [&stations](int index, double v) { return stations[index].station < v; });
        lowerIndex = *first;
    }
    const int upperIndex = upper != order.cend() ? *upper : -1;
    if (lowerIndex < 0 && upperIndex < 0)
        return nullptr;
    if (upperIndex < 0)
        return &stations[lowerIndex];
    if (lowerIndex < 0)
        return &stations[upperIndex];
    const double lowerDistance = std::abs(station - stations[lowerIndex].station);
    const double upperDistance = std::abs(stations[upperIndex].station - station);
    // At equal distance the station earlier in the list wins, not the lower position: for a line
    // stored as 20, 10 a query of 15 returns the 20.
    if (lowerDistance < upperDistance || (lowerDistance == upperDistance && lowerIndex < upperIndex))
        return &stations[lowerIndex];
    return &stations[upperIndex];
}

}  // namespace mainwindow
