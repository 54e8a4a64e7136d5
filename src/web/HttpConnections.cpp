#include "web/HttpConnections.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace web {

namespace {

const char* const kAuthorised = "webAuthorised";
const QString kDeadlineName = QStringLiteral("webDeadline");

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
// the pending pool, plain descriptors whose bytes are only looked at (peeked), so they wait in the
// system for the server's socket. Everything here runs on that thread but the atomics the owner
// reads.
class ConnectionFront : public QObject {
public:
    ConnectionFront(HttpConnections* owner, HttpConnections::StandingOf standing)
        : m_owner(owner), m_standing(std::move(standing)), m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
          m_deadlines(new QTimer(this))
    {
        m_clock.start();
        m_deadlines->setSingleShot(true);
        connect(m_deadlines, &QTimer::timeout, this, [this] { cutExpired(); });
    }
    ~ConnectionFront() override
    {
        for (const Pending& p : m_pending)
            ::close(p.fd);
        delete m_listenNotifier;
        delete m_notifier;
        if (m_epoll >= 0)
            ::close(m_epoll);
        delete m_server;
    }

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    void close();
    void setStanding(HttpConnections::StandingOf standing) { m_standing = std::move(standing); }
    void setReadHold(std::function<bool(qintptr, const QByteArray&)> hold)
    {
        m_readHold = std::move(hold);
        askHeldAgain();
        handOver();
    }
    void setTurnWatch(std::function<void(int)> watch) { m_turnWatch = std::move(watch); }
    // What waits in the system's queue is taken before anything that arrived meanwhile is looked at.
    void takeWaiting() { turn(true); }

    std::atomic<int> pendingCount{0};
    std::atomic<bool> listening{false};
    std::atomic<quint16> port{0};

private:
    struct Pending {
        int fd;
        quint64 id;
        qint64 connectedMs;  // of m_clock: taken from the system
        qint64 lastByteMs;   // the last byte seen to arrive, else the connect
        qint64 deadlineMs;
        QByteArray arrived;  // the bytes looked at last (they stay in the system)
        qint64 judged;       // bytes the standing was asked of (-1: not yet)
        TokenStanding standing;
        qint64 silentMs;     // since the last byte arrived, else the connect, by the system's clock
        qint64 receivedMs;   // when the system last received of it, on m_clock (-1: not asked)
        qint64 receivedOf;   // bytes seen when that was asked
        bool held;           // bytes arrived and left unread by the test seam
        bool watched;        // in m_epoll
    };
    // One turn: up to a batch of newcomers and one judgement of the room (`newcomers`), else what
    // arrived on pending connections; whole heads go over together.
    void turn(bool newcomers);
    int takeNewcomers();
    void take(int fd);
    // Looks at what has arrived on m_pending[i]; true when it left the pool (whole, or closed).
    // How the read-hold seam is heard: asked, asked but read anyway, or not asked (held before).
    enum class Hold { Asked, Overruled, Passed };
    bool lookAt(size_t i, bool hungUp, Hold hold);
    void lookAtEvents(Hold hold);
    // Cuts pending connections until the room of each kind holds.
    void makeRoom();
    bool overFull() const;
    void judge(Pending& pending);
    // The pending connection to cut; -1 when the room holds.
    qsizetype toCut() const;
    void askHeldAgain();
    // The head is whole (or longer than a head may be): the connection goes to its server.
    void leave(size_t i);
    void drop(size_t i);
    void handOver();
    void cutExpired();
    void scheduleDeadlines();
    qsizetype indexOf(quint64 id) const;
    void counted() { pendingCount = int(m_pending.size() + m_leaving.size()); }

