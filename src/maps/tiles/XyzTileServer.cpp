/*
 * Turns tile server definitions into settings entries, checked templates and ready network
 * requests. A definition comes from the stored list or the built-in one, and its secrets take a
 * separate path through the secret store. URL templates keep their placeholders until a tile is
 * wanted; then the CRS code is filled in first and the tile numbers after it, and the same
 * expansion serves the matrix address and the local-server test. The functions hold no state of
 * their own: what persists lies in the settings and the secret store, and the body limit leaves
 * its mark on the reply itself.
 */
#include "maps/tiles/XyzTileServer.h"

#include "platform/SecretStore.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace ui {

namespace {

// Free functions have no tr() of their own, so every text here is looked up under this one
// context; a translation filed under another context is not found.
QString trXyzTileServer(const char* text)
{
    return QCoreApplication::translate("ui::XyzTileService", text);
}

// Dynamic property through which limitReplyBody tells replyBodyTooLarge that it was the one to
// abort.
const char* const kTooLargeProperty = "tessaronBodyTooLarge";
// Used twice: as the key that holds the list of group names, and as the prefix below which each
// group keeps its values.
const QString kListKey = QStringLiteral("application/xyzTileServers");

QString groupPrefix(const QString& group)
{
    return kListKey + QLatin1Char('/') + group + QLatin1Char('/');
}

// Ignores case, so {Z} is filled in like {z}; validateXyzTileServer looks for the placeholders in
// the same way.
QString replaceAll(QString text, const QString& placeholder, const QString& value)
{
    return text.replace(placeholder, value, Qt::CaseInsensitive);
}

settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

// Takes a secret from the store; a plain value still in the settings moves into the store once.
QString loadSecret(const QString& key)
{
    // A stored secret wins over a plain one left in the settings. With nothing stored and a plain
    // "abc", "abc" is written to the store, removed from the settings and returned.
    platform::SecretStore& store = platform::SecretStore::instance();
    const std::optional<QString> stored = store.read(key);
    settings::SettingsIO& settingsIo = io();
    if (!settingsIo.contains(settings::Scope::Application, key))
        return stored.value_or(QString());
    const QString plain = settingsIo.value(settings::Scope::Application, key).toString();
    QString result = stored.value_or(QString());
    // Turns false only when the store refuses the write. The plain value then stays in the
    // settings, so the secret is not lost and the move is tried again on the next load.
    bool moved = true;
    if (!stored && !plain.isEmpty()) {
        moved = store.write(key, plain);
        result = plain;
    }
    if (moved)
        settingsIo.remove(settings::Scope::Application, key);
    return result;
}

void saveSecret(const QString& key, const QString& value)
{
    platform::SecretStore& store = platform::SecretStore::instance();
    // Clearing a password removes its entry instead of storing an empty one, so a later read finds
    // nothing stored.
    if (value.isEmpty())
        store.remove(key);
    else
        store.write(key, value);
    io().remove(settings::Scope::Application, key);
}

}  // namespace

bool isAbsoluteHttpUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host(QUrl::FullyDecoded).isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isLoopbackHost(const QString& host)
{
    QString h = host.trimmed().toLower();
    // Strips the brackets of an IPv6 literal, since QHostAddress expects the bare address: "[::1]"
    // becomes "::1".
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost"))
        return true;
    // Parses literal addresses only and makes no DNS lookup, so a host name other than localhost
    // gives false even if it resolves to this computer.
    QHostAddress address;
    return address.setAddress(h) && address.isLoopback();
}

bool sameXyzTileSource(const XyzTileServer& a, const XyzTileServer& b)
{
    // A new field that influences which tiles arrive or how they are decoded has to join this
    // comparison, or a change to it passes for the same source.
    return a.id == b.id && a.url == b.url && a.mode == b.mode && a.matrixUrl == b.matrixUrl && a.tms == b.tms
        && a.minZoom == b.minZoom && a.maxZoom == b.maxZoom && a.tileSize == b.tileSize && a.username == b.username
        && a.password == b.password && a.token == b.token && a.encoding == b.encoding;
}

