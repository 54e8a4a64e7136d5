/*
 * Takes cursor positions from the program, keeps the newest accepted envelope of each session in
 * memory, and answers GET requests for them with JSON. Publishing checks the values, gives the
 * position a sequence number, drops near repeats and then replaces the session's entry in
 * m_sessions. A request passes through handleRequest, which waits for a whole head, then
 * admitHead, which decides on host, origin, path, token and body, and last route, which applies
 * the rate limit and answers. Both sides write through writeLogLine, whose timer makes sure that
 * the last lines of a burst reach the file.
 */
#include "web/CursorBridgeHttpServer.h"

#include "web/BridgeLog.h"
#include "web/HttpConnections.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/LogValue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cmath>

namespace web {

namespace {

// The two numbers and the 4 bytes of the blank line after the head make 9220 bytes, the most that
// handleRequest lets a socket hold before it answers 413.
const HttpLimits kLimits{8192, 1024};

const QRegularExpression& identifierPattern()
{
    // One leading letter or digit and up to 127 more characters make at most 128. "map-1" matches,
    // while "-map" fails on its first character. The static object is built once and shared by
    // later calls.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:@-]{0,127}$"));
    return pattern;
}

const QRegularExpression& referencePattern()
{
    // Shorter than an identifier, at most 64 characters, and without "@". "EPSG:4326" matches; a
    // text with a space or a slash does not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.:-]{0,63}$"));
    return pattern;
}

bool isIdentifier(const QString& text)
{
    return identifierPattern().match(text).hasMatch();
}

// For log text only: 12.34567 becomes "12.346", and the 'f' format keeps large values out of
// exponent notation. The envelope itself keeps the full double.
QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

QByteArray tokenDigest(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// The port is not opened here but in start, so the token digests are complete before the first
// connection can ask bearerStanding about them. That callback runs on another thread without a
// lock, so m_tokenDigests must not be changed after construction.
CursorBridgeHttpServer::CursorBridgeHttpServer(const Config& config, QObject* parent)
    : ui::CursorBridgeServer(parent),
      m_address(config.address),
      m_port(config.port),
      m_rateLimit(config.rateLimit),
      m_debugLogging(config.debugLogging),
      m_log(std::make_unique<BridgeLog>(config.logFilePath)),
      m_connections(new HttpConnections(
          kMaxConnections, 15000, [this](QTcpSocket* socket) { handleRequest(socket); },
          // On the connections' thread: the digests never change once made.
          [this](const QByteArray& arrived) { return bearerStanding(arrived); }, this))
{
    for (const QString& token : config.authTokens)
        m_tokenDigests.append(tokenDigest(token.toUtf8()));
    // BridgeLog flushes by itself only while further lines arrive. This timer covers the lines
    // after which nothing more is written.
    m_logFlush.setSingleShot(true);
    m_logFlush.setInterval(1000);
    connect(&m_logFlush, &QTimer::timeout, this, [this] { m_log->flush(); });
}

CursorBridgeHttpServer::~CursorBridgeHttpServer()
{
    // m_connections is a child object, so the QObject base deletes it only after the members here
    // are gone. Its callbacks use those members, the log and the sessions among them, so it is
    // closed while they still exist.
    m_connections->close();
    m_log->flush();
}

int CursorBridgeHttpServer::openConnections() const
{
    return m_connections->open();
}

void CursorBridgeHttpServer::setRequestTimeoutMs(int ms)
{
    m_connections->setRequestTimeoutMs(ms);
}

void CursorBridgeHttpServer::setHeadDeadlineMs(int ms)
{
    m_connections->setHeadDeadlineMs(ms);
}

void CursorBridgeHttpServer::setLogCapBytes(qint64 bytes)
{
    m_log->setCapBytes(bytes);
}

// Calling it again while listening succeeds and changes nothing. The error pointer may be null;
// otherwise it is cleared first, so a text left from an earlier failure does not survive a
// success.
bool CursorBridgeHttpServer::start(QString* error)
{
    if (error)
        error->clear();
    if (m_connections->isListening())
        return true;
    // Anything but loopback would hand the cursor to the network.
    if (m_address != QHostAddress(QHostAddress::LocalHost)) {
        if (error)
            *error = tr("The cursor bridge listens on 127.0.0.1 only.");
        return false;
    }
    if (!m_connections->listen(m_address, m_port, error))
        return false;
    return true;
}

quint16 CursorBridgeHttpServer::listeningPort() const
{
    return m_connections->serverPort();
}

// --- Envelopes --------------------------------------------------------------------------------

bool CursorBridgeHttpServer::validateEnvelope(const QJsonObject& envelope)
{
    const QJsonValue version = envelope.value(QStringLiteral("v"));
    // toInteger gives its default for a number that is not whole, so 1 and 1.0 pass, while 1.5 and
    // the string "1" both end up as -1 and are refused.
    if ((version.isDouble() ? version.toInteger(-1) : -1) != 1)
        return false;
    if (envelope.value(QStringLiteral("type")).toString().trimmed() != QLatin1String("cursor_update"))
        return false;
    if (!isIdentifier(envelope.value(QStringLiteral("session_id")).toString().trimmed())
        || !isIdentifier(envelope.value(QStringLiteral("source_id")).toString().trimmed()))
        return false;
    const QJsonValue seq = envelope.value(QStringLiteral("seq"));
    // Zero is the lowest number accepted. A missing, fractional or non-numeric value turns into -1
    // and fails the same test as a negative one.
    if ((seq.isDouble() ? seq.toInteger(-1) : -1) < 0)
        return false;
    if (envelope.value(QStringLiteral("ts")).toString().trimmed().isEmpty())
        return false;
    // A missing payload, or one that is not an object, becomes an empty object here. Its reference
    // is then an empty string, which the pattern refuses, so no separate check is needed.
    const QJsonObject payload = envelope.value(QStringLiteral("payload")).toObject();
    if (!referencePattern().match(payload.value(QStringLiteral("crs")).toString().trimmed()).hasMatch())
        return false;
    const QJsonValue x = payload.value(QStringLiteral("x"));
    const QJsonValue y = payload.value(QStringLiteral("y"));
    return x.isDouble() && y.isDouble() && std::isfinite(x.toDouble()) && std::isfinite(y.toDouble());
}

void CursorBridgeHttpServer::publish(const QString& sessionId, const QString& sourceId, const QString& crs, double x,
                                     double y)
{
    publish(sessionId, sourceId, crs, x, y, std::nullopt, QString());
}

// Works in a fixed order: check the values, take a number, build the envelope, compare with the
// stored position, store. A call refused by the first check uses no sequence number, while one
// refused or skipped later has already used its own. Every call counts as an attempt, whatever its
// outcome.
void CursorBridgeHttpServer::publish(const QString& sessionId, const QString& sourceId, const QString& crs, double x,
                                     double y, std::optional<qint64> seq, const QString& ts)
{
    ++m_counters.publishAttempts;
    if (!isIdentifier(sessionId) || !isIdentifier(sourceId) || !referencePattern().match(crs).hasMatch()
        || !std::isfinite(x) || !std::isfinite(y)) {
        ++m_counters.publishRejectedInvalidEnvelope;
        qWarning("Cursor bridge publish rejected due to invalid internal cursor envelope");
        writeLogLine(QStringLiteral("WARN"), QStringLiteral("publish"),
                     QStringLiteral("status=rejected reason=invalid_internal_envelope session_id=%1 source_id=%2 "
                                    "crs=%3 x=%4 y=%5")
                         .arg(logValue(sessionId), logValue(sourceId), logValue(crs), fixed3(x), fixed3(y)));
        return;
    }

    QJsonObject envelope{
        {QStringLiteral("v"), 1},
        {QStringLiteral("type"), QStringLiteral("cursor_update")},
        {QStringLiteral("ts"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},  // ...07.089Z
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("source_id"), sourceId},
    };
    // A number is used even by a position later skipped as a repeat, so consumers see gaps.
    const qint64 last = m_lastSequence.value(sessionId, 0);
    // A caller's number is kept only when it is above the session's last one. With 5 as the last
    // number, no number gives 6, a caller's 9 stays 9, and a caller's 3 is replaced by 6. In a new
    // session the last number counts as 0, so a caller's 0 or negative number becomes 1.
    qint64 next = seq ? *seq : last + 1;
    if (last >= next)
        next = last + 1;
    m_lastSequence.insert(sessionId, next);
    envelope.insert(QStringLiteral("seq"), next);
    // Replaces the current time set above. A time made only of spaces is ignored, and the current
    // time stays.
    if (!ts.trimmed().isEmpty())
        envelope.insert(QStringLiteral("ts"), ts);
    envelope.insert(QStringLiteral("payload"),
                    QJsonObject{{QStringLiteral("crs"), crs}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}});

    // What the pre-check passed makes a valid envelope; only a caller's number or time can spoil it.
    if ((seq || !ts.isEmpty()) && !validateEnvelope(envelope)) {
        ++m_counters.publishRejectedInvalidEnvelope;
        writeLogLine(QStringLiteral("WARN"), QStringLiteral("publish"),
                     QStringLiteral("status=rejected reason=invalid_payload session_id=%1 source_id=%2")
                         .arg(sessionId, sourceId));
        return;
    }

    const auto stored = m_sessions.constFind(sessionId);
    if (stored != m_sessions.constEnd()) {
        const QJsonObject payload = stored->value(QStringLiteral("payload")).toObject();
        // NaN stands for a missing coordinate and fails the isfinite tests below, so such an entry
        // never counts as a repeat.
        const double oldX = payload.value(QStringLiteral("x")).toDouble(std::nan(""));
        const double oldY = payload.value(QStringLiteral("y")).toDouble(std::nan(""));
        // The comparison is with the stored position, not with the last one offered, so slow
        // movement is not lost. With x stored as 10.0, 10.0006 is skipped, but 10.0012 is then
        // 0.0012 away from the stored value and replaces it. A change of source or reference is
        // stored even at the same coordinates. A skipped position leaves the stored time and
        // sequence number as they were.
        if (stored->value(QStringLiteral("source_id")).toString() == sourceId
            && payload.value(QStringLiteral("crs")).toString() == crs && std::isfinite(oldX) && std::isfinite(oldY)
            && std::abs(oldX - x) <= 0.001 && std::abs(oldY - y) <= 0.001) {
            ++m_counters.skipDuplicateCursor;
            const QString details =
                QStringLiteral("status=skipped reason=duplicate_cursor session_id=%1 source_id=%2").arg(sessionId, sourceId);
            if (m_debugLogging)
                qInfo().noquote() << QStringLiteral("cursor_bridge event=publish ") + details;
            writeLogLine(QStringLiteral("INFO"), QStringLiteral("publish"), details);
            return;
        }
    }

    m_sessions.insert(sessionId, envelope);
    ++m_counters.publishSuccess;
    // Leaves before the text is built, since with neither debug output nor a log file nobody would
    // read it.
    if (!m_debugLogging && !m_log->enabled())
        return;
    const QString details = QStringLiteral("status=ok session_id=%1 source_id=%2 seq=%3 crs=%4 x=%5 y=%6")
                                .arg(sessionId, sourceId, QString::number(next), crs, fixed3(x), fixed3(y));
    if (m_debugLogging)
        qInfo().noquote() << QStringLiteral("cursor_bridge event=publish ") + details;
    writeLogLine(QStringLiteral("INFO"), QStringLiteral("publish"), details);
}

// Counts and logs a position that the caller gave up before calling publish, so publishAttempts
// does not rise here. The reason is matched without regard to case: "No_CRS" raises skipNoCrs, yet
// the log line is built from the spelling given. A reason not in the list, or an empty one, goes
// to skipOther.
void CursorBridgeHttpServer::recordPublishSkip(const QString& reason, const QString& sourceId, const Details& details)
{
    const QString trimmedReason = reason.trimmed();
    const QString key = trimmedReason.toLower();
    if (key == QLatin1String("non_finite_xy"))
        ++m_counters.skipNonFiniteXy;
    else if (key == QLatin1String("no_crs"))
        ++m_counters.skipNoCrs;
    else if (key == QLatin1String("invalid_crs"))
        ++m_counters.skipInvalidCrs;
    else if (key == QLatin1String("duplicate_cursor"))
        ++m_counters.skipDuplicateCursor;
    else
        ++m_counters.skipOther;

    QStringList words{QStringLiteral("status=skipped"),
                      QStringLiteral("reason=") + (trimmedReason.isEmpty() ? QStringLiteral("unknown") : logValue(trimmedReason))};
    if (const QString source = sourceId.trimmed(); !source.isEmpty())
        words.append(QStringLiteral("source_id=") + logValue(source));
    Details sorted = details;
    // Sorting by name gives the log line the same word order however the caller listed the
    // details. The stable sort keeps details with equal names in the order given. Pairs with a
    // blank name or value are dropped below.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : sorted) {
        const QString k = name.trimmed();
        const QString v = value.trimmed();
        if (!k.isEmpty() && !v.isEmpty())
            words.append(logValue(k) + u'=' + logValue(v));
    }
    const QString text = words.join(u' ');
    if (m_debugLogging)
        qInfo().noquote() << QStringLiteral("cursor_bridge event=publish ") + text;
    writeLogLine(QStringLiteral("INFO"), QStringLiteral("publish"), text);
}

QJsonObject CursorBridgeHttpServer::healthDocument() const
{
    return {{QStringLiteral("status"), QStringLiteral("ok")},
            {QStringLiteral("service"), QStringLiteral("tessaron-cursor")},
            {QStringLiteral("version"), 1}};
}

QJsonObject CursorBridgeHttpServer::debugDocument(const QString& sessionId) const
{
    QJsonObject document = healthDocument();
    document.insert(QStringLiteral("active_sessions"), 0);
    document.insert(QStringLiteral("active_clients"), 0);
    document.insert(QStringLiteral("stored_sessions"), m_sessions.size());
    document.insert(QStringLiteral("publish_metrics"),
                    QJsonObject{
                        {QStringLiteral("publish_attempts"), m_counters.publishAttempts},
                        {QStringLiteral("publish_success"), m_counters.publishSuccess},
                        {QStringLiteral("publish_rejected_invalid_envelope"), m_counters.publishRejectedInvalidEnvelope},
                        {QStringLiteral("skip_duplicate_cursor"), m_counters.skipDuplicateCursor},
                        {QStringLiteral("skip_non_finite_xy"), m_counters.skipNonFiniteXy},
                        {QStringLiteral("skip_no_crs"), m_counters.skipNoCrs},
                        {QStringLiteral("skip_invalid_crs"), m_counters.skipInvalidCrs},
                        {QStringLiteral("skip_other"), m_counters.skipOther},
                    });
    QJsonArray sessions;
    // An empty id lists every stored session. An unknown id is no error: it gives an empty array,
    // while the counters still cover the whole server.
    if (sessionId.isEmpty()) {
        for (const QJsonObject& envelope : m_sessions)
            sessions.append(envelope);
    } else if (const auto found = m_sessions.constFind(sessionId); found != m_sessions.constEnd()) {
        sessions.append(*found);
    }
    document.insert(QStringLiteral("sessions"), sessions);
    return document;
}

void CursorBridgeHttpServer::writeLogLine(const QString& level, const QString& event, const QString& details)
{
    if (!m_log->enabled())
        return;
    m_log->write(level, event, details);
    // A running timer is not restarted, otherwise steady writing could keep pushing the flush
    // back.
    if (!m_logFlush.isActive())
        m_logFlush.start();
}

// --- HTTP -------------------------------------------------------------------------------------

void CursorBridgeHttpServer::handleRequest(QTcpSocket* socket)
{
    const qint64 startMs = nowMs();
    if (ui::requestHandled(socket))
        return;
    if (socket->bytesAvailable() > kLimits.maxHeadBytes + 4 + kLimits.maxBodyBytes) {
        ui::writeJsonError(socket, 413, QCoreApplication::translate("ui::CursorBridgeServer", kLimits.tooLargeText));
        return;
    }
    // peek leaves the bytes in the socket, so when more are needed the next call parses the head
    // again from its start and no partial state has to be kept between calls.
    HttpRequest request = readHttpHead(socket->peek(kLimits.maxHeadBytes + 4 + kLimits.maxBodyBytes), kLimits);
    if (request.state == HttpRequest::State::NeedMore)
        return;
    if (request.state == HttpRequest::State::Invalid) {
        ui::writeJsonError(socket, request.status, request.error);
        return;
    }
    // Every route is answered at its head: none takes a body, so no connection waits for one.
    if (!admitHead(socket, request, startMs))
        return;
    checkHttpBody(request, socket->bytesAvailable(), 0, kLimits);
    if (request.state != HttpRequest::State::Complete) {
        ui::writeJsonError(socket, request.status, request.error);
        return;
    }
    // Marked before the answer is written, so that a later call for this socket returns at the top
    // and one request is not answered twice.
    ui::markRequestHandled(socket);
    socket->readAll();
    route(socket, request, startMs);
}

// The order of the checks decides the answer: host and origin first, then the path, the token, and
// last the body. A request from another origin therefore gets 403 even with a good token, and an
// unknown path gets 404 without its token being looked at. On false the answer has already been
// written, except when authorise refuses the connection, which is left to HttpConnections.
bool CursorBridgeHttpServer::admitHead(QTcpSocket* socket, const HttpRequest& head, qint64 startMs)
{
    const QString endpoint = head.path.isEmpty() ? QStringLiteral("unknown") : logValue(head.path);
    RequestGate gate;
    gate.port = listeningPort();
    gate.hostRequired = false;
    gate.localhostName = true;
    gate.sameOriginAllowed = false;
    // A web page may reach this port through a name it controls (DNS rebinding) or from script.
    switch (checkRequestHead(head, gate)) {
    case GateVerdict::Allowed:
    // The gate is given no token here, so its verdict on one carries no weight. The token is
    // checked further down against the digests, and only for the guarded paths.
    case GateVerdict::TokenRefused:
        break;
    case GateVerdict::HostRefused:
        refuseUnauthorised(socket, 403, tr("Request host is not allowed."), endpoint,
                           QStringLiteral("reason=host_not_allowed"), startMs);
        return false;
    case GateVerdict::OriginRefused:
        refuseUnauthorised(socket, 403, tr("Requests from other origins are not allowed."), endpoint,
                           QStringLiteral("reason=origin_not_allowed"), startMs);
        return false;
    }
    const bool get = head.method == "GET";
    const bool health = get && head.path == QLatin1String("/cursor/health");
    const bool guarded = get && (head.path == QLatin1String("/cursor/state") || head.path == QLatin1String("/cursor/debug"));
    if (!health && !guarded) {
        ui::writeJsonError(socket, 404, tr("Unknown cursor bridge endpoint."));
        logHttp(endpoint, 404, startMs, QString());
        return false;
    }
    // The test must be isNull and not isEmpty: without configured tokens the result is empty but
    // not null, and the request goes on.
    if (guarded && authorisedDigest(head).isNull()) {
        refuseUnauthorised(socket, 401, QStringLiteral("unauthorized"), endpoint,
                           QStringLiteral("reason=unauthorized peer=%1").arg(logValue(socket->peerAddress().toString())),
                           startMs);
        return false;
    }
    if (head.bodyLength != 0) {
        ui::writeJsonError(socket, 400, health ? tr("Health endpoint does not accept a request body.")
                                               : QStringLiteral("request body is not supported"));
        logHttp(endpoint, 400, startMs, QStringLiteral("reason=unexpected_body"));
        return false;
    }
    // Only token holders count against the connection cap; the health check is answered at once.
    return health || m_connections->authorise(socket);
}

void CursorBridgeHttpServer::refuseUnauthorised(QTcpSocket* socket, int status, const QString& message,
                                                const QString& endpoint, const QString& reason, qint64 startMs)
{
    // Callers without the token share one budget, kept apart from the token holders' own; past it
    // they get a bare 429 and no log line, so a flood can neither slow the real client nor fill the log.
    if (!m_unauthorisedWindow.allow(kUnauthorisedPerSecond)) {
        ui::writeJsonError(socket, 429, QStringLiteral("rate_limited"));
        return;
    }
    ui::writeJsonError(socket, status, message);
    logHttp(endpoint, status, startMs, reason);
}

void CursorBridgeHttpServer::route(QTcpSocket* socket, const HttpRequest& request, qint64 startMs)
{
    const QString endpoint = request.path.isEmpty() ? QStringLiteral("unknown") : logValue(request.path);
    const QByteArray json("application/json");
    auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };

