#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

class QTcpSocket;

namespace web {

// What one server accepts of a request: the head (before the blank line) and the body.
struct HttpLimits {
    qint64 maxHeadBytes = 8192;
    qint64 maxBodyBytes = 1024;
    const char* invalidHeadersText = "Invalid request headers.";
    const char* duplicateHeadersText = "Duplicate request headers.";
    const char* tooLargeText = "Request too large.";
    const char* bodyTooLargeText = "Request body too large.";
};

// The head of one HTTP/1.1 request read from the bytes waiting on a connection.
struct HttpRequest {
    enum class State { NeedMore, Invalid, Complete };
    State state = State::NeedMore;
    // Invalid: the answer to give.
    int status = 0;
    QString error;

    QByteArray method;
    QByteArray target;
    QString path;  // fully decoded
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, values trimmed
    qint64 bodyLength = 0;
    qint64 totalLength = 0;  // head, blank line and body

    // The value of a header (name in lower case), or a null array when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// Reads what is waiting without consuming it: one request, nothing after it. Error texts are the
// cursor bridge's, which the other servers share.
HttpRequest readHttpRequest(const QByteArray& waiting, const HttpLimits& limits);

// Reads from the socket's waiting bytes (peeked, never consumed).
HttpRequest peekHttpRequest(QTcpSocket& socket, const HttpLimits& limits);

// True when a Host header (if any) names 127.0.0.1 or localhost with the given port.
bool isLoopbackHost(const QByteArray& host, quint16 port);

}  // namespace web
