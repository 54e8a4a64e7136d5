/*
 * Turns a view rectangle in project coordinates into a list of placed map tiles and declares the
 * network, cache and metadata state that this needs. Tile requests are tracked per service under
 * string keys, in a waiting queue and an in-flight map, while static functions report on or start
 * requests across services. Downloads are asynchronous: requestTile returns nothing, and tileReady
 * signals that it is worth asking for the tiles again. Replies about capabilities, themes and the
 * tile matrix have their own handlers, each given the generation its request belongs to.
 */
#pragma once

// The client of one XYZ tile server: fetching with shared request limits, memory and disk
// caches, the metadata of a local tile server, and the placed tiles of a view.

#include "maps/MapTiles.h"
#include "maps/tiles/XyzTileServer.h"

#include <QCache>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

// Forward declarations are enough because the header uses these types only through pointers and
// references. Code that includes it does not pull in the GDAL and Qt network headers.
class OGRCoordinateTransformation;
class QJsonValue;
class QNetworkAccessManager;
class QNetworkReply;

namespace ui {

// One placed tile: the plan-map widgets draw exactly this type.
using XyzTile = MapTile;

struct XyzTileMatrix {
    QString crs;
    int epsg = 0;
    QPointF origin;
    // QRectF calls its smaller y top(). In map coordinates with northing upwards, the smaller y of
    // a normalized rectangle is the south edge, so top() and bottom() read the opposite way round
    // from the map.
    QRectF root_extent;
    double world_size = 0.0;
    int tile_size = 256;
    QString y_axis = QStringLiteral("xyz");
    bool loaded = false;
};

struct XyzThemeOption {
    QString id;
    QString label;
    bool isDefault = false;
};

struct XyzTileServiceStatus {
    QString name;
    QString serverId;
    int pending = 0;
    int queued = 0;
    int visible = 0;
    int failed = 0;
    QString lastWarning;
};

struct XyzTileServiceDiagnostics {
    int activeServices = 0;
    int globalInFlight = 0;
    QList<XyzTileServiceStatus> services;
};

// Column and row numbers mean something only together with the zoom stored beside them. Where each
// zoom step halves the tile span, column 5 at zoom 4 covers the same ground as columns 10 and 11
// at zoom 5.
struct XyzTileRange {
    int zoom = 0;
    int firstColumn = 0;
    // With first 0 and last -1, an inclusive count gives -1 - 0 + 1 = 0, so a default range holds
    // no tiles. A last value of 0 would already mean one column.
    int lastColumn = -1;
    int firstRow = 0;
    int lastRow = -1;
    double span = 0.0;
    bool found = false;
};

// A full 6 by 6 block reaches this number exactly; 7 by 6 gives 42 and exceeds it.
inline constexpr int kMaxTilesPerView = 36;

int zoomForResolution(double worldSize, int tileSize, double unitsPerPixel, int minZoom, int maxZoom);
XyzTileRange findTileRange(const QRectF& area, double originX, double originY, double worldSize, int zoom, int minZoom);

QString normalizeEndpointPath(const QString& text, const QString& fallback);
// An empty list alone cannot tell a list without themes from a body that failed to parse, hence
// the separate error text.
QList<XyzThemeOption> parseThemeListJson(const QByteArray& body, QString* error);
std::optional<XyzTileMatrix> parseTileMatrixJson(const QByteArray& body, int projectEpsg, QString* error);
QList<double> readJsonNumbers(const QJsonValue& value, const QStringList& keys);
bool isUsableRect(const QRectF& rect);
bool replyForbidsCaching(const QNetworkReply* reply);
// A header name a tile server may ask us to send: an HTTP token that is not a standard header.
bool isAcceptableThemeHeaderName(const QString& name);

class XyzTileService : public QObject {
    Q_OBJECT
public:
    explicit XyzTileService(QObject* parent = nullptr);
    ~XyzTileService() override;
    // The class holds raw pointers to coordinate transformations and to replies. A copy would
    // share them with the original, and destroying one object could leave the other with dangling
    // pointers.
    XyzTileService(const XyzTileService&) = delete;
    XyzTileService& operator=(const XyzTileService&) = delete;

