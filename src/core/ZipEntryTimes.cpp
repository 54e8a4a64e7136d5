/*
 * Restamps chosen entries of a ZIP without moving any byte. It finds the end record in the file's
 * tail, follows it to the central directory, and patches a copy of that in memory while noting
 * where each matching local header lies. Writing starts only after the whole directory has been
 * walked, so a malformed directory leaves the file untouched. Local headers are written first, the
 * directory last.
 */
#include "core/ZipEntryTimes.h"

#include <QFile>

#include <algorithm>

namespace core {

namespace {

quint64 little(const char* p, int bytes)
{
    quint64 value = 0;
    // Starts at the highest byte: 50 4b 05 06 reads as 0x06054b50. The quint8 cast keeps bytes
    // above 0x7f from sign-extending over the others.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(p[i]);
    return value;
}

QByteArray littleBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xff);
    return bytes;
}

}  // namespace

quint32 zipDosDateTime(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    QDate date = local.date();
    QTime time = local.time();
    // The year field has seven bits, 0 to 127 counted from 1980. An invalid date has year 0 and so
    // also becomes the start of 1980.
    if (date.year() < 1980) {
        date = QDate(1980, 1, 1);
        time = QTime(0, 0);
    } else if (date.year() > 2107) {
        date = QDate(2107, 12, 31);
        time = QTime(23, 59, 58);
    }
    // 14:30:15 on 5 March 2024 packs to time 0x73c7 and date 0x5865, together 0x586573c7. Halving
    // 15 seconds stores 7, which reads back as 14.
    const quint32 dosTime = quint32(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
    const quint32 dosDate = quint32((date.year() - 1980) << 9 | date.month() << 5 | date.day());
    return dosDate << 16 | dosTime;
}

bool setZipEntryTimes(const QString& zipPath, const QHash<QByteArray, QDateTime>& times, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("Cannot open %1: %2").arg(zipPath, file.errorString()));
    const qint64 size = file.size();
    constexpr qint64 kEnd = 22;
    // The end record is 22 bytes plus a comment of up to 65535; 20 more take in a ZIP64 locator in
    // front of it.
    const qint64 tailSize = std::min<qint64>(size, kEnd + 65535 + 20);
    if (tailSize < kEnd || !file.seek(size - tailSize))
        return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
    const QByteArray tail = file.read(tailSize);
    // The search runs backwards from the last place a whole record fits, which is where it sits
    // when there is no comment.
    qsizetype at = tail.size() - kEnd;
    while (at >= 0 && little(tail.constData() + at, 4) != 0x06054b50u)
        --at;
    if (at < 0)
        return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
    quint64 count = little(tail.constData() + at + 10, 2);
    quint64 centralSize = little(tail.constData() + at + 12, 4);
    quint64 centralOffset = little(tail.constData() + at + 16, 4);
    // A field filled with ones means that the real value is in the ZIP64 record.
    if (count == 0xffff || centralSize == 0xffffffffu || centralOffset == 0xffffffffu) {
        // The ZIP64 locator stands just before the end record.
        if (at < 20 || little(tail.constData() + at - 20, 4) != 0x07064b50u)
            return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
        const quint64 recordOffset = little(tail.constData() + at - 20 + 8, 8);
        if (!file.seek(qint64(recordOffset)))
            return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
        const QByteArray record = file.read(56);
        if (record.size() != 56 || little(record.constData(), 4) != 0x06064b50u)
            return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
        count = little(record.constData() + 32, 8);
        centralSize = little(record.constData() + 40, 8);
        centralOffset = little(record.constData() + 48, 8);
    }
    if (centralOffset + centralSize > quint64(size) || !file.seek(qint64(centralOffset)))
        return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
    // The directory is small beside the data; it is read whole and written back whole.
    QByteArray central = file.read(qint64(centralSize));
    if (quint64(central.size()) != centralSize)
        return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
    QList<QPair<quint64, quint32>> localStamps;  // local header offset, date and time
    qsizetype p = 0;
    for (quint64 k = 0; k < count; ++k) {
        // The fixed 46 bytes must fit before the three lengths are read from them; the variable
        // parts are checked next.
        if (p + 46 > central.size() || little(central.constData() + p, 4) != 0x02014b50u)
            return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
        const char* record = central.constData() + p;
        const int nameLength = int(little(record + 28, 2));
        const int extraLength = int(little(record + 30, 2));
        const int commentLength = int(little(record + 32, 2));
        if (p + 46 + nameLength + extraLength + commentLength > central.size())
            return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
        const QByteArray name(record + 46, nameLength);
        quint64 localOffset = little(record + 42, 4);
        if (localOffset == 0xffffffffu) {
            // In the ZIP64 extra field, after the sizes that overflowed.
            int skip = (little(record + 24, 4) == 0xffffffffu ? 8 : 0) + (little(record + 20, 4) == 0xffffffffu ? 8 : 0);
            // The ZIP64 field lists only the values that overflowed, sizes first. With both sizes
            // overflowed the offset starts at byte 16, so the field must hold at least 24 bytes.
            for (const char* e = record + 46 + nameLength; e + 4 <= record + 46 + nameLength + extraLength;) {
                const int id = int(little(e, 2));
                const int length = int(little(e + 2, 2));
                if (id == 0x0001 && skip + 8 <= length) {
                    localOffset = little(e + 4 + skip, 8);
                    break;
                }
                e += 4 + length;
            }
        }
        // Names are compared byte for byte as stored, and an invalid time counts as none.
        if (const auto found = times.constFind(name); found != times.constEnd() && found->isValid()) {
            const quint32 stamp = zipDosDateTime(*found);
            // Four bytes replace four, so p and the later records stay in place. The replace may
            // move the buffer, so `record` must not be used after it. Little-endian order puts the
            // time at byte 12 and the date at 14.
            central.replace(p + 12, 4, littleBytes(stamp));
            localStamps.append({localOffset, stamp});
        }
        p += 46 + nameLength + extraLength + commentLength;
    }
    for (const auto& [offset, stamp] : localStamps) {
        if (!file.seek(qint64(offset)))
            return fail(QStringLiteral("Not a ZIP: %1").arg(zipPath));
        // The signature is checked before this header is touched; its time and date start at byte
        // 10.
        const QByteArray signature = file.read(4);
        if (signature.size() != 4 || little(signature.constData(), 4) != 0x04034b50u || !file.seek(qint64(offset) + 10)
            || file.write(littleBytes(stamp)) != 4)
            return fail(QStringLiteral("Cannot write %1: %2").arg(zipPath, file.errorString()));
    }
    // Flushing here lets a failed buffered write be reported instead of passing unseen when the
    // file closes. With no matching entry the same directory bytes are written back.
    if (!file.seek(qint64(centralOffset)) || file.write(central) != central.size() || !file.flush())
        return fail(QStringLiteral("Cannot write %1: %2").arg(zipPath, file.errorString()));
    return true;
}

}  // namespace core
