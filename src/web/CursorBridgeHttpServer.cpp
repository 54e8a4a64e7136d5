#include "web/CursorBridgeHttpServer.h"

#include "web/BridgeLog.h"
#include "web/HttpConnections.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>

namespace web {

namespace {

const HttpLimits kLimits{8192, 1024};

const QRegularExpression& identifierPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:@-]{0,127}$"));
    return pattern;
}

const QRegularExpression& referencePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.:-]{0,63}$"));
    return pattern;
}

bool isIdentifier(const QString& text)
{
    return identifierPattern().match(text).hasMatch();
}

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

CursorBridgeHttpServer::CursorBridgeHttpServer(const Config& config, QObject* parent)
    : ui::CursorBridgeServer(parent),
      m_address(config.address),
      m_port(config.port),
      m_rateLimit(config.rateLimit),
      m_debugLogging(config.debugLogging),
      m_server(new QTcpServer(this)),
      m_log(std::make_unique<BridgeLog>(config.logFilePath))
{
    for (const QString& token : config.authTokens)
        m_tokenDigests.append(tokenDigest(token.toUtf8()));
    m_logFlush.setSingleShot(true);
    m_logFlush.setInterval(1000);
    connect(&m_logFlush, &QTimer::timeout, this, [this] { m_log->flush(); });
    connect(m_server, &QTcpServer::newConnection, this, &CursorBridgeHttpServer::acceptConnections);
}

CursorBridgeHttpServer::~CursorBridgeHttpServer()
{
    m_server->close();
    m_log->flush();
}

void CursorBridgeHttpServer::setLogCapBytes(qint64 bytes)
{
    m_log->setCapBytes(bytes);
}

bool CursorBridgeHttpServer::start(QString* error)
{
    if (error)
        error->clear();
    if (m_server->isListening())
        return true;
    // Anything but loopback would hand the cursor to the network.
    if (m_address != QHostAddress(QHostAddress::LocalHost)) {
        if (error)
            *error = tr("The cursor bridge listens on 127.0.0.1 only.");
        return false;
    }
    if (!m_server->listen(m_address, m_port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 CursorBridgeHttpServer::listeningPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

// --- Envelopes --------------------------------------------------------------------------------

bool CursorBridgeHttpServer::validateEnvelope(const QJsonObject& envelope)
{
    const QJsonValue version = envelope.value(QStringLiteral("v"));
    if ((version.isDouble() ? version.toInteger(-1) : -1) != 1)
        return false;
    if (envelope.value(QStringLiteral("type")).toString().trimmed() != QLatin1String("cursor_update"))
        return false;
    if (!isIdentifier(envelope.value(QStringLiteral("session_id")).toString().trimmed())
        || !isIdentifier(envelope.value(QStringLiteral("source_id")).toString().trimmed()))
        return false;
    const QJsonValue seq = envelope.value(QStringLiteral("seq"));
    if ((seq.isDouble() ? seq.toInteger(-1) : -1) < 0)
        return false;
    if (envelope.value(QStringLiteral("ts")).toString().trimmed().isEmpty())
        return false;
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
                         .arg(sessionId, sourceId, crs, fixed3(x), fixed3(y)));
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
    qint64 next = seq ? *seq : last + 1;
    if (last >= next)
        next = last + 1;
    m_lastSequence.insert(sessionId, next);
    envelope.insert(QStringLiteral("seq"), next);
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
        const double oldX = payload.value(QStringLiteral("x")).toDouble(std::nan(""));
        const double oldY = payload.value(QStringLiteral("y")).toDouble(std::nan(""));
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
    if (!m_debugLogging && !m_log->enabled())
        return;
    const QString details = QStringLiteral("status=ok session_id=%1 source_id=%2 seq=%3 crs=%4 x=%5 y=%6")
                                .arg(sessionId, sourceId, QString::number(next), crs, fixed3(x), fixed3(y));
    if (m_debugLogging)
        qInfo().noquote() << QStringLiteral("cursor_bridge event=publish ") + details;
    writeLogLine(QStringLiteral("INFO"), QStringLiteral("publish"), details);
}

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
                      QStringLiteral("reason=") + (trimmedReason.isEmpty() ? QStringLiteral("unknown") : trimmedReason)};
    if (const QString source = sourceId.trimmed(); !source.isEmpty())
        words.append(QStringLiteral("source_id=") + source);
    Details sorted = details;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : sorted) {
        const QString k = name.trimmed();
        const QString v = value.trimmed();
        if (!k.isEmpty() && !v.isEmpty())
            words.append(k + u'=' + v);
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
    if (!m_logFlush.isActive())
        m_logFlush.start();
}

// --- HTTP -------------------------------------------------------------------------------------

void CursorBridgeHttpServer::acceptConnections()
{
    acceptHttpConnections(*m_server, this, m_openConnections, kMaxConnections, m_requestTimeoutMs,
                          [this](QTcpSocket* socket, QTimer* timer) { handleRequest(socket, timer); });
}

void CursorBridgeHttpServer::handleRequest(QTcpSocket* socket, QTimer* timer)
{
    const qint64 startMs = nowMs();
    if (ui::requestHandled(socket))
        return;
    const HttpRequest request = peekHttpRequest(*socket, kLimits);
    if (request.state == HttpRequest::State::NeedMore)
        return;
    if (request.state == HttpRequest::State::Invalid) {
        ui::writeJsonError(socket, request.status, request.error);
        return;
    }
    ui::markRequestHandled(socket);
    if (timer)
        timer->stop();
    const QByteArray all = socket->readAll();
    if (all.size() != request.totalLength) {
        ui::writeJsonError(socket, 400, tr("Unexpected request data."));
        logHttp(QStringLiteral("unknown"), 400, startMs, QStringLiteral("reason=unexpected_request_data"));
        return;
    }
    route(socket, request, startMs);
}

