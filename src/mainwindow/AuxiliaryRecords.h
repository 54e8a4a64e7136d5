#pragma once

#include "mainwindow/AuxiliaryRecord.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace core {
class DataModel;
struct ProjectDataset;
struct StationSeries;
}
namespace settings {
class SettingsIO;
}

namespace mainwindow {

// The stored mode number as a mode; numbers outside the known modes are ScaleOffset.
AuxiliaryStyleMode auxiliaryStyleModeFromInt(int value);

// The ids listed under "digitising/auxiliaryRecords": a string list, or one text of lines.
QStringList parseAuxiliaryRecordIds(const QVariant& value);

// The records kept in the project settings, in display order.
QList<AuxiliaryRecord> readAuxiliaryRecords(const settings::SettingsIO& io);
// Writes every record under "aux1", "aux2", ... and lists those ids; older ids stay in the file.
void writeAuxiliaryRecords(settings::SettingsIO& io, const QList<AuxiliaryRecord>& records);

// Fills each record without a channel with the first available name, and keeps the DOI flag on
// the first record that has it. True when a record changed.
bool completeAuxiliaryRecords(QList<AuxiliaryRecord>& records, const QStringList& channelNames);

// A channel series' name: its own, else its "component" or "channel" entry, else the prefix with
// its 1-based position among the station's series of its kind.
QString auxChannelLabel(const core::StationSeries& series, const QString& prefix, int index);

// The auxiliary channel names of the loaded lines, in locale-aware order. Each line's names are
// kept until its data revision changes, so a refresh after one line loaded rescans one line.
// A series names a channel only when it holds a finite value; its number counts every
// auxiliary series of the station, as the views count them.
class AuxChannelNameCache {
public:
    using Done = std::function<void(const QStringList& names)>;

    AuxChannelNameCache();
    ~AuxChannelNameCache();
    AuxChannelNameCache(const AuxChannelNameCache&) = delete;
    AuxChannelNameCache& operator=(const AuxChannelNameCache&) = delete;

    // Scans what changed on the spot.
    QStringList collect(const core::DataModel& model);
    // As collect, but a rescan of at least the background threshold of stations runs on a worker
    // from a snapshot of the model, and `done` gets the names on this thread when it arrives;
    // below it `done` is called before this returns. Asked again while a worker scans, the newest
    // request runs once after it (with the newest `done`).
    void refresh(const core::DataModel& model, Done done);
    bool isCollecting() const { return m_background; }
    void setBackgroundThreshold(qint64 stations) { m_backgroundThreshold = stations; }
    // Forgets every line; a worker's scan of the earlier data is never taken in.
    void clear();

private:
    struct LineNames {
        quint64 revision = 0;
        QStringList names;
    };
    using Lines = QHash<QString, LineNames>;
    struct Scan {
        QStringList names;
        Lines lines;
    };
    static Scan scan(const core::ProjectDataset& dataset, const QList<quint64>& revisions, const Lines& previous);
    static qint64 rescanStations(const core::ProjectDataset& dataset, const QList<quint64>& revisions,
                                 const Lines& previous);
    void finishBackground(quint64 generation, Scan scanned);

    Lines m_lines;
    quint64 m_generation = 0;
    bool m_background = false;
    bool m_owed = false;
    qint64 m_backgroundThreshold = 100000;
    const core::DataModel* m_model = nullptr;  // of the owed request
    Done m_done;
    // Held weakly by the worker's queued result: a cache gone meanwhile takes nothing.
    std::shared_ptr<AuxChannelNameCache*> m_self;
};

}  // namespace mainwindow
