/*
 * Feeds the line context map with line geometry, overlays and tiles, and keeps its server and
 * theme selectors filled. attachLineContextMap() comes first, since the map and the host's
 * controls and callbacks are what the other methods work on. Tile work goes through updateTiles(),
 * run directly or from the timer behind scheduleLineContextRefresh(). It points the tile service
 * at the selected server and hands the tiles to the map, and each tile that arrives later
 * schedules another run. Feeds sent while the map is hidden are dropped, not queued, so they must
 * be sent again once it shows.
 */
#include "mainwindow/widgets/LineContextMapServices.h"

#include "mainwindow/LineContextFeed.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "maps/tiles/XyzTileServer.h"
#include "maps/tiles/XyzTileService.h"
#include "maps/tiles/widgets/XyzTileServersDialog.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "views/widgets/TerrariumDisplayPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace mainwindow {
namespace {

QString trMap(const char* text) { return QCoreApplication::translate("LineContextMap", text); }

// A function-local static, so one replacement list serves every instance in the process until it
// is set to null again.
std::function<QList<ui::XyzTileServer>()>& serverListOverride()
{
    static std::function<QList<ui::XyzTileServer>()> list;
    return list;
}

QList<ui::XyzTileServer> tileServers()
{
    // An empty std::function tests false and leads to the stored list. Nothing is cached here, so
    // an edited list is seen at the next call.
    return serverListOverride() ? serverListOverride()() : ui::loadXyzTileServers();
}

// Returns a copy, which updateTiles() depends on: it passes a temporary list that is gone when the
// statement ends. With duplicate ids the first entry wins.
std::optional<ui::XyzTileServer> findServer(const QList<ui::XyzTileServer>& servers, const QString& id)
{
    for (const ui::XyzTileServer& server : servers)
        if (server.id == id)
            return server;
    return std::nullopt;
}

// A host callback that was not set reads as an empty string, the same as "nothing selected".
QString valueOf(const std::function<QString()>& get) { return get ? get() : QString(); }

}  // namespace

LineContextMapServices::LineContextMapServices() = default;

LineContextMapServices::~LineContextMapServices()
{
    // The service, timer, map and overlay model belong to the window, which outlives this port by
    // a moment: what they would call on this object must go first.
    delete m_service.data();
    m_timer.reset();
    if (m_overlaySource && m_map)
        QObject::disconnect(m_overlaySource, nullptr, m_map, nullptr);
}

ui::XyzTileService* LineContextMapServices::tileService() const { return m_service; }

void LineContextMapServices::setServerListForTesting(std::function<QList<ui::XyzTileServer>()> list)
{
    serverListOverride() = std::move(list);
}

// Only stores the two; the selectors stay as they are until populateServers() runs.
void LineContextMapServices::attachLineContextMap(LineContextMapView* map, const LineContextHost& host)
{
    m_map = map;
    m_host = host;
}

// Gates the scheduling of tile updates, while lineContextMapVisible() gates what is sent to the
// map. Both also fail when the map has been destroyed, because m_map is a QPointer.
bool LineContextMapServices::panelVisible() const
{
    return m_map && m_host.panel && m_host.panel->isVisible();
}

bool LineContextMapServices::lineContextMapVisible() const { return m_map && m_map->isVisible(); }

bool LineContextMapServices::tilesOn() const { return m_host.xyzEnabled && m_host.xyzEnabled->isChecked(); }

// Every live tile service of the process: the plan map's, the line context map's and any other.
TileDiagnosticsSnapshot LineContextMapServices::tileDiagnostics() const
{
    const ui::XyzTileServiceDiagnostics live = ui::XyzTileService::diagnostics();
    TileDiagnosticsSnapshot snapshot;
    snapshot.activeServices = live.activeServices;
    snapshot.inFlight = live.globalInFlight;
    snapshot.rows.reserve(live.services.size());
    for (const ui::XyzTileServiceStatus& s : live.services)
        snapshot.rows.append({s.name, s.serverId, s.pending, s.queued, s.visible, s.failed, s.lastWarning});
    return snapshot;
}

