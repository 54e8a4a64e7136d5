#pragma once

#include "maps/overlays/SpatialOverlayEntry.h"

#include <QList>
#include <QObject>

namespace core {

// The ordered list of vector files over the plan map, the line context map and the 3D view:
// a colour and a switch per file. The first entry draws above the others. It reads no file;
// the views report files that are missing or fail to load through setEntryAvailable.
class SpatialOverlayModel : public QObject {
    Q_OBJECT
public:
    enum MoveKind { Up = 0, Down = 1, Top = 2, Bottom = 3 };

    explicit SpatialOverlayModel(QObject* parent = nullptr);

    const QList<SpatialOverlayEntry>& entries() const { return m_entries; }

    bool addEntry(const QString& path, QString* error);
    bool removeEntry(int index);
    bool moveEntry(int index, MoveKind kind);
    bool setEntryEnabled(int index, bool enabled);
    bool setEntryAvailable(int index, bool available);
    // Unavailable because the file, which is there, does not read: `reason` says why.
    bool setEntryUnreadable(int index, const QString& reason);
    bool setEntryColour(int index, const QColor& colour);

    // Compact JSON with paths relative to baseFolder where they lie below it.
    QString toJson(const QString& baseFolder) const;
    // Replaces the list; false, with the list untouched, when the text is neither empty nor an array.
    bool loadFromJson(const QString& json, const QString& baseFolder);

    static QString fileDialogFilter();
    static bool isDroppableSpatialFile(const QString& path);

signals:
    void entriesReset();
    void entryChanged(int index);

private:
    QColor nextColour() const;
    bool setEntryFlag(int index, bool SpatialOverlayEntry::*flag, bool value);

    QList<SpatialOverlayEntry> m_entries;
};

}  // namespace core