    if (request.path == QLatin1String("/cursor/health")) {
        ui::writeHttpResponse(socket, 200, compact(healthDocument()), json);
        logHttp(endpoint, 200, startMs, QString());
        return;
    }

    const bool debug = request.path == QLatin1String("/cursor/debug");
    const bool state = !debug;
    // A limit below 1 turns limiting off. admitHead has already refused unknown tokens, so the
    // keys of m_tokenWindows are configured digests, or the one empty key without tokens, and
    // callers cannot make the table grow.
    if (m_rateLimit >= 1 && !m_tokenWindows[authorisedDigest(request)].allow(m_rateLimit)) {
        ui::writeJsonError(socket, 429, QStringLiteral("rate_limited"));
        logHttp(endpoint, 429, startMs, QStringLiteral("peer=%1").arg(logValue(socket->peerAddress().toString())));
        return;
    }
    const QString session = request.query.queryItemValue(QStringLiteral("session_id"), QUrl::FullyDecoded).trimmed();
    // Only the state path needs a session; for the debug path an empty one means all sessions.
    if (state && session.isEmpty()) {
        ui::writeJsonError(socket, 400, QStringLiteral("session_id is required"));
        logHttp(endpoint, 400, startMs, QStringLiteral("reason=missing_session_id"));
        return;
    }
    if (!session.isEmpty() && !isIdentifier(session)) {
        ui::writeJsonError(socket, 400, QStringLiteral("session_id is required"));
        logHttp(endpoint, 400, startMs, QStringLiteral("reason=invalid_session_id session_id=%1").arg(logValue(session)));
        return;
    }

