/*
 * Works out which square map tiles cover a view, fetches them over HTTP and keeps them in memory
 * and on disk. A view call picks a zoom and tile range and looks up each image; a missing one is
 * requested or queued and stays null until tileReady tells the caller to ask again. Web Mercator
 * tiles are transformed into the project CRS, while project-CRS tiles need a matrix document
 * loaded first. Resetting raises a generation number, by which late replies are recognised and
 * ignored. The line context export drives the same path from a nested event loop.
 */
#include "maps/tiles/XyzTileService.h"

#include "import/EpsgCode.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include <ogr_spatialref.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

QString trXyzTileService(const char* text)
{
    return QCoreApplication::translate("ui::XyzTileService", text);
}

// Both limits count tile requests only, not metadata requests. With one service at 4 and another
// at 2 the process limit of 6 is reached, so the second one queues although it is below its own
// limit.
constexpr int kPerServiceInFlight = 4;
constexpr int kProcessInFlight = 6;
// Milliseconds during which a failed tile or tile matrix is not asked for again. For a tile this
// holds only while it stays in view, because tilesForView forgets failures of tiles that left it.
constexpr qint64 kFailureBackoffMs = 30000;
// Bounds the memory of the missing-tile set. Once it is full, a further absent tile is treated as
// an ordinary failure and no longer makes the view step down a zoom level.
constexpr int kMaxMissingTerrarium = 2048;
// Side of the Web Mercator square in metres, twice kHalfWorld. The two must stay consistent, since
// tile columns start at -kHalfWorld and rows at +kHalfWorld.
constexpr double kWorldSize = 40075016.68557849;
constexpr double kHalfWorld = 20037508.342789244;
constexpr qint64 kDefaultDiskCacheMiB = 512;

// Holds the services without owning them: the constructor inserts, the destructor removes. Neither
// this set nor g_globalInFlight has a lock, so all services have to live in one thread.
QSet<XyzTileService*>& liveServices()
{
    static QSet<XyzTileService*> services;
    return services;
}

// Raised once for a started tile request and lowered once when its finished signal arrives.
// Aborted requests count down the same way, because abort() also emits finished.
int g_globalInFlight = 0;
// Empty means the system clock is used.
std::function<qint64()> g_clock;

// Whole MiB by integer division, so a limit that is not a multiple of 1 MiB is shown rounded down.
QString tooLargeText(qint64 limit)
{
    return trXyzTileService("Response larger than %1 MiB refused.").arg(limit / (1024 * 1024));
}

// Fills in the default port before comparing, so an https URL without a port equals the same URL
// with port 443. For other schemes 80 is assumed.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Uses the C locale and the shortest form that still reads back exactly: 2500 ms divided by 1000
// prints as 2.5 whatever the user's locale.
QString numberText(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

bool finite(double v)
{
    return std::isfinite(v);
}

}  // namespace

// ---------------------------------------------------------------- free functions

int zoomForResolution(double worldSize, int tileSize, double unitsPerPixel, int minZoom, int maxZoom)
{
    // Solves worldSize / (tileSize * 2^z) = unitsPerPixel for z and takes the nearest level. For a
    // 40075016.69 m world, 256 pixel tiles and 100 m per pixel this is 25.26 - 8 - 6.64 = 10.61,
    // hence zoom 11.
    const double z = std::round(std::log2(worldSize) - std::log2(double(tileSize)) - std::log2(unitsPerPixel));
    // A negative resolution makes log2 return NaN, which the clamping below could not order.
    if (std::isnan(z))
        return minZoom;
    // Clamped while still a double: a resolution of 0 gives plus infinity, and converting that to
    // int is undefined. The lower limit is applied last and therefore wins if the two are
    // reversed.
    double clamped = std::min(z, double(maxZoom));
    clamped = std::max(clamped, double(minZoom));
    return int(clamped);
}

// Starts at the wanted zoom and goes coarser until the area needs no more than kMaxTilesPerView
// tiles. Columns count rightwards from originX and rows downwards from originY, the top-left
// corner of the grid. If no level fits, a default range comes back and callers must test its found
// flag.
XyzTileRange findTileRange(const QRectF& area, double originX, double originY, double worldSize, int zoom, int minZoom)
{
    // Map rectangles have y growing upwards while QRectF calls the smaller y the top. Taking min
    // and max makes the result independent of which edge is which.
    const double minY = std::min(area.top(), area.bottom());
    const double maxY = std::max(area.top(), area.bottom());
    for (int z = zoom; z >= minZoom; --z) {
        if (z < 0 || z > 60)
            continue;
        const double tiles = std::ldexp(1.0, z);
        const double span = worldSize / tiles;
        const double n = tiles - 1.0;
        // Keeps indices within the grid of 2^z tiles per side, so an area that sticks out over the
        // border gets the edge tiles instead of indices the server does not have.
        const auto limit = [n](double v) { return int(std::max(std::min(v, n), 0.0)); };
        const int firstColumn = limit(std::floor((area.left() - originX) / span));
        // Ceiling minus one keeps an edge that lies exactly on a tile border from pulling in the
        // next column. With origin 0, span 100 and an area from 100 to 300 the columns are 1 and
        // 2, not 1 to 3.
        const int lastColumn = limit(std::ceil((area.right() - originX) / span) - 1.0);
        // Rows are measured down from the top: with originY 1000, span 100 and y from 760 to 950,
        // the first row is floor(0.5) = 0 and the last is ceil(2.4) - 1 = 2.
        const int firstRow = limit(std::floor((originY - maxY) / span));
        const int lastRow = limit(std::ceil((originY - minY) / span) - 1.0);
        // An area of no width on a tile border yields a last index below the first, such as 1 and
        // 2, and is refused here. The product is taken in 64 bits because fine levels can exceed
        // the int range.
        if (firstColumn <= lastColumn && firstRow <= lastRow
            && qint64(lastRow - firstRow + 1) * qint64(lastColumn - firstColumn + 1) <= kMaxTilesPerView)
            return {z, firstColumn, lastColumn, firstRow, lastRow, span, true};
    }
    return {};
}

// Blank text gives the fallback unchanged, a text with a scheme is taken as a complete URL, and
// the rest becomes a path: "themes" turns into "/themes". The origin of a complete URL is not
// checked here but in serverEndpointUrl.
QString normalizeEndpointPath(const QString& text, const QString& fallback)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    const QUrl url(t);
    if (url.isValid() && !url.scheme().isEmpty())
        return url.toString();
    return t.startsWith(QLatin1Char('/')) ? t : QLatin1Char('/') + t;
}

// An empty list alone does not mean failure: an object without a "themes" array gives an empty
// list and no error. Callers have to look at the error text to tell the two apart.
QList<XyzThemeOption> parseThemeListJson(const QByteArray& body, QString* error)
{
    if (error)
        error->clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON that is not an object, such as a bare array, has no parser error, which is why
    // the detail text below has its own wording for that case.
    if (!doc.isObject()) {
        if (error) {
            const QString detail = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                 : QStringLiteral("expected an object");
            *error = trXyzTileService("Invalid theme list JSON: %1").arg(detail);
        }
        return {};
    }
    QList<XyzThemeOption> list;
    const QJsonArray themes = doc.object().value(QStringLiteral("themes")).toArray();
    for (const QJsonValue& entry : themes) {
        if (!entry.isObject())
            continue;
        const QJsonObject o = entry.toObject();
        // toString() returns an empty string for values that are not strings, so a numeric id
        // counts as absent and the entry is skipped unless theme_id supplies one.
        QString id = o.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty())
            id = o.value(QStringLiteral("theme_id")).toString().trimmed();
        if (id.isEmpty())
            continue;
        QString label = o.value(QStringLiteral("name")).toString().trimmed();
        if (label.isEmpty())
            label = o.value(QStringLiteral("label")).toString().trimmed();
        // The label is shown to the user and must not be empty, so the id stands in as the last
        // choice.
        if (label.isEmpty())
            label = id;
        list.append({id, label, o.value(QStringLiteral("is_default")).toBool(false)});
    }
    return list;
}

// Accepts both forms of a coordinate list: [10, 20] and {"x": 10, "y": 20} give the same result
// for the keys x and y. The result has exactly one entry per key, with NaN for a missing or
// non-numeric one, so callers may index it without checking its length.
QList<double> readJsonNumbers(const QJsonValue& value, const QStringList& keys)
{
    QList<double> result;
    result.reserve(keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QJsonValue element;
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            element = i < array.size() ? array.at(i) : QJsonValue(QJsonValue::Null);
        } else {
            element = value.toObject().value(keys.at(i));
        }
        result.append(element.isDouble() ? element.toDouble() : std::numeric_limits<double>::quiet_NaN());
    }
    return result;
}

// Stricter than QRectF::isValid(). The edge comparisons also catch extents lost to rounding: at x
// = 1e17 a width of 1 vanishes, so right equals left although the width is positive.
bool isUsableRect(const QRectF& rect)
{
    return rect.isValid() && finite(rect.left()) && finite(rect.right()) && finite(rect.top()) && finite(rect.bottom())
           && finite(rect.width()) && finite(rect.height()) && rect.right() > rect.left() && rect.bottom() > rect.top();
}

