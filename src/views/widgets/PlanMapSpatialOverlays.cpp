/*
 * Turns the enabled entries of an overlay list into shapes to draw, without waiting for files
 * still being read. Each pass works on its own copy of the list, trims the shared reads to the
 * files shown, forgets outdated failure reports and then walks the entries in order. The first
 * newly found missing or failing file ends the pass.
 */
#include "views/widgets/PlanMapSpatialOverlays.h"

#include "maps/overlays/widgets/OverlayFileReads.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace planmap {

// targetReference() is pure virtual here, so the lambda must not be called before the derived
// object is built.
SpatialOverlaySource::SpatialOverlaySource(
    QObject* parent,
    std::function<bool(const QString&, const QString&, maps::OverlayShapes*, QString*, core::ReadWatch&)> reader)
    : QObject(parent), m_reads(new ui::OverlayFileReads([this] { return targetReference(); }, std::move(reader), this))
{
}

std::optional<QList<LoadedSpatialOverlay>> SpatialOverlayCache::load(
    SpatialOverlaySource& source, const std::function<void(const QString&)>& reportFailure)
{
    const QList<SpatialOverlayEntry> entries = source.entries();
    ui::OverlayFileReads& reads = *source.reads();
    QList<LoadedSpatialOverlay> overlays;
    QSet<QString> shown;
    for (const SpatialOverlayEntry& entry : entries)
        if (entry.enabled && entry.available)
            shown.insert(entry.path);
    // A file no longer shown gives its memory back once no view draws it.
    reads.keepOnly(shown);
    const auto report = [&](const SpatialOverlayEntry& entry, const QString& reason) {
        // A path not reported before looks up as an empty reason, so an empty reason is never
        // reported.
        if (m_reported.value(entry.path) == reason)
            return;
        m_reported.insert(entry.path, reason);
        if (reportFailure)
            reportFailure(QCoreApplication::translate("planmap::SpatialOverlayCache", "Could not load %1: %2")
                              .arg(entry.displayName(), reason));
    };
    QSet<QString> unreadable;
    for (const SpatialOverlayEntry& entry : entries)
        if (entry.enabled && !entry.available && !entry.unreadable.isEmpty())
            unreadable.insert(entry.path);
    // Forgetting a path that is no longer failing or enabled lets the same reason be reported
    // again if it fails later.
    m_reported.removeIf([&unreadable](const auto& item) { return !unreadable.contains(item.key()); });
    for (int i = 0; i < entries.size(); ++i) {
        const SpatialOverlayEntry& entry = entries[i];
        if (!entry.enabled)
            continue;
        // Another view may have read it: this one says so too, where the list is shown.
        if (!entry.available) {
            if (!entry.unreadable.isEmpty())
                report(entry, entry.unreadable);
            continue;
        }
        const QFileInfo info(entry.path);
        if (!info.exists()) {
            source.markEntryUnavailable(i, QString());
            return std::nullopt;
        }
        QString error;
        bool reading = false;
        maps::SharedOverlayShapes shapes = reads.shapes(entry.path, &error, &reading);
        if (reading)
            continue;
        if (!shapes) {
            // Report before marking: marking can run another pass at once, and that pass must find
            // the reason already in m_reported to stay silent.
            report(entry, error);
            source.markEntryUnavailable(i, error);
            return std::nullopt;
        }
        overlays.append({info.fileName(), std::move(shapes), entry.colour});
    }
    return overlays;
}

}  // namespace planmap
