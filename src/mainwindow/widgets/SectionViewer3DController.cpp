/*
 * Keeps a browser-based 3D view of the project's sections in step with the main window. A refresh
 * loads the lines, gathers settings and data into one request, builds the scene on a pool thread,
 * then draws the basemap here and encodes it on the pool before the scene goes to the service.
 * Colours, drilling and digitising can afterwards be sent on their own, without a rebuild.
 * m_preparing marks a scene under way, m_rebuildPending a change that came in meanwhile, and
 * m_stopped a cancel or failure that holds until the viewer is opened again. Opening must come
 * first, since it creates the service and both timers.
 */
#include "mainwindow/widgets/SectionViewer3DController.h"

#include "core/CdiValues.h"
#include "core/DataModel.h"
#include "digitising/DigitisingService.h"
#include "maps/MapTiles.h"
#include "maps/tiles/XyzTileServer.h"
#include "maps/tiles/XyzTileService.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "platform/DesktopLaunchers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QException>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace mainwindow {

using windowhelpers::store;
using Scene = SectionViewer3DController::Scene;

namespace {

// Serves both as the delay that gathers data changes into one rebuild and as the polling interval
// while lines are still loading.
constexpr int kRefreshDelayMs = 750;
constexpr int kDigitisingDelayMs = 50;
constexpr int kBasemapWidth = 1600;

// One builder for the whole process, empty unless a test sets it; a refresh falls back to
// buildSectionViewer3DScene when it is empty.
SectionViewer3DController::SceneBuilder& sceneBuilderHook()
{
    static SectionViewer3DController::SceneBuilder builder;
    return builder;
}

QString trViewer(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The exception's own text; for an exception the task let escape, the text it carried.
QString exceptionText(const QException& e)
{
    // QtConcurrent wraps an exception that is not a QException in QUnhandledException, whose own
    // text says nothing of the cause, so the carried exception is rethrown to read its message. If
    // it carries none, or one not derived from std::exception, the wrapper's text is used below.
    if (const auto* unhandled = dynamic_cast<const QUnhandledException*>(&e)) {
        try {
            if (unhandled->exception())
                std::rethrow_exception(unhandled->exception());
        } catch (const std::exception& inner) {
            return QString::fromLocal8Bit(inner.what());
        } catch (...) {
        }
    }
    return QString::fromLocal8Bit(e.what());
}

// Zero, negative and NaN all give 1, because each fails the comparison.
double positiveExaggeration(double v)
{
    return v > 0.0 ? v : 1.0;
}

// The service's own XYZ tile client behind the viewer's narrow face.
class XyzViewerTiles : public SectionViewer3DTiles {
public:
    XyzViewerTiles() : m_service(new ui::XyzTileService(this))
    {
        m_service->setObjectName(QStringLiteral("SectionViewer3D XYZ"));
        connect(m_service, &ui::XyzTileService::tileReady, this, &SectionViewer3DTiles::tileReady);
    }
    // Returns whether the service can deliver tiles placed in the project's coordinates: it must
    // be ready, know the EPSG code and have a projected system. On false the scene goes out
    // without a basemap.
    bool configure(const QString& crs, const ui::XyzTileServer& server, const QString& theme) override
    {
        // The three setters run with signals blocked so that no tileReady goes out while the new
        // CRS is still paired with the old server or theme. The earlier blocking state is put
        // back, not simply cleared.
        const bool blocked = m_service->blockSignals(true);
        m_service->setProjectCrs(crs);
        m_service->setServer(server);
        m_service->setTheme(theme);
        m_service->blockSignals(blocked);
        return m_service->isReady() && m_service->projectEpsg() > 0 && m_service->projectCrsProjected();
    }
    QList<ui::MapTile> tilesForView(const QRectF& rect, const QSize& size) override
    {
        return m_service->tilesForView(rect, size);
    }

private:
    ui::XyzTileService* m_service;
};

}  // namespace

std::unique_ptr<SectionViewer3DTiles> SectionViewer3DHost::createTiles()
{
    return std::make_unique<XyzViewerTiles>();
}

// The project stores just the server's id, so the list is searched at each call; an id that
// matches no entry gives nothing, and the basemap is then skipped.
std::optional<ui::XyzTileServer> SectionViewer3DHost::selectedTileServer() const
{
    const QString id = windowhelpers::projectValue(QString(settings::keys::LineContextXyzServerId)).toString();
    for (const ui::XyzTileServer& server : ui::loadXyzTileServers()) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

QString SectionViewer3DHost::selectedTileTheme() const
{
    return windowhelpers::projectValue(QString(settings::keys::LineContextXyzThemeId)).toString();
}

bool SectionViewer3DHost::openUrl(const QUrl& url)
{
    // The callback holds a QPointer, so if the window has gone by the time it runs, the message
    // box opens without a parent instead of using a dangling one.
    QPointer<QWidget> parent = window();
    return openUrlInBrowserWindow(url, parent, [parent](const BrowserFallback& fallback) {
        if (fallback.opened)
            QMessageBox::information(parent, trViewer("3D Section Viewer"), fallback.message);
        else
            QMessageBox::warning(parent, trViewer("3D Section Viewer"), fallback.message);
    });
}

// The default is an invalid colour, which buildSectionViewer3DDigitising takes as "use the
// descriptor's colour".
QColor SectionViewer3DHost::surfaceColour(const QString& linePath, int surfaceIndex) const
{
    (void)linePath, (void)surfaceIndex;
    return {};
}

SectionViewer3DController::SectionViewer3DController(SectionViewer3DHost& host, QObject* parent)
    : QObject(parent), m_host(host)
{
}

SectionViewer3DController::~SectionViewer3DController()
{
    // Disconnecting comes first so that the finish signal cannot call into an object being
    // destroyed. After the cancel the builder's progress callback returns false, and the wait
    // keeps the task from outliving the controller.
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->cancel();
        m_watcher->waitForFinished();
    }
    delete m_service;
}

QProgressDialog* SectionViewer3DController::progressDialog() const
{
    return m_progress;
}

void SectionViewer3DController::setSceneBuilderForTesting(SceneBuilder builder)
{
    sceneBuilderHook() = std::move(builder);
}

void SectionViewer3DController::openSectionViewer3D()
{
    // The service and its connections are made once and kept for later openings, so reopening does
    // not connect the cursor and activation signals twice.
    if (!m_service) {
        m_service = m_host.createService();
        connect(m_service, &ui::SectionViewer3DService::cursorMoved, this,
                [this](const CursorPayload& payload) { m_host.publishCursor(payload); });
        connect(m_service, &ui::SectionViewer3DService::sectionActivated, this,
                [this](const QString& path, double station, double rl) {
                    m_host.activateSection(path, station, rl);
                    if (QWidget* w = m_host.window()) {
                        // raise and activateWindow do not restore a minimised window, so it is
                        // shown normally first.
                        if (w->isMinimized())
                            w->showNormal();
                        w->raise();
                        w->activateWindow();
                    }
                });
    }
    QString error;
    // A service that would not start is dropped, so the next opening begins with a new one and
    // connects it again. No timer or flag has been touched yet on the first opening.
    if (!m_service->start(&error)) {
        delete m_service;
        m_service = nullptr;
        QMessageBox::warning(m_host.window(), trViewer("3D Section Viewer"), error);
        return;
    }
    // The null check also guards the connection to projectDatasetChanged, which would otherwise be
    // added again at each opening and schedule one refresh per connection.
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setSingleShot(true);
        m_refreshTimer->setInterval(kRefreshDelayMs);
        connect(m_refreshTimer, &QTimer::timeout, this, &SectionViewer3DController::refreshSectionViewer3DScene);
        m_digitisingTimer = new QTimer(this);
        m_digitisingTimer->setSingleShot(true);
        m_digitisingTimer->setInterval(kDigitisingDelayMs);
        connect(m_digitisingTimer, &QTimer::timeout, this, &SectionViewer3DController::sendSectionViewer3DDigitising);
        if (core::DataModel* model = m_host.dataModel())
            connect(model, &core::DataModel::projectDatasetChanged, this,
                    &SectionViewer3DController::scheduleSectionViewer3DRefresh);
    }
    // Clearing m_stopped lets refreshes and partial sends run again after a cancel or failure. The
    // browser waits for m_openBrowserPending to be taken up in finishSectionViewer3DPreparation,
    // when there is a scene to show.
    m_stopped = false;
    m_openBrowserPending = true;
    if (m_progress)
        m_progress->reset();
    // The zero-delay call lets the event loop show the dialog before the refresh starts loading
    // lines. If a task is still running, nothing is queued: handleRefreshFinished either uses its
    // scene or, when that task had been cancelled, starts the timer for a new one.
    showSectionViewer3DProgress(0, 100, trViewer("Preparing 3D view..."));
    if (!m_preparing)
        QTimer::singleShot(0, this, &SectionViewer3DController::refreshSectionViewer3DScene);
}

