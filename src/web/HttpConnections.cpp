#include "web/HttpConnections.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace web {

namespace {

const char* const kAuthorised = "webAuthorised";
const char* const kSent = "webSent";
const char* const kLastByteMs = "webLastByteMs";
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
        const QTcpSocket* a = m_pending.at(i);
        const QTcpSocket* b = m_pending.at(idlest);
        const bool aSent = a->property(kSent).toBool();
        const bool bSent = b->property(kSent).toBool();
        if (aSent != bSent ? !aSent
                           : a->property(kLastByteMs).toLongLong() < b->property(kLastByteMs).toLongLong())
            idlest = i;
    }
    return idlest;
}

void HttpConnections::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_pending.size() >= kMaxPending)
            m_pending.takeAt(idlestPending())->abort();
        socket->setProperty(kLastByteMs, m_clock.elapsed());
        m_pending.append(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.removeOne(socket); });
        socket->setReadBufferSize(65536);
        auto* timer = new QTimer(socket);
        timer->setObjectName(kDeadlineName);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(m_headDeadlineMs);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            socket->setProperty(kSent, true);
            socket->setProperty(kLastByteMs, m_clock.elapsed());
            m_onData(socket);
        });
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
