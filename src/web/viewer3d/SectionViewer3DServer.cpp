/*
 * Serves the 3D viewer page over HTTP and keeps open pages in step with the scene over a
 * WebSocket, both on the loopback address and under one path token. start opens the page listener
 * and then the data listener, and pageUrl needs the port from that. A page reads the WebSocket
 * address from config.js and is sent the whole scene on connecting. Later updates change the
 * stored state and broadcast smaller messages, while cursor moves and section activations come
 * back as signals. m_revision, raised by setScene, ties messages and image addresses to one scene.
 */
#include "web/viewer3d/SectionViewer3DServer.h"

#include "web/HttpConnections.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/JsonWriter.h"
#include "web/Secrets.h"
#include "web/viewer3d/ClientFrameCheck.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>

namespace web {

namespace {

// The names serveResource may look up in the resource folder. A request path is joined to that
// folder only after it matches an entry here exactly, so a new asset must be listed before the
// page can load it.
const QStringList& viewerAssets()
{
    static const QStringList names{
        QStringLiteral("index.html"),         QStringLiteral("viewer.js"),          QStringLiteral("viewer-math.js"),
        QStringLiteral("coverage-worker.js"), QStringLiteral("styles.css"),         QStringLiteral("app-icon.svg"),
        QStringLiteral("three.module.min.js"), QStringLiteral("three.core.min.js"), QStringLiteral("OrbitControls.js"),
        QStringLiteral("three.license.txt")};
    return names;
}

// JSON has no NaN or infinity, so a value that is not finite goes out as null and the page has to
// expect null in these members.
QJsonValue number(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// Takes real JSON numbers only: the string "5", a null or a missing member gives the fallback.
// Callers pick a fallback that their own range or isfinite check then refuses, such as -1 or NaN.
double numberOr(const QJsonValue& value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

QByteArray compact(const QJsonObject& object)
{
    return compactJson(object);
}

using JsonMembers = QList<QPair<QString, QJsonValue>>;

// "name":value pairs in this order, comma separated, without braces.
void appendJsonMembers(QByteArray& out, const JsonMembers& members)
{
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first)
            out += ',';
        first = false;
        appendCompactJson(out, name);
        out += ':';
        appendCompactJson(out, value);
    }
}

// The import map inline in the page, allowed by its hash.
QByteArray importMapHash()
{
    // Worked out once, on first use. The hash has to cover the exact text between the script tags,
    // line breaks included, or the browser refuses the map. An unreadable page or one without a
    // map leaves it empty, and contentSecurityPolicy then adds no hash.
    static const QByteArray hash = [] {
        QFile page(QStringLiteral(":/section-viewer3d/index.html"));
        if (!page.open(QIODevice::ReadOnly))
            return QByteArray();
        static const QRegularExpression map(QStringLiteral(R"(<script type="importmap">(.*?)</script>)"),
                                            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = map.match(QString::fromUtf8(page.readAll()));
        if (!match.hasMatch())
            return QByteArray();
        return QCryptographicHash::hash(match.captured(1).toUtf8(), QCryptographicHash::Sha256).toBase64();
    }();
    return hash;
}

}  // namespace

SectionViewer3DServer::SectionViewer3DServer(QObject* parent)
    : ui::SectionViewer3DService(parent),
      m_dataServer(new QWebSocketServer(QStringLiteral("Tessaron3DSectionViewer"), QWebSocketServer::NonSecureMode, this)),
      m_dataTcp(new QTcpServer(this)),
      m_pageConnections(new HttpConnections(
          kMaxConnections, 30000, [this](QTcpSocket* socket) { handlePageRequest(socket); }, {}, this))
{
    // m_dataServer does not listen itself. m_dataTcp accepts the connection and hands it over, and
    // this signal follows once the WebSocket handshake is done.
    connect(m_dataServer, &QWebSocketServer::newConnection, this, &SectionViewer3DServer::acceptSocket);
    // The data channel's connections are accepted here, so each one's frames are checked first.
    connect(m_dataTcp, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied here.
        while (QTcpSocket* socket = m_dataTcp->nextPendingConnection()) {
            watchClientFrames(socket, [this, socket] { m_dataServer->handleConnection(socket); });
        }
    });
}

// The client list is emptied and the clients' signals are cut before closing, so that a disconnect
// during the close cannot call handleSocketDisconnected on an object being destroyed or emit a
// last cursor signal.
SectionViewer3DServer::~SectionViewer3DServer()
{
    const QList<QWebSocket*> clients = std::exchange(m_clients, {});
    m_cursorOwner = nullptr;
    for (QWebSocket* client : clients) {
        client->disconnect(this);
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
        client->deleteLater();
    }
    m_dataServer->close();
    m_dataTcp->close();
    m_pageConnections->close();
}

// Can be called again: a running server returns true at once, and a listener that is already open
// is kept. On failure the reason goes to error when the caller gave one.
bool SectionViewer3DServer::start(QString* error)
{
    if (error)
        error->clear();
    if (isRunning())
        return true;
    // The token is made on the first start and then kept, so a later start does not change the
    // path part of the page's address.
    if (m_pathToken.isEmpty()) {
        m_pathToken = randomPathToken();
        // The connections' thread judges with its own copy of the token.
        m_pageConnections->setStanding([token = m_pathToken.toLatin1()](const QByteArray& arrived) {
            return pathTokenStanding(arrived, token);
        });
    }
    QString reason;
    // Port 0 lets the system pick a free port, which is why pagePort and dataPort ask the
    // listeners for it instead of using a constant.
    if (!m_pageConnections->isListening() && !m_pageConnections->listen(QHostAddress::LocalHost, 0, &reason)) {
        if (error)
            *error = tr("Cannot start the 3D viewer page server: %1").arg(reason);
        return false;
    }
    if (!m_dataTcp->isListening() && !m_dataTcp->listen(QHostAddress::LocalHost, 0)) {
        if (error)
            *error = tr("Cannot start the 3D viewer data server: %1").arg(m_dataTcp->errorString());
        // Without its data channel the page server is of no use, so it is closed again and a
        // failed start leaves neither of the two listening.
        m_pageConnections->close();
        return false;
    }
    return true;
}

bool SectionViewer3DServer::isRunning() const
{
    return m_pageConnections->isListening() && m_dataTcp->isListening();
}

quint16 SectionViewer3DServer::pagePort() const
{
    return m_pageConnections->serverPort();
}

quint16 SectionViewer3DServer::dataPort() const
{
    return m_dataTcp->isListening() ? m_dataTcp->serverPort() : 0;
}

QUrl SectionViewer3DServer::pageUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/index.html").arg(pagePort()).arg(m_pathToken));
}