void SectionViewer3DController::showSectionViewer3DProgress(int value, int maximum, const QString& text)
{
    if (!m_progress) {
        m_progress = new QProgressDialog(m_host.window());
        m_progress->setObjectName(QStringLiteral("SectionViewer3DProgressDialog"));
        m_progress->setWindowTitle(trViewer("Preparing 3D Section Viewer"));
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setMinimumDuration(0);
        m_progress->setMinimumWidth(460);
        // With auto-close and auto-reset off, a value that reaches the maximum does not hide the
        // dialog between steps; finishSectionViewer3DPreparation hides it.
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setCancelButtonText(trViewer("Cancel"));
        connect(m_progress, &QProgressDialog::canceled, this, &SectionViewer3DController::cancelPreparation);
    }
    // The maximum is at least 1 because a range of 0 to 0 would turn the bar into a busy
    // indicator.
    m_progress->setRange(0, std::max(1, maximum));
    m_progress->setLabelText(text);
    m_progress->setValue(std::clamp(value, 0, maximum));
    m_progress->show();
    m_host.showStatus(text, 0);
}

// Stops the present preparation and blocks later refreshes until openSectionViewer3D clears
// m_stopped. The service keeps running, with whatever scene it already has.
void SectionViewer3DController::cancelPreparation()
{
    m_stopped = true;
    m_openBrowserPending = false;
    m_rebuildPending = false;
    if (m_watcher) {
        // The mark stays with this watcher. If the user reopens the viewer before the task ends,
        // m_stopped is false again, yet the old result is still recognised as cancelled and thrown
        // away.
        m_watcher->setProperty("userCancelled", true);
        m_watcher->cancel();
    }
    if (m_refreshTimer)
        m_refreshTimer->stop();
    m_host.showStatus(trViewer("3D view preparation cancelled"), 4000);
}