    HttpConnections* m_owner;
    HttpConnections::StandingOf m_standing;
    QTcpServer* m_server = nullptr;  // binds and listens; its descriptor is accepted from here
    int m_listenFd = -1;
    int m_epoll;
    // The listening socket is watched on its own: a connect wakes this thread straight from the
    // system, not through m_epoll.
    QSocketNotifier* m_listenNotifier = nullptr;
    QSocketNotifier* m_notifier = nullptr;  // m_epoll: bytes on pending connections
    QTimer* m_deadlines;
    qint64 m_deadlineAtMs = -1;
    std::vector<Pending> m_pending;  // oldest first
    std::vector<HttpConnections::Handed> m_leaving;
    quint64 m_lastId = 0;
    QElapsedTimer m_clock;
    std::function<bool(qintptr, const QByteArray&)> m_readHold;
    std::function<void(int)> m_turnWatch;
};

bool ConnectionFront::listen(const QHostAddress& address, quint16 wanted, QString* error)
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        m_server->setListenBacklogSize(HttpConnections::kListenBacklog);
    }
    if (!m_server->isListening()) {
        if (m_epoll < 0 || !m_server->listen(address, wanted)) {
            *error = m_epoll < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : m_server->errorString();
            return false;
        }
        // Newcomers are taken here, a batch a turn, not by the server's own notifier.
        m_server->pauseAccepting();
        m_listenFd = int(m_server->socketDescriptor());
        m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
        connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { turn(true); });
        if (!m_notifier) {
            m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] { turn(false); });
        }
    }
    port = m_server->serverPort();
    listening = true;
    return true;
}

void ConnectionFront::close()
{
    listening = false;
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    m_listenFd = -1;
    if (m_server)
        m_server->close();
}

qsizetype ConnectionFront::indexOf(quint64 id) const
{
    for (size_t i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].id == id)
            return qsizetype(i);
    return -1;
}

void ConnectionFront::turn(bool newcomers)
{
    if (!newcomers)
        lookAtEvents(Hold::Asked);
    const int taken = newcomers ? takeNewcomers() : 0;
    if (taken > 0) {
        askHeldAgain();
        makeRoom();
    }
    handOver();
    scheduleDeadlines();
    if (taken > 0 && m_turnWatch)
        m_turnWatch(taken);
}

void ConnectionFront::lookAtEvents(Hold hold)
{
    // Connections are watched edge-triggered: each event is bytes (or a hang-up) not yet looked at.
    epoll_event events[128];
    for (int n = int(std::size(events)); n == int(std::size(events));) {
        n = ::epoll_wait(m_epoll, events, int(std::size(events)), 0);
        for (int e = 0; e < n; ++e) {
            if (const qsizetype i = indexOf(events[e].data.u64); i >= 0)
                lookAt(size_t(i), (events[e].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0, hold);
        }
    }
}

int ConnectionFront::takeNewcomers()
{
    int taken = 0;
    while (m_listenFd >= 0 && taken < HttpConnections::kNewcomersPerTurn) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        ++taken;
        take(fd);
    }
    return taken;
}

void ConnectionFront::take(int fd)
{
    const qint64 now = m_clock.elapsed();
    const quint64 id = ++m_lastId;
    m_pending.push_back({fd, id, now, now, now + m_owner->m_headDeadlineMs, {}, -1, TokenStanding::Undecided, 0,
                         -1, -1, false, false});
    counted();
    // What came with the connect is looked at at once: a page's request is often whole by now,
    // and goes to its server before the next newcomer is taken.
    if (lookAt(m_pending.size() - 1, false, Hold::Asked)) {
        handOver();
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0)
        m_pending.back().watched = true;
    else
        drop(m_pending.size() - 1);
}

bool ConnectionFront::lookAt(size_t i, bool hungUp, Hold hold)
{
    Pending& p = m_pending[i];
    char buffer[HttpConnections::kMaxHeadBytes + 1];
    ssize_t got;
    do
        got = ::recv(p.fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        drop(i);
        return true;
    }
    // Nothing new since it was looked at (an event of bytes already seen): no arrival.
    if (got < 0 || (got == p.arrived.size() && !p.held && !hungUp))
        return false;
    QByteArray arrived(buffer, got);
    if (hold != Hold::Passed && m_readHold && m_readHold(p.fd, arrived) && hold == Hold::Asked) {
        p.held = true;
        return false;
    }
    p.held = false;
    const qsizetype before = p.arrived.size();
    if (got > before)
        p.lastByteMs = m_clock.elapsed();
    // Only the new bytes can have ended the head.
    const bool whole = got > HttpConnections::kMaxHeadBytes
                       || arrived.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3)) >= 0;
    p.arrived = std::move(arrived);
    if (whole) {
        leave(i);
        return true;
    }
    if (hungUp) {
        drop(i);
        return true;
    }
    return false;
}

