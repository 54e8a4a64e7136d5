/*
 * Builds an HTTP/1.1 answer as one block of bytes and sends it on a socket that closes afterwards.
 * JSON errors go through the same writer as other answers, so they carry the same fixed headers. A
 * dynamic property on the socket records that its request has been dealt with: the writer sets it,
 * and a handler can ask for it before touching further data.
 */
#include "web/HttpResponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace ui {

namespace {

QByteArray reasonPhrase(int status)
{
    // Tested first, since 204 is below 400 and would otherwise read OK; 404 and 500 both read
    // Error.
    if (status == 204)
        return QByteArrayLiteral("No Content");
    return status < 400 ? QByteArrayLiteral("OK") : QByteArrayLiteral("Error");
}

}  // namespace

void writeHttpResponse(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType,
                       const HttpHeaders& extraHeaders)
{
    if (!socket)
        return;
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : extraHeaders)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
    // Set before the write, so code that runs from here on already finds the request handled.
    markRequestHandled(socket);
    socket->write(out);
    socket->disconnectFromHost();
}

void writeJsonError(QTcpSocket* socket, int status, const QString& message, const HttpHeaders& extraHeaders,
                    bool indented)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                                .toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
    writeHttpResponse(socket, status, body, QByteArrayLiteral("application/json"), extraHeaders);
}

void markRequestHandled(QTcpSocket* socket)
{
    if (socket)
        socket->setProperty("handled", true);
}

bool requestHandled(const QTcpSocket* socket)
{
    // A socket that was never marked has no such property, and the invalid variant reads as false.
    return socket && socket->property("handled").toBool();
}

QByteArray contentTypeForPath(const QString& path)
{
    struct Suffix {
        const char* suffix;
        const char* type;
    };
    static constexpr Suffix types[] = {
        {".html", "text/html; charset=utf-8"},      {".js", "text/javascript"},
        {".css", "text/css"},                       {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},                      {".svg", "image/svg+xml"},
    };
    // The match is case-sensitive: app.js gives text/javascript, while APP.JS falls through to the
    // binary type.
    for (const Suffix& entry : types) {
        if (path.endsWith(QLatin1String(entry.suffix)))
            return entry.type;
    }
    return QByteArrayLiteral("application/octet-stream");
}

}  // namespace ui
