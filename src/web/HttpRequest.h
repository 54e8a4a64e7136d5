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
    // HeadComplete: the head is whole and parsed; its body may not have arrived yet.
    enum class State { NeedMore, Invalid, HeadComplete, Complete };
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
    qint64 headLength = 0;   // head and blank line
    qint64 totalLength = 0;  // head, blank line and body

    // The value of a header (name in lower case), or a null array when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// Reads the head of what is waiting, without consuming it: HeadComplete once the head is whole,
// whatever its body. A Content-Length beyond limits.maxBodyBytes is refused here, so a server
// passes the largest body any of its routes takes. Error texts are the cursor bridge's, which the
// other servers share.
HttpRequest readHttpHead(const QByteArray& waiting, const HttpLimits& limits);

// Given a whole head and the bytes waiting (head included): Complete when the body is whole (what
// follows it is a next request, never taken as part of this one), HeadComplete while it is
// arriving, Invalid past maxBodyBytes.
void checkHttpBody(HttpRequest& request, qint64 waiting, qint64 maxBodyBytes, const HttpLimits& limits);

// The head of the socket's waiting bytes (peeked, never consumed).
HttpRequest peekHttpHead(QTcpSocket& socket, const HttpLimits& limits);

// What a server lets through once a head is whole, before it reads a byte of body.
struct RequestGate {
    quint16 port = 0;
    bool hostRequired = true;       // false: a head without Host passes
    bool localhostName = false;     // "localhost:<port>" passes beside "127.0.0.1:<port>"
    bool sameOriginAllowed = true;  // false: any Origin is refused
    QByteArray pathToken;           // non-empty: the target starts with "/<token>/"
};

enum class GateVerdict { Allowed, HostRefused, TokenRefused, OriginRefused };

// Host, path token and Origin of a whole head, the token compared in constant time.
GateVerdict checkRequestHead(const HttpRequest& head, const RequestGate& gate);

// What the bytes a caller has sent so far show of the token a server asks for. Agreeing: what has
// come of the token so far is right, the rest not yet there (asked again as more arrives).
enum class TokenStanding { Undecided, Agreeing, Without, With };

// Of the first bytes of a request: With once its target is seen to start with "/<token>/",
// Without once it is seen not to (or cannot), Agreeing while at least half the token has come and
// agrees, Undecided before. Each comparison is of the whole part that has come, in constant time,
// and never of less than half the token, so no answer or cut tells a caller a few of its digits.
TokenStanding pathTokenStanding(const QByteArray& arrived, const QByteArray& token);

// True when a Host header (if any) names 127.0.0.1 or localhost with the given port.
bool isLoopbackHost(const QByteArray& host, quint16 port);

}  // namespace web
