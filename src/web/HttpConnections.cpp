#include "web/HttpConnections.h"

#include <QScopedValueRollback>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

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
                                 std::function<void(QTcpSocket*)> onData, StandingOf standing, QObject* parent)
    : QObject(parent), m_server(server), m_maxAuthorised(maxAuthorised), m_requestTimeoutMs(requestTimeoutMs),
      m_onData(std::move(onData)), m_standing(std::move(standing))
{
    m_clock.start();
    connect(&server, &QTcpServer::newConnection, this, &HttpConnections::accept);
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
        const qint64 now = m_clock.elapsed();
        m_pending.append({socket, now, now, 0, -1, TokenStanding::Undecided, 0});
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
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { arrivedBytes(socket); });
        makeRoom();
    }
    if (arrived)
        askHeldAgain();
}

bool HttpConnections::overFull() const
{
    int tokens = 0;
    int others = 0;
    for (const Pending& p : m_pending) {
        if (p.socket->state() == QAbstractSocket::ConnectedState)
            ++(p.standing == TokenStanding::With ? tokens : others);
    }
    return others > 2 * kMaxPending || tokens > kMaxPending;
}

void HttpConnections::makeRoom()
{
    if (!overFull())
        return;
    // Nobody is cut on a guess: every whole head that has arrived is answered or admitted first.
    // A handler's nested loop may bring a newcomer here again; that one cuts on what is known.
    if (!m_reading) {
        const QScopedValueRollback<bool> reading(m_reading, true);
        readWhatArrived();
    }
    for (Pending& p : m_pending)
        judge(p);
    for (qsizetype cut; (cut = toCut()) >= 0;)
        m_pending.takeAt(cut).socket->abort();
}

void HttpConnections::readWhatArrived()
{
    QList<QPointer<QTcpSocket>> sockets;
    sockets.reserve(m_pending.size());
    for (const Pending& p : m_pending)
        sockets.append(p.socket);
    for (const QPointer<QTcpSocket>& socket : sockets) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || pendingIndex(socket) < 0
            || m_held.contains(socket) || socket->bytesAvailable() >= socket->readBufferSize())
            continue;
        int waiting = 0;
        // Reads what waits and emits readyRead here, so its handler runs before anyone is cut.
        if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0)
            socket->waitForReadyRead(0);
    }
}

void HttpConnections::judge(Pending& pending)
{
    const qint64 now = m_clock.elapsed();
    const qint64 arrived = pending.socket->bytesAvailable();
    if (arrived > pending.seen) {
        pending.seen = arrived;
        pending.lastByteMs = now;
    }
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(int(pending.socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
        pending.silentMs = info.tcpi_last_data_recv;
    else
        pending.silentMs = now - (pending.seen > 0 ? pending.lastByteMs : pending.connectedMs);
    // A standing once shown stays; an undecided one is asked again only when more has come.
    if (pending.standing != TokenStanding::Undecided || pending.seen == 0 || pending.judged == pending.seen
        || !m_standing)
        return;
    pending.judged = pending.seen;
    pending.standing = m_standing(*pending.socket);
}

qsizetype HttpConnections::toCut() const
{
    // m_pending is oldest first, so the first of a kind found is its oldest connection.
    int tokens = 0;
    int others = 0;
    qsizetype oldestToken = -1;
    qsizetype without = -1;
    qsizetype idle = -1;
    qsizetype sender = -1;
    qsizetype newcomer = -1;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const Pending& p = m_pending.at(i);
        if (p.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (p.standing == TokenStanding::With) {
            ++tokens;
            if (oldestToken < 0)
                oldestToken = i;
            continue;
        }
        ++others;
        if (p.standing == TokenStanding::Without) {
            if (without < 0)
                without = i;
        } else {
            const bool idleLong = p.seen == 0 && p.silentMs >= kIdleGraceMs;
            qsizetype& kind = p.seen > 0 ? sender : (idleLong ? idle : newcomer);
            if (kind < 0 || p.silentMs > m_pending.at(kind).silentMs)
                kind = i;
        }
    }
    if (others > 2 * kMaxPending) {
        for (const qsizetype i : {without, idle, sender, newcomer}) {
            if (i >= 0)
                return i;
        }
    }
    return tokens > kMaxPending ? oldestToken : -1;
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
        m_pending[i].seen = socket->bytesAvailable();
        m_pending[i].lastByteMs = m_clock.elapsed();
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
