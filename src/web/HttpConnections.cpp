#include "web/HttpConnections.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace web {

namespace {

const char* const kAuthorised = "webAuthorised";
const QString kDeadlineName = QStringLiteral("webDeadline");
// Newcomers the server's queue takes in one turn before the room is judged again.
constexpr int kBatch = 64;

QTimer* deadlineOf(QTcpSocket* socket)
{
    return socket->findChild<QTimer*>(kDeadlineName, Qt::FindDirectChildrenOnly);
}

void startDeadline(QTcpSocket* socket, int ms)
{
    auto* timer = new QTimer(socket);
    timer->setObjectName(kDeadlineName);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
    timer->start(std::max(1, ms));
}

QThread* g_thread = nullptr;

void stopConnectionsThread()
{
    if (!g_thread)
        return;
    g_thread->quit();
    g_thread->wait();
}

// The one thread that takes, reads and cuts the connections of every local server.
QThread* connectionsThread()
{
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("local servers"));
        g_thread->start();
        qAddPostRoutine(stopConnectionsThread);
    }
    return g_thread;
}

// Runs `work` on the object's thread and waits for it (at once when that thread has ended).
template <typename Work>
void runOn(QObject* object, Work work)
{
    if (object->thread() == QThread::currentThread() || !object->thread()->isRunning())
        work();
    else
        QMetaObject::invokeMethod(object, work, Qt::BlockingQueuedConnection);
}

}  // namespace

// The part of HttpConnections that lives on the connections' thread: the listening socket and
// the pending pool. Everything here runs on that thread but the atomics the owner reads.
class ConnectionFront : public QObject {
public:
    ConnectionFront(HttpConnections* owner, HttpConnections::StandingOf standing)
        : m_owner(owner), m_ownerThread(owner->thread()), m_standing(std::move(standing))
    {
        m_clock.start();
    }
    ~ConnectionFront() override
    {
        // The pending sockets are the server's children; they go before the pool they are in.
        delete m_server;
        m_server = nullptr;
    }

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    void close();
    void setStanding(HttpConnections::StandingOf standing) { m_standing = std::move(standing); }
    void setReadHold(std::function<bool(QTcpSocket*)> hold)
    {
        m_readHold = std::move(hold);
        askHeldAgain();
    }
    // Takes what waits in the server's queue, then judges the room once.
    void drain();
    // The same with what waits in the system's queue, before the loop turns.
    void takeWaiting()
    {
        if (m_server && m_server->isListening())
            m_server->waitForNewConnection(0);
        drain();
    }

    std::atomic<int> pendingCount{0};
    std::atomic<bool> listening{false};
    std::atomic<quint16> port{0};

private:
    struct Pending {
        QTcpSocket* socket;
        qint64 connectedMs;  // of m_clock: taken by the server
        qint64 lastByteMs;   // the last byte seen to arrive, else the connect
        qint64 seen;         // bytes seen to have arrived
        qint64 judged;       // bytes the standing was asked of (-1: not yet)
        TokenStanding standing;
        qint64 silentMs;     // since the last byte arrived, else the connect, by the system's clock
    };

    void take(QTcpSocket* socket);
    // Cuts pending connections until the room of each kind holds.
    void makeRoom();
    bool overFull() const;
    // Has what waits in the system read, so each whole head goes to its server here and now.
    void readWhatArrived();
    void judge(Pending& pending);
    // The pending connection to cut; -1 when the room holds.
    qsizetype toCut() const;
    void arrivedBytes(QTcpSocket* socket);
    void askHeldAgain();
    void read(QTcpSocket* socket);
    // The head is whole (or longer than a head may be): the connection goes to its server.
    void leave(qsizetype index);
    void handOver();
    qsizetype pendingIndex(const QTcpSocket* socket) const;  // -1 when not pending
    void counted() { pendingCount = int(m_pending.size() + m_leaving.size()); }