// --- Page server ------------------------------------------------------------------------------

void SectionViewer3DServer::setRequestTimeoutMs(int ms)
{
    m_pageConnections->setRequestTimeoutMs(ms);
}

void SectionViewer3DServer::setHeadDeadlineMs(int ms)
{
    m_pageConnections->setHeadDeadlineMs(ms);
}

QByteArray SectionViewer3DServer::contentSecurityPolicy() const
{
    QByteArray scripts = "'self'";
    if (const QByteArray hash = importMapHash(); !hash.isEmpty())
        scripts += " 'sha256-" + hash + '\'';
    return "default-src 'self'; script-src " + scripts + "; connect-src 'self' ws://127.0.0.1:"
        + QByteArray::number(dataPort()) + "; img-src 'self' data: blob:; object-src 'none'; base-uri 'none'; "
          "frame-ancestors 'none'";
}

void SectionViewer3DServer::answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& type)
{
    ui::writeHttpResponse(socket, status, body, type, {{"Content-Security-Policy", contentSecurityPolicy()}});
}

void SectionViewer3DServer::fail(QTcpSocket* socket, int status, const QString& message)
{
    ui::writeJsonError(socket, status, message, {{"Content-Security-Policy", contentSecurityPolicy()}}, true);
}

// Runs again for the same socket while its request is still arriving: NeedMore returns without an
// answer and waits for the next call. Once an answer is due the socket is marked as handled, so a
// further call returns at the top.
void SectionViewer3DServer::handlePageRequest(QTcpSocket* socket)
{
    if (ui::requestHandled(socket))
        return;
    HttpLimits limits;
    limits.maxHeadBytes = 8192;
    // The viewer only fetches files, so no request body is accepted.
    limits.maxBodyBytes = 0;
    limits.invalidHeadersText = "Invalid headers.";
    HttpRequest request = peekHttpHead(*socket, limits);
    if (request.state == HttpRequest::State::NeedMore)
        return;
    if (request.state == HttpRequest::State::Invalid) {
        fail(socket, request.status, request.error);
        return;
    }
    RequestGate gate;
    gate.port = pagePort();
    gate.pathToken = m_pathToken.toLatin1();
    // A socket that has already been authorised skips the gate and the method check on later
    // calls. Host and token are judged before the method, so a caller without the token gets 403
    // whatever method it used.
    if (!m_pageConnections->isAuthorised(socket)) {
        switch (checkRequestHead(request, gate)) {
        case GateVerdict::Allowed:
            break;
        case GateVerdict::HostRefused:
        case GateVerdict::TokenRefused:
            fail(socket, 403, tr("Viewer connection is not authorized."));
            return;
        case GateVerdict::OriginRefused:
            fail(socket, 403, tr("Requests from other origins are not allowed."));
            return;
        }
        if (request.method != "GET") {
            fail(socket, 405, tr("Only GET requests are supported."));
            return;
        }
        if (!m_pageConnections->authorise(socket))
            return;
    }
    checkHttpBody(request, socket->bytesAvailable(), 0, limits);
    if (request.state == HttpRequest::State::Invalid) {
        fail(socket, request.status, request.error);
        return;
    }
    ui::markRequestHandled(socket);
    socket->readAll();
    // The target is a slash, the token, a slash and the resource, hence the 2. With a 64-digit
    // token the first 66 characters go, and what remains is for example config.js.
    QByteArray path = request.target.mid(gate.pathToken.size() + 2);
    // The query is cut off before the lookup. The v=revision part of image addresses therefore
    // only makes the address differ between scenes and does not choose a picture.
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    serveResource(socket, path);
}