    if (debug) {
        ui::writeHttpResponse(socket, 200, compact(debugDocument(session)), json);
        logHttp(endpoint, 200, startMs,
                session.isEmpty() ? QStringLiteral("stored_sessions=%1").arg(m_sessions.size())
                                  : QStringLiteral("session_id=%1").arg(logValue(session)));
        return;
    }
    const auto stored = m_sessions.constFind(session);
    if (stored == m_sessions.constEnd()) {
        // A well-formed id without a stored position is an ordinary case, such as a client asking
        // before the first publish, so it gets 204 and not an error.
        ui::writeHttpResponse(socket, 204, QByteArray(), QByteArray());
        logHttp(endpoint, 204, startMs, QStringLiteral("session_id=%1").arg(logValue(session)));
        return;
    }
    if (!validateEnvelope(*stored)) {
        qWarning().noquote()
            << QStringLiteral("cursor_bridge event=state_lookup status=error reason=invalid_stored_state session_id=%1")
                   .arg(logValue(session));
        ui::writeJsonError(socket, 500, QStringLiteral("internal_error"));
        logHttp(endpoint, 500, startMs, QStringLiteral("session_id=%1").arg(logValue(session)));
        return;
    }
    ui::writeHttpResponse(socket, 200, compact(*stored), json);
    logHttp(endpoint, 200, startMs, QStringLiteral("session_id=%1").arg(logValue(session)));
}

