#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QTcpSocket;

namespace ui {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Writes one whole answer (status line, the fixed headers, any extra ones, the body) and closes
// the connection once it is sent. An empty content type leaves that header out.
void writeHttpResponse(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& contentType,
                       const HttpHeaders& extraHeaders = {});
// The body {"error": message} as application/json, compact or indented.
void writeJsonError(QTcpSocket* socket, int status, const QString& message, const HttpHeaders& extraHeaders = {},
                    bool indented = false);
// Later data on the connection is ignored.
void markRequestHandled(QTcpSocket* socket);
bool requestHandled(const QTcpSocket* socket);
// The content type of a served file name, by its suffix.
QByteArray contentTypeForPath(const QString& path);

}  // namespace ui