// Value and text arrive as separate signals, so both lead to the same update. Reports are dropped
// after a cancel, since a late one would bring the dialog back, and while there is no text yet.
void SectionViewer3DController::watchProgress(SceneWatcher* watcher)
{
    const auto show = [this, watcher] {
        const QString text = watcher->progressText();
        if (!m_stopped && !text.isEmpty())
            showSectionViewer3DProgress(watcher->progressValue(), 100, text);
    };
    connect(watcher, &SceneWatcher::progressValueChanged, this, show);
    connect(watcher, &SceneWatcher::progressTextChanged, this, show);
}

// Reads settings, model and host on the calling thread and puts the results into one request,
// which is then moved into the task. Whatever the user changes afterwards is picked up by handOver
// or by another refresh.
SectionViewer3DSceneRequest SectionViewer3DController::buildSceneRequest() const
{
    SectionViewer3DSceneRequest request;
    if (const core::DataModel* model = m_host.dataModel())
        request.dataset = model->dataset();
    request.section = store().sectionGroup();
    request.cdi = store().cdiDataGroup();
    // An unset, negative or NaN depth becomes 0. sendSectionViewer3DColours must normalise it in
    // the same way, because it compares its display JSON with the one stored in the scene and
    // takes a difference as a reason to rebuild.
    const double depth = store().projectGroup().maxSectionDepth;
    request.maxDepth = depth > 0.0 ? depth : 0.0;
    Scene& scene = request.sceneTemplate;
    scene.displaySettings = sectionViewer3DDisplayJson(request.section, request.cdi, request.maxDepth);
    scene.crs = m_host.coordinateReference().trimmed();
    scene.projectName = QFileInfo(m_host.projectPath()).fileName();
    scene.verticalExaggeration = positiveExaggeration(m_host.verticalExaggeration());
    request.colourTable = m_host.sectionColourTable();
    request.auxiliary = m_host.auxiliaryRecords();
    request.drilling = m_host.drillingRules();
    if (request.drilling)
        request.drillHoles = m_host.drillHoles();
    request.overlays = m_host.overlayEntries();
    request.readOverlay = m_host.overlayReader();
    request.demPath = store().demPath().trimmed();
    const QString histogram = request.section.histogramFile.trimmed();
    if (!histogram.isEmpty()) {
        // A relative histogram file is resolved against the project folder: "luts/a.csv" in
        // "/data/p" becomes "/data/p/luts/a.csv". Without a project path it is passed on as
        // written.
        const QFileInfo info(histogram);
        request.histogramPath = info.isRelative() && !m_host.projectPath().isEmpty()
            ? QFileInfo(QDir(m_host.projectPath()), histogram).absoluteFilePath()
            : histogram;
    }
    request.globalRange = m_host.cachedGlobalSectionRange();
    // An opacity that is not a finite number counts as fully opaque, others are clamped: 1.4 gives
    // 1 and -0.2 gives 0.
    const QVariant opacity = windowhelpers::projectValue(QStringLiteral("lineContext/xyzOpacity"), 1.0);
    bool ok = false;
    const double value = opacity.toDouble(&ok);
    request.basemapOpacity = ok && std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
    return request;
}

