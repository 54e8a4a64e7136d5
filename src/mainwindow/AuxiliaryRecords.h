#pragma once

#include "mainwindow/AuxiliaryRecord.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace core {
class DataModel;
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
    QStringList collect(const core::DataModel& model);
    void clear() { m_lines.clear(); }

private:
    struct LineNames {
        quint64 revision = 0;
        QStringList names;
    };
    QHash<QString, LineNames> m_lines;
};

}  // namespace mainwindow
