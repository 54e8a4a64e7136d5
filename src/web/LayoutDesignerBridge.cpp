/*
 * Serves the layout designer page from a loopback port and carries out its open, save and save-as
 * requests, one at a time. A request passes through handleRequest: admitHead judges the peeked
 * head, a RequestBuffer on the socket gathers the body, and handleWholeRequest sends a GET to
 * serveGet or a POST to runOperation. start() must come first, as it sets the token, the layout
 * and the path that the later steps use. The layout is held both as an object and as compact text,
 * and the two are replaced together.
 */
#include "web/LayoutDesignerBridge.h"

#include "report/SectionMapLayout.h"
#include "web/HttpConnections.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/Secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include "platform/SafeWrite.h"
#include <QTcpSocket>

namespace ui {

namespace {

// An admitted request's head and its body as it arrives; a child of its socket, found by its name.
class RequestBuffer : public QObject {
public:
    using QObject::QObject;
    QByteArray method;
    QByteArray path;  // after the token
    qint64 bodyLength = 0;
    QByteArray body;
};

// The class has no Q_OBJECT, so to findChild it is a plain QObject; the name alone tells it from
// other children of the socket.
const QString kBufferName = QStringLiteral("designerRequestBuffer");

web::HttpLimits designerLimits()
{
    web::HttpLimits limits;
    limits.maxHeadBytes = LayoutDesignerBridge::kMaxHeadBytes;
    limits.maxBodyBytes = LayoutDesignerBridge::kMaxLayoutBytes;
    limits.invalidHeadersText = "Invalid headers.";
    limits.duplicateHeadersText = "Duplicate headers.";
    limits.tooLargeText = "Layout exceeds the 32 MB limit.";
    limits.bodyTooLargeText = "Layout exceeds the 32 MB limit.";
    return limits;
}

// serveGet compares a path with these names and builds the resource name from the matching entry,
// not from the request.
const char* const kAssets[] = {"index.html", "app.js", "styles.css", "logo.svg", "layout.schema.json"};

QByteArray contentSecurityPolicy()
{
    return QByteArrayLiteral("default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                             "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
                             "frame-ancestors 'none'");
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The layout in a JSON body, or the message to refuse it with.
bool readLayout(const QByteArray& bytes, QJsonObject* layout, QString* error)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QString message;
    if (document.isObject()) {
        // Parsed only to check it: the object is handed on as it came, not rebuilt from the parsed
        // form.
        SectionMapLayout parsed;
        if (parseSectionMapLayout(document.object(), &parsed, &message)) {
            *layout = document.object();
            return true;
        }
    }
    *error = message.isEmpty() ? LayoutDesignerBridge::tr("Invalid layout JSON.") : message;
    return false;
}

}  // namespace

QByteArray layoutSchemaScript(const QJsonObject& schema)
{
    return "window.QIR_LAYOUT_SCHEMA = " + compact(schema) + ';';
}

QByteArray layoutContextScript(const QJsonObject& layout, const QJsonObject& designerInfo, const QByteArray& separator)
{
    return layoutContextScript(compact(layout), designerInfo, separator);
}

// compactLayout goes in as it is and must already be JSON. With {"a":1} and a newline as
// separator, the first line is window.QIR_LAYOUT_CONTEXT = {"a":1}; and the designer information
// follows on the second.
QByteArray layoutContextScript(const QByteArray& compactLayout, const QJsonObject& designerInfo,
                               const QByteArray& separator)
{
    return "window.QIR_LAYOUT_CONTEXT = " + compactLayout + ';' + separator + "window.QIR_LAYOUT_DESIGNER_INFO = "
        + compact(designerInfo) + ';';
}

LayoutDesignerBridge::LayoutDesignerBridge(QObject* parent, ChooseFile chooseFile)
    : QObject(parent), m_chooseFile(std::move(chooseFile)),
      m_connections(new web::HttpConnections(
          kMaxConnections, 30000, [this](QTcpSocket* socket) { handleRequest(socket); }, {}, this))
{
}

void LayoutDesignerBridge::setRequestTimeoutMs(int ms)
{
    m_connections->setRequestTimeoutMs(ms);
}

void LayoutDesignerBridge::setHeadDeadlineMs(int ms)
{
    m_connections->setHeadDeadlineMs(ms);
}

LayoutDesignerBridge::~LayoutDesignerBridge() = default;

// May be called again while listening: the port stays, and the layout, path and token are
// replaced. A refused call changes none of them, whereas a failed listen leaves the new values in
// place.
bool LayoutDesignerBridge::start(const QJsonObject& layout, const QJsonObject& designerInfo, const QString& layoutPath,
                                 QString* error)
{
    if (error)
        error->clear();
    if (layoutPath.trimmed().isEmpty() || m_operationPending) {
        if (error)
            *error = tr("Select a layout path and finish any open file dialog before launching Designer.");
        return false;
    }
    m_layoutContext = layout;
    m_layoutContextJson = compact(layout);
    m_designerInfo = designerInfo;
    m_layoutPath = QFileInfo(layoutPath).absoluteFilePath();
    // A new token at each start, so pages opened from an earlier url() are refused from then on.
    m_pathToken = web::randomPathToken();
    // The connections' thread judges with its own copy of the token.
    m_connections->setStanding([token = m_pathToken.toLatin1()](const QByteArray& arrived) {
        return web::pathTokenStanding(arrived, token);
    });
    if (m_connections->isListening())
        return true;
    QString reason;
    // Port 0 lets the system pick a free one, which port() then reports.
    if (!m_connections->listen(QHostAddress::LocalHost, 0, &reason)) {
        if (error)
            *error = tr("Cannot start designer connection: %1").arg(reason);
        return false;
    }
    return true;
}

quint16 LayoutDesignerBridge::port() const
{
    return m_connections->serverPort();
}

QUrl LayoutDesignerBridge::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/index.html").arg(port()).arg(m_pathToken));
}

