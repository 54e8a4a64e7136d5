#pragma once

#include "mainwindow/CursorBridge.h"

#include <QHash>
#include <QJsonObject>
#include <QTimer>

#include <memory>
#include <optional>

class QTcpSocket;

namespace web {

class BridgeLog;
class HttpConnections;
struct HttpRequest;
enum class TokenStanding;

// The cursor bridge: keeps the last cursor envelope per session and serves it over HTTP/1.1 on
// 127.0.0.1 only, to requests naming this server as their host and carrying no Origin.
class CursorBridgeHttpServer : public ui::CursorBridgeServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 32;
    // Requests a second refused for want of a token, Host or Origin, from all callers together.
    static constexpr int kUnauthorisedPerSecond = 64;

    struct Counters {
        qint64 publishAttempts = 0;
        qint64 publishSuccess = 0;
        qint64 publishRejectedInvalidEnvelope = 0;
        qint64 skipDuplicateCursor = 0;
        qint64 skipNonFiniteXy = 0;
        qint64 skipNoCrs = 0;
        qint64 skipInvalidCrs = 0;
        qint64 skipOther = 0;
    };

    explicit CursorBridgeHttpServer(const Config& config, QObject* parent = nullptr);
    ~CursorBridgeHttpServer() override;

    bool start(QString* error) override;
    quint16 listeningPort() const override;
    void publish(const QString& sessionId, const QString& sourceId, const QString& crs, double x,
                 double y) override;
    // A caller's sequence number and time (empty: now).
    void publish(const QString& sessionId, const QString& sourceId, const QString& crs, double x, double y,
                 std::optional<qint64> seq, const QString& ts);
    void recordPublishSkip(const QString& reason, const QString& sourceId, const Details& details) override;

    static bool validateEnvelope(const QJsonObject& envelope);
    QJsonObject healthDocument() const;
    QJsonObject debugDocument(const QString& sessionId) const;
    void writeLogLine(const QString& level, const QString& event, const QString& details);

    const Counters& counters() const { return m_counters; }
    int openConnections() const;

    // Test hooks: shorter deadlines, a smaller log cap.
    void setRequestTimeoutMs(int ms);
    void setHeadDeadlineMs(int ms);
    void setLogCapBytes(qint64 bytes);

private:
    void handleRequest(QTcpSocket* socket);
    // The head is whole: true when its connection may go on to its body.
    bool admitHead(QTcpSocket* socket, const HttpRequest& head, qint64 startMs);
    void refuseUnauthorised(QTcpSocket* socket, int status, const QString& message, const QString& endpoint,
                            const QString& reason, qint64 startMs);
    void route(QTcpSocket* socket, const HttpRequest& request, qint64 startMs);
    // The token's digest (empty without configured tokens), or a null array when not authorised.
    QByteArray authorisedDigest(const HttpRequest& request) const;
    QByteArray authorisedDigest(const QByteArray& authorization) const;
    // What the head lines whole so far show of a bearer token (Undecided without configured tokens).
    TokenStanding bearerStanding(const QByteArray& arrived) const;
    void logHttp(const QString& endpoint, int status, qint64 startMs, const QString& details);

    struct RateWindow {
        qint64 windowStartMs = 0;
        int count = 0;
        bool allow(int limit);
    };

    QHostAddress m_address;
    quint16 m_port;
    int m_rateLimit;
    QList<QByteArray> m_tokenDigests;
    bool m_debugLogging;
    std::unique_ptr<BridgeLog> m_log;
    QTimer m_logFlush;
    QHash<QString, QJsonObject> m_sessions;
    QHash<QString, qint64> m_lastSequence;
    // One window per configured token (one in all without tokens), and one for the rest.
    QHash<QByteArray, RateWindow> m_tokenWindows;
    RateWindow m_unauthorisedWindow;
    Counters m_counters;
    HttpConnections* m_connections;
};

}  // namespace web