QString validateXyzTileServer(const XyzTileServer& server)
{
    if (server.id.trimmed().isEmpty() || server.name.trimmed().isEmpty())
        return trXyzTileServer("Tile server ID and name must not be empty.");
    if (!isAbsoluteHttpUrl(server.url))
        return trXyzTileServer("Tile URL must be an absolute HTTP or HTTPS URL.");
    // Without all three placeholders, different tiles would share one address.
    for (const char* placeholder : {"{z}", "{x}", "{y}"}) {
        if (!server.url.contains(QLatin1String(placeholder), Qt::CaseInsensitive))
            return trXyzTileServer("Tile URL must contain %1.").arg(QLatin1String(placeholder));
    }
    // The upper bound of 25 matches the range in which xyzTileUrl flips TMS rows.
    if (server.minZoom < 0 || server.maxZoom > 25 || server.minZoom > server.maxZoom || server.tileSize <= 0)
        return trXyzTileServer("Tile zoom range must satisfy 0 <= min <= max <= 25, with a positive tile size.");
    // The matrix address matters only in project CRS mode, and a blank one is accepted because
    // xyzTileMatrixUrl then derives it from the tile URL.
    if (server.mode == XyzTileServer::project_crs && !server.matrixUrl.trimmed().isEmpty()
        && !isAbsoluteHttpUrl(server.matrixUrl))
        return trXyzTileServer("Tile matrix URL must be an absolute HTTP or HTTPS URL.");
    if (server.encoding == XyzTileServer::unsupported)
        return trXyzTileServer("Unknown tile encoding; select a supported tile content type.");
    if (!server.attributionLink.trimmed().isEmpty() && !isAbsoluteHttpUrl(server.attributionLink))
        return trXyzTileServer("Attribution link must be an absolute HTTP or HTTPS URL.");
    // A server in project CRS mode is therefore refused as an elevation source.
    if (server.encoding == XyzTileServer::terrarium && server.mode != XyzTileServer::web_mercator)
        return trXyzTileServer("Terrarium elevation tiles require Web Mercator XYZ mode.");
    return {};
}

QString xyzTileServerTransportWarning(const XyzTileServer& server)
{
    const auto insecure = [](const QString& text) {
        const QUrl url(text.trimmed(), QUrl::TolerantMode);
        return url.isValid() && url.scheme() == QLatin1String("http")
               && !isLoopbackHost(url.host(QUrl::FullyDecoded));
    };
    // A blank matrix address needs no check of its own: the derived one keeps the scheme and host
    // of the tile URL, which the first test covers.
    if (insecure(server.url)
        || (server.mode == XyzTileServer::project_crs && !server.matrixUrl.trimmed().isEmpty()
            && insecure(server.matrixUrl)))
        return trXyzTileServer("Warning: this server uses plain HTTP to another computer; tiles travel unencrypted. "
                  "Prefer an HTTPS address.");
    return {};
}

QString publicTerrariumPrefix()
{
    // The trailing slash is needed, as the tile template is appended directly.
    return QStringLiteral("https://s3.amazonaws.com/elevation-tiles-prod/terrarium/");
}

// The ids and URLs also serve as keys: loadXyzTileServers matches both to supply a missing
// attribution link, so changing either here ends that for lists stored earlier.
QList<XyzTileServer> builtInXyzTileServers()
{
    QList<XyzTileServer> list;
    XyzTileServer osm;
    osm.id = QStringLiteral("osm_standard");
    osm.name = trXyzTileServer("OpenStreetMap Standard");
    osm.url = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    osm.minZoom = 0;
    osm.maxZoom = 19;
    osm.attribution = QStringLiteral("\u00a9 OpenStreetMap contributors");
    osm.attributionLink = QStringLiteral("https://www.openstreetmap.org/copyright");
    list.append(osm);

    XyzTileServer crs;
    crs.id = QStringLiteral("local_project_crs");
    crs.name = trXyzTileServer("Local Tile Server (Project CRS)");
    crs.url = QStringLiteral("http://127.0.0.1:8080/tiles_crs/{epsg}/{z}/{x}/{y}.png");
    crs.mode = XyzTileServer::project_crs;
    crs.matrixUrl = QStringLiteral("http://127.0.0.1:8080/tile_matrix/{epsg}.json");
    crs.attribution = QStringLiteral("Local Tile Server");
    list.append(crs);

    XyzTileServer local;
    local.id = QStringLiteral("local_web_mercator");
    local.name = trXyzTileServer("Local Tile Server (Web Mercator)");
    local.url = QStringLiteral("http://127.0.0.1:8080/tiles/{z}/{x}/{y}.png");
    local.attribution = QStringLiteral("Local Tile Server");
    list.append(local);

    XyzTileServer terrarium;
    terrarium.id = QStringLiteral("aws_terrarium");
    terrarium.name = trXyzTileServer("AWS Terrain (Terrarium elevation)");
    terrarium.url = publicTerrariumPrefix() + QStringLiteral("{z}/{x}/{y}.png");
    terrarium.maxZoom = 15;
    terrarium.attribution = trXyzTileServer("Terrain data: Mapzen and contributors");
    terrarium.encoding = XyzTileServer::terrarium;
    terrarium.attributionLink = QStringLiteral("https://github.com/tilezen/joerd/blob/master/docs/attribution.md");
    list.append(terrarium);
    return list;
}

