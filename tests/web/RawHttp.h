#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/WriterProcesses.h"
#include "web/HttpConnections.h"

namespace webtest {

// How long a helper waits for what must happen (a connection, an answer, a close): long enough
// for a loaded machine; the waits end as soon as it happens.
constexpr int kLoadedWaitMs = 20000;

// Turns the event loop as a program does, waiting for events rather than pausing between turns
// as QTest::qWaitFor does, until `done` holds or waitMs have passed.
inline bool turnLoopUntil(const std::function<bool()>& done, int waitMs = kLoadedWaitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Sends bytes in pieces, pauseMs apart, and returns everything the server sent before it closed
// the connection, or before `waitMs` (a caller that shows the server keeps still gives a short one).
inline QByteArray exchange(quint16 port, const QList<QByteArray>& pieces, int waitMs = kLoadedWaitMs, int pauseMs = 5)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kLoadedWaitMs))
        return "not connected";
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        QTest::qWait(pauseMs);
    }
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < waitMs)
        QTest::qWait(2);
    answer += socket.readAll();
    return answer;
}

inline QByteArray exchange(quint16 port, const QByteArray& request, int waitMs = kLoadedWaitMs)
{
    return exchange(port, QList<QByteArray>{request}, waitMs);
}

inline QByteArray body(const QByteArray& answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

inline QByteArray statusLine(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

// Connections that send nothing.
inline std::vector<std::unique_ptr<QTcpSocket>> idleConnections(quint16 port, int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < count; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        // The server accepts while the loop turns, so its backlog never fills. One still not
        // connected shows in stillConnected().
        (void)QTest::qWaitFor([&] { return idle.back()->state() == QAbstractSocket::ConnectedState; },
                              kLoadedWaitMs);
    }
    return idle;
}

inline int stillConnected(const std::vector<std::unique_ptr<QTcpSocket>>& sockets)
{
    int open = 0;
    for (const auto& socket : sockets)
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

// `count` requests, one every intervalMs, each on its own connection, with the answers kept.
class Flood {
public:
    Flood(quint16 port, QByteArray request, int count, int intervalMs)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [=, this] {
            if (int(m_callers.size()) >= count) {
                m_timer.stop();
                return;
            }
            m_callers.push_back(std::make_unique<Caller>());
            Caller* caller = m_callers.back().get();
            QTcpSocket* socket = &caller->socket;
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [caller] { caller->answer += caller->socket.readAll(); });
            socket->connectToHost(QHostAddress::LocalHost, port);
        });
        m_timer.start();
    }
    bool running() const { return m_timer.isActive(); }
    // The status lines, once every caller has its answer (empty ones for those still waiting).
    QByteArrayList statuses(int waitMs = kLoadedWaitMs)
    {
        // Callers still waiting get empty lines.
        (void)QTest::qWaitFor([&] {
            for (const auto& caller : m_callers) {
                if (!caller->answer.contains("\r\n\r\n"))
                    return false;
            }
            return true;
        }, waitMs);
        QByteArrayList lines;
        for (const auto& caller : m_callers)
            lines.append(statusLine(caller->answer));
        return lines;
    }

private:
    struct Caller {
        QTcpSocket socket;
        QByteArray answer;
    };
    QTimer m_timer;
    std::vector<std::unique_ptr<Caller>> m_callers;
};

// While a flood runs: the status lines of `request` asked again and again, and their latencies.
struct AskedMeanwhile {
    QByteArrayList statuses;
    QList<qint64> latenciesUs;  // sorted
};

inline AskedMeanwhile askWhile(const Flood& flood, quint16 port, const QByteArray& request, int pauseMs = 60)
{
    AskedMeanwhile asked;
    QElapsedTimer clock;
    clock.start();
    while (flood.running() && clock.elapsed() < 10000) {
        // Timed from the connect to the server's close, the loop turning without pauses.
        QElapsedTimer one;
        one.start();
        QTcpSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(request);
        while (socket.state() != QAbstractSocket::UnconnectedState && one.elapsed() < kLoadedWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        answer += socket.readAll();
        asked.latenciesUs.append(one.nsecsElapsed() / 1000);
        asked.statuses.append(statusLine(answer));
        QTest::qWait(pauseMs);
    }
    std::sort(asked.latenciesUs.begin(), asked.latenciesUs.end());
    return asked;
}

// The process's resident memory in bytes (VmRSS), 0 when unknown.
inline qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return 0;
}