// Runs in two phases. While line loads are pending it reports progress and calls itself again
// through the timer; once they are done it starts the build. It does nothing during a preparation,
// so there is one scene task at a time.
void SectionViewer3DController::refreshSectionViewer3DScene()
{
    if (!m_service || !m_service->isRunning() || m_preparing || m_stopped)
        return;
    // This pass already covers the change a running timer was waiting to handle, so that timer
    // would only cause a second build.
    m_refreshTimer->stop();
    core::DataModel* model = m_host.dataModel();
    const int lineCount = model ? model->lineCount() : 0;
    for (int i = 0; i < lineCount; ++i)
        m_host.ensureLineLoaded(i);
    if (m_host.lineLoadsPending()) {
        // Loading takes the first 25 percent: 3 of 12 lines give 3 * 25 / 12 = 6. A failed line
        // counts as done, or the bar could never reach the end of this phase.
        int done = 0;
        for (int i = 0; i < lineCount; ++i) {
            if (!model->dataset().lines.at(i).stations.isEmpty() || m_host.lineLoadFailed(i))
                ++done;
        }
        showSectionViewer3DProgress(lineCount > 0 ? done * 25 / lineCount : 0, 100,
                                    trViewer("Preparing 3D view: loading lines (%1 of %2)").arg(done).arg(lineCount));
        m_refreshTimer->start();
        return;
    }

    SectionViewer3DSceneRequest request = buildSceneRequest();
    // The pending mark is cleared once the request has been built, so that it stands only for
    // changes the request does not contain.
    m_preparing = true;
    m_rebuildPending = false;
    showSectionViewer3DProgress(25, 100, trViewer("Preparing 3D view: rendering sections"));

    auto* watcher = new SceneWatcher(this);
    m_watcher = watcher;
    watchProgress(watcher);
    const QString projectPath = m_host.projectPath();
    // The signals are connected before setFuture, since a quick task could otherwise finish before
    // anyone listens and leave m_preparing set for good.
    connect(watcher, &SceneWatcher::finished, this,
            [this, watcher, projectPath] { handleRefreshFinished(watcher, projectPath, false); });
    // The builder is copied into the task, so replacing the test hook during a run does not affect
    // that run.
    SceneBuilder builder = sceneBuilderHook() ? sceneBuilderHook() : SceneBuilder(&buildSectionViewer3DScene);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [request = std::move(request), builder](QPromise<Scene>& promise) {
                                             // The callback's return value is how the builder
                                             // learns of a cancel. A cancelled run adds no result,
                                             // which is why the result count is checked before the
                                             // result is read.
                                             promise.setProgressRange(0, 100);
                                             Scene scene = builder(request, [&promise](int percent, const QString& text) {
                                                 promise.setProgressValueAndText(percent, text);
                                                 return !promise.isCanceled();
                                             });
                                             if (!promise.isCanceled())
                                                 promise.addResult(std::move(scene));
                                         }));
}

// Common end of both tasks: the scene build, which goes on to the basemap, and the PNG encoding
// (publishStep), which goes on to handOver. A scene is dropped if it was cancelled, outdated by a
// data change or built for a project that is no longer open.
void SectionViewer3DController::handleRefreshFinished(SceneWatcher* watcher, const QString& projectPath,
                                                      bool publishStep)
{
    if (m_watcher == watcher)
        m_watcher = nullptr;
    watcher->deleteLater();
    m_preparing = false;
    // A task that threw counts as cancelled in the future's state, so only the user's Cancel counts.
    const bool cancelled = m_stopped || watcher->property("userCancelled").toBool();

    if (!cancelled && !m_rebuildPending && projectPath == m_host.projectPath()) {
        try {
            // Rethrows what the task threw.
            watcher->future().waitForFinished();
            if (watcher->future().resultCount() < 1)
                return;
            Scene scene = watcher->result();
            if (publishStep)
                handOver(std::move(scene));
            else
                publishSectionViewer3DScene(std::move(scene));
        } catch (const QException& e) {
            if (publishStep)
                failPreparation(trViewer("3D map preparation failed:"),
                                trViewer("Could not prepare the 3D map. See the application log for details."),
                                exceptionText(e));
            else
                failPreparation(trViewer("3D scene preparation failed:"),
                                trViewer("Could not prepare the 3D scene. See the application log for details."),
                                exceptionText(e));
        }
        return;
    }
    // A cancelled run ends here unless the viewer was opened again meanwhile. In that case
    // m_stopped is false and the browser is still awaited, so the code goes on to start a new
    // refresh.
    if (cancelled && (m_stopped || !m_openBrowserPending))
        return;
    if (m_service && m_service->isRunning() && !m_stopped) {
        if (m_preparing)
            m_rebuildPending = true;
        else
            startRefreshTimerUnlessRunning();
    }
}

