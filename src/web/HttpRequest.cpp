/*
 * Reads HTTP/1.1 request heads out of bytes that are only peeked at, and decides whether a caller
 * may go on. A request moves from its default state to HeadComplete once the blank line has
 * arrived, then to Complete once the body is waiting too; a failure replaces it with an Invalid
 * one carrying a status and text. The gate check works on a parsed head, while the token standing
 * is judged from a request line that may still be partial.
 */
#include "web/HttpRequest.h"

#include "web/Secrets.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QUrl>

#include <charconv>

namespace web {

namespace {

HttpRequest invalid(int status, const char* text)
{
    HttpRequest request;
    request.state = HttpRequest::State::Invalid;
    request.status = status;
    request.error = QCoreApplication::translate("ui::CursorBridgeServer", text);
    return request;
}

}  // namespace

// Names are stored in lower case, so ask in lower case. A null result means the header is absent;
// one sent empty comes back empty but not null, which the Host check relies on.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value.isNull() ? QByteArray("") : value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first == name)
            return true;
    }
    return false;
}

HttpRequest readHttpHead(const QByteArray& waiting, const HttpLimits& limits)
{
    const qint64 available = waiting.size();
    const qsizetype end = waiting.indexOf("\r\n\r\n");
    if (end < 0) {
        if (available > limits.maxHeadBytes)
            return invalid(413, "Request headers are too large.");
        return {};
    }
    if (end > limits.maxHeadBytes)
        return invalid(413, "Request headers are too large.");

    // Trimming each line removes the carriage return that splitting at the newline leaves behind.
    const QList<QByteArray> lines = waiting.left(end).split('\n');
    const QList<QByteArray> first = lines.constFirst().trimmed().split(' ');
    if (first.size() != 3 || first.at(2) != "HTTP/1.1")
        return invalid(400, "Invalid request.");

    HttpRequest request;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon as well as one with an empty name.
        if (colon < 1)
            return invalid(400, limits.invalidHeadersText);
        const QByteArray name = line.left(colon).toLower();
        if (request.hasHeader(name))
            return invalid(400, limits.duplicateHeadersText);
        request.headers.append({name, line.mid(colon + 1).trimmed()});
    }

    if (request.hasHeader("content-length")) {
        const QByteArray text = request.header("content-length");
        quint64 length = 0;
        // Parsing stops at the first character that is no digit, so ptr must reach the end: "12x"
        // is refused. A number too large for quint64 sets ec.
        const auto [ptr, ec] = std::from_chars(text.constData(), text.constData() + text.size(), length);
        // A minus sign fails the unsigned parse, so every negative length is refused too.
        if (text.isEmpty() || ec != std::errc() || ptr != text.constData() + text.size()
            || length > quint64(limits.maxBodyBytes))
            return invalid(413, limits.bodyTooLargeText);
        request.bodyLength = qint64(length);
    }

    request.state = HttpRequest::State::HeadComplete;
    // The four bytes are the blank line: with end at 100 and a body of 20, the head is 104 long
    // and the total 124.
    request.headLength = end + 4;
    request.totalLength = request.headLength + request.bodyLength;
    request.method = first.at(0);
    request.target = first.at(1);
    const QUrl url = QUrl::fromEncoded(request.target, QUrl::TolerantMode);
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    return request;
}

// waiting counts from the start of the head, not of the body.
void checkHttpBody(HttpRequest& request, qint64 waiting, qint64 maxBodyBytes, const HttpLimits& limits)
{
    if (request.state != HttpRequest::State::HeadComplete)
        return;
    if (request.bodyLength > maxBodyBytes) {
        request = invalid(413, limits.bodyTooLargeText);
        return;
    }
    // What follows a whole request is the caller's next one (pipelined): it is left unread, and
    // the answer closes the connection.
    if (waiting < request.totalLength)
        return;
    request.state = HttpRequest::State::Complete;
}

HttpRequest peekHttpHead(QTcpSocket& socket, const HttpLimits& limits)
{
    // Four bytes more than the limit let a head of exactly maxHeadBytes be seen with its ending.
    return readHttpHead(socket.peek(limits.maxHeadBytes + 4), limits);
}

GateVerdict checkRequestHead(const HttpRequest& head, const RequestGate& gate)
{
    const QByteArray own = "127.0.0.1:" + QByteArray::number(gate.port);
    const QByteArray host = head.header("host");
    // A missing Host fails only where one is required; one that is present must always match.
    if (host.isNull() ? gate.hostRequired
                      : !(host == own || (gate.localhostName && isLoopbackHost(host, gate.port))))
        return GateVerdict::HostRefused;
    if (!gate.pathToken.isEmpty()) {
        const QByteArray prefix = '/' + gate.pathToken + '/';
        // Compared with the target as sent, before percent-decoding.
        if (!sameSecret(head.target.left(prefix.size()), prefix))
            return GateVerdict::TokenRefused;
    }
    // A request without an Origin passes; a localhost origin is refused even where localhost is
    // accepted as Host.
    if (head.hasHeader("origin") && (!gate.sameOriginAllowed || head.header("origin") != "http://" + own))
        return GateVerdict::OriginRefused;
    return GateVerdict::Allowed;
}

namespace {

// Longer than any method a server here takes.
constexpr qsizetype kMethodBytes = 16;

}  // namespace

TokenStanding pathTokenStanding(const QByteArray& arrived, const QByteArray& token)
{
    if (token.isEmpty())
        return TokenStanding::Undecided;
    // One byte beyond kMethodBytes is searched, so a method of exactly 16 bytes still finds its
    // space.
    const qsizetype space = arrived.left(kMethodBytes + 1).indexOf(' ');
    if (space < 0)
        return arrived.size() > kMethodBytes || arrived.contains('\n') ? TokenStanding::Without
                                                                      : TokenStanding::Undecided;
    const QByteArray prefix = '/' + token + '/';
    const QByteArray target = arrived.mid(space + 1, prefix.size());
    if (target.size() < prefix.size()) {
        // A target already ended cannot hold the token.
        const bool ended = target.contains(' ') || target.contains('\r') || target.contains('\n');
        if (ended)
            return TokenStanding::Without;
        // Fewer digits than half the token are never compared: which connections are kept must
        // not tell a caller the token a few digits at a time.
        if (target.size() - 1 < (token.size() + 1) / 2)
            return TokenStanding::Undecided;
        // For a 32-character token, comparing starts at 16 characters after the slash. Agreeing is
        // provisional, as later bytes may still differ.
        return sameSecret(target, prefix.left(target.size())) ? TokenStanding::Agreeing : TokenStanding::Without;
    }
    return sameSecret(target, prefix) ? TokenStanding::With : TokenStanding::Without;
}

// The port must be spelled out: for 8080, "LocalHost:8080" matches and a bare "localhost" does
// not.
bool isLoopbackHost(const QByteArray& host, quint16 port)
{
    const QByteArray suffix = ':' + QByteArray::number(port);
    return host == "127.0.0.1" + suffix || host.toLower() == "localhost" + suffix;
}

}  // namespace web