// The address of a port on 127.0.0.1 for a blocking socket.
inline sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads what a blocking socket is sent until the server closes it (or kLoadedWaitMs passes
// without a byte), on a thread of its own so that the test's thread can turn the server's loop.
class AnswerReader {
public:
    explicit AnswerReader(int fd)
        : m_thread([this, fd] {
              const timeval limit{kLoadedWaitMs / 1000, 0};
              ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
              char buffer[4096];
              for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                  m_answer.append(buffer, got);
              m_closed = true;
          })
    {
    }
    ~AnswerReader()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool closed() const { return m_closed; }
    // What came, once the reading has ended.
    QByteArray answer()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_answer;
    }

private:
    QByteArray m_answer;
    std::atomic<bool> m_closed{false};
    std::thread m_thread;
};

// Uploads from a thread of blocking sockets (so the server's thread keeps turning): `count`
// connections at once, each sending `head` and then up to bodyBytes from one shared buffer until
// the server stops taking them. The client holds no copy of a body, so what the process gains in
// memory meanwhile is the server's. join() waits; the senders stop by themselves.
class Uploads {
public:
    Uploads(quint16 port, QByteArray head, int count, qint64 bodyBytes)
    {
        m_thread = std::thread([=, this] {
            std::vector<int> fds;
            const sockaddr_in address = loopback(port);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                    || ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != head.size()) {
                    if (fd >= 0)
                        ::close(fd);
                    continue;
                }
                const timeval limit{0, 200000};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                fds.push_back(fd);
            }
            static const std::vector<char> chunk(1 << 20, '{');
            std::vector<qint64> sent(fds.size(), 0);
            // Round robin, one chunk each, until every connection is refused, finished or stalled.
            for (bool going = true; going;) {
                going = false;
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (sent[i] < 0 || sent[i] >= bodyBytes)
                        continue;
                    const size_t want = size_t(std::min<qint64>(qint64(chunk.size()), bodyBytes - sent[i]));
                    const ssize_t put = ::send(fds[i], chunk.data(), want, MSG_NOSIGNAL);
                    sent[i] = put > 0 ? sent[i] + put : -1;
                    if (put > 0) {
                        going = true;
                        m_sent += put;
                    }
                }
            }
            for (const int fd : fds)
                ::close(fd);
            m_connected = int(fds.size());
        });
    }
    ~Uploads() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_connected >= 0; }
    int connected() const { return m_connected; }
    qint64 sent() const { return m_sent; }

private:
    std::thread m_thread;
    std::atomic<int> m_connected{-1};
    std::atomic<qint64> m_sent{0};
};

// Requests from a thread of blocking sockets in waves of `wave` connections at once (each sends
// its request, then every answer of the wave is read), so the server meets them as fast as it
// turns, however slowly the test's own loop would pace them. join() waits.
class Waves {
public:
    Waves(quint16 port, QByteArray request, int count, int wave)
    {
        m_thread = std::thread([=, this] {
            const sockaddr_in address = loopback(port);
            QByteArrayList statuses;
            for (int first = 0; first < count; first += wave) {
                std::vector<int> fds;
                for (int i = first; i < std::min(count, first + wave); ++i) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    const timeval limit{kLoadedWaitMs / 1000, 0};
                    if (fd >= 0)
                        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
                    fds.push_back(fd);
                }
                for (const int fd : fds) {
                    QByteArray answer;
                    char buffer[4096];
                    for (ssize_t got; fd >= 0 && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                        answer.append(buffer, got);
                    if (fd >= 0)
                        ::close(fd);
                    statuses.append(statusLine(answer));
                }
            }
            m_statuses = statuses;
            m_done = true;
        });
    }
    ~Waves() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    // Once done.
    QByteArrayList statuses() const { return m_statuses; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    QByteArrayList m_statuses;
};

// Idle connections from a thread of blocking sockets (so the server's thread keeps turning):
// `count` of them, one every `intervalUs`, each sending nothing and kept open while `kept` newer
// ones are made. join() waits; the flood stops by itself.
class IdleFlood {
public:
    IdleFlood(quint16 port, int count, int intervalUs, int kept = 64)
    {
        m_thread = std::thread([=, this] {
            std::vector<int> open;
            const sockaddr_in address = loopback(port);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    open.push_back(fd);
                    ++m_connected;
                } else if (fd >= 0) {
                    ::close(fd);
                }
                if (int(open.size()) > kept) {
                    ::close(open.front());
                    open.erase(open.begin());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(intervalUs));
            }
            for (const int fd : open)
                ::close(fd);
            m_done = true;
        });
    }
    ~IdleFlood() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    int connected() const { return m_connected; }