QByteArray LayoutDesignerBridge::schemaScript() const
{
    return layoutSchemaScript(embeddedLayoutSchema());
}

QByteArray LayoutDesignerBridge::contextScript() const
{
    // A copy, so that the stored information stays as start() received it; the path and name are
    // put in at each call and so follow an open or save-as.
    QJsonObject info = m_designerInfo;
    info.insert(QStringLiteral("nativeBridge"), true);
    info.insert(QStringLiteral("layoutPath"), m_layoutPath);
    info.insert(QStringLiteral("layoutName"), QFileInfo(m_layoutPath).fileName());
    return layoutContextScript(m_layoutContextJson, info, {});
}

void LayoutDesignerBridge::answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& type)
{
    writeHttpResponse(socket, status, body, type, {{"Content-Security-Policy", contentSecurityPolicy()}});
}

void LayoutDesignerBridge::fail(QTcpSocket* socket, int status, const QString& message)
{
    markRequestHandled(socket);
    writeJsonError(socket, status, message, {{"Content-Security-Policy", contentSecurityPolicy()}}, true);
}

// Can run several times for one request. For a save with a body of 100 bytes, the first call may
// admit the head and read 40, and the next then reads at most 60 and goes on to the operation.
void LayoutDesignerBridge::handleRequest(QTcpSocket* socket)
{
    if (requestHandled(socket))
        return;
    // admitHead runs only until the socket is authorised: it consumes the head, so a second look
    // would take body bytes for one.
    if (!m_connections->isAuthorised(socket) && !admitHead(socket))
        return;
    auto* buffer = socket->findChild<RequestBuffer*>(kBufferName, Qt::FindDirectChildrenOnly);
    if (!buffer)
        return;
    // Only the body: what follows it is the caller's next request (pipelined), left unread, as
    // the answer closes the connection.
    buffer->body += socket->read(buffer->bodyLength - buffer->body.size());
    if (buffer->body.size() < buffer->bodyLength)
        return;
    // A file dialog may stay open as long as the user likes once the request is whole.
    m_connections->stopDeadline(socket);
    markRequestHandled(socket);
    // Taken out before the buffer goes, as the operation may run a nested event loop in which the
    // socket and its children can be deleted. Moving the body avoids copying up to 32 MB.
    const QByteArray method = buffer->method;
    const QByteArray path = buffer->path;
    const QByteArray body = std::move(buffer->body);
    delete buffer;
    handleWholeRequest(socket, method, path, body);
}

// Judges the head by peeking and consumes it only when all checks have passed. On false, either
// the head is still incomplete and a later call looks again, or an error has been sent, or the
// connection was not authorised.
bool LayoutDesignerBridge::admitHead(QTcpSocket* socket)
{
    const web::HttpLimits limits = designerLimits();
    const web::HttpRequest request = web::peekHttpHead(*socket, limits);
    if (request.state == web::HttpRequest::State::NeedMore)
        return false;
    if (request.state == web::HttpRequest::State::Invalid) {
        fail(socket, request.status, request.error);
        return false;
    }
    // Nothing of a body is read before the caller has shown the token.
    web::RequestGate gate;
    // The other fields keep their defaults: Host is required, the name localhost is not accepted,
    // and the page's own Origin passes.
    gate.port = port();
    gate.pathToken = m_pathToken.toLatin1();
    switch (web::checkRequestHead(request, gate)) {
    case web::GateVerdict::Allowed:
        break;
    case web::GateVerdict::HostRefused:
    case web::GateVerdict::TokenRefused:
        fail(socket, 403, tr("Designer connection is not authorized."));
        return false;
    case web::GateVerdict::OriginRefused:
        fail(socket, 403, tr("Requests from other origins are not allowed."));
        return false;
    }
    // handleRequest counts the body against bodyLength alone, so a chunked body would have no
    // known end.
    if (request.hasHeader("transfer-encoding")) {
        fail(socket, 400, tr("Chunked requests are not supported."));
        return false;
    }
    // Skips the token and the slashes around it: with token abcd, /abcd/save is cut by mid(6),
    // which leaves save.
    const QByteArray path = request.target.mid(gate.pathToken.size() + 2);
    if (request.method == "GET") {
        if (request.bodyLength != 0) {
            fail(socket, 400, tr("Unexpected request body."));
            return false;
        }
    } else {
        const bool knownPost = path == "open" || path == "save" || path == "save-as";
        if (request.method != "POST" || !knownPost || !request.header("content-type").startsWith("application/json")) {
            fail(socket, 400, tr("Invalid designer operation."));
            return false;
        }
        // The general limit is the 32 MB of a layout; open is held to 1024 bytes, so 1025 gives
        // 413 before any body is read.
        if (path == "open" && request.bodyLength > kMaxOpenBytes) {
            fail(socket, 413, QCoreApplication::translate("ui::CursorBridgeServer", web::HttpLimits().bodyTooLargeText));
            return false;
        }
    }
    if (!m_connections->authorise(socket))
        return false;
    // The head was only peeked; it is taken off here so that the next read starts at the body.
    socket->read(request.headLength);
    auto* buffer = new RequestBuffer(socket);
    buffer->setObjectName(kBufferName);
    buffer->method = request.method;
    buffer->path = path;
    buffer->bodyLength = request.bodyLength;
    return true;
}

