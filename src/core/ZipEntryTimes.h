#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

namespace core {

// Sets the modification time of the entries of a finished ZIP, in place, in the local and
// central headers (MS-DOS date and time, local time, two-second steps, clamped to 1980..2107).
// Entries are found by their stored names; those without a time keep theirs. ZIP64 archives
// are read through their ZIP64 records. False, with the reason, when the file is no ZIP this
// can follow or cannot be written.
bool setZipEntryTimes(const QString& zipPath, const QHash<QByteArray, QDateTime>& times, QString* error);

// The MS-DOS time (low 16 bits) and date (high 16 bits) of a moment, as ZIP headers store them.
quint32 zipDosDateTime(const QDateTime& moment);

}  // namespace core
