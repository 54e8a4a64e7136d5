#pragma once

#include "web/HttpRequest.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace web {

// The connections of one local HTTP server. A new connection is pending until its server calls
// authorise() (its head passed the gate): pending ones have a short deadline and are kept apart by
// what their bytes show of the token the server asks for (a server-given standing). Those that
// show it have room of their own (kMaxPending) that no other caller can take; the rest share
// twice that. No newcomer is refused unread: when the shared room is over full, what has arrived
// on every pending connection is read first (a whole head is answered or admitted there and then),
// and only then one is cut: one that has shown it lacks the token (the oldest connection first),
// else one that has sent nothing for kIdleGraceMs, else a sender whose last byte is oldest, else
// the oldest of those that have just connected. Silences are the system's own (since the connect
// or the last byte arrived), so a loop that was busy and takes many at once does not make them
// look new. So neither idle callers nor callers trickling or
// reconnecting at once can keep out the server's own pages, a head arriving slowly, or a page
// whose bytes come a moment after its connect. Authorised ones are capped and have the server's
// request timeout. Every connection is aborted without an answer when its time runs out, deletes
// itself once disconnected and calls onData whenever bytes arrive.
class HttpConnections : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPending = 32;
    static constexpr int kHeadDeadlineMs = 5000;
    // A connection that has sent nothing is cut before senders only once it had this long to send.
    static constexpr int kIdleGraceMs = 50;

    // What a pending connection's bytes show of the token; asked again only when more have arrived.
    using StandingOf = std::function<TokenStanding(QTcpSocket& socket)>;

    HttpConnections(QTcpServer& server, int maxAuthorised, int requestTimeoutMs,
                    std::function<void(QTcpSocket*)> onData, StandingOf standing, QObject* parent);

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
        qint64 connectedMs;  // of m_clock: taken by the server
        qint64 lastByteMs;   // the last byte seen to arrive, else the connect
        qint64 seen;         // bytes seen to have arrived
        qint64 judged;       // bytes the standing was asked of (-1: not yet)
        TokenStanding standing;
        qint64 silentMs;     // since the last byte arrived, else the connect, by the system's clock
    };

    void accept();
    // Cuts pending connections until the room of each kind holds.
    void makeRoom();
    bool overFull() const;
    // Has what waits in the system read, so the server handles each one's bytes here and now.
    void readWhatArrived();
    void judge(Pending& pending);
    // The pending connection to cut; -1 when the room holds.
    qsizetype toCut() const;
    void arrivedBytes(QTcpSocket* socket);
    void askHeldAgain();
    void read(QTcpSocket* socket);
    qsizetype pendingIndex(const QTcpSocket* socket) const;  // -1 when not pending

    QTcpServer& m_server;
    int m_maxAuthorised;
    int m_requestTimeoutMs;
    int m_headDeadlineMs = kHeadDeadlineMs;
    std::function<void(QTcpSocket*)> m_onData;
    StandingOf m_standing;
    QList<Pending> m_pending;  // oldest first
    QElapsedTimer m_clock;
    bool m_reading = false;
    std::function<bool(QTcpSocket*)> m_readHold;
    QList<QPointer<QTcpSocket>> m_held;  // asked again once a connection has arrived
    int m_authorised = 0;
};

}  // namespace web