private:
    std::thread m_thread;
    std::atomic<int> m_connected{0};
    std::atomic<bool> m_done{false};
};

// A full room and one newcomer past it. The page's connection sends its first bytes, then the
// others connect and send theirs (all read by the server); with `aged` they wait past the grace
// given to a new connection. A newcomer then cuts one of the others, and the page sends the rest.
struct PastTheRoom {
    const char* what;
    QByteArray pageFirst;
    QByteArray others;  // what each of the others sends; empty: nothing
    int otherCount;     // with the page, the room is full
    bool aged;
    QByteArray pageRest;
};

// The status line the page gets, or what went otherwise; every connection closed after.
inline QByteArray playPastTheRoom(web::HttpConnections& connections, quint16 port, const PastTheRoom& c)
{
    // Counted on the connections' thread.
    std::atomic<int> reads{0};
    connections.setReadHold([&](qintptr, const QByteArray&) {
        ++reads;
        return false;
    });
    // However slowly a loaded machine makes the connections, none reaches its deadline.
    connections.setHeadDeadlineMs(3 * kLoadedWaitMs);
    QByteArray outcome;
    QTcpSocket page;
    QByteArray answer;
    QObject::connect(&page, &QTcpSocket::readyRead, &page, [&] { answer += page.readAll(); });
    page.connectToHost(QHostAddress::LocalHost, port);
    page.waitForConnected(kLoadedWaitMs);
    page.write(c.pageFirst);
    page.flush();
    std::vector<std::unique_ptr<QTcpSocket>> others;
    std::vector<std::unique_ptr<QTcpSocket>> newcomer;
    if (!QTest::qWaitFor([&] { return reads == 1; }, kLoadedWaitMs)) {
        outcome = "the page's first bytes were not read";
    } else {
        others = idleConnections(port, c.otherCount);
        for (const auto& other : others) {
            other->write(c.others);
            other->flush();
        }
        if (!QTest::qWaitFor([&] { return connections.open() == c.otherCount + 1; }, kLoadedWaitMs)
            || !QTest::qWaitFor([&] { return c.others.isEmpty() || reads >= 1 + c.otherCount; }, kLoadedWaitMs))
            outcome = "the others were not all taken and read";
    }
    if (outcome.isEmpty()) {
        if (c.aged)
            QTest::qWait(2 * web::HttpConnections::kIdleGraceMs);
        newcomer = idleConnections(port, 1);
        if (!QTest::qWaitFor([&] { return stillConnected(others) == c.otherCount - 1; }, kLoadedWaitMs))
            outcome = "not one of the others was cut: " + QByteArray::number(stillConnected(others)) + " left";
        else if (stillConnected(newcomer) != 1)
            outcome = "the newcomer was cut";
    }
    if (outcome.isEmpty()) {
        page.write(c.pageRest);
        page.flush();
        // The answer read by then is the outcome, closed or not.
        (void)QTest::qWaitFor([&] { return page.state() == QAbstractSocket::UnconnectedState; }, kLoadedWaitMs);
        outcome = statusLine(answer + page.readAll());
    }
    connections.setReadHold({});
    connections.setHeadDeadlineMs(web::HttpConnections::kHeadDeadlineMs);
    page.abort();
    others.clear();
    newcomer.clear();
    if (!QTest::qWaitFor([&] { return connections.open() == 0; }, kLoadedWaitMs))
        outcome += " (connections left open)";
    return outcome;
}