// All or nothing: the result is either a matrix that passed every check, with loaded set as the
// last step, or nullopt with the reason in error.
std::optional<XyzTileMatrix> parseTileMatrixJson(const QByteArray& body, int projectEpsg, QString* error)
{
    // Lets each check below report and leave in a single statement, with or without an error
    // pointer.
    const auto fail = [error](const QString& text) -> std::optional<XyzTileMatrix> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (error)
        error->clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (!doc.isObject()) {
        const QString detail = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : QStringLiteral("expected an object");
        return fail(trXyzTileService("Invalid tile matrix JSON: %1").arg(detail));
    }
    const QJsonObject o = doc.object();
    XyzTileMatrix matrix;
    const QJsonValue crsValue = o.value(QStringLiteral("crs"));
    // The CRS may be given as text or as a bare number such as 3857. A missing value turns into
    // "0".
    matrix.crs = crsValue.isString() ? crsValue.toString() : QString::number(crsValue.toInt(0));
    matrix.epsg = qirdata::parseEpsgCode(matrix.crs).value_or(0);
    // Tile positions of this mode are used as project coordinates without any transformation, so a
    // matrix in another CRS would put the tiles in the wrong place.
    if (projectEpsg <= 0 || matrix.epsg != projectEpsg)
        return fail(trXyzTileService("Tile matrix CRS %1 does not match project EPSG:%2.").arg(matrix.crs).arg(projectEpsg));

    const QList<double> origin = readJsonNumbers(o.value(QStringLiteral("origin")), {QStringLiteral("x"), QStringLiteral("y")});
    const QList<double> extent = readJsonNumbers(o.value(QStringLiteral("root_extent")),
                                                 {QStringLiteral("min_x"), QStringLiteral("min_y"), QStringLiteral("max_x"),
                                                  QStringLiteral("max_y")});
    // Built from the minimum and maximum corners, so top() holds the smallest y. Swapped corners
    // give a negative size, which isUsableRect refuses.
    const QRectF rootExtent(QPointF(extent[0], extent[1]), QPointF(extent[2], extent[3]));
    const QJsonValue worldValue = o.value(QStringLiteral("world_size"));
    const double worldSize = worldValue.isDouble() ? worldValue.toDouble() : std::numeric_limits<double>::quiet_NaN();
    const QJsonValue tileValue = o.value(QStringLiteral("tile_size"));
    const double t = tileValue.isDouble() ? tileValue.toDouble() : std::numeric_limits<double>::quiet_NaN();
    const QString yAxis = o.value(QStringLiteral("y_axis")).toString().trimmed().toLower();

    // The tile size decides how much memory one tile may take: capped well below what Qt decodes.
    if (!finite(origin[0]) || !finite(origin[1]) || !isUsableRect(rootExtent) || !finite(worldSize) || worldSize <= 0.0
        || !finite(t) || t < 1.0 || t > double(kMaxTileSize) || std::floor(t) != t)
        return fail(trXyzTileService("Tile matrix requires finite origin/extent, positive world_size and integer tile_size."));
    // findTileRange and the corner calculation in projectCrsTilesForView both count rows from the
    // top; a grid counted from the bottom would come out mirrored.
    if (yAxis != QLatin1String("xyz"))
        return fail(trXyzTileService("Project-CRS tile matrix must use top-left XYZ indexing (y_axis: xyz)."));
    matrix.origin = QPointF(origin[0], origin[1]);
    matrix.root_extent = rootExtent;
    matrix.world_size = worldSize;
    matrix.tile_size = int(t);
    matrix.y_axis = yAxis;
    // The origin is the top-left corner in map coordinates, while QRectF wants the smallest y.
    // Origin (0, 1000) with size 1000 therefore covers y from 0 to 1000.
    const QRectF bounds(origin[0], origin[1] - worldSize, worldSize, worldSize);
    if (!isUsableRect(bounds) || !bounds.intersects(rootExtent))
        return fail(trXyzTileService("Tile matrix root_extent does not overlap its origin/world_size bounds."));
    matrix.loaded = true;
    return matrix;
}

// Decides whether a tile may go into the memory and disk caches. no-cache is treated like
// no-store, because cached tiles are shown without asking the server again.
bool replyForbidsCaching(const QNetworkReply* reply)
{
    const QString control = QString::fromLatin1(reply->rawHeader("Cache-Control")).toLower();
    for (const QString& directive : control.split(QLatin1Char(','))) {
        const QString name = directive.trimmed().section(QLatin1Char('='), 0, 0).trimmed();
        if (name == QLatin1String("no-store") || name == QLatin1String("no-cache"))
            return true;
        // Only an age of zero forbids caching; max-age=60 passes. The age is not recorded with the
        // tile.
        if (name == QLatin1String("max-age") && directive.section(QLatin1Char('='), -1).trimmed() == QLatin1String("0"))
            return true;
    }
    // Consulted even if Cache-Control is present and allows caching.
    return QString::fromLatin1(reply->rawHeader("Pragma")).toLower().contains(QLatin1String("no-cache"));
}

// Guards the header name that a server's capabilities may choose for carrying the theme. It must
// consist of HTTP token characters and must not be one with a meaning of its own in HTTP or in
// front of a proxy.
bool isAcceptableThemeHeaderName(const QString& name)
{
    // The pattern needs at least one character and admits neither blanks nor colons, which would
    // not form a header name.
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    if (!token.match(name).hasMatch())
        return false;
    // Entries must be written in lower case, since the name is lowered before the lookup.
    static const QStringList standard = {
        QStringLiteral("accept"), QStringLiteral("accept-charset"), QStringLiteral("accept-encoding"),
        QStringLiteral("accept-language"), QStringLiteral("authorization"), QStringLiteral("cache-control"),
        QStringLiteral("connection"), QStringLiteral("content-length"), QStringLiteral("content-type"),
        QStringLiteral("content-encoding"), QStringLiteral("cookie"), QStringLiteral("cookie2"),
        QStringLiteral("date"), QStringLiteral("expect"), QStringLiteral("forwarded"), QStringLiteral("from"),
        QStringLiteral("host"), QStringLiteral("if-match"), QStringLiteral("if-modified-since"),
        QStringLiteral("if-none-match"), QStringLiteral("if-range"), QStringLiteral("if-unmodified-since"),
        QStringLiteral("keep-alive"), QStringLiteral("max-forwards"), QStringLiteral("origin"),
        QStringLiteral("pragma"), QStringLiteral("proxy-authorization"), QStringLiteral("proxy-connection"),
        QStringLiteral("range"), QStringLiteral("referer"), QStringLiteral("te"), QStringLiteral("trailer"),
        QStringLiteral("transfer-encoding"), QStringLiteral("upgrade"), QStringLiteral("user-agent"),
        QStringLiteral("via"), QStringLiteral("x-forwarded-for"), QStringLiteral("x-forwarded-host"),
        QStringLiteral("x-forwarded-proto")};
    const QString lower = name.toLower();
    return !standard.contains(lower) && !lower.startsWith(QLatin1String("proxy-"))
           && !lower.startsWith(QLatin1String("sec-"));
}

// ---------------------------------------------------------------- state and lifecycle

qint64 XyzTileService::now()
{
    // Milliseconds from either clock; back-off and request spacing go through here, so a test
    // clock moves them all together. The export timeout uses its own elapsed timer instead.
    return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch();
}

void XyzTileService::setClockForTesting(std::function<qint64()> clock)
{
    g_clock = std::move(clock);
}

int XyzTileService::globalTilesInFlight()
{
    return g_globalInFlight;
}

XyzTileService::XyzTileService(QObject* parent)
    : QObject(parent)
{
    // Owned through the parent, so it outlives the destructor body, where open replies are still
    // being aborted.
    m_network = new QNetworkAccessManager(this);
    // Each pixmap is inserted with cost 1, which makes this a limit of 1000 tiles rather than of
    // bytes.
    m_memoryCache.setMaxCost(1000);
    QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cache");
    m_diskCacheRoot = root + QStringLiteral("/tessaron_maptiles");
    const qint64 mib = settings::AppSettings::instance()
                           .io()
                           .value(settings::Scope::Application, QStringLiteral("application/xyzTileDiskCacheMB"),
                                  kDefaultDiskCacheMiB)
                           .toLongLong();
    // At least 1 MiB, also for a setting of 0, a negative number or text that is not a number.
    m_diskCacheLimit = std::max<qint64>(1, mib) * 1024 * 1024;
    // The server is assigned directly, not through setServer, so neither a signal nor a matrix
    // request happens here. In project-CRS mode the matrix is fetched by the first view call.
    const QList<XyzTileServer> servers = loadXyzTileServers();
    if (!servers.isEmpty())
        m_server = servers.first();
    liveServices().insert(this);
}

XyzTileService::~XyzTileService()
{
    // Aborting has to happen while the service is still whole: each finished signal runs
    // handleTileReply at once, which gives the process-wide slot back. The own queue has been
    // emptied before that, so nothing new is started for this service.
    resetRequests();
    liveServices().remove(this);
    destroyTransformations();
}

// Works with either pointer null, as after a half successful setup, and nulls both, so it can be
// called repeatedly.
void XyzTileService::destroyTransformations()
{
    if (m_projectToWebMercator)
        OCTDestroyCoordinateTransformation(OGRCoordinateTransformation::ToHandle(m_projectToWebMercator));
    if (m_webMercatorToProject)
        OCTDestroyCoordinateTransformation(OGRCoordinateTransformation::ToHandle(m_webMercatorToProject));
    m_projectToWebMercator = nullptr;
    m_webMercatorToProject = nullptr;
}

