/*
 * Adapts the main window to the interface through which the shared cursor sees it, so the cursor
 * logic needs no knowledge of the window's widgets. Queries report which views exist, are visible
 * or want hover updates, and the other calls pass cursor positions, labels and station selection
 * on to the window's helpers. The port keeps no cursor state itself; each answer is read from the
 * window at the time of the call. The plan map and grid cursor setters need their window to exist,
 * so the matching existence query comes first.
 */
#pragma once

#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/MainWindowState.h"

// The shared cursor's view of the window.
class MainWindow::CursorPort : public mainwindow::SharedCursorPort {
public:
    // Only stores the reference, so no window member is touched during construction.
    explicit CursorPort(MainWindow& window) : w(window) {}

    bool hasViewOfKind(int kind) const override;
    bool hasActiveSourceView() const override;
    bool planMapExists() const override;
    bool planMapUpdatesProfileOnHover() const override;
    bool gridWindowExists() const override;
    bool gridWindowVisible() const override;
    bool gridUpdatesProfileOnHover() const override;
    bool lineContextShowsMultipleLines() const override;
    bool hasProjectDataset() const override;
    QStringList sectionLinePaths() const override;
    std::optional<QPointF> planMapPositionForStation(const QString& path, const QString& name,
                                                     double station) const override;
    void showViewHoverStatus(const QString& text) override;
    bool viewer3DRunning() const override;
    void setViewer3DCursor(const CursorPayload& payload, bool onSurface) override;
    void applyLinkedCursor(const CursorPayload& payload) override;
    void setPlanMapLinkedCursor(const std::optional<QPointF>& position) override;
    void showGridLinkedCursor(const std::optional<QPointF>& position) override;
    void clearSectionCursorMarkers() override;
    void showCursorOnSections(const QString& path, double station, double rl) override;
    void clearDigitisingCursorLabels() override;
    void moveLinkedPlotCursors(double station, double east, double north, double rl) override;
    void selectStationOnLine(const QString& path, double station) override;
    void clearSelectedStation() override;
    ui::CursorBridgeServer* cursorBridge() const override;
    bool bridgePublishAllowed() const override;
    QString cursorBridgeSessionId() const override;
    QString projectCoordinateReference() const override;
    void rebuildLineGeometry() override;

private:
    // Not owned; the window must outlive the port.
    MainWindow& w;
};