// Callers without the token from a child process of another account (of this one where the
// tests may not switch accounts): `count` connections at once, each sending one byte of `head`
// every `byteIntervalUs` and, whenever the server closes one (cut, or answered once the head is
// whole), connecting again at once. It stops by itself after `maxMs` or at stop().
class TrickleFlood {
public:
    struct Counts {
        std::atomic<int> connects{0};
        std::atomic<int> cut{0};       // closed before an answer came
        std::atomic<int> answered{0};  // closed after an answer
        std::atomic<int> open{0};      // connected now
        std::atomic<int> otherAccount{-1};
    };

    TrickleFlood(quint16 port, QByteArray head, int count, int byteIntervalUs = 2000, int maxMs = 60000,
                 int startsPerByte = 8)
    {
        void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return;
        m_counts = new (shared) Counts;
        int stop[2];
        if (::pipe(stop) != 0)
            return;
        // Everything the child touches exists before the fork: it only makes system calls.
        std::vector<Caller> callers(size_t(std::max(1, count)));
        std::vector<pollfd> polls(callers.size() + 1);
        const sockaddr_in address = loopback(port);
        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            ::close(stop[1]);
            const bool other = testsupport::becomeAccount(testsupport::kOtherAccount);
            if (!other && ::geteuid() == 0)
                ::_exit(3);
            m_counts->otherAccount = other ? 1 : 0;
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(4);
            run(callers, polls, stop[0], address, head, byteIntervalUs, maxMs, startsPerByte);
            ::_exit(0);
        }
        ::close(stop[0]);
        m_stop = stop[1];
    }
    ~TrickleFlood()
    {
        stop();
        if (m_counts)
            ::munmap(m_counts, sizeof(Counts));
    }
    TrickleFlood(const TrickleFlood&) = delete;
    TrickleFlood& operator=(const TrickleFlood&) = delete;

    // Ends the child and waits for it.
    void stop()
    {
        if (m_stop >= 0)
            ::close(m_stop);
        m_stop = -1;
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }
    bool started() const { return m_counts && m_counts->otherAccount >= 0; }
    bool asOtherAccount() const { return m_counts && m_counts->otherAccount == 1; }
    int connects() const { return m_counts ? m_counts->connects.load() : 0; }
    int cut() const { return m_counts ? m_counts->cut.load() : 0; }
    int answered() const { return m_counts ? m_counts->answered.load() : 0; }
    int open() const { return m_counts ? m_counts->open.load() : 0; }