    HttpConnections* m_owner;
    QThread* m_ownerThread;
    HttpConnections::StandingOf m_standing;
    QTcpServer* m_server = nullptr;
    QList<Pending> m_pending;  // oldest first
    // Out of the pool, handed over once the socket's own signal has returned.
    QList<QPointer<QTcpSocket>> m_leaving;
    QElapsedTimer m_clock;
    bool m_drainQueued = false;
    bool m_handQueued = false;
    std::function<bool(QTcpSocket*)> m_readHold;
    QList<QPointer<QTcpSocket>> m_held;  // asked again once a connection has arrived
};

bool ConnectionFront::listen(const QHostAddress& address, quint16 wanted, QString* error)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        m_server->setListenBacklogSize(HttpConnections::kListenBacklog);
        m_server->setMaxPendingConnections(kBatch);
        // Taken once a turn, however many arrive in it: one judgement of the room per batch.
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            if (m_drainQueued)
                return;
            m_drainQueued = true;
            QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
        });
    }
    if (!m_server->isListening() && !m_server->listen(address, wanted)) {
        *error = m_server->errorString();
        return false;
    }
    port = m_server->serverPort();
    listening = true;
    return true;
}

void ConnectionFront::close()
{
    listening = false;
    if (m_server)
        m_server->close();
}

qsizetype ConnectionFront::pendingIndex(const QTcpSocket* socket) const
{
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        if (m_pending.at(i).socket == socket)
            return i;
    return -1;
}

void ConnectionFront::drain()
{
    m_drainQueued = false;
    bool arrived = false;
    while (QTcpSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        arrived = true;
        take(socket);
    }
    makeRoom();
    if (arrived)
        askHeldAgain();
    // No socket's own signal is running here: whole heads go to their server without a turn.
    if (!m_leaving.isEmpty())
        handOver();
}

void ConnectionFront::take(QTcpSocket* socket)
{
    const qint64 now = m_clock.elapsed();
    m_pending.append({socket, now, now, 0, -1, TokenStanding::Undecided, 0});
    counted();
    connect(socket, &QObject::destroyed, this, [this, socket] {
        if (const qsizetype i = pendingIndex(socket); i >= 0) {
            m_pending.removeAt(i);
            counted();
        }
    });
    socket->setReadBufferSize(65536);
    startDeadline(socket, m_owner->m_headDeadlineMs);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { arrivedBytes(socket); });
    // What came with the connect is read at once: a page's request is often whole by now.
    socket->waitForReadyRead(0);
}

bool ConnectionFront::overFull() const
{
    int tokens = 0;
    int others = 0;
    for (const Pending& p : m_pending) {
        if (p.socket->state() == QAbstractSocket::ConnectedState)
            ++(p.standing == TokenStanding::With ? tokens : others);
    }
    return others > 2 * HttpConnections::kMaxPending || tokens > HttpConnections::kMaxPending;
}

void ConnectionFront::makeRoom()
{
    if (!overFull())
        return;
    // Nobody is cut on a guess: every whole head that has arrived goes to its server first.
    readWhatArrived();
    for (Pending& p : m_pending)
        judge(p);
    for (qsizetype cut; (cut = toCut()) >= 0;) {
        m_pending.takeAt(cut).socket->abort();
        counted();
    }
}