// Project-CRS mode counts as ready before its tile matrix has arrived; views then get an empty
// list until it is loaded.
bool XyzTileService::isReady() const
{
    if (m_server.mode == XyzTileServer::project_crs)
        return m_projectCrsProjected && m_projectEpsg > 0;
    return m_webMercatorReady;
}

// Replaces everything that depends on the CRS. The tile matrix is not requested here: the reset
// discards it, and the next view call in project-CRS mode asks for a new one.
void XyzTileService::setProjectCrs(const QString& text)
{
    const QString t = text.trimmed();
    if (t == m_projectCrs)
        return;
    resetRequests();
    m_projectCrs = t;
    m_lastWarning.clear();
    destroyTransformations();
    m_webMercatorReady = false;
    m_projectCrsProjected = false;
    m_projectEpsg = 0;
    const std::optional<int> code = t.isEmpty() ? std::nullopt : qirdata::parseEpsgCode(t);
    if (code) {
        m_projectEpsg = *code;
        OGRSpatialReference project;
        if (project.importFromEPSG(*code) == OGRERR_NONE) {
            // Forces x to be the easting and y the northing. Some EPSG definitions list the axes
            // the other way round, which would swap the coordinates of every transformed point.
            project.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            m_projectCrsProjected = project.IsProjected();
            OGRSpatialReference mercator;
            // A geographic CRS gets no transformation, so isReady() stays false in both modes.
            if (m_projectCrsProjected && mercator.importFromEPSG(3857) == OGRERR_NONE) {
                mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                m_projectToWebMercator = OGRCreateCoordinateTransformation(&project, &mercator);
                m_webMercatorToProject = OGRCreateCoordinateTransformation(&mercator, &project);
                // Both directions are needed: one turns the view into Web Mercator, the other
                // brings tile corners back.
                m_webMercatorReady = m_projectToWebMercator && m_webMercatorToProject;
            }
        }
    }
    // Sent on failure as well, so that a view showing tiles of the former CRS asks again.
    emit tileReady();
}

// When the source is the same, only the record is replaced, and running requests, theme and matrix
// survive. A different source starts afresh, with default theme names until its capabilities reply
// sets others.
void XyzTileService::setServer(const XyzTileServer& d)
{
    if (sameXyzTileSource(d, m_server)) {
        m_server = d;
        return;
    }
    resetRequests();
    m_server = d;
    m_lastWarning.clear();
    m_themeQueryParameter = QStringLiteral("theme");
    m_themeHeader = QStringLiteral("X-QGIS-Theme");
    m_themeListEndpoint.clear();
    m_themesSupported = false;
    m_themeOptions.clear();
    m_theme.clear();
    // Returns without a request if no projected CRS is set yet; a later view call makes up for it.
    if (m_server.mode == XyzTileServer::project_crs)
        requestTileMatrix();
    emit themeOptionsChanged();
    emit tileReady();
}

// No reset is needed, because the theme is part of cacheNamespace: all tile keys change, and the
// next tilesForView drops the requests made under the old ones.
void XyzTileService::setTheme(const QString& id)
{
    const QString t = id.trimmed();
    if (t == m_theme)
        return;
    m_theme = t;
    emit themeOptionsChanged();
    emit tileReady();
}

// A repeated text is swallowed. If a listener redraws on tileReady and runs into the same problem,
// this check ends the cycle of warning, signal and redraw.
void XyzTileService::reportWarning(const QString& text)
{
    if (text == m_lastWarning)
        return;
    m_lastWarning = text;
    qWarning().noquote() << "XYZ tiles:" << text;
    emit tileReady();
}

