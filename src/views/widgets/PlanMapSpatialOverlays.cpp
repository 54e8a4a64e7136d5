#include "views/widgets/PlanMapSpatialOverlays.h"

#include "maps/overlays/VectorFileReaders.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace planmap {

bool readSpatialOverlayShapes(const QString& path, const QString& targetReference, SpatialOverlayShapes* shapes,
                              QString* error)
{
    core::VectorOverlayData data;
    // On a worker with progress and Cancel: a large file never holds the window.
    const bool read = ui::runVectorReadInWindow(nullptr, path, [&](core::ReadWatch& watch) {
        return core::readVectorOverlayFile(path, &data, false, error, targetReference, &watch);
    });
    if (!read)
        return false;
    shapes->lines.clear();
    shapes->lines.reserve(data.polylines.size());
    for (const QPolygonF& line : std::as_const(data.polylines))
        shapes->lines.append(QList<QPointF>(line.cbegin(), line.cend()));
    shapes->points = std::move(data.points);
    return true;
}

std::optional<QList<LoadedSpatialOverlay>> SpatialOverlayCache::load(
    SpatialOverlaySource& source, const std::function<void(const QString&)>& reportFailure)
{
    const quint64 pass = ++m_pass;
    const QList<SpatialOverlayEntry> entries = source.entries();
    QList<LoadedSpatialOverlay> overlays;
    QSet<QString> seen;
    for (int i = 0; i < entries.size(); ++i) {
        const SpatialOverlayEntry& entry = entries[i];
        if (!entry.enabled || !entry.available)
            continue;
        const QFileInfo info(entry.path);
        if (!info.exists()) {
            source.setEntryAvailable(i, false);
            return std::nullopt;
        }
        seen.insert(entry.path);
        const QDateTime modified = info.lastModified();
        auto cached = m_files.find(entry.path);
        if (cached == m_files.end() || cached->modified != modified) {
            File read{modified, {}};
            QString error;
            if (!source.readFile(entry.path, &read.shapes, &error)) {
                if (reportFailure)
                    reportFailure(QCoreApplication::translate("planmap::SpatialOverlayCache", "Could not load %1: %2")
                                      .arg(info.fileName(), error));
                source.setEntryAvailable(i, false);
                return std::nullopt;
            }
            cached = m_files.insert(entry.path, std::move(read));
        }
        // Reading may have run a nested pass; that one was complete.
        if (pass != m_pass)
            return std::nullopt;
        overlays.append({info.fileName(), cached->shapes, entry.colour});
    }
    for (auto it = m_files.begin(); it != m_files.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_files.erase(it);
    return overlays;
}

}  // namespace planmap