QList<XyzTileServer> loadXyzTileServers()
{
    settings::SettingsIO& s = io();
    const auto app = settings::Scope::Application;
    const QStringList groups = s.value(app, kListKey).toStringList();
    // An empty stored list counts as none, so saving a list without servers brings the built-ins
    // back on the next load.
    if (groups.isEmpty())
        return builtInXyzTileServers();
    const QList<XyzTileServer> builtIns = builtInXyzTileServers();
    QList<XyzTileServer> result;
    for (const QString& group : groups) {
        if (group.trimmed().isEmpty())
            continue;
        const QString p = groupPrefix(group);
        const auto text = [&](const char* key, const QString& def = QString()) {
            return s.value(app, p + QLatin1String(key), def).toString();
        };
        XyzTileServer server;
        server.id = text("id", group);
        server.name = text("name", group);
        server.url = text("url");
        // Any mode other than project_crs, including a misspelt one, is read as Web Mercator.
        server.mode = text("mode", QStringLiteral("web_mercator")).compare(QLatin1String("project_crs"), Qt::CaseInsensitive) == 0
                          ? XyzTileServer::project_crs
                          : XyzTileServer::web_mercator;
        const QString encoding = text("encoding", QStringLiteral("image"));
        // An unknown encoding is kept as unsupported instead of falling back to image, so that
        // validation can report it.
        server.encoding = encoding == QLatin1String("image")       ? XyzTileServer::image
                          : encoding == QLatin1String("terrarium") ? XyzTileServer::terrarium
                                                                   : XyzTileServer::unsupported;
        server.tms = s.value(app, p + QStringLiteral("tms"), false).toBool();
        server.matrixUrl = text("matrixUrl");
        server.minZoom = s.value(app, p + QStringLiteral("minZoom"), 0).toInt();
        server.maxZoom = s.value(app, p + QStringLiteral("maxZoom"), 20).toInt();
        server.attribution = text("attribution");
        server.attributionLink = text("attributionLink");
        server.username = text("username");
        server.password = loadSecret(p + QStringLiteral("password"));
        server.token = loadSecret(p + QStringLiteral("token"));
        // Tests for a missing key, not an empty value: a link the user has cleared is stored as
        // empty and stays empty, while an entry saved without the key takes the link of the
        // built-in with the same id and URL.
        if (!s.contains(app, p + QStringLiteral("attributionLink"))) {
            for (const XyzTileServer& builtIn : builtIns) {
                if (builtIn.id == server.id && builtIn.url == server.url) {
                    server.attributionLink = builtIn.attributionLink;
                    break;
                }
            }
        }
        if (!server.url.trimmed().isEmpty())
            result.append(server);
    }
    return result.isEmpty() ? builtIns : result;
}

void saveXyzTileServers(const QList<XyzTileServer>& servers)
{
    settings::SettingsIO& s = io();
    const auto app = settings::Scope::Application;
    QStringList groups;
    for (int i = 0; i < servers.size(); ++i) {
        const XyzTileServer& server = servers.at(i);
        QString group = server.id.trimmed();
        // The position in the list stands in for a blank id, so the first server becomes
        // "server1". Ids name the settings groups and need to be unique once trimmed.
        if (group.isEmpty())
            group = QStringLiteral("server%1").arg(i + 1);
        const QString p = groupPrefix(group);
        s.setValue(app, p + QStringLiteral("id"), group);
        s.setValue(app, p + QStringLiteral("name"), server.name);
        s.setValue(app, p + QStringLiteral("url"), server.url);
        s.setValue(app, p + QStringLiteral("mode"),
                   server.mode == XyzTileServer::project_crs ? QStringLiteral("project_crs") : QStringLiteral("web_mercator"));
        s.setValue(app, p + QStringLiteral("encoding"),
                   server.encoding == XyzTileServer::terrarium ? QStringLiteral("terrarium") : QStringLiteral("image"));
        s.setValue(app, p + QStringLiteral("tms"), server.tms);
        s.setValue(app, p + QStringLiteral("matrixUrl"), server.matrixUrl);
        s.setValue(app, p + QStringLiteral("minZoom"), server.minZoom);
        s.setValue(app, p + QStringLiteral("maxZoom"), server.maxZoom);
        s.setValue(app, p + QStringLiteral("attribution"), server.attribution);
        s.setValue(app, p + QStringLiteral("attributionLink"), server.attributionLink);
        s.setValue(app, p + QStringLiteral("username"), server.username);
        saveSecret(p + QStringLiteral("password"), server.password);
        saveSecret(p + QStringLiteral("token"), server.token);
        groups.append(group);
    }
    // Loading visits just the groups named here, in this order, so the order of the servers
    // survives a restart.
    s.setValue(app, kListKey, groups);
}

