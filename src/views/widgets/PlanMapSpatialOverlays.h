#pragma once

// What the plan map needs of the project's spatial overlay list: its entries, the availability it
// records for files that are missing or unreadable, its change notifications and the reader of
// one vector file.

#include "maps/overlays/SpatialOverlayEntry.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace planmap {

using SpatialOverlayEntry = core::SpatialOverlayEntry;

struct SpatialOverlayShapes {
    QList<QList<QPointF>> lines;
    QList<QPointF> points;
};

class SpatialOverlaySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<SpatialOverlayEntry> entries() const = 0;
    // Records a file's availability; notifies through entryChanged when it changed.
    virtual bool setEntryAvailable(int index, bool available) = 0;
    // Reads one overlay file in project coordinates; false with the reason in *error.
    virtual bool readFile(const QString& path, SpatialOverlayShapes* shapes, QString* error) const = 0;

signals:
    void entriesReset();
    void entryChanged(int index);
};

struct LoadedSpatialOverlay {
    QString name;  // the file name
    SpatialOverlayShapes shapes;
    QColor colour;
};

// Reads one vector overlay file, transformed into `targetReference` when one is given and the
// file's own is known and different; false with the reason in *error. Read on a worker while the
// window stays drawn, with progress and Cancel (ui::runVectorReadInWindow).
bool readSpatialOverlayShapes(const QString& path, const QString& targetReference, SpatialOverlayShapes* shapes,
                              QString* error);

// The enabled files of an overlay list, each read once per modification time.
class SpatialOverlayCache {
public:
    // The overlays of the enabled, available entries in order. A missing file, or one that no
    // longer reads (reported with its reason), marks its entry unavailable and gives nothing:
    // marking notifies, and the pass that notification runs is the one to show.
    std::optional<QList<LoadedSpatialOverlay>> load(SpatialOverlaySource& source,
                                                    const std::function<void(const QString&)>& reportFailure);
    void clear() { m_files.clear(); }

private:
    struct File {
        QDateTime modified;
        SpatialOverlayShapes shapes;
    };
    QHash<QString, File> m_files;
    quint64 m_pass = 0;
};

}  // namespace planmap
