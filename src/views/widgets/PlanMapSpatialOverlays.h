#pragma once

// What the plan map needs of the project's spatial overlay list: its entries, the availability it
// records for files that are missing or unreadable, its change notifications and the reads of its
// files, shared by every view it feeds.

#include "maps/OverlayRenderer.h"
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

namespace core {
class ReadWatch;
}

namespace ui {
class OverlayFileReads;
}

namespace planmap {

using SpatialOverlayEntry = core::SpatialOverlayEntry;

class SpatialOverlaySource : public QObject {
    Q_OBJECT
public:
    // The files are read with `reader`, or with the vector file readers when it is empty.
    explicit SpatialOverlaySource(QObject* parent = nullptr, std::function<bool(const QString&, const QString&,
                                                                                maps::OverlayShapes*, QString*,
                                                                                core::ReadWatch&)> reader = {});

    virtual QList<SpatialOverlayEntry> entries() const = 0;
    // Records that a file is missing (an empty reason) or is there and does not read (why);
    // notifies through entryChanged when that changed.
    virtual bool markEntryUnavailable(int index, const QString& reason) = 0;
    // The reference the files are drawn in (empty: as they are), asked as a read starts.
    virtual QString targetReference() const = 0;

    // The reads of the files, one per file for every view fed from here (fileRead on arrival).
    ui::OverlayFileReads* reads() const { return m_reads; }

signals:
    void entriesReset();
    void entryChanged(int index);

private:
    ui::OverlayFileReads* m_reads = nullptr;
};

struct LoadedSpatialOverlay {
    QString name;  // the file name
    maps::SharedOverlayShapes shapes;
    QColor colour;
};

// A view's pass over the enabled files of an overlay list.
class SpatialOverlayCache {
public:
    // The overlays of the enabled, available entries in order whose files have been read; a file
    // not read yet is asked for and left out (its arrival notifies through the reads' fileRead).
    // A missing file, or one that no longer reads (reported with its reason), marks its entry
    // unavailable and gives nothing: marking notifies, and the pass that notification runs is the
    // one to show. A file that does not read is reported once by each view that shows the list,
    // whichever of them read it.
    std::optional<QList<LoadedSpatialOverlay>> load(SpatialOverlaySource& source,
                                                    const std::function<void(const QString&)>& reportFailure);

private:
    QHash<QString, QString> m_reported;  // path: the reason this view last said
};

}  // namespace planmap
