#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace core {
struct ProjectDataset;
struct Station;
}

namespace mainwindow {

// Per line key: whether the line carries TEM data, and the nearest-station search over a lazily
// built, cached order of each line's usable stations.
class StationLookup {
public:
    // Rebuilds the TEM index and the key table; drops the sorted-station cache.
    void rebuild(const core::ProjectDataset& dataset);
    void clear();
    // Dropped on every dataset change, before the dataset is read again.
    void clearSortedStations() { m_sortedStations.clear(); }

    bool hasTem(const QString& lineKey) const { return m_temByKey.value(lineKey, false); }
    const QHash<QString, bool>& temIndex() const { return m_temByKey; }

    // The station of the line keyed lineKey nearest to the value: among the stations with a
    // finite value and CDI layers when the line has any, else among all with a finite value.
    // Equal distances go to the smaller list index. Null for a non-finite value or unknown key.
    const core::Station* findNearestStation(const core::ProjectDataset& dataset, const QString& lineKey,
                                            double station);

private:
    QHash<QString, bool> m_temByKey;
    QHash<QString, int> m_lineByKey;  // first line of each key
    QHash<QString, QList<int>> m_sortedStations;
};

}  // namespace mainwindow
