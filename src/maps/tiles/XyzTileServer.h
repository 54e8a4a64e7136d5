#pragma once

// Definitions of XYZ tile servers: the user's list in the application settings, its validation,
// tile addresses and the set-up every request to a tile server goes through.

#include <QList>
#include <QString>

class QNetworkReply;
class QNetworkRequest;

namespace ui {

struct XyzTileServer {
    enum Mode { web_mercator = 0, project_crs = 1 };
    enum Encoding { image = 0, terrarium = 1, unsupported = 2 };

    QString id;
    QString name;
    QString url;
    Mode mode = web_mercator;
    bool tms = false;
    QString matrixUrl;
    int minZoom = 0;
    int maxZoom = 20;
    int tileSize = 256;
    QString attribution;
    QString username;
    QString password;  // secret: kept in the secret store, never sent, never in cache names
    QString token;     // secret, as password
    Encoding encoding = image;
    QString attributionLink;
};

// True when both definitions fetch the same tiles: they differ at most in name and attribution.
bool sameXyzTileSource(const XyzTileServer& a, const XyzTileServer& b);

// Empty when the definition is usable, else the first problem found.
QString validateXyzTileServer(const XyzTileServer& server);

// A non-empty warning when tiles would travel unencrypted to another computer (plain http to a
// host that is not a loopback address). Such a definition is accepted, but shown with this text.
QString xyzTileServerTransportWarning(const XyzTileServer& server);

bool isAbsoluteHttpUrl(const QString& text);
// True for localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(const QString& host);

QList<XyzTileServer> builtInXyzTileServers();
// Reads "application/xyzTileServers"; the built-ins when nothing usable is stored. GUI thread.
QList<XyzTileServer> loadXyzTileServers();
// Stages the list into the application settings; secrets go to the secret store. GUI thread.
void saveXyzTileServers(const QList<XyzTileServer>& servers);

QString substituteCrsPlaceholders(QString text, int epsg);
QString xyzTileUrl(const XyzTileServer& server, int epsg, int z, int x, int y);
QString xyzTileMatrixUrl(const XyzTileServer& server, int epsg);

// GET request for a tile server: redirects only within the same origin, no network cache, a
// transfer time-out, our User-Agent and nothing else (no credentials).
QNetworkRequest makeXyzTileRequest(const QString& url);

// Aborts the reply once its body grows beyond limit bytes; replyBodyTooLarge then tells why.
void limitReplyBody(QNetworkReply* reply, qint64 limit);
bool replyBodyTooLarge(const QNetworkReply* reply);

// A local tile server (capabilities, themes, refresh) must live on this computer.
bool isLocalXyzTileServer(const XyzTileServer& server, int epsg);

// The public Terrarium elevation bucket (tile template prefix up to ".../terrarium/").
QString publicTerrariumPrefix();

// Response body limits.
inline constexpr qint64 kMaxTileBodyBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxJsonBodyBytes = 1024 * 1024;
inline constexpr int kMaxTileSize = 4096;

}  // namespace ui
