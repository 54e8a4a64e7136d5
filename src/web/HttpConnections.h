#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace web {

// The connections of one local HTTP server. A new connection is pending until its server calls
// authorise() (its head passed the gate): pending ones have a short deadline and a pool of their
// own, where a newcomer beyond the pool's size pushes out the idlest (one that has sent nothing,
// the oldest of those, else the one whose last byte is oldest), so idle callers without the token
// cannot keep out the server's own pages or a client slowly sending its head. A connection is
// never pushed out before the server has read what it sent: one taken in the same turn of the
// loop or with bytes not yet read is kept, and while such a one waits and none idle can go, a
// newcomer goes beyond the pool (up to twice its size) rather than push out one that is sending;
// the pool shrinks back once they have been read. Authorised ones are capped and have the
// server's request timeout. Every connection is aborted without an answer when its time runs
// out, deletes itself once disconnected and calls onData whenever bytes arrive.
class HttpConnections : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPending = 32;
    static constexpr int kHeadDeadlineMs = 5000;

    HttpConnections(QTcpServer& server, int maxAuthorised, int requestTimeoutMs,
                    std::function<void(QTcpSocket*)> onData, QObject* parent);

    // The head passed the gate: the connection leaves the pending pool and has the request timeout.
    // False, with the connection aborted, when the authorised ones are at their cap.
    bool authorise(QTcpSocket* socket);
    bool isAuthorised(const QTcpSocket* socket) const;
    // The request is whole; what follows (a file dialog) may take as long as the user likes.
    void stopDeadline(QTcpSocket* socket);

    int open() const { return int(m_pending.size()) + m_authorised; }
    int authorisedCount() const { return m_authorised; }
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    void setHeadDeadlineMs(int ms) { m_headDeadlineMs = ms; }
    // Test seam: asked for a pending connection when bytes arrive on it, before they are read;
    // true leaves them unread (as a busy loop would). A held one is asked again after each
    // connection that arrives in the server's queue, and by the next hook set.
    void setReadHold(std::function<bool(QTcpSocket*)> hold);

private:
    struct Pending {
        QTcpSocket* socket;
        qint64 lastByteMs;  // of m_clock: the last byte received, else the connect
        bool sent;          // any byte received
        quint64 turn;       // of m_turn: the turn of the loop that took it
    };

    void accept();
    // The pending connection a newcomer pushes out; -1 when it goes beyond the pool instead.
    qsizetype idlestPending() const;
    // Taken in this turn of the loop, or with bytes waiting that the server has not read.
    bool unread(const Pending& pending) const;
    void arrivedBytes(QTcpSocket* socket);
    void askHeldAgain();
    void read(QTcpSocket* socket);
    // Back to the pool's size once pending ones beyond it have been read.
    void settle();
    void settleLater();
    qsizetype pendingIndex(const QTcpSocket* socket) const;  // -1 when not pending

    QTcpServer& m_server;
    int m_maxAuthorised;
    int m_requestTimeoutMs;
    int m_headDeadlineMs = kHeadDeadlineMs;
    std::function<void(QTcpSocket*)> m_onData;
    QList<Pending> m_pending;  // oldest first
    QElapsedTimer m_clock;
    quint64 m_turn = 0;  // advanced once the loop has turned after a connection was taken
    bool m_turnQueued = false;
    bool m_settleQueued = false;
    std::function<bool(QTcpSocket*)> m_readHold;
    QList<QPointer<QTcpSocket>> m_held;  // asked again once a connection has arrived
    int m_authorised = 0;
};

}  // namespace web