void LayoutDesignerBridge::handleWholeRequest(QTcpSocket* socket, const QByteArray& method, const QByteArray& path,
                                              const QByteArray& body)
{
    if (method == "GET") {
        serveGet(socket, path);
        return;
    }
    // Tested after GET has been answered, so heartbeats and assets are still served while a file
    // dialog is open.
    if (m_operationPending) {
        fail(socket, 409, tr("Another designer operation is in progress."));
        return;
    }
    QJsonObject layout;
    // The body of an open is not looked at, as its layout comes from the chosen file.
    if (path != "open") {
        QString error;
        if (!readLayout(body, &layout, &error)) {
            fail(socket, 400, error);
            return;
        }
    }
    runOperation(socket, path, layout);
}

void LayoutDesignerBridge::serveGet(QTcpSocket* socket, const QByteArray& path)
{
    if (path == "heartbeat") {
        answer(socket, 200, QByteArrayLiteral("{\"connected\":true}"), "application/json");
        return;
    }
    if (path == "schema.js") {
        answer(socket, 200, schemaScript(), "text/javascript");
        return;
    }
    if (path == "context.js") {
        answer(socket, 200, contextScript(), "text/javascript");
        return;
    }
    for (const char* asset : kAssets) {
        if (path != asset)
            continue;
        QFile file(QStringLiteral(":/layout-designer/") + QLatin1String(asset));
        if (!file.open(QIODevice::ReadOnly)) {
            fail(socket, 500, tr("Cannot read designer asset."));
            return;
        }
        const QString name = QString::fromLatin1(asset);
        // contentTypeForPath has no entry for .json and would give the binary type.
        const QByteArray type = name.endsWith(QLatin1String(".json")) ? QByteArrayLiteral("application/json")
                                                                      : contentTypeForPath(name);
        answer(socket, 200, file.readAll(), type);
        return;
    }
    fail(socket, 404, tr("Unknown designer resource."));
}

// save writes to the current path without asking; open and save-as ask m_chooseFile. The stored
// path and layout change only after the file work has succeeded, so a cancel or an error leaves
// them as they were.
void LayoutDesignerBridge::runOperation(QTcpSocket* socket, const QByteArray& path, const QJsonObject& body)
{
    m_operationPending = true;
    // The caller may hang up while the dialog waits; the pointer then turns null and the answer is
    // dropped, but the file work still goes ahead.
    const QPointer<QTcpSocket> guard(socket);
    const QString target = path == "save" ? m_layoutPath : m_chooseFile(path == "save-as", m_layoutPath);
    if (target.isEmpty()) {
        m_operationPending = false;
        if (guard)
            answer(guard, 200, QByteArrayLiteral("{\"cancelled\":true}"), "application/json");
        return;
    }

    QJsonObject layout = body;
    QString error;
    if (path == "open") {
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
        } else if (file.size() > kMaxLayoutBytes) {
            error = tr("Layout exceeds the 32 MB limit.");
        } else {
            readLayout(file.readAll(), &layout, &error);
        }
    } else {
        const QByteArray bytes = QJsonDocument(layout).toJson(QJsonDocument::Indented);
        platform::SafeFile file(target);
        // Stops at the first failed step, so a short write is never committed.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            error = tr("Cannot save layout: %1").arg(file.errorString());
    }
    // Cleared before the signal, so a slot that calls start() is not refused for a pending
    // operation.
    m_operationPending = false;

    if (!error.isEmpty()) {
        if (guard)
            fail(guard, 500, error);
        return;
    }
    m_layoutContext = layout;
    m_layoutContextJson = compact(layout);
    m_layoutPath = QFileInfo(target).absoluteFilePath();
    emit layoutPathChanged(m_layoutPath);
    if (guard) {
        const QJsonObject reply{{QStringLiteral("path"), m_layoutPath},
                                {QStringLiteral("name"), QFileInfo(m_layoutPath).fileName()},
                                {QStringLiteral("layout"), m_layoutContext}};
        answer(guard, 200, QJsonDocument(reply).toJson(QJsonDocument::Indented), "application/json");
    }
}

}  // namespace ui