void ConnectionFront::readWhatArrived()
{
    // One question to the system for the whole pool, then a read of those it names.
    QList<QPointer<QTcpSocket>> sockets;
    std::vector<pollfd> polls;
    sockets.reserve(m_pending.size());
    polls.reserve(size_t(m_pending.size()));
    for (const Pending& p : m_pending) {
        if (p.socket->state() != QAbstractSocket::ConnectedState
            || p.socket->bytesAvailable() >= p.socket->readBufferSize())
            continue;
        sockets.append(p.socket);
        polls.push_back({int(p.socket->socketDescriptor()), POLLIN, 0});
    }
    if (!polls.empty() && ::poll(polls.data(), nfds_t(polls.size()), 0) < 0)
        polls.clear();
    for (size_t i = 0; i < polls.size(); ++i) {
        const QPointer<QTcpSocket>& socket = sockets.at(qsizetype(i));
        if (!socket || pendingIndex(socket) < 0)
            continue;
        // Reads what waits and emits readyRead here, so a whole head leaves before anyone is cut.
        if ((polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            socket->waitForReadyRead(0);
        // What a held connection has read stays unread no longer.
        if (socket && m_held.removeAll(socket) > 0)
            read(socket);
    }
}

void ConnectionFront::judge(Pending& pending)
{
    const qint64 now = m_clock.elapsed();
    const qint64 arrived = pending.socket->bytesAvailable();
    if (arrived > pending.seen) {
        pending.seen = arrived;
        pending.lastByteMs = now;
    }
    // Only undecided ones are told apart by their silence.
    if (pending.standing != TokenStanding::Undecided)
        return;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(int(pending.socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
        pending.silentMs = info.tcpi_last_data_recv;
    else
        pending.silentMs = now - (pending.seen > 0 ? pending.lastByteMs : pending.connectedMs);
    // A standing once shown stays; an undecided one is asked again only when more has come.
    if (pending.seen == 0 || pending.judged == pending.seen || !m_standing)
        return;
    pending.judged = pending.seen;
    pending.standing = m_standing(*pending.socket);
}

qsizetype ConnectionFront::toCut() const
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
            const bool idleLong = p.seen == 0 && p.silentMs >= HttpConnections::kIdleGraceMs;
            qsizetype& kind = p.seen > 0 ? sender : (idleLong ? idle : newcomer);
            if (kind < 0 || p.silentMs > m_pending.at(kind).silentMs)
                kind = i;
        }
    }
    if (others > 2 * HttpConnections::kMaxPending) {
        for (const qsizetype i : {without, idle, sender, newcomer}) {
            if (i >= 0)
                return i;
        }
    }
    return tokens > HttpConnections::kMaxPending ? oldestToken : -1;
}

void ConnectionFront::askHeldAgain()
{
    // Asked on this thread, not the socket's: it may have gone to its server by then.
    for (const QPointer<QTcpSocket>& held : std::exchange(m_held, {})) {
        QTimer::singleShot(0, this, [this, held] {
            if (held)
                arrivedBytes(held);
        });
    }
}

void ConnectionFront::arrivedBytes(QTcpSocket* socket)
{
    if (m_held.contains(socket) || pendingIndex(socket) < 0)
        return;
    if (m_readHold && m_readHold(socket)) {
        m_held.append(socket);
        return;
    }
    read(socket);
}

void ConnectionFront::read(QTcpSocket* socket)
{
    const qsizetype i = pendingIndex(socket);
    if (i < 0)
        return;
    const qint64 arrived = socket->bytesAvailable();
    m_pending[i].seen = arrived;
    m_pending[i].lastByteMs = m_clock.elapsed();
    // Only the last bytes can have ended the head.
    const qint64 from = std::max<qint64>(0, arrived - 8192 - 4);
    if (arrived > HttpConnections::kMaxHeadBytes || socket->peek(arrived).indexOf("\r\n\r\n", from) >= 0)
        leave(i);
}

void ConnectionFront::leave(qsizetype index)
{
    m_leaving.append(m_pending.takeAt(index).socket);
    counted();
    // Moved to the server's thread only once the socket's own signal that brought us here is over.
    if (!m_handQueued) {
        m_handQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_handQueued = false;
            handOver();
        }, Qt::QueuedConnection);
    }
}

void ConnectionFront::handOver()
{
    const QList<QPointer<QTcpSocket>> leaving = std::exchange(m_leaving, {});
    QList<HttpConnections::Handed> handed;
    for (const QPointer<QTcpSocket>& socket : leaving) {
        if (!socket)
            continue;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            continue;
        }
        int left = m_owner->m_headDeadlineMs;
        if (QTimer* timer = deadlineOf(socket)) {
            left = timer->remainingTime();
            delete timer;
        }
        m_held.removeAll(socket);
        socket->disconnect(this);
        socket->setParent(nullptr);
        socket->moveToThread(m_ownerThread);
        handed.append({socket, left});
    }
    counted();
    if (handed.isEmpty())
        return;
    HttpConnections* owner = m_owner;
    const QMutexLocker lock(&owner->m_handMutex);
    owner->m_handed += handed;
    if (!owner->m_takeQueued) {
        owner->m_takeQueued = true;
        QMetaObject::invokeMethod(owner, [owner] { owner->takeHandedOver(); }, Qt::QueuedConnection);
    }
}