// Setting m_stopped keeps further data changes from repeating a failing build until the user opens
// the viewer again. The state is settled before the message box, whose event loop lets timers and
// signals run. The detail goes to the log, not to the box.
void SectionViewer3DController::failPreparation(const QString& warning, const QString& box, const QString& detail)
{
    if (m_progress)
        m_progress->hide();
    m_stopped = true;
    m_openBrowserPending = false;
    qWarning().noquote() << warning << detail;
    QMessageBox::warning(m_host.window(), trViewer("3D Section Viewer"), box);
}

void SectionViewer3DController::publishSectionViewer3DScene(Scene scene)
{
    // handleRefreshFinished has just cleared this; it is raised again so that changes during
    // composing and encoding are noted for later instead of starting a second build.
    m_preparing = true;
    showSectionViewer3DProgress(95, 100, trViewer("Preparing 3D view: composing map imagery"));
    // Tiles are drawn as pixmaps, which belong to the GUI thread, so composing stays here and just
    // the PNG encoding goes to the pool. Without an image there is nothing to encode and the scene
    // is handed over at once.
    const QImage image = composeSectionViewer3DBasemap(scene);
    if (image.isNull()) {
        handOver(std::move(scene));
        return;
    }
    showSectionViewer3DProgress(97, 100, trViewer("Preparing 3D view: encoding map imagery"));
    auto* watcher = new SceneWatcher(this);
    m_watcher = watcher;
    const QString projectPath = m_host.projectPath();
    connect(watcher, &SceneWatcher::finished, this,
            [this, watcher, projectPath] { handleRefreshFinished(watcher, projectPath, true); });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [scene, image]() mutable {
        QBuffer device(&scene.basemapPng);
        device.open(QIODevice::WriteOnly);
        // A failed encoding costs the basemap alone: partly written bytes are cleared and the
        // scene is still handed over.
        if (!image.save(&device, "PNG")) {
            qWarning().noquote() << trViewer("Could not encode the 3D basemap image.");
            scene.basemapPng.clear();
        }
        return scene;
    }));
}

void SectionViewer3DController::handOver(Scene scene)
{
    // Exaggeration and digitising are read afresh, since both may have changed while the scene was
    // built. The full digitising covers the collected changes too, so the pending marks can be
    // dropped.
    scene.verticalExaggeration = positiveExaggeration(m_host.verticalExaggeration());
    scene.digitising = buildSectionViewer3DDigitising(QString(), 0);
    m_pendingDigitising.clear();
    m_allDigitisingDirty = false;
    const QString demRefusal = scene.demRefusal;
    m_service->setScene(scene);
    // Must come after setScene and before the sends below: drilling and digitising are not sent
    // while m_preparing is set, and the colours are matched against the sections of the service's
    // current scene.
    m_preparing = false;
    sendSectionViewer3DColours(std::nullopt);
    sendSectionViewer3DDrilling();
    sendSectionViewer3DDigitising();
    finishSectionViewer3DPreparation(demRefusal);
    // A change noted while this scene was on its way gets its rebuild now, after the user has been
    // given the finished scene.
    if (m_rebuildPending && m_service && m_service->isRunning() && !m_stopped) {
        m_rebuildPending = false;
        startRefreshTimerUnlessRunning();
    }
}

