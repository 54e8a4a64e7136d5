#include "web/HttpConnections.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace web {

namespace {

const char* const kAuthorised = "webAuthorised";
const QString kDeadlineName = QStringLiteral("webDeadline");

QTimer* deadlineOf(QTcpSocket* socket)
{
    return socket->findChild<QTimer*>(kDeadlineName, Qt::FindDirectChildrenOnly);
}

}  // namespace

HttpConnections::HttpConnections(QTcpServer& server, int maxAuthorised, int requestTimeoutMs,
                                 std::function<void(QTcpSocket*)> onData, QObject* parent)
    : QObject(parent), m_server(server), m_maxAuthorised(maxAuthorised), m_requestTimeoutMs(requestTimeoutMs),
      m_onData(std::move(onData))
{
    connect(&server, &QTcpServer::newConnection, this, &HttpConnections::accept);
}

void HttpConnections::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_pending.size() >= kMaxPending) {
            QTcpSocket* oldest = m_pending.takeFirst();
            oldest->abort();
        }
        m_pending.append(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.removeOne(socket); });
        socket->setReadBufferSize(65536);
        auto* timer = new QTimer(socket);
        timer->setObjectName(kDeadlineName);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(m_headDeadlineMs);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_onData(socket); });
    }
}

bool HttpConnections::authorise(QTcpSocket* socket)
{
    if (isAuthorised(socket))
        return true;
    if (!m_pending.removeOne(socket))
        return false;
    if (m_authorised >= m_maxAuthorised) {
        socket->abort();
        return false;
    }
    ++m_authorised;
    socket->setProperty(kAuthorised, true);
    connect(socket, &QObject::destroyed, this, [this] { --m_authorised; });
    if (QTimer* timer = deadlineOf(socket))
        timer->start(m_requestTimeoutMs);
    return true;
}

bool HttpConnections::isAuthorised(const QTcpSocket* socket) const
{
    return socket && socket->property(kAuthorised).toBool();
}

void HttpConnections::stopDeadline(QTcpSocket* socket)
{
    if (QTimer* timer = deadlineOf(socket))
        timer->stop();
}

}  // namespace web