bool ConnectionFront::overFull() const
{
    int tokens = 0;
    int others = 0;
    for (const Pending& p : m_pending)
        ++(p.standing == TokenStanding::With || p.standing == TokenStanding::Agreeing ? tokens : others);
    return others > 2 * HttpConnections::kMaxPending || tokens > HttpConnections::kMaxPending;
}

void ConnectionFront::makeRoom()
{
    if (!overFull())
        return;
    // Nobody is cut on a guess: every whole head that has arrived goes to its server first, and
    // what a held connection has sent is read now.
    lookAtEvents(Hold::Overruled);
    for (size_t i = 0; i < m_pending.size();) {
        if (m_pending[i].held && lookAt(i, false, Hold::Passed))
            continue;
        ++i;
    }
    for (Pending& p : m_pending)
        judge(p);
    for (qsizetype cut; (cut = toCut()) >= 0;) {
        // Bytes may have come since the connection was looked at (while the pool was judged, or
        // with an event still on its way): what the system holds now decides. A whole head goes
        // to its server; one that has shown more is judged again.
        Pending& p = m_pending[size_t(cut)];
        if (p.standing != TokenStanding::Without) {
            const qsizetype seen = p.arrived.size();
            if (lookAt(size_t(cut), false, Hold::Passed))
                continue;
            if (p.arrived.size() != seen) {
                judge(p);
                continue;
            }
        }
        drop(size_t(cut));
    }
}

void ConnectionFront::judge(Pending& pending)
{
    // A standing once shown stays; an agreeing one is asked again as more arrives.
    if (pending.standing == TokenStanding::With || pending.standing == TokenStanding::Without)
        return;
    const qint64 seen = pending.arrived.size();
    if (seen > 0 && pending.judged != seen && m_standing) {
        pending.judged = seen;
        pending.standing = m_standing(pending.arrived);
    }
    // Only undecided ones are told apart by their silence.
    if (pending.standing != TokenStanding::Undecided)
        return;
    // The system is asked once for each new bytes seen: silence then grows with the clock.
    const qint64 now = m_clock.elapsed();
    if (pending.receivedMs < 0 || pending.receivedOf != seen) {
        tcp_info info{};
        socklen_t length = sizeof info;
        const bool asked = ::getsockopt(pending.fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
        pending.receivedMs = asked ? now - qint64(info.tcpi_last_data_recv)
                                   : (seen > 0 ? pending.lastByteMs : pending.connectedMs);
        pending.receivedOf = seen;
    }
    pending.silentMs = now - pending.receivedMs;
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
    for (qsizetype i = 0; i < qsizetype(m_pending.size()); ++i) {
        const Pending& p = m_pending[size_t(i)];
        if (p.standing == TokenStanding::With || p.standing == TokenStanding::Agreeing) {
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
            const bool sent = !p.arrived.isEmpty();
            const bool idleLong = !sent && p.silentMs >= HttpConnections::kIdleGraceMs;
            qsizetype& kind = sent ? sender : (idleLong ? idle : newcomer);
            if (kind < 0 || p.silentMs > m_pending[size_t(kind)].silentMs)
                kind = i;
        }
    }
    if (others > 2 * HttpConnections::kMaxPending) {
        for (const qsizetype i : {without, idle, sender}) {
            if (i >= 0)
                return i;
        }
        // One that has just connected may be a page whose bytes are on their way (its client, or
        // the system's delivery, held up on a loaded machine): it is cut only past a room of its own.
        if (newcomer >= 0 && others > 2 * HttpConnections::kMaxPending + HttpConnections::kNewcomerRoom)
            return newcomer;
    }
    return tokens > HttpConnections::kMaxPending ? oldestToken : -1;
}

void ConnectionFront::askHeldAgain()
{
    std::vector<quint64> held;
    for (const Pending& p : m_pending)
        if (p.held)
            held.push_back(p.id);
    for (const quint64 id : held) {
        if (const qsizetype i = indexOf(id); i >= 0)
            lookAt(size_t(i), false, Hold::Asked);
    }
}

void ConnectionFront::leave(size_t i)
{
    const Pending& p = m_pending[i];
    if (p.watched)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, p.fd, nullptr);
    // A head longer than a head may be is read as far as the server's socket reads.
    const qint64 seen = p.arrived.size() > HttpConnections::kMaxHeadBytes ? 0 : p.arrived.size();
    m_leaving.push_back({p.fd, int(std::max<qint64>(1, p.deadlineMs - m_clock.elapsed())), seen});
    m_pending.erase(m_pending.begin() + qsizetype(i));
    counted();
}

