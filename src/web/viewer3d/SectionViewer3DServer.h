#pragma once

#include "mainwindow/viewer3d/SectionViewer3DService.h"

#include <QList>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace web {

class HttpConnections;

// The 3D section viewer's servers on 127.0.0.1: the page server (page files, config.js, section
// textures, basemap) and the WebSocket data channel (scene and updates out; cursor and section
// activations in). Both are reached only under one random path token.
class SectionViewer3DServer : public ui::SectionViewer3DService {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 32;
    static constexpr int kMaxClients = 8;
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    explicit SectionViewer3DServer(QObject* parent = nullptr);
    ~SectionViewer3DServer() override;

    bool start(QString* error) override;
    bool isRunning() const override;
    QUrl pageUrl() const override;

    void setScene(const Scene& scene) override;
    void setColours(const QList<QJsonObject>& colours) override;
    void setCursor(const CursorPayload& payload, bool onSurface) override;
    void setDigitising(const QList<DigitisedSurface>& surfaces) override;
    void updateDigitisingLine(int surfaceIndex, const DigitisedLine& line) override;
    void setDrilling(const QList<DrillTrace>& traces, const QString& colour) override;
    void setVerticalExaggeration(double exaggeration) override;

    quint64 revision() const { return m_revision; }
    quint16 pagePort() const;
    quint16 dataPort() const;
    int clientCount() const { return int(m_clients.size()); }
    // The scene message as sent to a page (compact JSON).
    QByteArray sceneMessage() const;
    void setRequestTimeoutMs(int ms);
    void setHeadDeadlineMs(int ms);
    // Closes every page's data connection and takes no new one until resumed, on the same port
    // and token (a lost connection, as the harness plays it).
    void pauseDataChannel();
    void resumeDataChannel();

    // The JSON of the messages, from the scene's records.
    static QByteArray sectionJson(const SceneSection& section, int index, quint64 revision);
    QJsonObject lineObject(const DigitisedLine& line) const;
    QJsonArray surfacesJson(const QList<DigitisedSurface>& surfaces) const;
    static QJsonArray holesJson(const QList<DrillTrace>& traces);

private:
    // A section's object around its stations: up to `"stations":`, and from the comma after them.
    struct SectionText {
        QByteArray head;
        QByteArray tail;
    };
    static SectionText sectionText(const SceneSection& section, int index, quint64 revision);
    static QByteArray stationsOf(const SceneSection& section);

    void handlePageRequest(QTcpSocket* socket);
    void serveResource(QTcpSocket* socket, const QByteArray& path);
    void answer(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& type);
    void fail(QTcpSocket* socket, int status, const QString& message);
    QByteArray contentSecurityPolicy() const;

    void acceptSocket();
    void handleSocketMessage(QWebSocket* client, const QString& text);
    void handleSocketDisconnected(QWebSocket* client);
    void sendSocketError(QWebSocket* client, const QString& message);
    void broadcast(const QJsonObject& message);
    CursorPayload emptyCursor() const;

    QWebSocketServer* m_dataServer;  // handshakes and frames; not listening itself
    QTcpServer* m_dataTcp;           // accepts, so each connection's frames are checked first
    QList<QWebSocket*> m_clients;
    QString m_pathToken;
    quint64 m_revision = 0;
    QJsonObject m_cursorJson;
    // Each section's text around its stations as written for the current revision; empty: not yet.
    mutable QList<SectionText> m_sectionJson;
    QPointer<QWebSocket> m_cursorOwner;
    HttpConnections* m_pageConnections;
};

}  // namespace web