// Counts within a fixed window that opens with the first call after the previous one has run out.
// With a limit of 2, calls at 1000 and 1500 ms pass and one at 1900 is refused. At 2000 the
// difference is 1000, above 999, so a new window starts and the call passes. The initial start of
// 0 makes the very first call open a window.
bool CursorBridgeHttpServer::RateWindow::allow(int limit)
{
    const qint64 now = nowMs();
    if (now - windowStartMs > 999) {
        windowStartMs = now;
        count = 0;
    }
    // Counted only up to the limit, so a flood cannot overflow it.
    if (count >= limit)
        return false;
    ++count;
    return true;
}

QByteArray CursorBridgeHttpServer::authorisedDigest(const HttpRequest& request) const
{
    return authorisedDigest(request.header("authorization"));
}

// Judges a head that may still be arriving, and the first Authorization line found decides. Until
// that line is complete the answer stays provisional: "Bearer ab" cut off in the middle of a token
// is Undecided, since the rest may follow. Without is returned only for a finished line with no
// known token, or for a whole head that has no such line.
TokenStanding CursorBridgeHttpServer::bearerStanding(const QByteArray& arrived) const
{
    if (m_tokenDigests.isEmpty())
        return TokenStanding::Undecided;
    // Cutting at end + 2 keeps the line break of the last header, so that line also counts as
    // whole below.
    const qsizetype end = arrived.indexOf("\r\n\r\n");
    // The header lines after the request line; of a head not yet whole, its last line so far too.
    const QByteArray lines = end < 0 ? arrived : arrived.left(end + 2);
    // Adding 1 turns "not found" (-1) into 0, which ends the loop. This covers both a request line
    // that has not ended yet and the step after an unfinished last line.
    for (qsizetype from = lines.indexOf('\n') + 1; from > 0 && from < lines.size();) {
        const qsizetype next = lines.indexOf('\n', from) + 1;
        const bool whole = next > 0;
        const QByteArray line = lines.mid(from, whole ? next - from : -1);
        from = next;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "authorization")
            continue;
        const bool known = !authorisedDigest(line.mid(colon + 1)).isNull();
        if (whole)
            return known ? TokenStanding::With : TokenStanding::Without;
        // A whole token whose line has not ended yet: more of it may still come.
        return known ? TokenStanding::Agreeing : TokenStanding::Undecided;
    }
    return end < 0 ? TokenStanding::Undecided : TokenStanding::Without;
}