void SectionViewer3DController::finishSectionViewer3DPreparation(const QString& demRefusal)
{
    if (m_progress) {
        m_progress->reset();
        m_progress->hide();
    }
    // Every preparation ends here, a rebuild after a data change too: its progress texts stand in
    // the status bar without a time-out until this replaces them.
    // A scene without the DEM the project names says so, and why, where the user looks.
    if (demRefusal.isEmpty())
        m_host.showStatus(trViewer("3D scene prepared"), 3000);
    else
        m_host.showStatus(trViewer("3D scene prepared without the DEM, from station heights: %1").arg(demRefusal),
                          15000);
    // The flag is cleared before the browser is opened, so a later rebuild updates the scene
    // without opening another page.
    if (m_openBrowserPending) {
        m_openBrowserPending = false;
        const QUrl url = m_service->pageUrl();
        if (!m_host.openUrl(url))
            QMessageBox::warning(m_host.window(), trViewer("3D Section Viewer"),
                                 trViewer("Could not open %1 in a browser.").arg(url.toString()));
        // Said in full once when the viewer opens; a rebuild says it in the status bar only.
        if (!demRefusal.isEmpty())
            QMessageBox::warning(m_host.window(), trViewer("3D Section Viewer"),
                                 trViewer("The 3D scene shows terrain from station heights: the project's DEM was "
                                          "not used.\n\n%1")
                                     .arg(demRefusal));
    }
}

// Draws the selected server's tiles over the scene's terrain extent, north up. A null image means
// no basemap: no terrain grid, no usable server, an unsuitable CRS or no tile image yet. The last
// case is remembered in m_basemapLacksTiles, so tiles that arrive later bring a rebuild.
QImage SectionViewer3DController::composeSectionViewer3DBasemap(const Scene& scene)
{
    if (scene.topoWidth <= 1)
        return {};
    const std::optional<ui::XyzTileServer> server = m_host.selectedTileServer();
    if (!server || !ui::validateXyzTileServer(*server).isEmpty())
        return {};
    if (!m_tiles) {
        m_tiles = m_host.createTiles();
        connect(m_tiles.get(), &SectionViewer3DTiles::tileReady, this, [this] {
            // Only a basemap that still lacked tiles gains from a rebuild; a complete one
            // would be rebuilt for ever by tiles announced again from the cache.
            if (m_basemapLacksTiles)
                scheduleSectionViewer3DRefresh();
        });
    }
    if (!m_tiles->configure(m_host.coordinateReference().trimmed(), *server, m_host.selectedTileTheme()))
        return {};
    const double spanEast = scene.topoMaxEast - scene.topoMinEast;
    const double spanNorth = scene.topoMaxNorth - scene.topoMinNorth;
    // The height follows the extent's proportions within limits: 2000 m east by 1000 m north gives
    // 1600 by 800, while 4000 m north would give 3200 and is cut to 2048. The image still covers
    // the whole extent then, with pixels that are no longer square.
    const int height = std::clamp(int(std::lround(kBasemapWidth * spanNorth / std::max(1e-6, spanEast))), 256, 2048);
    const QSize size(kBasemapWidth, height);
    const QList<ui::MapTile> tiles =
        m_tiles->tilesForView(QRectF(QPointF(scene.topoMinEast, scene.topoMinNorth),
                                     QPointF(scene.topoMaxEast, scene.topoMaxNorth)),
                              size);
    // Set before the early return, so that an empty tile list also counts as incomplete and
    // tileReady can trigger a rebuild.
    m_basemapLacksTiles = true;
    if (tiles.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // North is up while pixel rows count downwards, so y is measured from the northern edge: with
    // 1000 m on 800 rows, a point 250 m south of the top lands on row 200.
    const auto toPixel = [&](const QPointF& p) {
        return QPointF((p.x() - scene.topoMinEast) / spanEast * kBasemapWidth,
                       (scene.topoMaxNorth - p.y()) / spanNorth * height);
    };
    int drawn = 0;
    bool missing = false;
    for (const ui::MapTile& tile : tiles) {
        if (tile.image.isNull()) {
            missing = true;
            continue;
        }
        // Each tile is fitted by its four corners, taken in the same order on both sides, because
        // a tile reprojected into the project's CRS may be rotated or skewed. A quad with no valid
        // transform is left out.
        const QRectF source(QPointF(0, 0), QSizeF(tile.image.size()));
        QPolygonF from;
        from << source.topLeft() << source.topRight() << source.bottomRight() << source.bottomLeft();
        QPolygonF to;
        to << toPixel(tile.topLeft) << toPixel(tile.topRight) << toPixel(tile.bottomRight) << toPixel(tile.bottomLeft);
        QTransform transform;
        if (!QTransform::quadToQuad(from, to, transform))
            continue;
        painter.setTransform(transform);
        painter.drawPixmap(QPointF(0, 0), tile.image);
        ++drawn;
    }
    painter.end();
    m_basemapLacksTiles = missing || drawn == 0;
    return drawn > 0 ? image : QImage();
}

// Recolours the sections of the current scene without a rebuild. With a range, as for a preview,
// it replaces just the minimum and maximum in the existing colours; without one, it works out the
// scale of each line again.
void SectionViewer3DController::sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range)
{
    core::DataModel* model = m_host.dataModel();
    if (!m_service || !m_service->isRunning() || m_stopped || !model)
        return;
    const settings::SectionSettings section = store().sectionGroup();
    const double depth = store().projectGroup().maxSectionDepth;
    const QJsonObject display = sectionViewer3DDisplayJson(section, store().cdiDataGroup(), depth > 0.0 ? depth : 0.0);
    const Scene& scene = m_service->scene();
    // New display settings are not something a recolouring can show, so the scene is rebuilt
    // instead.
    if (display != scene.displaySettings) {
        scheduleSectionViewer3DRefresh();
        return;
    }
    QList<QJsonObject> colours;
    colours.reserve(scene.sections.size());
    if (range) {
        for (const ui::SectionViewer3DService::SceneSection& s : scene.sections) {
            QJsonObject json = s.colours;
            json.insert(QStringLiteral("minimum"), range->first);
            json.insert(QStringLiteral("maximum"), range->second);
            colours.append(json);
        }
        m_service->setColours(colours);
        return;
    }
    // Every line is loaded first; their scales are then worked out together.
    const QStringList linePaths = model->dataset().linePaths();
    QList<int> lines;
    lines.reserve(scene.sections.size());
    for (const ui::SectionViewer3DService::SceneSection& s : scene.sections) {
        // A section without a path, or whose line has left the dataset, shows that the scene is
        // out of date; a rebuild replaces the recolouring.
        const int index = s.linePath.isEmpty() ? -1 : int(linePaths.indexOf(s.linePath));
        if (index < 0) {
            scheduleSectionViewer3DRefresh();
            return;
        }
        m_host.ensureLineLoaded(index);
        lines.append(index);
    }
    const QList<SectionColourOutcome> mappings = m_host.sectionColourMappings(lines);
    for (const SectionColourOutcome& mapping : mappings) {
        // One line without a valid scale ends the whole update, so the viewer keeps its earlier
        // colours instead of getting a list shorter than its sections.
        if (!mapping.scale || !mapping.scale->valid) {
            qWarning().noquote() << trViewer("3D section colours:") << mapping.error;
            m_host.showStatus(mapping.error, 5000);
            return;
        }
        colours.append(sectionColoursJson(*mapping.scale));
    }
    m_service->setColours(colours);
}

