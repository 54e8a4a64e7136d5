#pragma once

// The main window's side of the 3D section viewer: the viewer command, the scene build off the
// GUI thread with its progress dialog and Cancel, the basemap, the hand-over to the service and
// the colour, drilling and digitising pushes that follow without a rebuild.

#include "mainwindow/viewer3d/SectionScene3D.h"
#include "mainwindow/viewer3d/SectionViewer3DService.h"
#include "ui/common/LutColourMath.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QProgressDialog;
class QTimer;
class QUrl;
class QWidget;

namespace core {
class DataModel;
namespace digitising {
class DigitisingService;
}
}  // namespace core

namespace ui {
struct MapTile;
struct XyzTileServer;
}  // namespace ui

namespace mainwindow {
struct SectionColourOutcome;
}  // namespace mainwindow

namespace mainwindow {

// The basemap's tile source: the XYZ tile service as the viewer uses it.
class SectionViewer3DTiles : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Points the source at the project CRS, the server and the theme without announcing tiles;
    // true when it is ready and the CRS is projected.
    virtual bool configure(const QString& crs, const ui::XyzTileServer& server, const QString& theme) = 0;
    virtual QList<ui::MapTile> tilesForView(const QRectF& rect, const QSize& size) = 0;

signals:
    void tileReady();
};

// What the viewer needs of the window and of its neighbours (drilling, digitising, overlays,
// tiles, the browser).
class SectionViewer3DHost {
public:
    virtual ~SectionViewer3DHost() = default;
    virtual QWidget* window() = 0;
    virtual core::DataModel* dataModel() = 0;
    virtual QString projectPath() const = 0;
    virtual QString coordinateReference() const = 0;
    virtual double verticalExaggeration() const = 0;
    virtual bool ensureLineLoaded(int lineIndex) = 0;
    virtual bool lineLoadsPending() const = 0;
    virtual bool lineLoadFailed(int lineIndex) const = 0;
    virtual LutColourTable sectionColourTable() const = 0;
    virtual QList<AuxiliaryRecord> auxiliaryRecords() const = 0;
    // The lines' section colours and ranges, as the section slots use them, in the order given.
    virtual QList<SectionColourOutcome> sectionColourMappings(const QList<int>& lineIndices) const = 0;
    virtual std::optional<std::pair<double, double>> cachedGlobalSectionRange() const = 0;
    virtual void showStatus(const QString& text, int timeoutMs) = 0;
    virtual void publishCursor(const CursorPayload& payload) = 0;
    virtual void activateSection(const QString& linePath, double station, double rl) = 0;
    // The plan position of a station on the line, from the line geometry.
    virtual std::optional<QPointF> linePositionAt(const QString& linePath, double station) const = 0;
    virtual ui::SectionViewer3DService* createService() = 0;
    virtual std::unique_ptr<SectionViewer3DTiles> createTiles();
    // The line context map's tile server, when the server list holds it; its theme.
    virtual std::optional<ui::XyzTileServer> selectedTileServer() const;
    virtual QString selectedTileTheme() const;
    virtual bool openUrl(const QUrl& url);
    virtual std::shared_ptr<const DrillingRules> drillingRules() const = 0;
    virtual QList<DrillHoleRecord> drillHoles() const = 0;
    virtual QList<VectorOverlayEntry> overlayEntries() const = 0;
    virtual VectorOverlayReader overlayReader() const = 0;
    virtual const core::digitising::DigitisingService* digitisingService() const = 0;
    virtual QColor surfaceColour(const QString& linePath, int surfaceIndex) const;
};

class SectionViewer3DController : public QObject {
    Q_OBJECT
public:
    using Scene = ui::SectionViewer3DService::Scene;
    using SceneWatcher = QFutureWatcher<Scene>;
    using SceneBuilder = std::function<Scene(const SectionViewer3DSceneRequest&, const SceneProgress&)>;

    explicit SectionViewer3DController(SectionViewer3DHost& host, QObject* parent = nullptr);
    ~SectionViewer3DController() override;

    // Tests replace the build; null restores buildSectionViewer3DScene.
    static void setSceneBuilderForTesting(SceneBuilder builder);

    void openSectionViewer3D();
    void refreshSectionViewer3DScene();
    void scheduleSectionViewer3DRefresh();
    void sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range);
    void sendSectionViewer3DDrilling();
    void sendSectionViewer3DDigitising();
    QList<ui::SectionViewer3DService::DigitisedSurface> buildSectionViewer3DDigitising(const QString& lineFilter,
                                                                                      int surfaceIndex) const;
    QImage composeSectionViewer3DBasemap(const Scene& scene);
    SectionViewer3DSceneRequest buildSceneRequest() const;

    // The neighbours' change notices.
    void handleDigitisedSurfaceChanged(int surfaceIndex, const QString& linePath);
    void handleDigitisingDescriptorsChanged();

    ui::SectionViewer3DService* service() const { return m_service; }
    bool preparing() const { return m_preparing; }
    bool stopped() const { return m_stopped; }
    bool rebuildPending() const { return m_rebuildPending; }
    bool openBrowserPending() const { return m_openBrowserPending; }
    QTimer* refreshTimer() const { return m_refreshTimer; }
    QProgressDialog* progressDialog() const;
    SceneWatcher* currentWatcher() const { return m_watcher; }

private:
    void showSectionViewer3DProgress(int value, int maximum, const QString& text);
    void cancelPreparation();
    void handleRefreshFinished(SceneWatcher* watcher, const QString& projectPath, bool publishStep);
    void publishSectionViewer3DScene(Scene scene);
    void handOver(Scene scene);
    // demRefusal: why the scene shows station heights instead of the project's DEM, or empty.
    void finishSectionViewer3DPreparation(const QString& demRefusal);
    void failPreparation(const QString& warning, const QString& box, const QString& detail);
    void startRefreshTimerUnlessRunning();
    void watchProgress(SceneWatcher* watcher);

    SectionViewer3DHost& m_host;
    ui::SectionViewer3DService* m_service = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QTimer* m_digitisingTimer = nullptr;
    bool m_preparing = false;
    bool m_rebuildPending = false;
    bool m_stopped = false;
    bool m_openBrowserPending = false;
    QPointer<SceneWatcher> m_watcher;
    QPointer<QProgressDialog> m_progress;
    std::unique_ptr<SectionViewer3DTiles> m_tiles;
    // The last composed basemap lacked tiles still loading: an arriving tile is worth a rebuild.
    bool m_basemapLacksTiles = false;
    QHash<int, QSet<QString>> m_pendingDigitising;
    bool m_allDigitisingDirty = false;
};

}  // namespace mainwindow