// Tries the generated script, the section textures, the basemap and the listed assets in that
// order, and answers the socket once on each path. Images come from the current m_scene, whatever
// revision the address names.
void SectionViewer3DServer::serveResource(QTcpSocket* socket, const QByteArray& path)
{
    if (path == "config.js") {
        // The page learns the data port and the token from this script, so neither has to be
        // written into the page file.
        const QString wsUrl = QStringLiteral("ws://127.0.0.1:%1/%2").arg(dataPort()).arg(m_pathToken);
        answer(socket, 200, "window.QIR_VIEWER_CONFIG = " + compact({{QStringLiteral("wsUrl"), wsUrl}}) + ';',
               "text/javascript");
        return;
    }
    if (path.startsWith("texture/") && path.endsWith(".png")) {
        // The prefix has 8 characters and the suffix 4: texture/12.png is 14 long, so two
        // characters from position 8 give 12. With no digits the text is empty, the conversion
        // fails and the answer is 404.
        const QByteArray digits = path.mid(8, path.size() - 12);
        bool ok = false;
        const qlonglong index = digits.toLongLong(&ok);
        // The range test has to come before at(). toLongLong also reads a minus sign, so negative
        // numbers are refused here as well.
        if (!ok || index < 0 || index >= m_scene.sections.size() || m_scene.sections.at(index).texturePng.isEmpty()) {
            fail(socket, 404, tr("Unknown section texture."));
            return;
        }
        answer(socket, 200, m_scene.sections.at(index).texturePng, "image/png");
        return;
    }
    if (path == "basemap.png") {
        if (m_scene.basemapPng.isEmpty())
            fail(socket, 404, tr("No basemap available."));
        else
            answer(socket, 200, m_scene.basemapPng, "image/png");
        return;
    }
    const QString name = QString::fromLatin1(path);
    if (viewerAssets().contains(name)) {
        QFile file(QStringLiteral(":/section-viewer3d/") + name);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(socket, 500, tr("Cannot read viewer asset."));
            return;
        }
        answer(socket, 200, file.readAll(), ui::contentTypeForPath(name));
        return;
    }
    fail(socket, 404, tr("Unknown viewer resource."));
}

// --- Data channel -----------------------------------------------------------------------------

CursorPayload SectionViewer3DServer::emptyCursor() const
{
    // Tells listeners that the 3D view no longer points anywhere: kind names the sender and the
    // other members keep their defaults. handleSocketMessage also starts from it when filling in a
    // real position.
    CursorPayload payload;
    payload.kind = int(CursorSource::SectionViewer3D);
    return payload;
}

