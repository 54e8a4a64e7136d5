#pragma once

// The window benchmarks' reading of the GUI stall monitor's rows in a perf log.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <utility>

namespace benchsupport {

// The longest "app.gui.stall" row written between two perf-log timestamps (UTC with
// milliseconds; an empty `to` means no end), with its scope.
inline std::pair<double, QString> longestGuiStall(const QString& csv, const QByteArray& from, const QByteArray& to = {})
{
    std::pair<double, QString> out{0.0, QString()};
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().split(',');
        if (fields.size() > 5 && fields[2] == "app.gui.stall" && fields[1] >= from && (to.isEmpty() || fields[1] <= to)
            && fields[4].toDouble() > out.first)
            out = {fields[4].toDouble(), QString::fromUtf8(fields[5]).remove(QStringLiteral("scope="))};
    }
    return out;
}

}  // namespace benchsupport
