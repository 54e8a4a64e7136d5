#pragma once

#include "core/ProjectDataset.h"
#include "core/ArchiveRecords.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace core {

// Owner of the loaded project on the GUI side: the dataset by value (its lists are
// implicitly shared, so copies are cheap) and, for archive projects, the manifest.
class DataModel : public QObject {
    Q_OBJECT
public:
    explicit DataModel(QObject* parent = nullptr);

    const ProjectDataset& dataset() const { return m_dataset; }
    // A snapshot for callers that keep a pointer; never null.
    std::shared_ptr<const ProjectDataset> sharedDataset() const;
    int lineCount() const { return int(m_dataset.lines.size()); }
    // Advances for a line whenever a replacement changes its stations or cells (load,
    // hydration, reprocessing); views key cached renders on it. 0 for an unknown index.
    quint64 lineRevision(int index) const
    {
        return index >= 0 && index < m_lineRevisions.size() ? m_lineRevisions.at(index) : 0;
    }

    const std::optional<archive::Manifest>& manifest() const { return m_manifest; }
    bool hasManifest() const { return m_manifest.has_value(); }

    // Replaces the dataset and emits projectDatasetChanged(). Pointers from findLine*()
    // are invalid afterwards.
    void setDataset(ProjectDataset dataset);
    // Installs a copy of the caller's dataset; the caller keeps its own.
    void replaceDataset(const ProjectDataset& dataset);
    // Counts dataset replacements. A command that copied the dataset compares the number it
    // saw before installing its copy, so a newer dataset is never overwritten by an older one.
    quint64 datasetRevision() const { return m_revision; }
    // Installs the dataset only when no replacement happened since `expectedRevision`.
    bool replaceDatasetIfRevision(quint64 expectedRevision, ProjectDataset dataset);
    // Installs one line whole on the same terms, counted as a replacement but without
    // notifying: an edit of many lines installs each as soon as it is made, so the old line's
    // storage goes (when no view holds it) before the next is copied, and then calls
    // announceDatasetChange() once.
    bool replaceLineIfRevision(quint64 expectedRevision, int index, Line line);
    // Emits projectDatasetChanged() for lines installed by replaceLineIfRevision().
    void announceDatasetChange();
    // Emits projectArchiveAvailabilityChanged() only when a manifest appears or goes away.
    void setManifest(std::optional<archive::Manifest> manifest);

    // First line whose name equals the text exactly, or null.
    const Line* findLine(const QString& name) const;
    // First line with a station whose sourcePath equals the text exactly; null for "".
    const Line* findLineContainingStation(const QString& text) const;

signals:
    void projectDatasetChanged();
    void projectArchiveAvailabilityChanged(bool available);

private:
    ProjectDataset m_dataset;
    quint64 m_revision = 0;
    std::optional<archive::Manifest> m_manifest;
    QList<quint64> m_lineRevisions;
    quint64 m_nextRevision = 1;
    // Station source path -> index of the first line holding it; built on first use after
    // each replacement, so saving many surfaces does not rescan every station each time.
    mutable QMutex m_stationPathMutex;
    mutable QHash<QString, qsizetype> m_lineByStationPath;
    mutable bool m_stationPathsIndexed = false;
};

}  // namespace core