// Takes in the clients whose handshake is finished. One that is refused is closed before it joins
// m_clients or has its signals connected, so it receives no scene and its messages are not heard.
void SectionViewer3DServer::acceptSocket()
{
    while (QWebSocket* socket = m_dataServer->nextPendingConnection()) {
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        const QUrl url = socket->requestUrl();
        const QString origin = socket->origin();
        const bool pathOk = sameSecret(url.path(QUrl::FullyDecoded).toUtf8(), '/' + m_pathToken.toUtf8());
        // The client must have used the address as config.js gives it; the name localhost does not
        // match, although it may lead to the same machine.
        const bool hostOk = url.host() == QLatin1String("127.0.0.1") && url.port() == dataPort();
        // Browsers send an Origin, and it has to be that of the page server. Clients outside a
        // browser may send none, and for them the path token decides.
        const bool originOk =
            origin.isEmpty() || origin == QStringLiteral("http://127.0.0.1:%1").arg(pagePort());
        if (!pathOk || !hostOk || !originOk || m_clients.size() >= kMaxClients) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        m_clients.append(socket);
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleSocketDisconnected(socket); });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { handleSocketMessage(socket, text); });
        // The scene goes out straight away, so a new page need not ask for it. It carries the
        // present cursor too, since setCursor sends only changes.
        socket->sendTextMessage(QString::fromUtf8(sceneMessage()));
    }
}

// The listener stays open and keeps its port, so addresses already given out still hold when
// resumeDataChannel accepts connections again.
void SectionViewer3DServer::pauseDataChannel()
{
    m_dataTcp->pauseAccepting();
    // Loops over a copy, because closing a client can lead to handleSocketDisconnected, which
    // removes it from m_clients.
    for (QWebSocket* client : QList<QWebSocket*>(m_clients))
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
}

void SectionViewer3DServer::resumeDataChannel()
{
    m_dataTcp->resumeAccepting();
}

void SectionViewer3DServer::handleSocketDisconnected(QWebSocket* client)
{
    // A client no longer in the list has been dealt with, so a repeated signal neither clears the
    // cursor nor deletes the socket a second time.
    if (!m_clients.removeOne(client))
        return;
    // The cursor would otherwise stay where the closed page left it. When another client owns it,
    // it is left alone.
    if (m_cursorOwner == client) {
        m_cursorOwner = nullptr;
        emit cursorMoved(emptyCursor());
    }
    client->deleteLater();
}

// Text that is not a JSON object gives an empty object and so an empty type, which matches none of
// the branches and is ignored. Replies and errors go to the sending client only.
void SectionViewer3DServer::handleSocketMessage(QWebSocket* client, const QString& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("requestScene")) {
        client->sendTextMessage(QString::fromUtf8(sceneMessage()));
        return;
    }
    const int sections = int(m_scene.sections.size());
    if (type == QLatin1String("cursor")) {
        // After setScene a page may still send positions picked in the scene before. They are
        // dropped without an error message, since the page is about to get the new scene. A
        // missing revision reads as -1.
        if (numberOr(message.value(QStringLiteral("revision")), -1) != double(m_revision)) {
            qDebug("Ignoring 3D cursor from an outdated scene");
            return;
        }
        CursorPayload payload = emptyCursor();
        const QJsonValue cursor = message.value(QStringLiteral("cursor"));
        // Only an explicit null means that the pointer has left. A missing cursor member is
        // undefined, not null, and ends below as an invalid position. A null from a client that is
        // not the owner is ignored, so one page cannot clear the cursor of another.
        if (cursor.isNull()) {
            if (m_cursorOwner == client) {
                m_cursorOwner = nullptr;
                emit cursorMoved(payload);
            }
            return;
        }
        const QJsonObject object = cursor.toObject();
        payload.east = numberOr(object.value(QStringLiteral("east")), std::nan(""));
        payload.north = numberOr(object.value(QStringLiteral("north")), std::nan(""));
        payload.rl = numberOr(object.value(QStringLiteral("rl")), std::nan(""));
        bool valid = std::isfinite(payload.east) && std::isfinite(payload.north) && std::isfinite(payload.rl);
        // The section is optional. Without one the position goes out with sourcePath and station
        // at their defaults; with one, a bad index or station makes the whole cursor invalid.
        if (valid && object.contains(QStringLiteral("sectionIndex"))) {
            const double index = numberOr(object.value(QStringLiteral("sectionIndex")), -1);
            const double station = numberOr(object.value(QStringLiteral("station")), std::nan(""));
            // The index arrives as a double, so 1.5 has to be refused by the floor test, and the
            // range is tested before at() and the cast to int.
            valid = index == std::floor(index) && index >= 0 && index < sections
                && !m_scene.sections.at(int(index)).linePath.isEmpty() && std::isfinite(station);
            if (valid) {
                payload.sourcePath = m_scene.sections.at(int(index)).linePath;
                payload.station = station;
            }
        }
        if (!valid) {
            qWarning("Invalid 3D cursor position");
            client->sendTextMessage(QString::fromUtf8(compact(
                {{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), tr("Invalid 3D cursor position.")}})));
            return;
        }
        // The last client to send a valid position owns the cursor; only its null, its disconnect
        // or a new scene clears it.
        m_cursorOwner = client;
        emit cursorMoved(payload);
        return;
    }
    if (type == QLatin1String("activateSection")) {
        const double index = numberOr(message.value(QStringLiteral("sectionIndex")), -1);
        const double revision = numberOr(message.value(QStringLiteral("revision")), -1);
        const double station = numberOr(message.value(QStringLiteral("station")), std::nan(""));
        const double rl = numberOr(message.value(QStringLiteral("rl")), std::nan(""));
        // Missing members read as -1 or NaN and fail here. Unlike an outdated cursor, an outdated
        // activation is reported, because the user chose a point and would otherwise see nothing
        // happen.
        if (revision != double(m_revision) || index != std::floor(index) || index < 0 || index >= sections
            || !std::isfinite(station) || !std::isfinite(rl)) {
            sendSocketError(client,
                            tr("The selected 3D section is out of date or invalid. Try again after the scene refreshes."));
            return;
        }
        const SceneSection& section = m_scene.sections.at(int(index));
        // The edges belong to the section: with minS 0 and maxS 500 a station of 500 passes and
        // 500.1 is refused.
        if (section.linePath.isEmpty() || station < section.minS || station > section.maxS || rl < section.minRl
            || rl > section.maxRl) {
            sendSocketError(client, tr("The selected point is outside the 3D section."));
            return;
        }
        emit sectionActivated(section.linePath, station, rl);
    }
}