// Forgets all running, queued and failed work as well as the tile matrix. The memory cache, the
// disk cache and the theme state are left alone.
void XyzTileService::resetRequests()
{
    // Must precede the aborts: abort() emits finished from within the call, and the handlers have
    // to see the new number to recognise their reply as stale.
    ++m_requestGeneration;
    // Taken out of the member first, because the handlers run during the loop below and read
    // m_inFlight.
    const QMap<QString, QNetworkReply*> taken = std::exchange(m_inFlight, {});
    // QPointer turns null if a reply is deleted while the others are being aborted.
    QList<QPointer<QNetworkReply>> metadata = {m_matrixReply, m_capabilitiesReply, m_themeListReply, m_refreshReply};
    m_matrixReply = nullptr;
    m_capabilitiesReply = nullptr;
    m_themeListReply = nullptr;
    m_refreshReply = nullptr;
    m_tileMatrix = XyzTileMatrix();
    m_lastMatrixFailureMs = 0;
    m_failedAt.clear();
    m_missingTerrariumTiles.clear();
    m_retryableFailures.clear();
    m_wantedKeys.clear();
    m_heldImages.clear();
    m_queued.clear();
    // The queue has to be empty before the first abort, since each freed slot makes
    // handleTileReply start queued requests of all services, this one included.
    m_queueOrder.clear();
    for (QNetworkReply* reply : taken) {
        if (!reply->isFinished())
            reply->abort();
    }
    for (const QPointer<QNetworkReply>& reply : metadata) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

// Unnamed services are numbered in the order of a hash set, so a number does not identify the same
// service between two calls.
XyzTileServiceDiagnostics XyzTileService::diagnostics()
{
    XyzTileServiceDiagnostics d;
    d.activeServices = int(liveServices().size());
    d.globalInFlight = g_globalInFlight;
    int n = 1;
    for (XyzTileService* s : std::as_const(liveServices())) {
        QString name = s->objectName().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Tile service %1").arg(n++);
        d.services.append({name, s->m_server.id, int(s->m_inFlight.size()), int(s->m_queued.size()),
                           int(s->m_heldImages.size()), int(s->m_failedAt.size()), s->m_lastWarning});
    }
    // Gives a steady order by name, which the hash set does not have.
    std::sort(d.services.begin(), d.services.end(), [](const XyzTileServiceStatus& a, const XyzTileServiceStatus& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return d;
}

// ---------------------------------------------------------------- fetching and caches

QString XyzTileService::cacheNamespace() const
{
    // Secrets stay out of the namespace: its digest names folders on disk.
    const QStringList parts = {m_server.id,
                               xyzTileUrl(m_server, m_projectEpsg, 0, 0, 0),
                               substituteCrsPlaceholders(m_server.matrixUrl, m_projectEpsg),
                               QString::number(int(m_server.mode)),
                               QString::number(m_server.mode == XyzTileServer::project_crs ? m_projectEpsg : 0),
                               QString::number(m_server.tms ? 1 : 0),
                               QString::number(m_server.tileSize),
                               m_server.username,
                               m_themeQueryParameter,
                               m_theme};
    // A change in one of these fields gives another digest, so tiles of different servers, themes
    // or tile sizes never share a folder or a key. The URL of tile 0/0/0 represents the address
    // template. The user name goes in, the password does not.
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Serves both as map key and as relative path below the cache root, in the form digest/zoom/x/y.
// The digest is hexadecimal and holds no percent sign, so the chained arg() calls cannot mistake
// it for a placeholder.
QString XyzTileService::tileKey(int zoom, int x, int y) const
{
    return QStringLiteral("%1/%2/%3/%4").arg(cacheNamespace()).arg(zoom).arg(x).arg(y);
}

// Files hold the bytes as the server sent them, whatever the image format, and Qt can recognise
// the format from the content. The suffix must match the filter in enforceDiskCacheLimit, or the
// files would not be counted.
QString XyzTileService::diskCachePath(const QString& key) const
{
    return m_diskCacheRoot + QLatin1Char('/') + key + QStringLiteral(".png");
}

// Looks in held images, memory cache and disk cache in turn, and falls back to a request. A null
// pixmap means the tile is not there yet, not that it does not exist.
QPixmap XyzTileService::tilePixmap(int zoom, int x, int y)
{
    const QString key = tileKey(zoom, x, y);
    // Marked before the lookup, so that tiles already at hand count as wanted too. tilesForView
    // releases held images, queue entries and requests whose key is not in this set.
    m_wantedKeys.insert(key);
    const auto held = m_heldImages.constFind(key);
    if (held != m_heldImages.constEnd())
        return *held;
    if (const QPixmap* cached = m_memoryCache.object(key); cached && !cached->isNull())
        return *cached;
    // Project-CRS tiles are never written to the caches by handleTileReply, so there is nothing to
    // look for on disk.
    if (m_server.mode == XyzTileServer::web_mercator) {
        const QString path = diskCachePath(key);
        if (QFileInfo(path).isFile()) {
            QPixmap pixmap;
            if (pixmap.load(path)) {
                // Reading refreshes the time stamp: eviction removes the least recently used tiles.
                ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
                // The cache takes ownership of the copy and may delete it later, which is why the
                // caller gets its own pixmap.
                m_memoryCache.insert(key, new QPixmap(pixmap), 1);
                return pixmap;
            }
            qWarning().noquote() << "XYZ tiles: invalid disk cache image" << path;
            // An undecodable file has to go, or each later lookup would fail on it again. The
            // warning is given only if the file is still there, as another program sharing the
            // cache may have removed it first.
            if (!QFile::remove(path) && QFileInfo::exists(path))
                qWarning().noquote() << "XYZ tiles: unable to remove invalid disk cache image" << path;
        }
    }
    requestTile(zoom, x, y);
    return {};
}

// m_queueOrder holds the order of arrival and m_queued the coordinates. Asking again for a queued
// key keeps its place in the line.
void XyzTileService::enqueue(const QString& key, int zoom, int x, int y)
{
    if (!m_queued.contains(key))
        m_queueOrder.append(key);
    m_queued.insert(key, {zoom, x, y});
}

// Called on each lookup that finds no image, so a redraw must not double the work: tiles on their
// way, waiting or recently failed are left as they are.
void XyzTileService::requestTile(int zoom, int x, int y)
{
    const QString key = tileKey(zoom, x, y);
    if (m_inFlight.contains(key) || m_queued.contains(key))
        return;
    const auto failed = m_failedAt.constFind(key);
    if (failed != m_failedAt.constEnd()) {
        // A tile that failed 29999 ms ago is still held back; at 30000 ms it is tried again.
        if (now() - *failed < kFailureBackoffMs)
            return;
        m_failedAt.remove(key);
    }
    if (m_inFlight.size() >= kPerServiceInFlight || g_globalInFlight >= kProcessInFlight)
        enqueue(key, zoom, x, y);
    else
        startTileRequest(key, zoom, x, y);
}

void XyzTileService::startTileRequest(const QString& key, int zoom, int x, int y)
{
    // Holds the process limit for both callers. A tile that does not get a slot goes to the end of
    // the queue instead of being lost.
    if (g_globalInFlight >= kProcessInFlight) {
        enqueue(key, zoom, x, y);
        return;
    }
    QUrl url(xyzTileUrl(m_server, m_projectEpsg, zoom, x, y), QUrl::TolerantMode);
    if (!m_theme.isEmpty()) {
        QUrlQuery query(url);
        // The address template may already contain the theme parameter; removing it first avoids
        // sending two values.
        query.removeAllQueryItems(m_themeQueryParameter);
        query.addQueryItem(m_themeQueryParameter, m_theme);
        url.setQuery(query);
    }
    QNetworkRequest request = makeXyzTileRequest(url.toString());
    // The theme travels in the query and in the header, whose name the capabilities reply may
    // replace but never make empty.
    if (!m_theme.isEmpty() && !m_themeHeader.trimmed().isEmpty())
        request.setRawHeader(m_themeHeader.toUtf8(), m_theme.toUtf8());
    QNetworkReply* reply = m_network->get(request);
    limitReplyBody(reply, kMaxTileBodyBytes);
    m_inFlight.insert(key, reply);
    ++g_globalInFlight;
    // Captured by value at sending time, for comparison with the member when the reply arrives.
    const quint64 generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, key, generation] { handleTileReply(reply, key, generation); });
}

// The end of each tile request, whether it succeeded, failed or was aborted. A success is cached
// or held, a failure is recorded for back-off, and in both cases the freed slot is offered to all
// services.
void XyzTileService::handleTileReply(QNetworkReply* reply, const QString& key, quint64 generation)
{
    // Deletion is deferred because this code runs inside a signal of the reply itself.
    reply->deleteLater();
    // Lowered before the first return, since a stale or dropped request occupied a slot as well.
    g_globalInFlight = std::max(0, g_globalInFlight - 1);
    // The second test catches requests that tilesForView dropped without raising the generation,
    // also when the same tile has been requested anew under the same key.
    if (generation != m_requestGeneration || m_inFlight.value(key) != reply) {
        startQueuedRequestsOfAllServices();
        return;
    }
    m_inFlight.remove(key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString message;
    // Tested before the general error, because a reply refused for its size may carry a network
    // error too and would then get a less helpful message.
    if (replyBodyTooLarge(reply)) {
        message = tooLargeText(kMaxTileBodyBytes);
    } else if (reply->error() != QNetworkReply::NoError) {
        // A server may explain the failure as {"error": "..."}; that text is preferred to Qt's
        // description of the HTTP error.
        const QByteArray body = reply->readAll();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        const QString detail = doc.isObject() ? doc.object().value(QStringLiteral("error")).toString().trimmed() : QString();
        message = trXyzTileService("Tile request failed: %1").arg(detail.isEmpty() ? reply->errorString() : detail);
    } else {
        const QByteArray body = reply->readAll();
        QPixmap image;
        // Zoom levels are computed from this size, so an image of other dimensions would show at
        // the wrong resolution and counts as a failure even if it decodes.
        const int expected = m_server.mode == XyzTileServer::project_crs ? m_tileMatrix.tile_size : m_server.tileSize;
        if (image.loadFromData(body) && image.width() == expected && image.height() == expected) {
            bool cached = false;
            // Here project-CRS tiles and replies that forbid caching are kept out of both caches.
            if (m_server.mode == XyzTileServer::web_mercator && !replyForbidsCaching(reply)) {
                m_memoryCache.insert(key, new QPixmap(image), 1);
                writeDiskCache(key, body);
                cached = true;
            }
            // An image that was not cached exists only here and would be requested again at once
            // if it were not held. It is released when the tile leaves the view. A tile no longer
            // wanted causes no redraw.
            if (m_wantedKeys.contains(key)) {
                if (!cached)
                    m_heldImages.insert(key, image);
                emit tileReady();
            }
            startQueuedRequestsOfAllServices();
            return;
        }
        message = trXyzTileService("Tile response must be a decodable %1 x %1 image.").arg(expected);
    }

    // The failure branches above all arrive here with message set.
    m_failedAt.insert(key, now());
    bool missing = false;
    // Absent elevation tiles are expected, so the view answers them with a coarser zoom. An export
    // does not record them, and the tile counts as failed there.
    if (!m_lineContextExportActive && m_server.encoding == XyzTileServer::terrarium
        && m_missingTerrariumTiles.size() < kMaxMissingTerrarium) {
        // 404 and 410 say the tile does not exist. 403 is read that way only for addresses of the
        // public terrarium source.
        missing = status == 404 || status == 410
                  || (status == 403 && reply->url().toString().startsWith(publicTerrariumPrefix()));
        if (missing)
            m_missingTerrariumTiles.insert(key);
    }
    const QNetworkReply::NetworkError error = reply->error();
    // Temporary conditions. Only the line context export uses this set, to grant a tile one more
    // attempt; ordinary views rely on the back-off alone.
    if (status == 429 || status >= 500 || error == QNetworkReply::TimeoutError
        || error == QNetworkReply::TemporaryNetworkFailureError || error == QNetworkReply::RemoteHostClosedError)
        m_retryableFailures.insert(key);
    // A 400 with a theme set is taken as the server rejecting the theme, so the theme is dropped
    // and the list fetched anew, at most once in 5 seconds. During an export the theme stays,
    // because a change would end it as a changed source.
    if (!m_lineContextExportActive && status == 400 && !m_theme.isEmpty()) {
        m_theme.clear();
        emit themeOptionsChanged();
        if (m_themesSupported && !m_themeListEndpoint.isEmpty() && now() - m_lastThemeListRequestMs >= 5000)
            requestThemeList();
    }
    // reportWarning stays silent on a repeated text, but the view still has to learn about the
    // newly missing tile to step down a level, so the signal is sent directly.
    if (missing && message == m_lastWarning)
        emit tileReady();
    else
        reportWarning(message);
    startQueuedRequestsOfAllServices();
}

// Fills free slots in order of arrival. Skipped entries take no slot, so the loop goes on until a
// limit is reached or the queue is empty.
void XyzTileService::startQueuedRequests()
{
    const qint64 t = now();
    while (m_inFlight.size() < kPerServiceInFlight && g_globalInFlight < kProcessInFlight && !m_queueOrder.isEmpty()) {
        const QString key = m_queueOrder.takeFirst();
        const auto it = m_queued.constFind(key);
        if (it == m_queued.constEnd())
            continue;
        // Copied first, because removing the key invalidates the iterator.
        const Queued q = *it;
        m_queued.remove(key);
        // The view may have moved on while the tile waited, so a key no longer wanted is discarded
        // without a request.
        if (!m_wantedKeys.contains(key) || m_inFlight.contains(key))
            continue;
        const auto failed = m_failedAt.constFind(key);
        if (failed != m_failedAt.constEnd()) {
            if (t - *failed < kFailureBackoffMs)
                continue;
            m_failedAt.remove(key);
        }
        startTileRequest(key, q.zoom, q.x, q.y);
    }
}

void XyzTileService::startQueuedRequestsOfAllServices()
{
    // Works on a copy of the set and checks membership again, so a service that disappears during
    // the loop is not touched. The order is that of a hash set, so no service has a fixed
    // priority.
    const QList<XyzTileService*> services = liveServices().values();
    for (XyzTileService* service : services) {
        if (liveServices().contains(service))
            service->startQueuedRequests();
    }
}

void XyzTileService::writeDiskCache(const QString& key, const QByteArray& body)
{
    const QString path = diskCachePath(key);
    // The key contains slashes, so this is the folder digest/zoom/x, created on demand.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "XYZ tiles: unable to create cache directory" << folder;
        return;
    }
    // Written beside the target and renamed into place: a reader (this or another program sharing
    // the cache) sees the old file or the whole new one, never a half-written tile.
    platform::SafeFile file(path);
    // Nothing replaces the target until commit(). If a step fails the tile stays in the memory
    // cache and only the disk copy is missing.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        qWarning().noquote() << "XYZ tiles: unable to write disk cache" << path << file.errorString();
        file.cancelWriting();
        return;
    }
    m_bytesSinceLimitCheck += body.size();
    static bool checkedOnce = false;
    // The flag is shared by all services, so the first write of the process scans the cache. After
    // that a service scans when it has written more than an eighth of the limit itself, 64 MiB for
    // a limit of 512 MiB.
    if (!checkedOnce || m_bytesSinceLimitCheck > m_diskCacheLimit / 8) {
        checkedOnce = true;
        enforceDiskCacheLimit();
    }
}

// Covers the whole cache root, including folders of other servers and themes, since the limit
// applies to all of them together.
void XyzTileService::enforceDiskCacheLimit()
{
    m_bytesSinceLimitCheck = 0;
    struct Entry {
        QString path;
        qint64 size;
        qint64 used;
    };
    QList<Entry> entries;
    qint64 total = 0;
    QDirIterator it(m_diskCacheRoot, {QStringLiteral("*.png")}, QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // tilePixmap renews the modification time on each disk hit, so the oldest time marks the
        // tile unused for longest.
        entries.append({info.filePath(), info.size(), info.lastModified().toMSecsSinceEpoch()});
        total += info.size();
    }
    if (total <= m_diskCacheLimit)
        return;
    // Evict down to 90 % so that the next few writes do not scan again at once.
    const qint64 target = m_diskCacheLimit - m_diskCacheLimit / 10;
    // Oldest first. With a limit of 512 MiB, files are removed until about 461 MiB are left.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& e : std::as_const(entries)) {
        if (total <= target)
            break;
        // The size is subtracted only if the removal worked, so a file that cannot be deleted
        // makes the next oldest one go instead.
        if (QFile::remove(e.path))
            total -= e.size;
    }
}

