#pragma once

#include "mainwindow/CursorBridge.h"

#include <QHash>
#include <QJsonObject>
#include <QTimer>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace web {

class BridgeLog;
struct HttpRequest;

// The cursor bridge: keeps the last cursor envelope per session and serves it over HTTP/1.1 on
// 127.0.0.1 only, to requests naming this server as their host and carrying no Origin.
class CursorBridgeHttpServer : public ui::CursorBridgeServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 32;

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
    int openConnections() const { return m_openConnections; }

    // Test hooks: a shorter request timeout, a smaller log cap.
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    void setLogCapBytes(qint64 bytes);

private:
    void acceptConnections();
    void handleRequest(QTcpSocket* socket, QTimer* timer);
    void route(QTcpSocket* socket, const HttpRequest& request, qint64 startMs);
    bool allowRequest(const QString& peer);
    bool authorised(const HttpRequest& request) const;
    void logHttp(const QString& endpoint, int status, qint64 startMs, const QString& details);

    struct RateWindow {
        qint64 windowStartMs = 0;
        int count = 0;
    };

    QHostAddress m_address;
    quint16 m_port;
    int m_rateLimit;
    QList<QByteArray> m_tokenDigests;
    bool m_debugLogging;
    QTcpServer* m_server;
    std::unique_ptr<BridgeLog> m_log;
    QTimer m_logFlush;
    QHash<QString, QJsonObject> m_sessions;
    QHash<QString, qint64> m_lastSequence;
    QHash<QString, RateWindow> m_peerWindows;
    Counters m_counters;
    int m_openConnections = 0;
    int m_requestTimeoutMs = 15000;
};

}  // namespace web