void SectionViewer3DServer::sendSocketError(QWebSocket* client, const QString& message)
{
    qWarning().noquote() << "3D section activation:" << message;
    client->sendTextMessage(QString::fromUtf8(
        compact({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}})));
}

// The message is turned into text once and the same string goes to each client.
void SectionViewer3DServer::broadcast(const QJsonObject& message)
{
    const QString text = QString::fromUtf8(compact(message));
    for (QWebSocket* client : std::as_const(m_clients))
        client->sendTextMessage(text);
}

// --- Messages ---------------------------------------------------------------------------------

QByteArray SectionViewer3DServer::sectionJson(const SceneSection& section, int index, quint64 revision)
{
    const SectionText text = sectionText(section, index, revision);
    return text.head + stationsOf(section) + text.tail;
}

SectionViewer3DServer::SectionText SectionViewer3DServer::sectionText(const SceneSection& section, int index,
                                                                      quint64 revision)
{
    // Members in the order a JSON object keeps them, the stations between the two parts.
    SectionText text;
    text.head += '{';
    // The names are sorted by hand: colours, dataRange, lineId, sectionIndex, then stations,
    // texture and textureUrl. A new member has to be put at its place in that order, before or
    // after the stations.
    appendJsonMembers(text.head,
                      {{QStringLiteral("colours"), section.colours},
                       {QStringLiteral("dataRange"), QJsonObject{{QStringLiteral("min"), number(section.dataMin)},
                                                                 {QStringLiteral("max"), number(section.dataMax)}}},
                       {QStringLiteral("lineId"), section.lineId},
                       {QStringLiteral("sectionIndex"), index}});
    text.head += ",\"stations\":";
    text.tail += ',';
    appendJsonMembers(text.tail,
                      {{QStringLiteral("texture"), QJsonObject{{QStringLiteral("minS"), number(section.minS)},
                                                                {QStringLiteral("maxS"), number(section.maxS)},
                                                                {QStringLiteral("minRl"), number(section.minRl)},
                                                                {QStringLiteral("maxRl"), number(section.maxRl)},
                                                                {QStringLiteral("width"), section.width},
                                                                {QStringLiteral("height"), section.height}}},
                       {QStringLiteral("textureUrl"), QStringLiteral("texture/%1.png?v=%2").arg(index).arg(revision)}});
    text.tail += '}';
    return text;
}

