#pragma once

// How long a window benchmark's GUI thread went without a turn: the GUI stall monitor's rows in a
// perf log, or a clock the event loop beats.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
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

// The longest gap between the turns of the event loop, seen by a 1 ms timer.
class StallClock {
public:
    StallClock()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { beat(); });
        m_clock.start();
        m_tick.start();
    }
    // Up to now, the turn under way included.
    double longestMs()
    {
        beat();
        return m_longest;
    }

private:
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, (now - m_last) / 1e6);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    double m_longest = 0.0;
};

}  // namespace benchsupport