void SectionViewer3DController::sendSectionViewer3DDrilling()
{
    // Nothing is lost by returning during a preparation, because handOver sends the drilling once
    // the scene is in place.
    if (!m_service || !m_service->isRunning() || m_stopped || m_preparing)
        return;
    const std::shared_ptr<const DrillingRules> rules = m_host.drillingRules();
    if (!rules)
        return;
    m_service->setDrilling(buildSectionViewer3DDrillTraces(m_host.drillHoles(), *rules), rules->colourName());
}

// Notes the line under its surface; the set absorbs repeated edits. A running timer is not
// restarted, so steady editing still reaches the viewer about every 50 ms instead of waiting for a
// pause.
void SectionViewer3DController::handleDigitisedSurfaceChanged(int surfaceIndex, const QString& linePath)
{
    m_pendingDigitising[surfaceIndex].insert(linePath);
    if (m_digitisingTimer && !m_digitisingTimer->isActive())
        m_digitisingTimer->start();
}

void SectionViewer3DController::handleDigitisingDescriptorsChanged()
{
    m_allDigitisingDirty = true;
    if (m_digitisingTimer && !m_digitisingTimer->isActive())
        m_digitisingTimer->start();
}

void SectionViewer3DController::sendSectionViewer3DDigitising()
{
    // The marks are kept on this return; after a preparation handOver replaces them with a full
    // send.
    if (!m_service || !m_service->isRunning() || m_stopped || m_preparing)
        return;
    // A full send includes the single lines, so their marks are dropped with it.
    if (m_allDigitisingDirty) {
        m_allDigitisingDirty = false;
        m_pendingDigitising.clear();
        m_service->setDigitising(buildSectionViewer3DDigitising(QString(), 0));
        return;
    }
    // The marks are taken out before the work, so changes reported from here on collect for the
    // next send.
    const QHash<int, QSet<QString>> pending = std::exchange(m_pendingDigitising, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        for (const QString& path : it.value()) {
            const QList<ui::SectionViewer3DService::DigitisedSurface> surfaces =
                buildSectionViewer3DDigitising(path, it.key());
            if (!surfaces.isEmpty() && !surfaces.constFirst().lines.isEmpty())
                m_service->updateDigitisingLine(it.key(), surfaces.constFirst().lines.constFirst());
        }
    }
}