// Empties the memory cache for all sources, but on disk only the folder of the current server and
// theme. The reset comes first, so that no reply still under way writes into the folder being
// removed.
void XyzTileService::clearDiskCache()
{
    resetRequests();
    m_memoryCache.clear();
    m_lastWarning.clear();
    // Without a server id or a cache root no folder is touched.
    if (m_server.id.isEmpty() || m_diskCacheRoot.isEmpty())
        return;
    QDir folder(m_diskCacheRoot + QLatin1Char('/') + cacheNamespace());
    if (folder.exists() && !folder.removeRecursively())
        reportWarning(trXyzTileService("Unable to remove the tile disk cache."));
}

// ---------------------------------------------------------------- local tile server metadata

QString XyzTileService::serverEndpointUrl(const QString& endpoint) const
{
    // Accepts a path or a complete address and returns an empty string if no permitted URL can be
    // formed, which callers take as the sign not to send.
    const QString path = normalizeEndpointPath(endpoint, QString());
    const QUrl tile(xyzTileUrl(m_server, m_projectEpsg, 0, 0, 0), QUrl::TolerantMode);
    QUrl url(path);
    if (url.isValid() && !url.scheme().isEmpty()) {
        if (url.host().trimmed() == QLatin1String("0.0.0.0") && tile.isValid() && !tile.host().isEmpty())
            url.setHost(tile.host());
        // An address the server names must stay on the server's own origin.
        if (!tile.isValid() || !sameOrigin(url, tile))
            return {};
        return url.toString();
    }
    if (!tile.isValid() || tile.scheme().isEmpty() || tile.host().isEmpty())
        return {};
    // Starting from the tile URL keeps its scheme, host and port; the query and fragment belong to
    // the tile and are dropped.
    QUrl result = tile;
    result.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    result.setQuery(QString());
    result.setFragment(QString());
    return result.toString();
}

// Takes no slot of the tile limits. Callers connect to finished, and their handlers delete the
// reply.
QNetworkReply* XyzTileService::sendMetadataRequest(const QString& url)
{
    QNetworkReply* reply = m_network->get(makeXyzTileRequest(url));
    limitReplyBody(reply, kMaxJsonBodyBytes);
    return reply;
}

// For a local server this asks anew and keeps the theme state until the reply arrives. Other
// servers have no theme support here, so the state is cleared, with a signal only if there was
// something to clear.
void XyzTileService::refreshCapabilities()
{
    if (isLocalXyzTileServer(m_server, m_projectEpsg)) {
        // Zero lifts the 5 second spacing, so the theme list can follow the capabilities reply at
        // once.
        m_lastThemeListRequestMs = 0;
        requestCapabilities();
        return;
    }
    const bool hadState = m_themesSupported || !m_themeOptions.isEmpty() || !m_theme.isEmpty();
    m_themesSupported = false;
    m_themeOptions.clear();
    m_theme.clear();
    m_lastThemeListRequestMs = 0;
    if (hadState)
        emit themeOptionsChanged();
}

// One request at a time. A failure leaves no trace, so a later call may simply try again.
void XyzTileService::requestCapabilities()
{
    if (!isLocalXyzTileServer(m_server, m_projectEpsg) || m_capabilitiesReply)
        return;
    const QString url = serverEndpointUrl(QStringLiteral("/capabilities"));
    if (url.isEmpty())
        return;
    QNetworkReply* reply = sendMetadataRequest(url);
    m_capabilitiesReply = reply;
    const quint64 generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { handleCapabilitiesReply(reply, generation); });
}

void XyzTileService::handleCapabilitiesReply(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != m_requestGeneration || reply != m_capabilitiesReply)
        return;
    m_capabilitiesReply = nullptr;
    // Failure is silent, and the theme state from before stays in force.
    if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (!doc.isObject())
        return;
    // Missing objects read as empty ones, so a reply that does not mention themes counts as not
    // supporting them.
    const QJsonObject themeObject = doc.object().value(QStringLiteral("theme")).toObject();
    const bool supported = themeObject.value(QStringLiteral("supported")).toBool(false);
    const QString queryParam = themeObject.value(QStringLiteral("query_param")).toString().trimmed();
    const QString header = themeObject.value(QStringLiteral("header")).toString().trimmed();
    const QString rawEndpoint =
        doc.object().value(QStringLiteral("endpoints")).toObject().value(QStringLiteral("themes")).toString().trimmed();
    const QString endpoint = rawEndpoint.isEmpty() ? QString() : normalizeEndpointPath(rawEndpoint, QString());
    // Collects the changes of several fields so that listeners get one signal for the reply, after
    // the fields have been set.
    bool changed = false;
    if (endpoint != m_themeListEndpoint) {
        m_themeListEndpoint = endpoint;
        changed = true;
    }
    if (!queryParam.isEmpty() && queryParam != m_themeQueryParameter) {
        m_themeQueryParameter = queryParam;
        changed = true;
    }
    // The server names a header we then send with every tile: only a harmless custom one.
    if (!header.isEmpty() && header != m_themeHeader && isAcceptableThemeHeaderName(header)) {
        m_themeHeader = header;
        changed = true;
    }
    if (supported != m_themesSupported) {
        m_themesSupported = supported;
        changed = true;
    }
    if (supported) {
        if (changed)
            emit themeOptionsChanged();
    } else {
        if (!m_themeOptions.isEmpty()) {
            m_themeOptions.clear();
            changed = true;
        }
        // An export keeps its theme even now; its loop then sees that themes are unsupported and
        // ends with a message about the unavailable theme.
        if (!m_theme.isEmpty() && !m_lineContextExportActive) {
            m_theme.clear();
            emit themeOptionsChanged();
        } else if (changed) {
            emit themeOptionsChanged();
        }
    }
    // Comes last, since the endpoint, the support flag and the parameter name must be in place
    // before the list is fetched.
    if (m_themesSupported && !m_themeListEndpoint.isEmpty())
        requestThemeList();
}

void XyzTileService::requestThemeList()
{
    if (!m_themesSupported || m_themeListEndpoint.trimmed().isEmpty() || m_themeListReply)
        return;
    const qint64 t = now();
    // At least 5 seconds between two requests; 0 means that none was made or that
    // refreshCapabilities lifted the wait. The time is taken when sending, so failed requests
    // count as well.
    if (m_lastThemeListRequestMs > 0 && t - m_lastThemeListRequestMs < 5000)
        return;
    const QString url = serverEndpointUrl(m_themeListEndpoint);
    if (url.isEmpty())
        return;
    m_lastThemeListRequestMs = t;
    QNetworkReply* reply = sendMetadataRequest(url);
    m_themeListReply = reply;
    const quint64 generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { handleThemeListReply(reply, generation); });
}

