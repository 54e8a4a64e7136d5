/*
 * Holds the current project dataset and manifest and finds lines by name or by a station's source
 * path. Each dataset change raises m_revision, which lets the two IfRevision methods refuse
 * results computed from an older dataset. Lines carry revisions of their own, and the path index
 * is dropped on a change and rebuilt by the next path lookup.
 */
#include "core/DataModel.h"

namespace core {

DataModel::DataModel(QObject* parent) : QObject(parent) {}

// Hands out a copy, so a later replacement in the model does not reach its holders.
std::shared_ptr<const ProjectDataset> DataModel::sharedDataset() const
{
    return std::make_shared<const ProjectDataset>(m_dataset);
}

void DataModel::setDataset(ProjectDataset dataset)
{
    // A line keeps its revision only while its lists are the very same shared data.
    QList<quint64> revisions;
    revisions.reserve(dataset.lines.size());
    for (qsizetype i = 0; i < dataset.lines.size(); ++i) {
        const Line& line = dataset.lines.at(i);
        // Compares old and new lines at the same index, so it must run before m_dataset is
        // overwritten.
        const bool same = i < m_dataset.lines.size() && i < m_lineRevisions.size()
            && line.stations.isSharedWith(m_dataset.lines.at(i).stations)
            && line.cells.isSharedWith(m_dataset.lines.at(i).cells);
        revisions.append(same ? m_lineRevisions.at(i) : m_nextRevision++);
    }
    m_lineRevisions = std::move(revisions);
    m_dataset = std::move(dataset);
    {
        const QMutexLocker lock(&m_stationPathMutex);
        m_lineByStationPath.clear();
        m_stationPathsIndexed = false;
    }
    ++m_revision;
    emit projectDatasetChanged();
}

bool DataModel::replaceDatasetIfRevision(quint64 expectedRevision, ProjectDataset dataset)
{
    if (expectedRevision != m_revision)
        return false;
    setDataset(std::move(dataset));
    return true;
}

// Gives a new revision to this line alone and emits nothing; announceDatasetChange sends the
// signal.
bool DataModel::replaceLineIfRevision(quint64 expectedRevision, int index, Line line)
{
    if (expectedRevision != m_revision || index < 0 || index >= m_dataset.lines.size())
        return false;
    m_dataset.lines[index] = std::move(line);
    if (index < m_lineRevisions.size())
        m_lineRevisions[index] = m_nextRevision++;
    {
        const QMutexLocker lock(&m_stationPathMutex);
        m_lineByStationPath.clear();
        m_stationPathsIndexed = false;
    }
    ++m_revision;
    return true;
}

void DataModel::announceDatasetChange() { emit projectDatasetChanged(); }

void DataModel::replaceDataset(const ProjectDataset& dataset)
{
    setDataset(ProjectDataset(dataset));
}

void DataModel::setManifest(std::optional<archive::Manifest> manifest)
{
    const bool was = m_manifest.has_value();
    m_manifest = std::move(manifest);
    const bool now = m_manifest.has_value();
    // Swapping one manifest for another is silent, since availability stays the same.
    if (was != now)
        emit projectArchiveAvailabilityChanged(now);
}

const Line* DataModel::findLine(const QString& name) const
{
    for (const Line& line : m_dataset.lines) {
        if (line.name == name)
            return &line;
    }
    return nullptr;
}

const Line* DataModel::findLineContainingStation(const QString& text) const
{
    if (text.isEmpty())
        return nullptr;
    const QMutexLocker lock(&m_stationPathMutex);
    // Filled by a const lookup, hence the lock. When several lines share a source path, the first
    // one keeps it.
    if (!m_stationPathsIndexed) {
        for (qsizetype i = 0; i < m_dataset.lines.size(); ++i)
            for (const Station& station : m_dataset.lines.at(i).stations)
                if (!station.sourcePath.isEmpty() && !m_lineByStationPath.contains(station.sourcePath))
                    m_lineByStationPath.insert(station.sourcePath, i);
        m_stationPathsIndexed = true;
    }
    const auto it = m_lineByStationPath.constFind(text);
    return it == m_lineByStationPath.cend() ? nullptr : &m_dataset.lines.at(it.value());
}

}  // namespace core
