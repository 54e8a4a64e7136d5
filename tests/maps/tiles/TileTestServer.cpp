/*
 * Serves canned tile responses over real loopback sockets and records what the client sent.
 * accept() connects each socket to readFrom(), which collects the request head, logs the request,
 * asks the handler for a response and leaves answer() to a timer. The open counters rise when a
 * request is complete and fall when its timer fires, so tests can read how many requests
 * overlapped. Everything runs on the event loop of the server's thread, so nothing is answered
 * unless the test keeps that loop running.
 */
#include "TileTestServer.h"

#include <QBuffer>
#include <QColor>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace tiletest {

int TileTestServer::processOpen = 0;
int TileTestServer::processMaxOpen = 0;

QByteArray pictureTile(int z, int x, int y, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    // The picture depends only on the arguments, so a test can generate the same bytes as the
    // server. Tile 2/1/1 gets hue 47 + 91 + 26 = 164.
    const QColor base = QColor::fromHsv((x * 47 + y * 91 + z * 13) % 360, 90, 235);
    image.fill(base);
    for (int i = 0; i < size; ++i) {
        image.setPixel(i, 0, qRgb(120, 120, 120));
        image.setPixel(0, i, qRgb(120, 120, 120));
        if (i % 32 == 0) {
            for (int j = 0; j < size; ++j)
                image.setPixel(i, j, base.darker(112).rgb());
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray terrariumTile(const std::function<double(int, int)>& elevation, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // The offset makes heights from -32768 up to just below 32768 fit the three channels.
            // A height of 100.5 gives v = 32868.5, so red is 128, green 100 and blue 128.
            const double v = elevation(px, py) + 32768.0;
            const int r = int(std::floor(v / 256.0));
            const int g = int(std::floor(v)) % 256;
            const int b = int(std::floor((v - std::floor(v)) * 256.0));
            image.setPixel(px, py, qRgb(r, g, b));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TileTestServer::TileTestServer()
{
    m_server = new QTcpServer(this);
    // Port 0 lets the system pick a free port, so several servers can run side by side.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &TileTestServer::accept);
}

TileTestServer::~TileTestServer()
{
    // Pending answers are dropped with this object, their timer context, and neverAnswer requests
    // have no timer. Their share of the process count is taken back here.
    processOpen -= open;
}

quint16 TileTestServer::port() const
{
    return m_server->serverPort();
}

QString TileTestServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

int TileTestServer::countPath(const QString& prefix) const
{
    int n = 0;
    for (const Request& r : requests)
        n += r.path().startsWith(prefix) ? 1 : 0;
    return n;
}

Response TileTestServer::defaultResponse(const Request& request)
{
    const QStringList parts = request.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "/tiles/2/1/1.png" splits into four parts, and chopped(4) takes ".png" off the last. A query
    // does not matter, as path() cuts it off.
    if (parts.size() == 4 && parts[0] == QLatin1String("tiles") && parts[3].endsWith(QLatin1String(".png"))) {
        Response response;
        response.body = pictureTile(parts[1].toInt(), parts[2].toInt(), parts[3].chopped(4).toInt());
        response.addHeader("Content-Type", "image/png");
        return response;
    }
    Response missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
}

void TileTestServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TileTestServer::readFrom(QTcpSocket* socket)
{
    // A request head can arrive in several pieces. The bytes so far wait in a property of the
    // socket until the blank line that ends the head is there.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    Request request;
    request.raw = buffer.left(end + 4);
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = QString::fromLatin1(first.value(1));
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Skips lines without a name before the colon. Trimming also removes the carriage return
        // left by splitting at the line feed.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    requests.append(request);
    ++open;
    ++processOpen;
    maxOpen = std::max(maxOpen, open);
    processMaxOpen = std::max(processMaxOpen, processOpen);
    const Response response = handler ? handler(request) : defaultResponse(request);
    if (response.neverAnswer)
        return;
    // The client may hang up during the delay, which deletes the socket. The counters still have
    // to fall then, so only the answer depends on the pointer.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(response.delayMs, this, [this, guarded, response] {
        --open;
        --processOpen;
        if (guarded)
            answer(guarded, response);
    });
}

void TileTestServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    socket->write(response.body);
    // Closes only after the queued bytes are written. With one request per connection, the open
    // counters also tell how many connections are in use.
    socket->disconnectFromHost();
}

}  // namespace tiletest