    bool isReady() const;
    void setProjectCrs(const QString& text);
    void setServer(const XyzTileServer& definition);
    void setTheme(const QString& id);

    // Returns a reference to the member, not a snapshot. It must not outlive the service, and a
    // caller that needs the old definition after setServer has to copy it first.
    const XyzTileServer& server() const { return m_server; }
    QString projectCrs() const { return m_projectCrs; }
    int projectEpsg() const { return m_projectEpsg; }
    bool projectCrsProjected() const { return m_projectCrsProjected; }
    QString theme() const { return m_theme; }
    QList<XyzThemeOption> themeOptions() const { return m_themeOptions; }
    bool themesSupported() const { return m_themesSupported; }
    QString lastWarning() const { return m_lastWarning; }
    const XyzTileMatrix& tileMatrix() const { return m_tileMatrix; }
    QString themeQueryParameter() const { return m_themeQueryParameter; }
    QString themeHeader() const { return m_themeHeader; }
    QString themeListEndpoint() const { return m_themeListEndpoint; }
    // Plain-http warning of the current server, empty when the transport is safe.
    QString transportWarning() const { return xyzTileServerTransportWarning(m_server); }

    void reportWarning(const QString& text);
    void resetRequests();
    static XyzTileServiceDiagnostics diagnostics();

    // Fetching and caches.
    QString tileKey(int zoom, int x, int y) const;
    QString cacheNamespace() const;
    QPixmap tilePixmap(int zoom, int x, int y);
    void requestTile(int zoom, int x, int y);
    QString diskCachePath(const QString& key) const;
    void writeDiskCache(const QString& key, const QByteArray& body);
    void clearDiskCache();
    QString diskCacheRoot() const { return m_diskCacheRoot; }
    // Only stores the path: files under the previous root are neither moved nor deleted here.
    void setDiskCacheRoot(const QString& folder) { m_diskCacheRoot = folder; }
    // Upper bound of the disk cache; the least recently used tiles go first.
    qint64 diskCacheLimitBytes() const { return m_diskCacheLimit; }
    // Storing a smaller limit evicts nothing by itself; enforceDiskCacheLimit is the separate step
    // for that.
    void setDiskCacheLimitBytes(qint64 bytes) { m_diskCacheLimit = bytes; }
    void enforceDiskCacheLimit();
    static void startQueuedRequestsOfAllServices();
    // Counts this service only, whereas globalTilesInFlight is static and needs no instance.
    int tilesInFlight() const { return int(m_inFlight.size()); }
    int tilesQueued() const { return int(m_queued.size()); }
    static int globalTilesInFlight();

    // Local tile server metadata.
    void refreshCapabilities();
    void refreshLocalServer();
    void requestCapabilities();
    void requestThemeList();
    void requestTileMatrix();
    QString serverEndpointUrl(const QString& endpoint) const;

    // Tiles for a view (project CRS rectangle shown at pixelSize).
    QList<XyzTile> tilesForView(const QRectF& viewRect, const QSize& pixelSize);

    bool prepareLineContextBackground(const QRectF& footprint, const QSize& outputPixelSize, bool allowLowerResolution,
                                      const std::function<bool()>& isCancelled,
                                      const std::function<void(const QString&)>& progress, QList<XyzTile>* tiles,
                                      QStringList* notes, QString* error, int timeoutMs);
    bool lineContextExportActive() const { return m_lineContextExportActive; }
    int requestedZoom() const { return m_requestedZoom; }
    int actualZoom() const { return m_actualZoom; }

    // Milliseconds since the epoch; tests replace the clock (null restores the real one).
    static void setClockForTesting(std::function<qint64()> clock);

signals:
    // Carries no tile key, so a receiver cannot tell from the signal which tile arrived and has to
    // look up what it needs again.
    void tileReady();
    void themeOptionsChanged();

private:
    struct Queued {
        int zoom = 0;
        int x = 0;
        int y = 0;
    };

