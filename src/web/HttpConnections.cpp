#include "web/HttpConnections.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <sys/ioctl.h>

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
    // One that has sent nothing though it had its chance, the oldest; else, while none waits to
    // be read (it may be gone once it is), the sending one whose last byte is oldest.
    qsizetype idle = -1;
    qsizetype sending = -1;
    bool waiting = false;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const Pending& p = m_pending.at(i);
        if (unread(p))
            waiting = true;
        else if (!p.sent && (idle < 0 || p.lastByteMs < m_pending.at(idle).lastByteMs))
            idle = i;
        else if (p.sent && (sending < 0 || p.lastByteMs < m_pending.at(sending).lastByteMs))
            sending = i;
    }
    if (idle >= 0)
        return idle;
    return waiting ? -1 : sending;
}

bool HttpConnections::unread(const Pending& pending) const
{
    if (pending.sent)
        return false;
    if (pending.turn == m_turn || pending.socket->bytesAvailable() > 0)
        return true;
    int waiting = 0;
    return ::ioctl(int(pending.socket->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0;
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
    const bool arrived = m_server.hasPendingConnections();
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // While every pending one is still unread the newcomer goes beyond the pool (settle()
        // brings it back once one has been read); twice the pool of unread ones refuses it.
        if (m_pending.size() >= kMaxPending) {
            if (const qsizetype idlest = idlestPending(); idlest >= 0) {
                m_pending.takeAt(idlest).socket->abort();
            } else if (m_pending.size() >= 2 * kMaxPending) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        m_pending.append({socket, m_clock.elapsed(), false, m_turn});
        connect(socket, &QObject::destroyed, this, [this, socket] {
            if (const qsizetype i = pendingIndex(socket); i >= 0) {
                m_pending.removeAt(i);
                settleLater();
            }
        });
        socket->setReadBufferSize(65536);
        auto* timer = new QTimer(socket);
        timer->setObjectName(kDeadlineName);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(m_headDeadlineMs);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { arrivedBytes(socket); });
    }
    if (!arrived)
        return;
    // Those taken until now have had their chance once the loop has turned.
    if (!m_turnQueued) {
        m_turnQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_turnQueued = false;
            ++m_turn;
            settle();
        });
    }
    askHeldAgain();
}

void HttpConnections::setReadHold(std::function<bool(QTcpSocket*)> hold)
{
    m_readHold = std::move(hold);
    askHeldAgain();
}

void HttpConnections::askHeldAgain()
{
    for (const QPointer<QTcpSocket>& held : std::exchange(m_held, {})) {
        if (held)
            QTimer::singleShot(0, held, [this, socket = held.data()] { arrivedBytes(socket); });
    }
}

void HttpConnections::settle()
{
    while (m_pending.size() > kMaxPending) {
        const qsizetype idlest = idlestPending();
        if (idlest < 0)
            break;
        m_pending.takeAt(idlest).socket->abort();
    }
}

void HttpConnections::settleLater()
{
    if (m_pending.size() <= kMaxPending || m_settleQueued)
        return;
    m_settleQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_settleQueued = false;
        settle();
    });
}

void HttpConnections::arrivedBytes(QTcpSocket* socket)
{
    if (m_held.contains(socket))
        return;
    if (m_readHold && pendingIndex(socket) >= 0 && m_readHold(socket)) {
        m_held.append(socket);
        return;
    }
    read(socket);
}

void HttpConnections::read(QTcpSocket* socket)
{
    if (const qsizetype i = pendingIndex(socket); i >= 0) {
        m_pending[i].sent = true;
        m_pending[i].lastByteMs = m_clock.elapsed();
        settleLater();
    }
    m_onData(socket);
}

bool HttpConnections::authorise(QTcpSocket* socket)
{
    if (isAuthorised(socket))
        return true;
    const qsizetype pending = pendingIndex(socket);
    if (pending < 0)
        return false;
    m_pending.removeAt(pending);
    settleLater();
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
