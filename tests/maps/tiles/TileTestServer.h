#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tile client's tests: generated picture and
// Terrarium tiles, JSON documents, delays, errors, redirects and oversized bodies on demand.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace tiletest {

struct Request {
    QByteArray method;
    QString target;  // path and query as sent
    QHash<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray raw;
    QString path() const { return target.section(QLatin1Char('?'), 0, 0); }
};

struct Response {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool neverAnswer = false;  // keep the connection open without a reply
    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }
};

// A 256 x 256 PNG whose colour depends on the tile address.
QByteArray pictureTile(int z, int x, int y, int size = 256);
// Terrarium encoding: red*256 + green + blue/256 - 32768 metres.
QByteArray terrariumTile(const std::function<double(int px, int py)>& elevation, int size = 256);

class TileTestServer : public QObject {
    Q_OBJECT
public:
    TileTestServer();
    ~TileTestServer() override;

    quint16 port() const;
    QString base() const;  // "http://127.0.0.1:<port>"

    // Replaces the default handler, which serves "/tiles/{z}/{x}/{y}.png" picture tiles and
    // answers 404 to anything else.
    std::function<Response(const Request&)> handler;
    static Response defaultResponse(const Request& request);

    QList<Request> requests;
    int open = 0;     // requests received and not answered yet
    int maxOpen = 0;  // the most that were open at once
    int countPath(const QString& prefix) const;

    // The most requests open at once across every live server.
    static int processOpen;
    static int processMaxOpen;

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server = nullptr;
};

}  // namespace tiletest