void XyzTileService::handleThemeListReply(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != m_requestGeneration || reply != m_themeListReply)
        return;
    m_themeListReply = nullptr;
    if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply)) {
        // A failed fetch keeps the known options as long as the server supports themes.
        if (!m_themesSupported && !m_themeOptions.isEmpty()) {
            m_themeOptions.clear();
            emit themeOptionsChanged();
        }
        return;
    }
    QString error;
    const QList<XyzThemeOption> list = parseThemeListJson(reply->readAll(), &error);
    if (!error.isEmpty()) {
        reportWarning(error);
        return;
    }
    const QList<XyzThemeOption> oldOptions = m_themeOptions;
    const QString oldTheme = m_theme;
    m_themeOptions = list;
    if (!list.isEmpty())
        m_themesSupported = true;
    // A selected theme that the server no longer lists is dropped. During an export it stays, and
    // the export loop reports it as unavailable.
    if (!m_theme.isEmpty() && !m_lineContextExportActive
        && std::none_of(list.begin(), list.end(), [this](const XyzThemeOption& o) { return o.id == m_theme; }))
        m_theme.clear();
    bool differs = oldOptions.size() != list.size() || oldTheme != m_theme;
    // The loop is entered only if both lists have the same length, so one index fits both. The
    // order of the entries counts as a difference.
    for (int i = 0; !differs && i < list.size(); ++i) {
        differs = oldOptions[i].id != list[i].id || oldOptions[i].label != list[i].label
                  || oldOptions[i].isDefault != list[i].isDefault;
    }
    if (differs)
        emit themeOptionsChanged();
}

void XyzTileService::requestTileMatrix()
{
    // While a server refresh is running no matrix is fetched, because it could still describe the
    // old state. handleRefreshReply asks for it afterwards.
    if (m_server.mode != XyzTileServer::project_crs || m_matrixReply || m_refreshReply)
        return;
    if (!m_projectCrsProjected || m_projectEpsg <= 0)
        return;
    // The view asks for the matrix on each call while it is missing, so without this wait a
    // failing server would get a request per redraw.
    if (m_lastMatrixFailureMs > 0 && now() - m_lastMatrixFailureMs < kFailureBackoffMs)
        return;
    const QString error = validateXyzTileServer(m_server);
    if (!error.isEmpty()) {
        reportWarning(error);
        return;
    }
    QNetworkReply* reply = sendMetadataRequest(xyzTileMatrixUrl(m_server, m_projectEpsg));
    m_matrixReply = reply;
    const quint64 generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { handleTileMatrixReply(reply, generation); });
}

void XyzTileService::handleTileMatrixReply(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    // At most one matrix request is open within a generation, so the number alone identifies the
    // reply.
    if (generation != m_requestGeneration)
        return;
    m_matrixReply = nullptr;
    QString error;
    std::optional<XyzTileMatrix> matrix;
    if (replyBodyTooLarge(reply))
        error = tooLargeText(kMaxJsonBodyBytes);
    else if (reply->error() == QNetworkReply::NoError)
        matrix = parseTileMatrixJson(reply->readAll(), m_projectEpsg, &error);
    if (matrix) {
        m_tileMatrix = *matrix;
        m_lastMatrixFailureMs = 0;
        // Cleared so that a later failure with the same text is reported again.
        m_lastWarning.clear();
        emit tileReady();
        return;
    }
    m_lastMatrixFailureMs = now();
    // On a network error the error text is still empty and is built from the reply. A size refusal
    // or a parser message is already in error and is used as it stands.
    reportWarning(reply->error() != QNetworkReply::NoError && !replyBodyTooLarge(reply)
                      ? trXyzTileService("Tile matrix request failed: %1").arg(reply->errorString())
                      : error);
}

// Clearing comes first and has an effect on any server: tiles are loaded anew even if the server
// cannot be told to rebuild. The reset in there also cancels a refresh still running.
void XyzTileService::refreshLocalServer()
{
    clearDiskCache();
    const QString error = validateXyzTileServer(m_server);
    if (!error.isEmpty()) {
        reportWarning(error);
        return;
    }
    QUrl base(xyzTileUrl(m_server, m_projectEpsg, 0, 0, 0), QUrl::TolerantMode);
    const QString path = base.path();
    // Only a server on this computer is asked to rebuild its tiles.
    const bool refreshable =
        isLocalXyzTileServer(m_server, m_projectEpsg)
        && (m_server.mode == XyzTileServer::project_crs || path.startsWith(QLatin1String("/tiles/"))
            || path.startsWith(QLatin1String("/tiles_tms/")));
    if (refreshable) {
        if (m_server.mode == XyzTileServer::project_crs && (!m_projectCrsProjected || m_projectEpsg <= 0)) {
            reportWarning(trXyzTileService("A projected project EPSG code is required to refresh Project-CRS tiles."));
            return;
        }
        base.setPath(QStringLiteral("/refresh"));
        base.setQuery(QString());
        base.setFragment(QString());
        QNetworkReply* reply = sendMetadataRequest(base.toString());
        // While this is set, tilesForView returns no tiles, so old tiles are not fetched and
        // cached while the server is rebuilding them.
        m_refreshReply = reply;
        const quint64 generation = m_requestGeneration;
        connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { handleRefreshReply(reply, generation); });
    }
    emit tileReady();
}

void XyzTileService::handleRefreshReply(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != m_requestGeneration)
        return;
    m_refreshReply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        // Starts the matrix back-off, so a failed refresh is not followed at once by a matrix
        // request to the same server.
        m_lastMatrixFailureMs = now();
        reportWarning(trXyzTileService("Tile server refresh failed: %1").arg(reply->errorString()));
        return;
    }
    // The reset before the refresh discarded the matrix, so it has to be loaded again.
    if (m_server.mode == XyzTileServer::project_crs)
        requestTileMatrix();
    emit tileReady();
}

// ---------------------------------------------------------------- tiles for a view

QList<XyzTile> XyzTileService::tilesForView(const QRectF& viewRect, const QSize& pixelSize)
{
    // tilePixmap fills this set anew during the call, and whatever is missing from it afterwards
    // is released or cancelled. A service can therefore serve only one view at a time; two views
    // taking turns would cancel each other's requests.
    m_wantedKeys.clear();
    QList<XyzTile> result;
    const QString invalid = validateXyzTileServer(m_server);
    if (!invalid.isEmpty()) {
        // Invalid input does not return early: the cleanup below then runs with an empty set and
        // cancels all tile work.
        reportWarning(invalid);
    } else if (!m_refreshReply && finite(viewRect.left()) && finite(viewRect.right()) && finite(viewRect.top())
               && finite(viewRect.bottom()) && finite(viewRect.width()) && finite(viewRect.height())
               && viewRect.right() > viewRect.left() && viewRect.bottom() > viewRect.top() && pixelSize.width() > 0
               && pixelSize.height() > 0) {
        result = m_server.mode == XyzTileServer::project_crs ? projectCrsTilesForView(viewRect, pixelSize)
                                                              : webMercatorTilesForView(viewRect, pixelSize);
    }
    for (auto it = m_heldImages.begin(); it != m_heldImages.end();)
        it = m_wantedKeys.contains(it.key()) ? std::next(it) : m_heldImages.erase(it);
    for (auto it = m_queued.begin(); it != m_queued.end();)
        it = m_wantedKeys.contains(it.key()) ? std::next(it) : m_queued.erase(it);
    // Brings the order list back in line with the queue.
    m_queueOrder.removeIf([this](const QString& key) { return !m_queued.contains(key); });
    // Forgetting failures outside the view means a tile is tried again at once when the view
    // returns to it.
    for (auto it = m_failedAt.begin(); it != m_failedAt.end();)
        it = m_wantedKeys.contains(it.key()) ? std::next(it) : m_failedAt.erase(it);
    // Aborted only after the loop, because abort() runs handleTileReply immediately, and that may
    // start queued requests and insert into m_inFlight. As the keys are already gone, the handler
    // treats the replies as stale and records no failure.
    QList<QNetworkReply*> dropped;
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        if (m_wantedKeys.contains(it.key())) {
            ++it;
        } else {
            dropped.append(it.value());
            it = m_inFlight.erase(it);
        }
    }
    for (QNetworkReply* reply : dropped) {
        if (!reply->isFinished())
            reply->abort();
    }
    // Once all tiles are there the old warning is settled, and the same text may be reported again
    // later. An empty result proves nothing and keeps it.
    if (!result.isEmpty()
        && std::all_of(result.cbegin(), result.cend(), [](const XyzTile& t) { return !t.image.isNull(); }))
        m_lastWarning.clear();
    return result;
}

int XyzTileService::webMercatorZoomForView(const QRectF& viewRect, const QSize& pixelSize) const
{
    if (pixelSize.width() <= 0 || pixelSize.height() <= 0 || viewRect.width() <= 0 || viewRect.height() <= 0)
        return m_server.minZoom;
    // Taken from the shorter side of the view over the shorter side of the output, which assumes
    // both have about the same proportions.
    const double unitsPerPixel =
        std::min(viewRect.width(), viewRect.height()) / double(std::min(pixelSize.width(), pixelSize.height()));
    // Written as a negation so that NaN is caught too.
    if (!(unitsPerPixel > 0))
        return m_server.minZoom;
    // Ordinary views treat project units as Web Mercator metres and take the nearest zoom. An
    // export measures the real scale at the centre of the view, because it promises a resolution.
    if (m_lineContextExportActive) {
        double metresPerPixel = unitsPerPixel;
        if (m_projectToWebMercator) {
            const QPointF c = viewRect.center();
            // The centre, the point one pixel to the right and the point one pixel up; their
            // distances after the transformation show how large a pixel is in Web Mercator.
            double xs[3] = {c.x(), c.x() + unitsPerPixel, c.x()};
            double ys[3] = {c.y(), c.y(), c.y() + unitsPerPixel};
            int ok[3] = {0, 0, 0};
            // A failed measurement asks for zoom 26. If the server's maximum is below that,
            // acceptTileRange sees a request it cannot fully meet.
            if (!m_projectToWebMercator->Transform(3, xs, ys, nullptr, ok) || !ok[0] || !ok[1] || !ok[2])
                return 26;
            metresPerPixel = std::max(std::hypot(xs[1] - xs[0], ys[1] - ys[0]), std::hypot(xs[2] - xs[0], ys[2] - ys[0]));
            if (!(metresPerPixel > 0) || !finite(metresPerPixel))
                return 26;
        }
        // Rounded up so the tiles are never coarser than the output, and not clamped to the
        // server's limits so that a shortfall can be noticed. With 256 pixel tiles and 130 m per
        // pixel the exact value is 10.23: this gives 11, where an ordinary view takes 10.
        const double z = std::ceil(std::log2(kWorldSize / m_server.tileSize / metresPerPixel));
        return int(std::clamp(z, 0.0, 60.0));
    }
    return zoomForResolution(kWorldSize, m_server.tileSize, unitsPerPixel, m_server.minZoom, m_server.maxZoom);
}

