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
    m_clock.start();
    connect(&server, &QTcpServer::newConnection, this, &HttpConnections::accept);
}

qsizetype HttpConnections::idlestPending() const
{
    // A connection that has sent nothing goes before any that is sending; among equals, the one
    // whose last byte (or whose connect) is oldest.
    qsizetype idlest = 0;
    for (qsizetype i = 1; i < m_pending.size(); ++i) {
        const Pending& a = m_pending.at(i);
        const Pending& b = m_pending.at(idlest);
        if (a.sent != b.sent ? !a.sent : a.lastByteMs < b.lastByteMs)
            idlest = i;
    }
    return idlest;
}

qsizetype HttpConnections::pendingIndex(const QTcpSocket* socket) const
{
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        if (m_pending.at(i).socket == socket)
            return i;
    return -1;
}

void HttpConnections::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_pending.size() >= kMaxPending)
            m_pending.takeAt(idlestPending()).socket->abort();
        m_pending.append({socket, m_clock.elapsed(), false});
        connect(socket, &QObject::destroyed, this, [this, socket] {
            if (const qsizetype i = pendingIndex(socket); i >= 0)
                m_pending.removeAt(i);
        });
        socket->setReadBufferSize(65536);
        auto* timer = new QTimer(socket);
        timer->setObjectName(kDeadlineName);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(m_headDeadlineMs);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (const qsizetype i = pendingIndex(socket); i >= 0) {
                m_pending[i].sent = true;
                m_pending[i].lastByteMs = m_clock.elapsed();
            }
            m_onData(socket);
        });
    }
}

bool HttpConnections::authorise(QTcpSocket* socket)
{
    if (isAuthorised(socket))
        return true;
    const qsizetype pending = pendingIndex(socket);
    if (pending < 0)
        return false;
    m_pending.removeAt(pending);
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