QByteArray CursorBridgeHttpServer::authorisedDigest(const QByteArray& authorization) const
{
    // Empty but not null: callers read null as a refusal, so without configured tokens every
    // request is let through, and all of them share this one key in m_tokenWindows.
    if (m_tokenDigests.isEmpty())
        return QByteArray("");
    const QByteArray value = authorization.trimmed();
    // The scheme is compared in lower case, but the token is cut from the original value, as its
    // case matters. Its 7 characters include the space, so a bare "Bearer", trimmed above, is
    // refused here.
    if (!value.toLower().startsWith("bearer "))
        return {};
    const QByteArray token = value.mid(7).trimmed();
    if (token.isEmpty())
        return {};
    // Digests of equal length, compared without an early exit, so timing tells nothing.
    const QByteArray digest = tokenDigest(token);
    QByteArray found;
    // Runs through all the digests even after a match, so the time taken does not show which one
    // matched.
    for (const QByteArray& known : m_tokenDigests) {
        unsigned char diff = 0;
        for (qsizetype i = 0; i < known.size(); ++i)
            diff |= static_cast<unsigned char>(known.at(i) ^ digest.at(i));
        if (diff == 0)
            found = known;
    }
    return found;
}

void CursorBridgeHttpServer::logHttp(const QString& endpoint, int status, qint64 startMs, const QString& details)
{
    // Without debug logging only statuses from 400 up are reported, so regular polling with its
    // 200 and 204 answers does not fill the log.
    if (!m_debugLogging && status <= 399)
        return;
    QString text = QStringLiteral("cursor_bridge endpoint=%1 status=%2 latency_ms=%3")
                       .arg(endpoint, QString::number(status), QString::number(nowMs() - startMs));
    if (const QString trimmed = details.trimmed(); !trimmed.isEmpty())
        text += u' ' + trimmed;
    qInfo().noquote() << text;
    writeLogLine(QStringLiteral("INFO"), QStringLiteral("http"), text);
}

}  // namespace web