void ConnectionFront::drop(size_t i)
{
    ::close(m_pending[i].fd);
    m_pending.erase(m_pending.begin() + qsizetype(i));
    counted();
}

void ConnectionFront::handOver()
{
    if (m_leaving.empty())
        return;
    // The heads travel in the wake-up itself, so the server's thread never waits on a lock this
    // thread holds (a loaded machine may hold this thread up at any point).
    auto batch = std::make_shared<HttpConnections::HandedBatch>();
    batch->handed = std::exchange(m_leaving, {});
    HttpConnections* owner = m_owner;
    owner->m_inFlight += int(batch->handed.size());
    counted();
    QMetaObject::invokeMethod(owner, [owner, batch] { owner->takeHandedOver(*batch); }, Qt::QueuedConnection);
}

void ConnectionFront::cutExpired()
{
    m_deadlineAtMs = -1;
    const qint64 now = m_clock.elapsed();
    for (size_t i = 0; i < m_pending.size();) {
        if (m_pending[i].deadlineMs <= now)
            drop(i);
        else
            ++i;
    }
    scheduleDeadlines();
}

void ConnectionFront::scheduleDeadlines()
{
    if (m_pending.empty()) {
        if (m_deadlineAtMs >= 0)
            m_deadlines->stop();
        m_deadlineAtMs = -1;
        return;
    }
    qint64 earliest = m_pending.front().deadlineMs;
    for (const Pending& p : m_pending)
        earliest = std::min(earliest, p.deadlineMs);
    if (earliest == m_deadlineAtMs)
        return;
    m_deadlineAtMs = earliest;
    m_deadlines->start(int(std::max<qint64>(0, earliest - m_clock.elapsed())));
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
    // Batches still on their way are dropped with this object's events, and close their own.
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

void HttpConnections::setReadHold(std::function<bool(qintptr, const QByteArray&)> hold)
{
    ConnectionFront* front = m_front;
    runOn(front, [front, &hold] { front->setReadHold(std::move(hold)); });
}

void HttpConnections::setTurnWatch(std::function<void(int)> watch)
{
    ConnectionFront* front = m_front;
    runOn(front, [front, &watch] { front->setTurnWatch(std::move(watch)); });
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
    return m_front->pendingCount + m_inFlight + m_adopted + m_authorised;
}

HttpConnections::HandedBatch::~HandedBatch()
{
    for (const Handed& h : handed)
        ::close(int(h.descriptor));
}

void HttpConnections::takeHandedOver(HandedBatch& batch)
{
    const std::vector<Handed> handed = std::exchange(batch.handed, {});
    m_inFlight -= int(handed.size());
    for (const Handed& h : handed) {
        if (m_closing)
            ::close(int(h.descriptor));
        else
            adopt(h.descriptor, h.deadlineLeftMs, h.seenBytes);
    }
}

void HttpConnections::adopt(qintptr descriptor, int deadlineLeftMs, qint64 seenBytes)
{
    // Made on this thread: its head waits in the system, read here once.
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    ++m_adopted;
    connect(socket, &QObject::destroyed, this, [this, socket] {
        if (m_authorisedSockets.remove(socket))
            --m_authorised;
        else
            --m_adopted;
    });
    startDeadline(socket, deadlineLeftMs);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket first reads what the front saw, not what came after it meanwhile: a head whole
    // then is answered as such. The head waits in the system, so the loop's next look reads it.
    socket->setReadBufferSize(seenBytes > 0 ? seenBytes : 65536);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket->readBufferSize() != 65536)
            socket->setReadBufferSize(65536);
        m_onData(socket);
    });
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