// An empty text would leave the stations member without a value and make the whole scene message
// invalid JSON, so an empty list stands in.
QByteArray SectionViewer3DServer::stationsOf(const SceneSection& section)
{
    return section.stations.isEmpty() ? QByteArrayLiteral("[]") : section.stations;
}

QJsonObject SectionViewer3DServer::lineObject(const DigitisedLine& line) const
{
    // -1 tells the page that the line belongs to no section of this scene. If two sections share a
    // path, the first one is taken.
    int sectionIndex = -1;
    for (int i = 0; i < m_scene.sections.size(); ++i) {
        if (m_scene.sections.at(i).linePath == line.linePath) {
            sectionIndex = i;
            break;
        }
    }
    return {{QStringLiteral("lineId"), line.lineName},
            {QStringLiteral("lineIndex"), line.lineIndex},
            {QStringLiteral("sectionIndex"), sectionIndex},
            {QStringLiteral("colour"), line.colour},
            {QStringLiteral("paths"), line.paths}};
}

QJsonArray SectionViewer3DServer::surfacesJson(const QList<DigitisedSurface>& surfaces) const
{
    QJsonArray out;
    for (const DigitisedSurface& surface : surfaces) {
        QJsonArray lines;
        for (const DigitisedLine& line : surface.lines)
            lines.append(lineObject(line));
        out.append(QJsonObject{{QStringLiteral("surfaceIndex"), surface.surfaceIndex},
                               {QStringLiteral("name"), surface.name},
                               {QStringLiteral("lines"), lines}});
    }
    return out;
}

QJsonArray SectionViewer3DServer::holesJson(const QList<DrillTrace>& traces)
{
    QJsonArray holes;
    for (const DrillTrace& trace : traces)
        holes.append(QJsonObject{{QStringLiteral("id"), trace.id}, {QStringLiteral("points"), trace.points}});
    return holes;
}

QByteArray SectionViewer3DServer::sceneMessage() const
{
    // The stations are most of a big scene: they are copied once, straight from the scene build's
    // text, and the small rest of each section is written once per revision and colour change.
    m_sectionJson.resize(m_scene.sections.size());
    // The sum only sets how much room is reserved. If drilling, vectors or digitising need more,
    // the text grows by itself.
    qsizetype size = 4096;
    for (int i = 0; i < m_scene.sections.size(); ++i) {
        // An empty head marks a section whose text has to be written: after setScene cleared the
        // list, or after setColours reset the entry. A finished head is never empty, as it starts
        // with a brace.
        if (m_sectionJson.at(i).head.isEmpty())
            m_sectionJson[i] = sectionText(m_scene.sections.at(i), i, m_revision);
        size += m_sectionJson.at(i).head.size() + m_scene.sections.at(i).stations.size()
            + m_sectionJson.at(i).tail.size() + 3;
    }
    QJsonValue basemap(QJsonValue::Null);
    // Without a terrain grid at least two points wide the basemap is null. A grid without a
    // picture is still sent, with a null url.
    if (m_scene.topoWidth >= 2) {
        basemap = QJsonObject{
            {QStringLiteral("url"), m_scene.basemapPng.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                  : QJsonValue(QStringLiteral("basemap.png?v=%1").arg(m_revision))},
            {QStringLiteral("minEast"), number(m_scene.topoMinEast)},
            {QStringLiteral("maxEast"), number(m_scene.topoMaxEast)},
            {QStringLiteral("minNorth"), number(m_scene.topoMinNorth)},
            {QStringLiteral("maxNorth"), number(m_scene.topoMaxNorth)},
            {QStringLiteral("opacity"), number(m_scene.basemapOpacity)},
            {QStringLiteral("demName"), m_scene.demName},
            {QStringLiteral("topo"), QJsonObject{{QStringLiteral("width"), m_scene.topoWidth},
                                                 {QStringLiteral("height"), m_scene.topoHeight},
                                                 {QStringLiteral("rls"), m_scene.topoRls}}},
        };
    }
    QJsonArray vectors;
    for (const VectorOverlay& layer : m_scene.vectors) {
        vectors.append(QJsonObject{{QStringLiteral("name"), layer.name},
                                   {QStringLiteral("colour"), layer.colour},
                                   {QStringLiteral("lines"), layer.lines},
                                   {QStringLiteral("points"), layer.points}});
    }
    QByteArray text;
    text.reserve(size);
    text += '{';
    // appendJsonMembers writes no comma before its first or after its last member, so the commas
    // on both sides of the sections array are written by hand.
    appendJsonMembers(text, {
        {QStringLiteral("type"), QStringLiteral("scene")},
        {QStringLiteral("revision"), double(m_revision)},
        {QStringLiteral("crs"), m_scene.crs},
        {QStringLiteral("projectName"), m_scene.projectName},
        {QStringLiteral("origin"), QJsonObject{{QStringLiteral("east"), number(m_scene.originEast)},
                                               {QStringLiteral("north"), number(m_scene.originNorth)},
                                               {QStringLiteral("rl"), number(m_scene.originRl)}}},
        {QStringLiteral("verticalExaggeration"), number(m_scene.verticalExaggeration)},
    });
    text += ",\"sections\":[";
    for (int i = 0; i < m_sectionJson.size(); ++i) {
        if (i > 0)
            text += ',';
        text += m_sectionJson.at(i).head;
        text += stationsOf(m_scene.sections.at(i));
        text += m_sectionJson.at(i).tail;
    }
    text += "],";
    appendJsonMembers(text, {
        {QStringLiteral("drilling"), QJsonObject{{QStringLiteral("colour"), m_scene.drillColour},
                                                 {QStringLiteral("holes"), holesJson(m_scene.drillTraces)}}},
        {QStringLiteral("basemap"), basemap},
        {QStringLiteral("vectors"), vectors},
        {QStringLiteral("digitising"), surfacesJson(m_scene.digitising)},
        {QStringLiteral("cursor"), m_cursorJson.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_cursorJson)},
    });
    text += '}';
    return text;
}