// The tile range either mode found: refused with a warning when there is none, or when a line
// context background would come out coarser than asked and that is not allowed.
bool XyzTileService::acceptTileRange(const XyzTileRange& range)
{
    if (!range.found) {
        reportWarning(trXyzTileService("Visible tile count exceeds %1 at the server's minimum zoom; lower Min zoom.").arg(kMaxTilesPerView));
        return false;
    }
    if (m_lineContextExportActive) {
        // Stored before the check, since prepareLineContextBackground compares it with the
        // requested zoom for its note. A request for 14 answered with 12 is refused here unless
        // lower resolution is allowed.
        m_actualZoom = range.zoom;
        if (!m_allowLowerResolution && m_actualZoom < m_requestedZoom) {
            reportWarning(trXyzTileService("Line context background cannot meet the requested resolution within the server zoom and "
                             "36-tile limits. Enable Allow lower resolution or reduce output DPI."));
            return false;
        }
    }
    return true;
}

QList<XyzTile> XyzTileService::webMercatorTilesForView(const QRectF& viewRect, const QSize& pixelSize)
{
    if (!m_webMercatorReady || !m_projectToWebMercator || !m_webMercatorToProject || viewRect.width() <= 0
        || viewRect.height() <= 0)
        return {};
    double xs[4] = {viewRect.left(), viewRect.right(), viewRect.left(), viewRect.right()};
    double ys[4] = {viewRect.top(), viewRect.top(), viewRect.bottom(), viewRect.bottom()};
    int ok[4] = {0, 0, 0, 0};
    if (!m_projectToWebMercator->Transform(4, xs, ys, nullptr, ok))
        return {};
    for (int i = 0; i < 4; ++i) {
        if (!ok[i] || !finite(xs[i]) || !finite(ys[i]))
            return {};
    }
    // Web Mercator ends at this square. A view wholly outside collapses to an empty box and yields
    // no tiles and no warning.
    const auto clampW = [](double v) { return std::clamp(v, -kHalfWorld, kHalfWorld); };
    const double minX = clampW(*std::min_element(xs, xs + 4));
    const double maxX = clampW(*std::max_element(xs, xs + 4));
    const double minY = clampW(*std::min_element(ys, ys + 4));
    const double maxY = clampW(*std::max_element(ys, ys + 4));
    if (!(minX < maxX) || !(minY < maxY))
        return {};
    const QRectF box(QPointF(minX, minY), QPointF(maxX, maxY));
    const int wanted = webMercatorZoomForView(viewRect, pixelSize);
    int maxZ = m_server.maxZoom;
    bool stepDown = false;
    if (m_lineContextExportActive) {
        m_requestedZoom = wanted;
    } else if (m_server.encoding == XyzTileServer::terrarium) {
        stepDown = true;
        if (m_server.url.trimmed().startsWith(publicTerrariumPrefix(), Qt::CaseInsensitive))
            maxZ = std::min(maxZ, 15);
    }
    // The limit of 15 may lie below the configured minimum; without this the search would start
    // below its own end and find nothing.
    const int minZ = std::min(m_server.minZoom, maxZ);
    // The wanted zoom moved into the permitted range: with limits 3 and 15, a wish for 18 becomes
    // 15 and a wish for 1 becomes 3.
    const int zoom = wanted > maxZ ? maxZ : std::max(wanted, minZ);
    XyzTileRange range = findTileRange(box, -kHalfWorld, kHalfWorld, kWorldSize, zoom, minZ);
    // If one tile of the range is known to be missing, the whole view moves to a coarser level, so
    // all its tiles share one zoom. Each pass searches from one level below, until a range has no
    // missing tile or the minimum is reached.
    while (stepDown && range.found && range.zoom > minZ && !m_missingTerrariumTiles.isEmpty()) {
        bool anyMissing = false;
        for (int y = range.firstRow; y <= range.lastRow && !anyMissing; ++y) {
            for (int x = range.firstColumn; x <= range.lastColumn && !anyMissing; ++x)
                anyMissing = m_missingTerrariumTiles.contains(tileKey(range.zoom, x, y));
        }
        if (!anyMissing)
            break;
        range = findTileRange(box, -kHalfWorld, kHalfWorld, kWorldSize, range.zoom - 1, minZ);
    }
    if (!acceptTileRange(range))
        return {};
    QList<XyzTile> tiles;
    for (int y = range.firstRow; y <= range.lastRow; ++y) {
        for (int x = range.firstColumn; x <= range.lastColumn; ++x) {
            // Tile edges in Web Mercator metres. At zoom 1 the span equals kHalfWorld, so column
            // 1, row 0 runs from x = 0 to kHalfWorld and from y = kHalfWorld down to 0, the
            // north-east quarter.
            const double x0 = x * range.span - kHalfWorld;
            const double x1 = x0 + range.span;
            const double yTop = kHalfWorld - y * range.span;
            const double yBottom = yTop - range.span;
            // Corners run top left, top right, bottom right, bottom left; the assignments to the
            // tile below rely on this order.
            double cx[4] = {x0, x1, x1, x0};
            double cy[4] = {yTop, yTop, yBottom, yBottom};
            int cok[4] = {0, 0, 0, 0};
            bool good = m_webMercatorToProject->Transform(4, cx, cy, nullptr, cok);
            for (int i = 0; good && i < 4; ++i)
                good = cok[i] && finite(cx[i]) && finite(cy[i]);
            QRectF bounds;
            if (good) {
                // A transformed tile is in general a skewed quadrilateral, so the bounds are the
                // smallest upright box around its corners.
                bounds = QRectF(QPointF(*std::min_element(cx, cx + 4), *std::min_element(cy, cy + 4)),
                                QPointF(*std::max_element(cx, cx + 4), *std::max_element(cy, cy + 4)));
                good = bounds.width() > 0 && bounds.height() > 0;
            }
            if (!good) {
                // An ordinary view may leave a gap for a tile that cannot be transformed. An
                // export must be complete, so the failure is remembered and ends it.
                if (m_lineContextExportActive)
                    m_transformFailed = true;
                continue;
            }
            XyzTile tile;
            tile.column = x;
            tile.row = y;
            tile.zoom = range.zoom;
            tile.topLeft = QPointF(cx[0], cy[0]);
            tile.topRight = QPointF(cx[1], cy[1]);
            tile.bottomRight = QPointF(cx[2], cy[2]);
            tile.bottomLeft = QPointF(cx[3], cy[3]);
            tile.bounds = bounds;
            // May start a request. The tile is listed even when its image is null, so callers can
            // see how many are still outstanding.
            tile.image = tilePixmap(range.zoom, x, y);
            tiles.append(tile);
        }
    }
    return tiles;
}

