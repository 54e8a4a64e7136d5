/*
 * Test doubles for the shared cursor's surroundings, which turn calls into lines of text that a
 * test can compare. The port answers questions from its public fields and appends each action to
 * its list; the bridge lists what is published or skipped. A test joins the two by setting the
 * port's bridge pointer. Each list keeps the order of its own calls, but nothing records the order
 * between the two.
 */
#pragma once

#include "mainwindow/CursorBridge.h"
#include "mainwindow/SharedCursor.h"

#include <QStringList>

#include <functional>

namespace shelltest {

// Opens no connection. Starting succeeds as long as startError is empty, and the port number is
// reported whether or not start was called.
class RecordingBridge : public ui::CursorBridgeServer {
public:
    bool start(QString* error) override
    {
        // The caller may pass null. On success this overwrites an older message with the empty
        // text.
        if (error)
            *error = startError;
        return startError.isEmpty();
    }
    quint16 listeningPort() const override { return port; }
    void publish(const QString& sessionId, const QString& sourceId, const QString& crs, double x, double y) override
    {
        // Numbers are written with Qt's default of six significant digits, so 1234567 reads
        // 1.23457e+06 and smaller differences do not show. Expected texts must be written the same
        // way.
        calls.append(QStringLiteral("publish %1 %2 %3 %4 %5").arg(sessionId, sourceId, crs).arg(x).arg(y));
    }
    void recordPublishSkip(const QString& reason, const QString& sourceId, const Details& details) override
    {
        QStringList parts = {QStringLiteral("skip"), reason, sourceId};
        // Details follow in the order given, so an entry reads "skip reason source key=value".
        for (const auto& d : details)
            parts.append(d.first + QLatin1Char('=') + d.second);
        calls.append(parts.join(u' '));
    }
    QString startError;
    quint16 port = 17321;
    QStringList calls;
};

// Every call the shared cursor makes, as text; the answers are fields.
class RecordingCursorPort : public mainwindow::SharedCursorPort {
public:
    bool hasViewOfKind(int kind) const override { return registeredKinds.contains(kind); }
    bool hasActiveSourceView() const override { return activeSource; }
    bool planMapExists() const override { return planMap; }
    bool planMapUpdatesProfileOnHover() const override { return planMapFollows; }
    bool gridWindowExists() const override { return grid; }
    // Shares its field with gridWindowExists: the grid is either absent or visible, never present
    // but hidden.
    bool gridWindowVisible() const override { return grid; }
    bool gridUpdatesProfileOnHover() const override { return gridFollows; }
    bool lineContextShowsMultipleLines() const override { return false; }
    bool hasProjectDataset() const override { return dataset; }
    QStringList sectionLinePaths() const override { return sectionPaths; }
    std::optional<QPointF> planMapPositionForStation(const QString&, const QString&, double) const override
    {
        return std::nullopt;
    }
    void showViewHoverStatus(const QString& text) override { log(QStringLiteral("hover '%1'").arg(text)); }
    bool viewer3DRunning() const override { return viewer; }
    // The last word tells whether the cursor lies on the surface or at depth, so a test can check
    // the flag in the text.
    void setViewer3DCursor(const CursorPayload& p, bool onSurface) override
    {
        log(QStringLiteral("viewer %1 %2 %3 %4,%5 %6")
                .arg(p.kind)
                .arg(p.station)
                .arg(p.rl)
                .arg(p.east)
                .arg(p.north)
                .arg(onSurface ? "surface" : "depth"));
    }
    // Only the east value is logged; a change in the rest of the payload does not show in this
    // entry.
    void applyLinkedCursor(const CursorPayload& p) override { log(QStringLiteral("applyLinkedCursor %1").arg(p.east)); }
    // A cleared cursor is logged as "plan none", a set one as "plan x,y"; the grid entries work
    // the same way.
    void setPlanMapLinkedCursor(const std::optional<QPointF>& p) override { log(QStringLiteral("plan ") + point(p)); }
    void showGridLinkedCursor(const std::optional<QPointF>& p) override { log(QStringLiteral("grid ") + point(p)); }
    void clearSectionCursorMarkers() override { log(QStringLiteral("clearSectionMarkers")); }
    void showCursorOnSections(const QString& path, double station, double rl) override
    {
        log(QStringLiteral("sections %1 %2 %3").arg(path).arg(station).arg(rl));
    }
    void clearDigitisingCursorLabels() override { log(QStringLiteral("clearLabels")); }
    void moveLinkedPlotCursors(double station, double east, double north, double rl) override
    {
        log(QStringLiteral("plots %1 %2 %3 %4").arg(station).arg(east).arg(north).arg(rl));
    }
    void selectStationOnLine(const QString& path, double station) override
    {
        log(QStringLiteral("select %1 %2").arg(path).arg(station));
    }
    void clearSelectedStation() override { log(QStringLiteral("clearStation")); }
    ui::CursorBridgeServer* cursorBridge() const override { return bridge; }
    bool bridgePublishAllowed() const override { return publishAllowed; }
    QString cursorBridgeSessionId() const override { return QStringLiteral("project-demo"); }
    QString projectCoordinateReference() const override { return crs; }
    void rebuildLineGeometry() override
    {
        log(QStringLiteral("rebuild"));
        // Logged before the callback runs, so whatever the callback sets off comes after "rebuild"
        // in the list.
        if (onRebuild)
            onRebuild();
    }

    // Compares only the start of each entry: "plan" finds any plan map entry, "plan none" only a
    // cleared one. Says nothing about how often or in what order.
    bool contains(const QString& prefix) const
    {
        for (const QString& c : calls) {
            if (c.startsWith(prefix))
                return true;
        }
        return false;
    }

    // By default the plan map, the grid and a dataset are there and both windows follow the
    // cursor, while no view is registered and neither viewer nor bridge exists. A test sets only
    // what differs.
    QList<int> registeredKinds;
    bool activeSource = false;
    bool planMap = true;
    bool planMapFollows = true;
    bool grid = true;
    bool gridFollows = true;
    bool dataset = true;
    QStringList sectionPaths;
    bool viewer = false;
    // Not owned: the test keeps the bridge alive for as long as the port may hand it out. Null
    // means there is none.
    ui::CursorBridgeServer* bridge = nullptr;
    bool publishAllowed = true;
    QString crs;
    std::function<void()> onRebuild;
    QStringList calls;

private:
    void log(const QString& text) { calls.append(text); }
    static QString point(const std::optional<QPointF>& p)
    {
        return p ? QStringLiteral("%1,%2").arg(p->x()).arg(p->y()) : QStringLiteral("none");
    }
};

}  // namespace shelltest