// --- Updates from the window ------------------------------------------------------------------

void SectionViewer3DServer::setScene(const Scene& scene)
{
    m_scene = scene;
    // The section texts hold the revision in their textureUrl, so none of them may outlive the
    // scene they were written for.
    m_sectionJson.clear();
    m_cursorJson = QJsonObject();
    // The owner pointed at a place in the scene being replaced, so listeners are told that the
    // cursor is gone.
    if (m_cursorOwner) {
        m_cursorOwner = nullptr;
        emit cursorMoved(emptyCursor());
    }
    ++m_revision;
    // With no page open the large text is not built; acceptSocket writes it when a client
    // connects.
    if (m_clients.isEmpty())
        return;
    const QString text = QString::fromUtf8(sceneMessage());
    for (QWebSocket* client : std::as_const(m_clients))
        client->sendTextMessage(text);
}

// Sends new colours without a new scene. The revision stays as it is, so cursors and image
// addresses that the pages hold remain valid. Sections beyond the end of the shorter list are left
// as they are.
void SectionViewer3DServer::setColours(const QList<QJsonObject>& colours)
{
    QJsonArray entries;
    for (int i = 0; i < m_scene.sections.size() && i < colours.size(); ++i) {
        SceneSection& section = m_scene.sections[i];
        if (colours.at(i) == section.colours)
            continue;
        // The page gets the colours without lutRgba when that table equals the one held, while the
        // full object is stored for later scene messages.
        QJsonObject delta = colours.at(i);
        if (delta.value(QStringLiteral("lutRgba")) == section.colours.value(QStringLiteral("lutRgba")))
            delta.remove(QStringLiteral("lutRgba"));
        section.colours = colours.at(i);
        // Only this section's text is written anew by the next sceneMessage. The list can be
        // shorter than the sections, as it stays empty until a scene message has been built.
        if (i < m_sectionJson.size())
            m_sectionJson[i] = SectionText();
        entries.append(QJsonObject{{QStringLiteral("sectionIndex"), i}, {QStringLiteral("colours"), delta}});
    }
    if (!entries.isEmpty()) {
        broadcast({{QStringLiteral("type"), QStringLiteral("colours")},
                   {QStringLiteral("revision"), double(m_revision)},
                   {QStringLiteral("sections"), entries}});
    }
}

void SectionViewer3DServer::setCursor(const CursorPayload& payload, bool onSurface)
{
    QJsonObject cursor;
    // An empty object stands for no cursor. East and north are required, but a cursor on the
    // surface may lack a finite rl, which is then sent as null.
    if (std::isfinite(payload.east) && std::isfinite(payload.north) && (onSurface || std::isfinite(payload.rl))) {
        cursor = {{QStringLiteral("east"), payload.east},
                  {QStringLiteral("north"), payload.north},
                  {QStringLiteral("onSurface"), onSurface},
                  {QStringLiteral("rl"), number(payload.rl)}};
    }
    // A repeated position is not sent again, and clearing a cursor that is already clear sends
    // nothing.
    if (cursor == m_cursorJson)
        return;
    m_cursorJson = cursor;
    broadcast({{QStringLiteral("type"), QStringLiteral("cursor")},
               {QStringLiteral("revision"), double(m_revision)},
               {QStringLiteral("cursor"), cursor.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cursor)}});
}

