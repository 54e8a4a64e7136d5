#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

struct LineContextTrackPoint {
    double station = 0.0;
    double easting = 0.0;
    double northing = 0.0;
};

struct LineContextOtherLine {
    int index = -1;
    QString path;
    QList<QPointF> track;  // sorted by station
};

// What the line context map is given for the active line; a message when there is nothing.
struct LineContextFeed {
    QString message;   // empty when the line can be shown
    bool unchanged = false;  // the active index lies beyond the lines: leave the map as it is
    int activeIndex = -1;
    QList<LineContextTrackPoint> track;
    QPointF origin;
    QPointF direction;
    QList<LineContextOtherLine> otherLines;
};

// The active line is the active path's line, else the selector's line (selectorIndex -1 when
// the selector has no line).
LineContextFeed buildLineContextFeed(const core::ProjectDataset& dataset, const QString& activeLinePath,
                                     int selectorLineIndex);

// A single-shot timer where the earlier deadline wins: a request starts it when it is idle or
// when the new delay ends sooner than the remaining time.
class EarliestDeadlineTimer {
public:
    EarliestDeadlineTimer(std::function<void()> run, QObject* parent);
    ~EarliestDeadlineTimer();
    EarliestDeadlineTimer(const EarliestDeadlineTimer&) = delete;
    EarliestDeadlineTimer& operator=(const EarliestDeadlineTimer&) = delete;
    void request(int delayMs);
    bool isActive() const;

private:
    QPointer<QTimer> m_timer;  // a child of the parent; goes with this object or the parent
};

}  // namespace mainwindow