// --- The server's side ---------------------------------------------------------------------------

HttpConnections::HttpConnections(int maxAuthorised, int requestTimeoutMs, std::function<void(QTcpSocket*)> onData,
                                 StandingOf standing, QObject* parent)
    : QObject(parent), m_maxAuthorised(maxAuthorised), m_requestTimeoutMs(requestTimeoutMs),
      m_onData(std::move(onData)), m_front(new ConnectionFront(this, std::move(standing)))
{
    m_front->moveToThread(connectionsThread());
}

HttpConnections::~HttpConnections()
{
    m_closing = true;
    ConnectionFront* front = m_front;
    runOn(front, [front] { delete front; });
    const QMutexLocker lock(&m_handMutex);
    for (const Handed& handed : std::exchange(m_handed, {}))
        delete handed.socket;
    qDeleteAll(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
}

bool HttpConnections::listen(const QHostAddress& address, quint16 port, QString* error)
{
    bool ok = false;
    QString reason;
    ConnectionFront* front = m_front;
    runOn(front, [&] { ok = front->listen(address, port, &reason); });
    if (error)
        *error = reason;
    return ok;
}

bool HttpConnections::isListening() const
{
    return m_front->listening;
}

quint16 HttpConnections::serverPort() const
{
    return m_front->listening ? m_front->port.load() : 0;
}

void HttpConnections::close()
{
    ConnectionFront* front = m_front;
    runOn(front, [front] { front->close(); });
}

void HttpConnections::setStanding(StandingOf standing)
{
    ConnectionFront* front = m_front;
    runOn(front, [front, &standing] { front->setStanding(std::move(standing)); });
}

void HttpConnections::setHeadDeadlineMs(int ms)
{
    m_headDeadlineMs = ms;
}

void HttpConnections::setReadHold(std::function<bool(QTcpSocket*)> hold)
{
    ConnectionFront* front = m_front;
    runOn(front, [front, &hold] { front->setReadHold(std::move(hold)); });
}

void HttpConnections::standStillUntil(QSemaphore& release)
{
    ConnectionFront* front = m_front;
    QSemaphore standing;
    QMetaObject::invokeMethod(front, [front, &release, &standing] {
        standing.release();
        release.acquire();
        front->takeWaiting();
    }, Qt::QueuedConnection);
    standing.acquire();
}

int HttpConnections::open() const
{
    const QMutexLocker lock(&m_handMutex);
    return m_front->pendingCount + int(m_handed.size()) + m_adopted + m_authorised;
}

void HttpConnections::takeHandedOver()
{
    QList<Handed> handed;
    {
        const QMutexLocker lock(&m_handMutex);
        handed = std::exchange(m_handed, {});
        m_takeQueued = false;
    }
    for (const Handed& h : handed) {
        if (m_closing)
            delete h.socket;
        else
            adopt(h.socket, h.deadlineLeftMs);
    }
}

void HttpConnections::adopt(QTcpSocket* socket, int deadlineLeftMs)
{
    socket->setParent(this);
    ++m_adopted;
    connect(socket, &QObject::destroyed, this, [this, socket] {
        if (m_authorisedSockets.remove(socket))
            --m_authorised;
        else
            --m_adopted;
    });
    startDeadline(socket, deadlineLeftMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_onData(socket); });
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    m_onData(socket);
}

bool HttpConnections::authorise(QTcpSocket* socket)
{
    if (isAuthorised(socket))
        return true;
    if (!socket || socket->parent() != this)
        return false;
    if (m_authorised >= m_maxAuthorised) {
        socket->abort();
        return false;
    }
    --m_adopted;
    ++m_authorised;
    m_authorisedSockets.insert(socket);
    socket->setProperty(kAuthorised, true);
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