void SectionViewer3DServer::setDigitising(const QList<DigitisedSurface>& surfaces)
{
    // Taken before the new surfaces are stored. Old and new are compared as the JSON the page
    // would see, so a difference that does not reach that JSON causes no message.
    const QJsonArray before = surfacesJson(m_scene.digitising);
    m_scene.digitising = surfaces;
    const QJsonArray after = surfacesJson(m_scene.digitising);
    if (before == after)
        return;
    broadcast({{QStringLiteral("type"), QStringLiteral("digitising")},
               {QStringLiteral("revision"), double(m_revision)},
               {QStringLiteral("surfaces"), after}});
}

// Adds, replaces or removes one line and sends just that line. The surface is found by its
// surfaceIndex, not its place in the list, and the line by its linePath.
void SectionViewer3DServer::updateDigitisingLine(int surfaceIndex, const DigitisedLine& line)
{
    DigitisedSurface* surface = nullptr;
    for (DigitisedSurface& candidate : m_scene.digitising) {
        if (candidate.surfaceIndex == surfaceIndex) {
            surface = &candidate;
            break;
        }
    }
    if (!surface) {
        qWarning() << "Cannot update unknown 3D digitising surface" << surfaceIndex;
        return;
    }
    qsizetype found = -1;
    for (qsizetype i = 0; i < surface->lines.size(); ++i) {
        if (surface->lines.at(i).linePath == line.linePath) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        const DigitisedLine& old = surface->lines.at(found);
        if (old.lineIndex == line.lineIndex && old.lineName == line.lineName && old.colour == line.colour
            && old.paths == line.paths)
            return;
    }
    // A line without paths means removal; if it was not held either, nothing has changed. After a
    // removal the message still goes out with empty paths, which is how the pages hear of it.
    if (line.paths.isEmpty()) {
        if (found < 0)
            return;
        surface->lines.removeAt(found);
    } else if (found >= 0) {
        surface->lines[found] = line;
    } else {
        surface->lines.append(line);
    }
    broadcast({{QStringLiteral("type"), QStringLiteral("digitisingLine")},
               {QStringLiteral("revision"), double(m_revision)},
               {QStringLiteral("surfaceIndex"), surfaceIndex},
               {QStringLiteral("line"), lineObject(line)}});
}

void SectionViewer3DServer::setDrilling(const QList<DrillTrace>& traces, const QString& colour)
{
    // Differing counts settle the matter first, so the loop runs only over lists of equal length
    // and at(i) stays in range for both.
    bool holesChanged = traces.size() != m_scene.drillTraces.size();
    for (qsizetype i = 0; !holesChanged && i < traces.size(); ++i) {
        holesChanged = traces.at(i).id != m_scene.drillTraces.at(i).id
            || traces.at(i).points != m_scene.drillTraces.at(i).points;
    }
    if (!holesChanged && colour == m_scene.drillColour)
        return;
    m_scene.drillColour = colour;
    QJsonObject drilling{{QStringLiteral("colour"), colour}};
    // When only the colour differs, the message has no holes member and the stored traces are
    // kept.
    if (holesChanged) {
        m_scene.drillTraces = traces;
        drilling.insert(QStringLiteral("holes"), holesJson(traces));
    }
    broadcast({{QStringLiteral("type"), QStringLiteral("drilling")},
               {QStringLiteral("revision"), double(m_revision)},
               {QStringLiteral("drilling"), drilling}});
}

void SectionViewer3DServer::setVerticalExaggeration(double exaggeration)
{
    // Written as a negation so that NaN is refused along with zero and negative values; a test for
    // exaggeration <= 0 would let NaN through.
    if (!(exaggeration > 0))
        return;
    m_scene.verticalExaggeration = exaggeration;
    broadcast({{QStringLiteral("type"), QStringLiteral("view")}, {QStringLiteral("verticalExaggeration"), exaggeration}});
}

}  // namespace web
