#pragma once

// The program's line context map services: the feed of the map beside the sections (line,
// other lines, spatial overlay files, XYZ or elevation tiles and their status) and its server
// and theme selectors.

#include "mainwindow/commands/ShellNeighbours.h"
#include "maps/ElevationTileHold.h"
#include "views/widgets/PlanMapSpatialOverlays.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace ui {
class TerrariumDisplayPanel;
class XyzTileService;
struct XyzTileServer;
}

namespace mainwindow {

class EarliestDeadlineTimer;
class LineContextMapView;

// What the feed reads and writes of the window: its controls and values.
struct LineContextHost {
    QPointer<QWidget> panel;  // the line context panel; nothing is fed while it is hidden
    QPointer<QCheckBox> xyzEnabled;
    QPointer<QComboBox> server;
    QPointer<QComboBox> theme;
    QPointer<QSlider> opacity;
    QPointer<QLabel> status;
    QPointer<ui::TerrariumDisplayPanel> terrarium;  // may be absent
    QObject* owner = nullptr;  // parent of the tile service and timer
    std::function<QString()> serverId;
    std::function<QString()> themeId;
    // Makes the id the selected theme and stores it.
    std::function<void(const QString&)> storeThemeId;
    std::function<double()> tileOpacity;
    std::function<QString()> projectCrs;
    // The plan map's selected server, empty without a plan map.
    std::function<QString()> planMapServerId;
    // The spatial overlay model (null when there is none).
    std::function<planmap::SpatialOverlaySource*()> overlays;
    std::function<void(const QString&, int)> showStatusMessage;
};

class LineContextMapServices : public MapServicesPort {
public:
    LineContextMapServices();
    ~LineContextMapServices() override;

    TileDiagnosticsSnapshot tileDiagnostics() const override;
    QRect lineContextPlotGlobalRect() const override;
    void setLineContextOverlay(LineContextOverlay overlay, bool on) override;
    void setLineContextWhiteBackground(bool on) override;
    void setLineContextTileOpacity(double opacity) override;
    void populateLineContextXyzServers(MainWindow& window) override;
    void scheduleLineContextRefresh(int delayMs) override;
    bool lineContextMapVisible() const override;
    void setLineContext(const LineContextFeed& feed, const QString& lineName, const QStringList& otherNames) override;
    void refreshLineContextTiles(bool notifyServer) override;
    void attachLineContextMap(LineContextMapView* map, const LineContextHost& host) override;
    void refreshLineContextOverlays() override;
    void setLineContextViewedRanges(const QList<QList<QPointF>>& ranges) override;
    bool configureTileServers(QWidget* parent, const QString& coordinateReference) override;

    void populateServers();
    void populateThemes();
    void updateTiles();
    // The tile service once the first tile update made it.
    ui::XyzTileService* tileService() const;
    // The server list; tests replace it (null restores the stored list).
    static void setServerListForTesting(std::function<QList<ui::XyzTileServer>()> list);

private:
    bool panelVisible() const;
    bool tilesOn() const;
    void setStatus(const QString& text);
    void dropElevationTiles();
    void clearTerrariumValues();
    void ensureTileService();

    QPointer<LineContextMapView> m_map;
    LineContextHost m_host;
    QPointer<ui::XyzTileService> m_service;
    std::unique_ptr<EarliestDeadlineTimer> m_timer;
    ui::ElevationTileHold m_elevation;
    QString m_terrariumSource;
    QPointer<planmap::SpatialOverlaySource> m_overlaySource;
    planmap::SpatialOverlayCache m_overlayCache;
};

}  // namespace mainwindow