    static qint64 now();
    void startTileRequest(const QString& key, int zoom, int x, int y);
    void handleTileReply(QNetworkReply* reply, const QString& key, quint64 generation);
    void startQueuedRequests();
    QNetworkReply* sendMetadataRequest(const QString& url);
    void handleCapabilitiesReply(QNetworkReply* reply, quint64 generation);
    void handleThemeListReply(QNetworkReply* reply, quint64 generation);
    void handleTileMatrixReply(QNetworkReply* reply, quint64 generation);
    void handleRefreshReply(QNetworkReply* reply, quint64 generation);
    void destroyTransformations();
    void enqueue(const QString& key, int zoom, int x, int y);
    QList<XyzTile> webMercatorTilesForView(const QRectF& viewRect, const QSize& pixelSize);
    QList<XyzTile> projectCrsTilesForView(const QRectF& viewRect, const QSize& pixelSize);
    bool acceptTileRange(const XyzTileRange& range);
    int webMercatorZoomForView(const QRectF& viewRect, const QSize& pixelSize) const;

    XyzTileServer m_server;
    QString m_projectCrs;
    int m_projectEpsg = 0;
    bool m_webMercatorReady = false;
    bool m_projectCrsProjected = false;
    XyzTileMatrix m_tileMatrix;
    // QPointer becomes null when the reply is deleted, so a finished request cannot leave a
    // dangling pointer in these four members.
    QPointer<QNetworkReply> m_matrixReply;
    QPointer<QNetworkReply> m_capabilitiesReply;
    QPointer<QNetworkReply> m_themeListReply;
    QPointer<QNetworkReply> m_refreshReply;
    // Handlers receive a generation by value, which allows a late reply to be compared with the
    // current number. Without it, an answer to an earlier request would look the same as a current
    // one.
    quint64 m_requestGeneration = 0;
    // Zero is the epoch itself, so measured against the real clock the initial value is decades
    // old. A test clock that starts near zero makes it look recent instead.
    qint64 m_lastMatrixFailureMs = 0;
    QString m_themeQueryParameter = QStringLiteral("theme");
    QString m_themeHeader = QStringLiteral("X-QGIS-Theme");
    QString m_themeListEndpoint;
    QString m_theme;
    QList<XyzThemeOption> m_themeOptions;
    bool m_themesSupported = false;
    qint64 m_lastThemeListRequestMs = 0;
    QString m_lastWarning;
    // These are plain pointers, so nothing releases them automatically; destroyTransformations
    // exists for that.
    OGRCoordinateTransformation* m_projectToWebMercator = nullptr;
    OGRCoordinateTransformation* m_webMercatorToProject = nullptr;
    // A network manager may be used only from the thread it lives in, so requests have to be
    // started there.
    QNetworkAccessManager* m_network = nullptr;
    // QCache owns its pixmaps and may delete them on any insert, so a pointer taken from it must
    // not be kept across one. tilePixmap avoids this by returning a pixmap by value.
    QCache<QString, QPixmap> m_memoryCache;
    QString m_diskCacheRoot;
    qint64 m_diskCacheLimit = 0;
    qint64 m_bytesSinceLimitCheck = 0;
    // Unlike the metadata replies, these are raw pointers that do not clear themselves. An entry
    // has to leave the map before its reply is deleted.
    QMap<QString, QNetworkReply*> m_inFlight;
    QMap<QString, Queued> m_queued;
    // QMap sorts by key and forgets the order of arrival, so this list keeps the order separately.
    // Both containers must change together, or a key would remain here without its tile
    // coordinates.
    QList<QString> m_queueOrder;
    QSet<QString> m_wantedKeys;
    // Holds pixmaps by value, so an image here survives its eviction from the memory cache. Pixmap
    // data is implicitly shared, which keeps the extra copy cheap.
    QMap<QString, QPixmap> m_heldImages;
    QMap<QString, qint64> m_failedAt;
    QSet<QString> m_retryableFailures;
    QSet<QString> m_missingTerrariumTiles;
    bool m_lineContextExportActive = false;
    bool m_allowLowerResolution = true;
    int m_requestedZoom = 0;
    int m_actualZoom = 0;
    bool m_transformFailed = false;
};

}  // namespace ui