QRect LineContextMapServices::lineContextPlotGlobalRect() const { return m_map ? m_map->globalMapRect() : QRect(); }

// Without a map the choice is lost rather than remembered, so the switches have to be set after
// attaching.
void LineContextMapServices::setLineContextOverlay(LineContextOverlay overlay, bool on)
{
    if (!m_map)
        return;
    switch (overlay) {
    case LineContextOverlay::FlightPath: m_map->setShowFlightPath(on); break;
    case LineContextOverlay::Grid: m_map->setShowGrid(on); break;
    case LineContextOverlay::ViewedRanges: m_map->setShowViewedRanges(on); break;
    case LineContextOverlay::Annotations: m_map->setShowAnnotations(on); break;
    case LineContextOverlay::AnnotationLabels: m_map->setShowAnnotationLabels(on); break;
    case LineContextOverlay::MultipleLines: m_map->setShowMultipleLines(on); break;
    }
}

void LineContextMapServices::setLineContextWhiteBackground(bool on)
{
    if (m_map)
        m_map->setWhiteBackground(on);
}

void LineContextMapServices::setLineContextTileOpacity(double opacity)
{
    // Values outside the range are pulled to its ends, 1.3 to 1.0 for example. updateTiles()
    // clamps in the same way, so both routes give the map the same opacity.
    if (m_map)
        m_map->setTileOpacity(std::clamp(opacity, 0.0, 1.0));
}

void LineContextMapServices::setLineContext(const LineContextFeed& feed, const QString& lineName,
                                            const QStringList& otherNames)
{
    if (!lineContextMapVisible())
        return;
    // A message stands for "no line to show". clearLine() does not cover the overlays, so they are
    // cleared separately.
    if (!feed.message.isEmpty()) {
        m_map->clearLine(feed.message);
        m_map->clearSpatialOverlays();
        return;
    }
    QList<LineContextMapView::LineSample> samples;
    samples.reserve(feed.track.size());
    for (const LineContextTrackPoint& p : feed.track)
        samples.append({p.station, p.easting, p.northing});
    m_map->setLine(lineName, samples, feed.origin.x(), feed.origin.y(), feed.direction.x(), feed.direction.y());
    QList<LineContextMapView::OtherLine> others;
    others.reserve(feed.otherLines.size());
    // Names and lines are paired by index. value() gives an empty string past the end, so with
    // three lines and two names the third line is added unnamed instead of reading out of range.
    for (int i = 0; i < feed.otherLines.size(); ++i)
        others.append({otherNames.value(i), feed.otherLines[i].path, feed.otherLines[i].track});
    m_map->setOtherLines(others);
    // An earlier feed with a message may have removed the overlays, so they are put back with each
    // line.
    refreshLineContextOverlays();
}

void LineContextMapServices::setLineContextViewedRanges(const QList<QList<QPointF>>& ranges)
{
    if (lineContextMapVisible())
        m_map->setViewedRanges(ranges);
}

// Blocks until the dialog closes. True means accepted; the selectors are not refilled here, so the
// caller follows with populateServers().
bool LineContextMapServices::configureTileServers(QWidget* parent, const QString& coordinateReference)
{
    ui::XyzTileServersDialog dialog(parent, coordinateReference);
    return dialog.exec() == QDialog::Accepted;
}