// Collects the digitised lines per surface as polylines of x, y, RL and station. An empty filter
// takes all lines and an index of 0 all surfaces; the incremental send passes one of each and
// reads the first entry.
QList<ui::SectionViewer3DService::DigitisedSurface>
SectionViewer3DController::buildSectionViewer3DDigitising(const QString& lineFilter, int surfaceIndex) const
{
    QList<ui::SectionViewer3DService::DigitisedSurface> result;
    const core::digitising::DigitisingService* digitising = m_host.digitisingService();
    const core::DataModel* model = m_host.dataModel();
    if (!digitising || !model)
        return result;
    const core::ProjectDataset& dataset = model->dataset();
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    for (const core::digitising::SurfaceDescriptor& descriptor : digitising->surfaceDescriptors()) {
        if (surfaceIndex > 0 && descriptor.csvIndex != surfaceIndex)
            continue;
        ui::SectionViewer3DService::DigitisedSurface surface;
        surface.surfaceIndex = descriptor.csvIndex;
        surface.name = descriptor.name;
        for (int i = 0; i < dataset.lines.size(); ++i) {
            const QString path = dataset.linePathAt(i);
            if (path.isEmpty() || (!lineFilter.isEmpty() && path != lineFilter))
                continue;
            const std::optional<core::digitising::DigitisedLine> digitised = digitising->surface(path, descriptor.csvIndex);
            if (!digitised)
                continue;
            QList<core::digitising::Node> nodes = digitised->nodes;
            // Sorts a copy, since the polyline must run along the line while the stored nodes keep
            // their order. Nodes at equal stations stay in the order they were digitised.
            std::stable_sort(nodes.begin(), nodes.end(), [](const core::digitising::Node& a,
                                                            const core::digitising::Node& b) {
                return a.station < b.station;
            });
            const core::Line& line = dataset.lines.at(i);
            ui::SectionViewer3DService::DigitisedLine out;
            out.linePath = path;
            out.lineIndex = i;
            out.lineName = line.name.isEmpty() ? QFileInfo(path).fileName() : line.name;
            const QColor colour = m_host.surfaceColour(path, descriptor.csvIndex);
            out.colour = (colour.isValid() ? colour : descriptor.colour).name(QColor::HexRgb);
            QJsonArray piece;
            // Closes the current polyline. A single point draws no line and is dropped: of five
            // nodes with the second unusable, the first vanishes and the last three form one
            // piece.
            const auto endPiece = [&] {
                if (piece.size() > 1)
                    out.paths.append(piece);
                piece = QJsonArray();
            };
            for (const core::digitising::Node& node : nodes) {
                std::optional<QPointF> position;
                if (std::isfinite(node.rl)) {
                    // The host's position for the station is preferred; failing that, the
                    // coordinates come from sampling the section at the node. With neither, or
                    // with an RL that is not finite, the node breaks the polyline instead of being
                    // bridged.
                    position = m_host.linePositionAt(path, node.station);
                    if (!position) {
                        const core::SectionSample sample =
                            core::sampleSectionValueAt(line, node.station, node.rl, int(cdi.dataType), cdi.dataScalar);
                        if (std::isfinite(sample.east) && std::isfinite(sample.north))
                            position = QPointF(sample.east, sample.north);
                    }
                }
                if (!position) {
                    endPiece();
                    continue;
                }
                piece.append(QJsonArray{position->x(), position->y(), node.rl, node.station});
            }
            endPiece();
            // When one line is asked for, it is returned even without paths, so that the viewer
            // can replace what it last drew there. A full build leaves such lines out.
            if (!out.paths.isEmpty() || !lineFilter.isEmpty())
                surface.lines.append(out);
        }
        result.append(surface);
    }
    return result;
}

// Entry point for data changes and late tiles. During a preparation the change is just noted, and
// the rebuild follows when that preparation ends.
void SectionViewer3DController::scheduleSectionViewer3DRefresh()
{
    if (!m_service || !m_service->isRunning() || m_stopped)
        return;
    if (m_preparing)
        m_rebuildPending = true;
    else
        startRefreshTimerUnlessRunning();
}

// Leaves a running timer alone so that a stream of changes cannot put the rebuild off for ever:
// changes at 0, 300 and 700 ms lead to one refresh at about 750 ms.
void SectionViewer3DController::startRefreshTimerUnlessRunning()
{
    if (m_refreshTimer && !m_refreshTimer->isActive())
        m_refreshTimer->start();
}

}  // namespace mainwindow