void CursorBridgeHttpServer::route(QTcpSocket* socket, const HttpRequest& request, qint64 startMs)
{
    const QString endpoint = request.path.isEmpty() ? QStringLiteral("unknown") : request.path;
    // A web page may reach this port through a name it controls (DNS rebinding) or from script.
    if (request.hasHeader("host") && !isLoopbackHost(request.header("host"), listeningPort())) {
        ui::writeJsonError(socket, 403, tr("Request host is not allowed."));
        logHttp(endpoint, 403, startMs, QStringLiteral("reason=host_not_allowed"));
        return;
    }
    if (request.hasHeader("origin")) {
        ui::writeJsonError(socket, 403, tr("Requests from other origins are not allowed."));
        logHttp(endpoint, 403, startMs, QStringLiteral("reason=origin_not_allowed"));
        return;
    }

    const bool get = request.method == "GET";
    const QByteArray json("application/json");
    auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };

    if (get && request.path == QLatin1String("/cursor/health")) {
        if (request.bodyLength != 0) {
            ui::writeJsonError(socket, 400, tr("Health endpoint does not accept a request body."));
            logHttp(endpoint, 400, startMs, QStringLiteral("reason=unexpected_body"));
            return;
        }
        ui::writeHttpResponse(socket, 200, compact(healthDocument()), json);
        logHttp(endpoint, 200, startMs, QString());
        return;
    }

    const bool state = get && request.path == QLatin1String("/cursor/state");
    const bool debug = get && request.path == QLatin1String("/cursor/debug");
    if (!state && !debug) {
        ui::writeJsonError(socket, 404, tr("Unknown cursor bridge endpoint."));
        logHttp(endpoint, 404, startMs, QString());
        return;
    }

    if (request.bodyLength != 0) {
        ui::writeJsonError(socket, 400, QStringLiteral("request body is not supported"));
        logHttp(endpoint, 400, startMs, QStringLiteral("reason=unexpected_body"));
        return;
    }
    const QString peer = socket->peerAddress().toString();
    if (!allowRequest(peer)) {
        ui::writeJsonError(socket, 429, QStringLiteral("rate_limited"));
        logHttp(endpoint, 429, startMs, QStringLiteral("peer=%1").arg(peer));
        return;
    }
    if (!authorised(request)) {
        ui::writeJsonError(socket, 401, QStringLiteral("unauthorized"));
        logHttp(endpoint, 401, startMs, QStringLiteral("reason=unauthorized peer=%1").arg(peer));
        return;
    }
    const QString session = request.query.queryItemValue(QStringLiteral("session_id"), QUrl::FullyDecoded).trimmed();
    if (state && session.isEmpty()) {
        ui::writeJsonError(socket, 400, QStringLiteral("session_id is required"));
        logHttp(endpoint, 400, startMs, QStringLiteral("reason=missing_session_id"));
        return;
    }
    if (!session.isEmpty() && !isIdentifier(session)) {
        ui::writeJsonError(socket, 400, QStringLiteral("session_id is required"));
        logHttp(endpoint, 400, startMs, QStringLiteral("reason=invalid_session_id session_id=%1").arg(session));
        return;
    }

    if (debug) {
        ui::writeHttpResponse(socket, 200, compact(debugDocument(session)), json);
        logHttp(endpoint, 200, startMs,
                session.isEmpty() ? QStringLiteral("stored_sessions=%1").arg(m_sessions.size())
                                  : QStringLiteral("session_id=%1").arg(session));
        return;
    }
    const auto stored = m_sessions.constFind(session);
    if (stored == m_sessions.constEnd()) {
        ui::writeHttpResponse(socket, 204, QByteArray(), QByteArray());
        logHttp(endpoint, 204, startMs, QStringLiteral("session_id=%1").arg(session));
        return;
    }
    if (!validateEnvelope(*stored)) {
        qWarning().noquote()
            << QStringLiteral("cursor_bridge event=state_lookup status=error reason=invalid_stored_state session_id=%1")
                   .arg(session);
        ui::writeJsonError(socket, 500, QStringLiteral("internal_error"));
        logHttp(endpoint, 500, startMs, QStringLiteral("session_id=%1").arg(session));
        return;
    }
    ui::writeHttpResponse(socket, 200, compact(*stored), json);
    logHttp(endpoint, 200, startMs, QStringLiteral("session_id=%1").arg(session));
}

bool CursorBridgeHttpServer::allowRequest(const QString& peer)
{
    if (m_rateLimit < 1)
        return true;
    RateWindow& window = m_peerWindows[peer];
    const qint64 now = nowMs();
    if (now - window.windowStartMs > 999) {
        window.windowStartMs = now;
        window.count = 0;
    }
    ++window.count;
    return window.count <= m_rateLimit;
}

bool CursorBridgeHttpServer::authorised(const HttpRequest& request) const
{
    if (m_tokenDigests.isEmpty())
        return true;
    const QByteArray value = request.header("authorization").trimmed();
    if (!value.toLower().startsWith("bearer "))
        return false;
    const QByteArray token = value.mid(7).trimmed();
    if (token.isEmpty())
        return false;
    // Digests of equal length, compared without an early exit, so timing tells nothing.
    const QByteArray digest = tokenDigest(token);
    bool match = false;
    for (const QByteArray& known : m_tokenDigests) {
        unsigned char diff = 0;
        for (qsizetype i = 0; i < known.size(); ++i)
            diff |= static_cast<unsigned char>(known.at(i) ^ digest.at(i));
        match |= diff == 0;
    }
    return match;
}

void CursorBridgeHttpServer::logHttp(const QString& endpoint, int status, qint64 startMs, const QString& details)
{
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