void LineContextMapServices::refreshLineContextOverlays()
{
    if (!lineContextMapVisible())
        return;
    planmap::SpatialOverlaySource* source = m_host.overlays ? m_host.overlays() : nullptr;
    if (!source) {
        m_map->clearSpatialOverlays();
        return;
    }
    // Connects only when the model changes. This method is also the slot of these connections, so
    // connecting on each run would multiply the calls.
    if (source != m_overlaySource) {
        // A model that was destroyed has already nulled the QPointer, and Qt removed its
        // connections with it.
        if (m_overlaySource) {
            QObject::disconnect(m_overlaySource, nullptr, m_map, nullptr);
            QObject::disconnect(m_overlaySource->reads(), nullptr, m_map, nullptr);
        }
        // The map is the context object of the connections below, so they end with the map.
        m_overlaySource = source;
        // A changed model (an entry marked unavailable among others) runs this again.
        QObject::connect(source, &planmap::SpatialOverlaySource::entriesReset, m_map, [this] { refreshLineContextOverlays(); });
        QObject::connect(source, &planmap::SpatialOverlaySource::entryChanged, m_map, [this] { refreshLineContextOverlays(); });
        QObject::connect(source->reads(), &ui::OverlayFileReads::fileRead, m_map, [this] { refreshLineContextOverlays(); });
    }
    const auto loaded = m_overlayCache.load(*source, [this](const QString& text) {
        if (m_host.showStatusMessage)
            m_host.showStatusMessage(text, 8000);
    });
    // No result leaves the layers already on the map untouched, unlike a missing model, which
    // clears them.
    if (!loaded)
        return;
    QList<LineContextMapView::OverlayLayer> layers;
    for (const planmap::LoadedSpatialOverlay& overlay : *loaded)
        layers.append({overlay.name, {overlay.shapes->lines.cbegin(), overlay.shapes->lines.cend()},
                       overlay.shapes->points, overlay.colour});
    m_map->setSpatialOverlays(layers);
}

void LineContextMapServices::populateLineContextXyzServers(MainWindow& window)
{
    (void)window;
    populateServers();
}

// Rebuilds the server selector and picks the entry in this order: the stored id, the plan map's
// id, the first server. The pick is not written back to the host; updateTiles() reads it from the
// selector.
void LineContextMapServices::populateServers()
{
    QComboBox* combo = m_host.server;
    if (!combo)
        return;
    const QList<ui::XyzTileServer> servers = tileServers();
    QString id = valueOf(m_host.serverId);
    {
        // Clearing and filling change the current index; unblocked, each step would look like a
        // choice made by the user.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const ui::XyzTileServer& server : servers)
            combo->addItem(server.name, server.id);
        if (id.isEmpty())
            id = valueOf(m_host.planMapServerId);
        int index = combo->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Reached only when neither the host nor the plan map names a server.
        if (index < 0 && id.isEmpty() && !servers.isEmpty()) {
            id = servers.first().id;
            index = 0;
        } else if (index < 0 && !id.isEmpty()) {
            // An id missing from the list stays selectable, so refilling does not silently move to
            // another server. With stored id "a" and servers "b" and "c", the extra entry is the
            // third and index becomes 2.
            combo->addItem(trMap("Unavailable server: %1").arg(id), id);
            index = combo->count() - 1;
        }
        // With no servers and no id the index is -1. currentData() is then invalid, converts to an
        // empty string and matches no server below.
        combo->setCurrentIndex(index);
        combo->setEnabled(tilesOn());
    }
    if (m_host.opacity)
        m_host.opacity->setEnabled(tilesOn());

    // The entry for an unavailable server carries an id too, but the lookup misses it, so it never
    // counts as an elevation source.
    const std::optional<ui::XyzTileServer> selected = findServer(servers, combo->currentData().toString());
    const bool terrarium = selected && selected->encoding == ui::XyzTileServer::terrarium;
    const QString source = terrarium ? selected->id : QString();
    // Skipped only when the same terrarium server is selected again, so that refilling the list
    // keeps its held elevation tiles. Another terrarium server, or one of a different encoding,
    // drops them.
    if (source != m_terrariumSource || !terrarium) {
        if (m_host.terrarium)
            m_host.terrarium->setSourceAvailable(terrarium);
        dropElevationTiles();
        m_terrariumSource = source;
    }
    // Must follow the server selection, because the theme list is built for the server currently
    // chosen.
    populateThemes();
}