private:
    struct Caller {
        int fd = -1;
        bool connected = false;
        bool answer = false;
        qsizetype sent = 0;
    };

    static qint64 nowUs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

    void close(Caller& caller)
    {
        if (caller.connected)
            --m_counts->open;
        ++(caller.answer ? m_counts->answered : m_counts->cut);
        ::close(caller.fd);
        caller = Caller();
    }

    void run(std::vector<Caller>& callers, std::vector<pollfd>& polls, int stop, const sockaddr_in& address,
             const QByteArray& head, int byteIntervalUs, int maxMs, int startsPerByte)
    {
        const qint64 end = nowUs() + qint64(maxMs) * 1000;
        qint64 nextByte = nowUs();
        char scratch[4096];
        // At most 8 new connections a byte interval (4,000 a second at 2 ms): more than the
        // server's queue of them takes at once would only wait a second in the system.
        int starts = startsPerByte;
        for (;;) {
            for (Caller& caller : callers) {
                if (caller.fd >= 0 || starts == 0)
                    continue;
                --starts;
                caller.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (caller.fd < 0)
                    continue;
                ++m_counts->connects;
                if (::connect(caller.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    caller.connected = true;
                    ++m_counts->open;
                } else if (errno != EINPROGRESS) {
                    close(caller);
                }
            }
            for (size_t i = 0; i < callers.size(); ++i)
                polls[i] = {callers[i].fd, short(callers[i].connected ? POLLIN : POLLOUT), 0};
            polls.back() = {stop, POLLIN, 0};
            const qint64 now = nowUs();
            if (now >= end)
                return;
            ::poll(polls.data(), nfds_t(polls.size()), int(std::max<qint64>(0, nextByte - now) / 1000));
            if (polls.back().revents != 0)
                return;
            for (size_t i = 0; i < callers.size(); ++i) {
                Caller& caller = callers[i];
                if (caller.fd < 0 || polls[i].revents == 0)
                    continue;
                if (!caller.connected) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(caller.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0) {
                        close(caller);
                        continue;
                    }
                    caller.connected = true;
                    ++m_counts->open;
                    continue;
                }
                const ssize_t got = ::recv(caller.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (got > 0)
                    caller.answer = true;
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    close(caller);
            }
            if (nowUs() < nextByte)
                continue;
            nextByte += byteIntervalUs;
            if (nextByte < nowUs())
                nextByte = nowUs() + byteIntervalUs;
            starts = startsPerByte;
            for (Caller& caller : callers) {
                if (!caller.connected || caller.sent >= head.size())
                    continue;
                if (::send(caller.fd, head.constData() + caller.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++caller.sent;
                else if (errno != EAGAIN && errno != EWOULDBLOCK)
                    close(caller);
            }
        }
    }

    Counts* m_counts = nullptr;
    pid_t m_child = -1;
    int m_stop = -1;
};

// One request on a fresh blocking connection: its bytes sent pauseMs after the connect, the first
// `split` of them splitMs before the rest. The status line once the answer is whole (its
// Content-Length read), else what went wrong.
inline QByteArray askOnce(quint16 port, const QByteArray& request, int pauseMs = 0, qsizetype split = 0,
                      int splitMs = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "no socket";
    const timeval limit{kLoadedWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const sockaddr_in address = loopback(port);
    QByteArray answer;
    QByteArray failure;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failure = "connect: " + QByteArray(::strerror(errno));
    } else {
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (split > 0 && ::send(fd, request.constData(), size_t(split), MSG_NOSIGNAL) != split)
            failure = "send: " + QByteArray(::strerror(errno));
        if (split > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(splitMs));
        if (failure.isEmpty()
            && ::send(fd, request.constData() + split, size_t(request.size() - split), MSG_NOSIGNAL)
                != request.size() - split)
            failure = "send: " + QByteArray(::strerror(errno));
        char buffer[16384];
        for (ssize_t got; failure.isEmpty();) {
            got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                answer.append(buffer, got);
            else if (got < 0)
                failure = "recv: " + QByteArray(::strerror(errno));
            else
                break;
        }
    }
    ::close(fd);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    const qsizetype length = answer.indexOf("\r\nContent-Length: ");
    const qint64 bodyBytes = length < 0 ? -1 : answer.mid(length + 18, answer.indexOf('\r', length + 2) - length - 18).toLongLong();
    if (end < 0 || bodyBytes < 0 || answer.size() - end - 4 != bodyBytes)
        return (failure.isEmpty() ? "unanswered" : failure) + " after " + QByteArray::number(answer.size()) + " bytes";
    return statusLine(answer);
}

// The page's own requests from a thread of blocking sockets: `heartbeat` every heartbeatMs and
// `save` every saveMs, `heartbeats` heartbeats in all, one at a time. Every other one waits
// pauseMs between its connect and its bytes, as a browser's connection opened ahead does, or a
// client on a loaded machine; every third sends its head up to just after `shown` (what shows the
// token), then waits splitMs before the rest, as a head sent slowly does. An answer counts when
// it is whole (its Content-Length read).
class PageRequests {
public:
    struct Asked {
        QByteArray what;
        QByteArray status;  // the status line, or what went wrong
    };

    PageRequests(quint16 port, QByteArray heartbeat, QByteArray save, int heartbeats, QByteArray shown = {},
                 int heartbeatMs = 300, int saveMs = 2000, int pauseMs = 5, int splitMs = 150)
    {
        m_thread = std::thread([=, this] {
            QList<Asked> asked;
            const auto start = std::chrono::steady_clock::now();
            auto nextSave = start;
            int n = 0;
            const auto one = [&](const QByteArray& what, const QByteArray& request) {
                const qsizetype token = shown.isEmpty() ? -1 : request.indexOf(shown);
                const qsizetype split = n % 3 == 2 && token >= 0 ? token + shown.size() : 0;
                asked.append({what, askOnce(port, request, n % 2 == 1 ? pauseMs : 0, split, splitMs)});
                ++n;
            };
            for (int i = 0; i < heartbeats; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(qint64(i) * heartbeatMs));
                if (std::chrono::steady_clock::now() >= nextSave) {
                    one("save", save);
                    nextSave += std::chrono::milliseconds(saveMs);
                }
                one("heartbeat", heartbeat);
            }
            m_asked = asked;
            m_done = true;
        });
    }
    ~PageRequests() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    // Once done.
    const QList<Asked>& asked() const { return m_asked; }
    int answered(const QByteArray& status = "HTTP/1.1 200 OK") const
    {
        return int(std::count_if(m_asked.cbegin(), m_asked.cend(), [&](const Asked& a) { return a.status == status; }));
    }
    QByteArray summary() const
    {
        QByteArrayList lines;
        for (const Asked& a : m_asked)
            lines.append(a.what + ": " + a.status);
        return lines.join(", ");
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    QList<Asked> m_asked;
};

// The page's requests (10 heartbeats 0.3 s apart and a save every 2 s, a third of them sent
// slowly past `shown`) asked while a TrickleFlood of 130 callers sends `floodHead`: what became
// of them and of the flood.
struct ThroughATrickle {
    bool floodFull = false;  // the flood had been cut before the page began
    int asked = 0;
    int answered = 0;
    int cutMeanwhile = 0;  // flood connections cut while the page asked
    QByteArray summary;    // each request and its status
    QByteArray figures;    // the counts, for the log
};

inline ThroughATrickle askThroughATrickle(quint16 port, const QByteArray& floodHead, const QByteArray& heartbeat,
                                          const QByteArray& save, const QByteArray& shown)
{
    ThroughATrickle through;
    TrickleFlood flood(port, floodHead, 130);
    through.floodFull = turnLoopUntil([&] { return flood.started() && flood.cut() > 0; });
    if (!through.floodFull)
        return through;
    PageRequests page(port, heartbeat, save, 10, shown);
    turnLoopUntil([&] { return page.done(); }, 4 * kLoadedWaitMs);
    page.join();
    through.cutMeanwhile = flood.cut();
    flood.stop();
    through.asked = int(page.asked().size());
    through.answered = page.answered();
    through.summary = page.summary();
    through.figures = "page requests answered: " + QByteArray::number(through.answered) + " of "
        + QByteArray::number(through.asked) + "; flood: " + QByteArray::number(flood.connects()) + " connections, "
        + QByteArray::number(flood.cut()) + " cut, " + QByteArray::number(flood.answered())
        + " answered, as another account: " + (flood.asOtherAccount() ? "yes" : "no");
    return through;
}

// A trickle's run as it should go: the flood filled the room for callers without the token, and
// all 12 page requests (the page paused after `shownUpTo`) were answered while flood callers were cut.
inline void expectEveryPageRequestAnswered(const ThroughATrickle& through, const QByteArray& shownUpTo)
{
    ASSERT_TRUE(through.floodFull) << "the flood fills the room for callers without the token";
    EXPECT_EQ(through.asked, 12);
    EXPECT_EQ(through.answered, through.asked) << "paused after " << shownUpTo.constData() << "\n"
                                               << through.summary.constData();
    EXPECT_GT(through.cutMeanwhile, 0);
    std::cout << through.figures.constData() << std::endl;
}


// `count` requests one after another from a thread, each on a fresh blocking connection and sent
// whole in one write; those not answered `expected` are kept with what became of them.
class RequestsInTurn {
public:
    RequestsInTurn(quint16 port, QByteArray request, int count, QByteArray expected = "HTTP/1.1 200 OK")
        : m_thread([=, this] {
              QByteArrayList failures;
              for (int i = 0; i < count; ++i) {
                  const QByteArray status = askOnce(port, request);
                  if (status != expected)
                      failures.append("request " + QByteArray::number(i) + ": " + status);
                  ++m_asked;
              }
              m_failures = failures;
              m_done = true;
          })
    {
    }
    ~RequestsInTurn() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    int asked() const { return m_asked; }
    // Once done.
    const QByteArrayList& failures() const { return m_failures; }

private:
    std::atomic<int> m_asked{0};
    std::atomic<bool> m_done{false};
    QByteArrayList m_failures;
    std::thread m_thread;
};

// A busy loop on every core, as on a loaded machine, until the end of its scope or maxMs.
class BusyCores {
public:
    explicit BusyCores(int maxMs = 120000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this, end] {
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end) {
                }
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Right requests asked in turn, each kind `count` times from a thread of its own, while callers
// of another account that never send a byte (each connecting again when cut) keep the room of the
// pending pool full, beside a busy loop on every core.
struct ThroughAnIdleFlood {
    bool floodFull = false;  // the flood had been cut before the requests began
    int asked = 0;
    QByteArrayList unanswered;  // each request not answered 200 and what became of it
    QByteArray figures;
};

inline ThroughAnIdleFlood askThroughAnIdleFlood(quint16 port, const QList<QByteArray>& requests, int count,
                                                int callers = 10000)
{
    ThroughAnIdleFlood through;
    // Up to 64 connects every 250 us: faster than the server takes and cuts them.
    TrickleFlood flood(port, {}, callers, 250, 4 * kLoadedWaitMs + 60000, 64);
    through.floodFull = turnLoopUntil([&] { return flood.started() && flood.cut() > 2 * int(web::HttpConnections::kMaxPending); });
    if (!through.floodFull)
        return through;
    const int cutBefore = flood.cut();
    QElapsedTimer clock;
    clock.start();
    {
        const BusyCores busy;
        std::vector<std::unique_ptr<RequestsInTurn>> asking;
        for (const QByteArray& request : requests)
            asking.push_back(std::make_unique<RequestsInTurn>(port, request, count));
        turnLoopUntil([&] {
            return std::all_of(asking.cbegin(), asking.cend(), [](const auto& a) { return a->done(); });
        }, 4 * kLoadedWaitMs + 60000);
        for (size_t i = 0; i < asking.size(); ++i) {
            asking[i]->join();
            through.asked += asking[i]->asked();
            for (const QByteArray& failure : asking[i]->failures())
                through.unanswered.append("kind " + QByteArray::number(qsizetype(i)) + ", " + failure);
        }
    }
    const qint64 ms = clock.elapsed();
    const int cut = flood.cut() - cutBefore;
    flood.stop();
    through.figures = "right requests answered: " + QByteArray::number(through.asked - through.unanswered.size())
        + " of " + QByteArray::number(through.asked) + " in " + QByteArray::number(ms) + " ms; idle flood: "
        + QByteArray::number(cut) + " cut meanwhile, as another account: " + (flood.asOtherAccount() ? "yes" : "no");
    return through;
}

inline void expectEveryRightRequestAnswered(const ThroughAnIdleFlood& through, int expected)
{
    ASSERT_TRUE(through.floodFull) << "the idle flood fills the pending pool";
    EXPECT_EQ(through.asked, expected);
    EXPECT_TRUE(through.unanswered.isEmpty()) << through.unanswered.size() << " unanswered:\n"
                                              << through.unanswered.mid(0, 20).join('\n').constData();
    std::cout << through.figures.constData() << std::endl;
}

}  // namespace webtest