QString substituteCrsPlaceholders(QString text, int epsg)
{
    // Without a valid code the placeholders stay in the text, rather than becoming 0 or a negative
    // number.
    if (epsg <= 0)
        return text;
    const QString code = QString::number(epsg);
    text = replaceAll(text, QStringLiteral("{epsg}"), code);
    return replaceAll(text, QStringLiteral("{crs}"), code);
}

QString xyzTileUrl(const XyzTileServer& server, int epsg, int z, int x, int y)
{
    QString url = substituteCrsPlaceholders(server.url.trimmed(), epsg);
    int row = y;
    // TMS counts rows from the south, XYZ from the north. At zoom 3 there are 8 rows, so y = 2
    // becomes 8 - 1 - 2 = 5. The zoom check keeps the shift within range, and in project CRS mode
    // the row is passed on unflipped.
    if (server.mode == XyzTileServer::web_mercator && server.tms && z >= 0 && z <= 25)
        row = int((qint64(1) << z) - 1 - y);
    url = replaceAll(url, QStringLiteral("{z}"), QString::number(z));
    url = replaceAll(url, QStringLiteral("{x}"), QString::number(x));
    return replaceAll(url, QStringLiteral("{y}"), QString::number(row));
}

QString xyzTileMatrixUrl(const XyzTileServer& server, int epsg)
{
    const QString matrix = server.matrixUrl.trimmed();
    if (!matrix.isEmpty())
        return substituteCrsPlaceholders(matrix, epsg);
    // Tile 0/0/0 is filled in merely to get a parsable address; its path is replaced below, while
    // scheme, host and port are kept.
    QUrl url(xyzTileUrl(server, epsg, 0, 0, 0), QUrl::TolerantMode);
    const QString path = url.path(QUrl::FullyDecoded);
    const int at = path.indexOf(QLatin1String("/tiles_crs/"));
    // Keeps a path prefix in front of the tile folder: "/gis/tiles_crs/25832/0/0/0.png" leads to
    // "/gis/tile_matrix/25832.json". Without that folder the matrix is looked for at the root of
    // the host.
    const QString base = at >= 0 ? path.left(at) : QString();
    url.setPath(base + QStringLiteral("/tile_matrix/%1.json").arg(epsg), QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

QNetworkRequest makeXyzTileRequest(const QString& url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Only same-origin redirects: a foreign host never receives our requests behind the user's back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Makes Qt fetch from the network even if a cache is attached to the access manager.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // In milliseconds; Qt aborts the transfer when no bytes arrive for that long, so a slow but
    // steady download goes on.
    request.setTransferTimeout(15000);
    request.setRawHeader("User-Agent", "Tessaron/1.0 (Desktop GIS; Linux)");
    return request;
}

void limitReplyBody(QNetworkReply* reply, qint64 limit)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        // The announced size can end the transfer before the body has arrived; Qt reports -1 when
        // it is unknown, and then the received bytes decide. The property check prevents a second
        // abort.
        if ((received > limit || total > limit) && !reply->property(kTooLargeProperty).toBool()) {
            // Set before abort(), which emits finished() itself, so a handler of that signal
            // already sees the reason.
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
}

bool replyBodyTooLarge(const QNetworkReply* reply)
{
    return reply->property(kTooLargeProperty).toBool();
}

bool isLocalXyzTileServer(const XyzTileServer& server, int epsg)
{
    // Placeholders are expanded before parsing, so the host is judged as a real request would use
    // it. The matrix address plays no part.
    const QUrl url(xyzTileUrl(server, epsg, 0, 0, 0), QUrl::TolerantMode);
    return url.isValid() && isLoopbackHost(url.host(QUrl::FullyDecoded));
}

}  // namespace ui