void LineContextMapServices::populateThemes()
{
    QComboBox* combo = m_host.theme;
    if (!combo)
        return;
    const QString selectedServer = m_host.server ? m_host.server->currentData().toString() : QString();
    const QString themeId = valueOf(m_host.themeId);
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(trMap("No theme (current project)"), QString());
    // The service may still point at the previous server, or not exist yet. Its themes are listed
    // only when its server is the selected one; otherwise another server's themes would be
    // offered.
    if (m_service && !selectedServer.isEmpty() && m_service->server().id == selectedServer)
        for (const ui::XyzThemeOption& option : m_service->themeOptions())
            combo->addItem(option.label, option.id);
    int index = combo->findData(themeId, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The stored theme may be absent because the options have not arrived yet. It is added under
    // its own id so that the selection survives until they do.
    if (index < 0 && !themeId.isEmpty()) {
        combo->addItem(themeId, themeId);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(std::max(index, 0));
    combo->setEnabled(tilesOn());
}

void LineContextMapServices::scheduleLineContextRefresh(int delayMs)
{
    if (!panelVisible())
        return;
    // Built on first use because the owner is known only after attaching.
    if (!m_timer)
        m_timer = std::make_unique<EarliestDeadlineTimer>([this] { updateTiles(); }, m_host.owner);
    m_timer->request(delayMs);
}

// Updates first, since that creates the service and points it at the selected server; the two
// refreshes then address that server. If no service was ever made, the notification is skipped.
void LineContextMapServices::refreshLineContextTiles(bool notifyServer)
{
    updateTiles();
    if (notifyServer && m_service) {
        m_service->refreshLocalServer();
        m_service->refreshCapabilities();
    }
}

void LineContextMapServices::setStatus(const QString& text)
{
    if (m_host.status)
        m_host.status->setText(text);
}

void LineContextMapServices::dropElevationTiles() { m_elevation.drop(); }

void LineContextMapServices::clearTerrariumValues()
{
    if (m_host.terrarium)
        m_host.terrarium->clearElevationValues();
}

// Creates the service once, as a child of the host's owner. If the owner deletes it first, the
// QPointer turns null and the next update makes a new one. The service is also the context of both
// connections, so deleting it in the destructor ends the callbacks that capture this object.
void LineContextMapServices::ensureTileService()
{
    if (m_service)
        return;
    m_service = new ui::XyzTileService(m_host.owner);
    m_service->setObjectName(QStringLiteral("LineContext XYZ"));
    QObject::connect(m_service, &ui::XyzTileService::tileReady, m_service, [this] {
        if (panelVisible())
            scheduleLineContextRefresh(30);
    });
    QObject::connect(m_service, &ui::XyzTileService::themeOptionsChanged, m_service, [this] {
        // Options can arrive after the user has switched tiles off or picked another server; they
        // must not overwrite the stored theme then.
        if (!tilesOn() || !m_service || !m_host.server || m_service->server().id != m_host.server->currentData().toString())
            return;
        // Stored before the refill, because populateThemes() reads the selected id back from the
        // host.
        if (m_host.storeThemeId)
            m_host.storeThemeId(m_service->theme());
        populateThemes();
    });
}

// Runs through the conditions for showing tiles in order. Once tiles are on, each unmet condition
// clears the map's tiles, puts its reason in the status label and returns, so stale images never
// stay beside an error.
void LineContextMapServices::updateTiles()
{
    if (!lineContextMapVisible())
        return;
    if (!tilesOn()) {
        dropElevationTiles();
        clearTerrariumValues();
        m_map->clearTiles();
        setStatus(QString());
        return;
    }
    const QString id = m_host.server ? m_host.server->currentData().toString() : QString();
    const std::optional<ui::XyzTileServer> server = findServer(tileServers(), id);
    if (!server) {
        m_map->clearTiles();
        setStatus(trMap("Select a tile server configured in Plan Map."));
        return;
    }
    if (const QString problem = ui::validateXyzTileServer(*server); !problem.isEmpty()) {
        m_map->clearTiles();
        setStatus(problem);
        return;
    }
    ensureTileService();
    const QString crs = valueOf(m_host.projectCrs).trimmed();
    const QString theme = valueOf(m_host.themeId).trimmed();
    // Compared before the setters below overwrite the service's values; afterwards nothing would
    // appear changed.
    const bool serverChanged = !ui::sameXyzTileSource(*server, m_service->server());
    const bool crsChanged = m_service->projectCrs() != crs;
    // Held elevation tiles belong to the old server, coordinate system or theme and must not be
    // shown for the new one.
    if (serverChanged || crsChanged || m_service->theme() != theme) {
        dropElevationTiles();
        clearTerrariumValues();
    }
    {
        // Keeps handlers from running while the service is half configured; themeOptionsChanged,
        // for one, would store a theme and refill the selector.
        const QSignalBlocker block(m_service.data());
        m_service->setProjectCrs(crs);
        m_service->setServer(*server);
        m_service->setTheme(theme);
    }
    // Outside the blocked scope, so that signals from the refresh are heard. A change of theme
    // alone does not ask for capabilities again.
    if (serverChanged || crsChanged)
        m_service->refreshCapabilities();
    populateThemes();

    const std::optional<QRectF> view = m_map->mapBounds();
    if (!view) {
        m_map->clearTiles();
        setStatus(trMap("Waiting for line geometry and station range."));
        return;
    }
    if (!m_service->isReady() || !m_service->projectCrsProjected()) {
        m_map->clearTiles();
        setStatus(trMap("Requires a projected project EPSG coordinate system."));
        return;
    }
    QList<ui::XyzTile> tiles = m_service->tilesForView(*view, m_map->tileRequestSize());
    // A theme turns the elevation handling off, even on a terrarium server.
    const bool elevation = server->encoding == ui::XyzTileServer::terrarium && theme.isEmpty();
    const ui::ElevationTileHold::Shown shown = m_elevation.choose(tiles, *view, elevation);

    if (m_host.terrarium && m_host.terrarium->isDisplayEnabled()) {
        // Relief is drawn from a complete set only: with 5 of 6 images loaded the map is cleared
        // and the status says loading. An empty list does not count as loading.
        const bool loading =
            std::any_of(tiles.cbegin(), tiles.cend(), [](const ui::XyzTile& t) { return t.image.isNull(); });
        if (loading) {
            clearTerrariumValues();
            m_map->clearTiles();
            const QString text = m_service->lastWarning();
            setStatus(text.isEmpty() ? trMap("Loading elevation tiles...") : text);
            return;
        }
        QString error;
        // The relief replaces the images of this copy only: the held set keeps the elevations.
        if (!tiles.isEmpty() && !m_host.terrarium->renderTiles(tiles, &error)) {
            dropElevationTiles();
            clearTerrariumValues();
            m_map->clearTiles();
            setStatus(error);
            return;
        }
        // Nothing was rendered for an empty list, so values from an earlier view would otherwise
        // remain.
        if (tiles.isEmpty())
            clearTerrariumValues();
    }
    const double opacity = m_host.tileOpacity ? std::clamp(m_host.tileOpacity(), 0.0, 1.0) : 1.0;
    m_map->setTiles(tiles, opacity);
    m_map->setTileAttribution(server->attribution, server->attributionLink);

    const QString warning = m_service->lastWarning();
    // Ordered by priority: held tiles, then a service warning, then the elevation zoom, then the
    // count. Both elevation branches read tiles.first(), so they rely on choose() reporting
    // Previous or Fresh only with a non-empty list.
    if (shown == ui::ElevationTileHold::Shown::Previous) {
        setStatus(trMap("Showing previous elevation tiles (zoom %1).").arg(tiles.first().zoom));
    } else if (!warning.isEmpty()) {
        setStatus(warning);
    } else if (shown == ui::ElevationTileHold::Shown::Fresh) {
        setStatus(trMap("Elevation source zoom: %1").arg(tiles.first().zoom));
    } else if (!tiles.isEmpty()) {
        // Counts tiles whose image has arrived: 9 loaded out of 12 gives "9/12 ready".
        const auto ready =
            std::count_if(tiles.cbegin(), tiles.cend(), [](const ui::XyzTile& t) { return !t.image.isNull(); });
        setStatus(trMap("XYZ tiles: %1/%2 ready").arg(ready).arg(tiles.size()));
    } else {
        setStatus(trMap("Waiting for tile metadata or server coverage."));
    }
}

}  // namespace mainwindow