QList<XyzTile> XyzTileService::projectCrsTilesForView(const QRectF& viewRect, const QSize& pixelSize)
{
    if (m_projectEpsg <= 0 || !m_projectCrsProjected)
        return {};
    // The arrival of the matrix emits tileReady, after which the view asks again and gets its
    // tiles.
    if (!m_tileMatrix.loaded) {
        requestTileMatrix();
        return {};
    }
    const XyzTileMatrix& m = m_tileMatrix;
    // The area covered by the tile grid; as in the parser, the smallest y lies world_size below
    // the origin.
    const QRectF square(m.origin.x(), m.origin.y() - m.world_size, m.world_size, m.world_size);
    const QRectF area = viewRect.intersected(m.root_extent).intersected(square);
    // An ordinary view shows whatever part the server covers, but an export with an uncovered edge
    // would be incomplete and is refused.
    if (m_lineContextExportActive && (!m.root_extent.contains(viewRect) || !square.contains(viewRect))) {
        reportWarning(trXyzTileService("LCM footprint extends outside the tile server's matrix coverage."));
        return {};
    }
    if (!area.isValid())
        return {};
    int wanted = m_server.minZoom;
    const double unitsPerPixel =
        std::min(viewRect.width(), viewRect.height()) / double(std::min(pixelSize.width(), pixelSize.height()));
    // The division above is done in floating point and cannot trap on an empty size; its result is
    // used only after these checks.
    if (pixelSize.width() >= 1 && pixelSize.height() >= 1 && viewRect.width() > 0 && viewRect.height() > 0
        && m.world_size > 0 && unitsPerPixel > 0) {
        // As in Web Mercator mode, rounded up and free of the server's limits, so that
        // acceptTileRange can detect a shortfall.
        if (m_lineContextExportActive)
            wanted = int(std::clamp(std::ceil(std::log2(m.world_size / m.tile_size / unitsPerPixel)), 0.0, 60.0));
        else
            wanted = zoomForResolution(m.world_size, m.tile_size, unitsPerPixel, m_server.minZoom, m_server.maxZoom);
    }
    if (m_lineContextExportActive)
        m_requestedZoom = wanted;
    const int zoom = wanted > m_server.maxZoom ? m_server.maxZoom : std::max(wanted, m_server.minZoom);
    const XyzTileRange range = findTileRange(area, m.origin.x(), m.origin.y(), m.world_size, zoom, m_server.minZoom);
    if (!acceptTileRange(range))
        return {};
    QList<XyzTile> tiles;
    for (int y = range.firstRow; y <= range.lastRow; ++y) {
        for (int x = range.firstColumn; x <= range.lastColumn; ++x) {
            // The grid is already in project coordinates, so corners follow from the index without
            // transformation: with origin x 5000 and span 100, column 3 starts at 5300.
            const double x0 = m.origin.x() + x * range.span;
            const double x1 = x0 + range.span;
            const double yTop = m.origin.y() - y * range.span;
            const double yBottom = yTop - range.span;
            XyzTile tile;
            tile.column = x;
            tile.row = y;
            tile.zoom = range.zoom;
            tile.topLeft = QPointF(x0, yTop);
            tile.topRight = QPointF(x1, yTop);
            tile.bottomRight = QPointF(x1, yBottom);
            tile.bottomLeft = QPointF(x0, yBottom);
            tile.bounds = QRectF(QPointF(x0, yBottom), QPointF(x1, yTop));
            tile.image = tilePixmap(range.zoom, x, y);
            tiles.append(tile);
        }
    }
    return tiles;
}

// ---------------------------------------------------------------- line context background

bool XyzTileService::prepareLineContextBackground(const QRectF& footprint, const QSize& outputPixelSize,
                                                  bool allowLowerResolution, const std::function<bool()>& isCancelled,
                                                  const std::function<void(const QString&)>& progress,
                                                  QList<XyzTile>* tiles, QStringList* notes, QString* error, int timeoutMs)
{
    if (error)
        error->clear();
    // The nested event loop below lets user actions through, so a second call can arrive while the
    // first is still waiting.
    if (m_lineContextExportActive) {
        if (error)
            *error = trXyzTileService("A Line context tile preparation is already active.");
        return false;
    }
    QEventLoop loop;
    QTimer timer;
    // Tells fail() whether this call has set the export flag and therefore has to clear it.
    bool active = false;
    // The common way out after an error: it stores and reports the text, cancels all requests and
    // gives the export flag back.
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        reportWarning(text);
        resetRequests();
        timer.stop();
        loop.quit();
        if (active)
            m_lineContextExportActive = false;
        return false;
    };
    if (!tiles || !notes || !finite(footprint.left()) || !finite(footprint.right()) || !finite(footprint.top())
        || !finite(footprint.bottom()) || footprint.right() <= footprint.left() || footprint.bottom() <= footprint.top()
        || outputPixelSize.isEmpty() || timeoutMs <= 0)
        return fail(trXyzTileService("Invalid Line context tile preparation input."));
    tiles->clear();
    notes->clear();
    const QString invalid = validateXyzTileServer(m_server);
    if (!invalid.isEmpty()) {
        if (error)
            *error = invalid;
        reportWarning(invalid);
        resetRequests();
        return false;
    }
    if (!isReady() || !m_projectCrsProjected)
        return fail(trXyzTileService("Line context export requires a valid projected project CRS."));

    // From here on zooms are computed for real resolution, missing tiles no longer lead to coarser
    // ones, and replies leave the selected theme unchanged.
    m_lineContextExportActive = true;
    active = true;
    m_allowLowerResolution = allowLowerResolution;
    m_transformFailed = false;
    // Compared in each pass: a changed server, CRS or theme would otherwise mix tiles of two
    // sources in one picture.
    const quint64 startGeneration = m_requestGeneration;
    const QString startTheme = m_theme;
    // The loop treats a present warning as failure, so an old one must go. Clearing the failures
    // lets tiles in back-off be tried at once.
    m_lastWarning.clear();
    m_failedAt.clear();
    m_retryableFailures.clear();
    m_lastMatrixFailureMs = 0;
    // Confirms that the server still offers the theme before it is used.
    if (!m_theme.isEmpty())
        refreshCapabilities();
    if (m_server.mode == XyzTileServer::project_crs && !m_tileMatrix.loaded)
        requestTileMatrix();

    QElapsedTimer clock;
    clock.start();
    // Keys that have had their second attempt; a tile gets no third one.
    QSet<QString> retried;
    // Wakes the loop even when no tile arrives, so cancellation and timeout are noticed within
    // about 25 ms.
    timer.setInterval(25);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection readyConnection = connect(this, &XyzTileService::tileReady, &loop, &QEventLoop::quit);
    // Ends the connection on every way out of the function.
    const auto disconnectReady = qScopeGuard([readyConnection] { QObject::disconnect(readyConnection); });
    timer.start();
    const QPointer<XyzTileService> self(this);

    for (;;) {
        if (isCancelled && isCancelled())
            return fail(trXyzTileService("Line context tile preparation cancelled."));
        if (m_requestGeneration != startGeneration || m_theme != startTheme)
            return fail(trXyzTileService("Line context tile source changed during export."));
        if (clock.elapsed() >= timeoutMs)
            return fail(trXyzTileService("Line context tile preparation timed out after %1 seconds.").arg(numberText(timeoutMs / 1000.0)));
        if (!m_lastWarning.isEmpty())
            return fail(m_lastWarning);
        // Themes and coverage can be judged only after these replies, so no tiles are asked for
        // until then.
        const bool metadataPending = m_matrixReply || m_capabilitiesReply || m_themeListReply;
        if (metadataPending) {
            if (progress)
                progress(trXyzTileService("Loading Line context server metadata..."));
        } else {
            if (!m_theme.isEmpty()
                && (!m_themesSupported
                    || std::none_of(m_themeOptions.cbegin(), m_themeOptions.cend(),
                                    [this](const XyzThemeOption& o) { return o.id == m_theme; })))
                return fail(trXyzTileService("The selected Line context theme is unavailable; reopen the exporter after selecting an "
                               "available theme."));
            QList<XyzTile> list = tilesForView(footprint, outputPixelSize);
            if (m_transformFailed)
                return fail(trXyzTileService("Cannot transform all required Line context background tiles."));
            if (!m_lastWarning.isEmpty())
                return fail(m_lastWarning);
            // An empty list is acceptable only while the matrix is still on its way, which the
            // call above may just have requested.
            if (list.isEmpty() && !m_matrixReply)
                return fail(trXyzTileService("The tile server returned no coverage for the Line context footprint."));
            const auto ready = std::count_if(list.cbegin(), list.cend(), [](const XyzTile& t) { return !t.image.isNull(); });
            if (progress)
                progress(trXyzTileService("Loading Line context tiles: %1 of %2 ready").arg(ready).arg(list.size()));
            if (!list.isEmpty() && ready == list.size()) {
                // Asked again because the progress callback has run in between and may have
                // cancelled the work or changed the source.
                if (isCancelled && isCancelled())
                    return fail(trXyzTileService("Line context tile preparation cancelled."));
                if (m_requestGeneration != startGeneration || m_theme != startTheme)
                    return fail(trXyzTileService("Line context tile source changed during export."));
                if (m_actualZoom < m_requestedZoom)
                    notes->append(trXyzTileService("Line context background uses zoom %1 instead of requested zoom %2 (server "
                                     "zoom/36-tile limit); background detail is reduced.")
                                      .arg(m_actualZoom)
                                      .arg(m_requestedZoom));
                *tiles = std::move(list);
                timer.stop();
                m_lineContextExportActive = false;
                return true;
            }
        }
        // Returns on tileReady or on the next timer tick; replies are handled while it runs.
        loop.exec();
        // The service may have been deleted inside the event loop, so no member may be touched
        // before this test.
        if (!self)
            return false;
        if (!m_failedAt.isEmpty()) {
            const QList<QString> failed = m_failedAt.keys();
            // All failed tiles must be temporary cases on their first failure. A 503 gets one more
            // attempt, while a 404 or a second 503 ends the export.
            const bool retry = std::all_of(failed.cbegin(), failed.cend(), [&](const QString& k) {
                return m_retryableFailures.contains(k) && !retried.contains(k);
            });
            if (!retry)
                return fail(m_lastWarning.isEmpty() ? trXyzTileService("Line context tile request failed.") : m_lastWarning);
            for (const QString& k : failed)
                retried.insert(k);
            // All three must be cleared: a recorded failure would hold the tile back for 30
            // seconds, and a left-over warning would end the export at the top of the loop.
            m_failedAt.clear();
            m_retryableFailures.clear();
            m_lastWarning.clear();
        }
    }
}

}  // namespace ui
