#pragma once

#include "web/HttpRequest.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <vector>

class QSemaphore;
class QTcpSocket;

namespace web {

class ConnectionFront;

// The connections of one local HTTP server. They are taken, read and cut on a thread of their
// own (one serves every local server), so no caller can make the thread that draws a window wait;
// a connection reaches the server's thread (onData, on the thread that made this object) only
// once its head is whole, or longer than a head may be. Until then that thread only looks at the
// bytes (they stay in the system), so the server's socket, made on its own thread, reads them
// once; heads that become whole in one turn are handed over together, with one wake-up.
//
// A new connection is pending until its server calls authorise() (its head passed the gate):
// pending ones have a short deadline and are kept apart by what their bytes show of the token the
// server asks for (a server-given standing). Those that show it, or whose bytes so far agree with
// it, have room of their own (kMaxPending) that no other caller can take; the rest share twice
// that. No newcomer is refused unread: when the shared room is over full, what has arrived on
// every pending connection is looked at first (a whole head goes to its server there and then),
// and only then one is cut: one that has shown it lacks the token (the oldest connection first),
// else one that has sent nothing for kIdleGraceMs, else a sender whose last byte is oldest, else,
// only past a further kNewcomerRoom, the oldest of those that have just connected; what the
// system holds of the one chosen is looked at once more before it is cut. Silences are the
// system's own (since the connect or the last byte arrived), so a loop that was busy and takes
// many at once does not make them look new. Newcomers are taken at most kNewcomersPerTurn a turn, one judgement of the room per
// batch, so the work per arrival stays bounded however fast callers reconnect. So neither idle
// callers nor callers trickling or reconnecting at once can keep out the server's own pages, a
// head arriving slowly, or a page whose bytes come a moment after its connect. Authorised ones are
// capped and have the server's request timeout. Every connection is aborted without an answer
// when its time runs out, deletes itself once disconnected and calls onData whenever bytes arrive.
class HttpConnections : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPending = 32;
    static constexpr int kHeadDeadlineMs = 5000;
    // A connection that has sent nothing is cut before senders only once it had this long to send.
    static constexpr int kIdleGraceMs = 50;
    // Connections within that grace kept past the shared room, so that a flood of them cannot cut
    // a page's connection before its bytes arrive.
    static constexpr int kNewcomerRoom = 4 * kMaxPending;
    // The longest head a server reads; a connection goes to its server once it has sent more.
    static constexpr qint64 kMaxHeadBytes = 8192;
    // Connections the system holds for the server before it takes them: room for a flood's
    // reconnects, so a page's connect is never put off for the system's retry.
    static constexpr int kListenBacklog = 4096;
    // Newcomers taken from the system in one turn of the connections' loop.
    static constexpr int kNewcomersPerTurn = 64;

    // What the bytes a pending connection has sent so far (at most kMaxHeadBytes + 1) show of the
    // token; asked again only when more have arrived, and of an agreeing one until it is decided.
    // Runs on the connections' thread: it may use only what stays unchanged or is its own copy.
    using StandingOf = std::function<TokenStanding(const QByteArray& arrived)>;

    HttpConnections(int maxAuthorised, int requestTimeoutMs, std::function<void(QTcpSocket*)> onData,
                    StandingOf standing, QObject* parent);
    ~HttpConnections() override;

    // Listens on the connections' thread; false with the system's reason.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    bool isListening() const;
    quint16 serverPort() const;
    void close();
    void setStanding(StandingOf standing);

    // The head passed the gate: the connection leaves the pending pool and has the request timeout.
    // False, with the connection aborted, when the authorised ones are at their cap.
    bool authorise(QTcpSocket* socket);
    bool isAuthorised(const QTcpSocket* socket) const;
    // The request is whole; what follows (a file dialog) may take as long as the user likes.
    void stopDeadline(QTcpSocket* socket);

    int open() const;
    int authorisedCount() const { return m_authorised; }
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    void setHeadDeadlineMs(int ms);
    // Test seam: asked on the connections' thread for a pending connection (its descriptor, the
    // bytes it has sent so far) when bytes arrive on it, before they are looked at; true leaves
    // them unread (as a busy loop would), though a newcomer past the room reads them first. A held
    // one is asked again after each turn that takes newcomers, and by the next hook set.
    void setReadHold(std::function<bool(qintptr descriptor, const QByteArray& arrived)> hold);
    // Test seam: told on the connections' thread, after each turn that took newcomers, how many
    // it took.
    void setTurnWatch(std::function<void(int taken)> watch);
    // Test seam: the connections' thread stands still (a long stretch of other work) until
    // `release` is released; then it takes the connections waiting in the system before it turns
    // its loop again, as a loop that was busy meets its sockets in any order.
    void standStillUntil(QSemaphore& release);

private:
    friend class ConnectionFront;
    struct Handed {
        qintptr descriptor;
        int deadlineLeftMs;
        qint64 seenBytes;  // of the whole head the front saw; 0: longer than a head
    };
    // Connections whose heads became whole in one turn of the front, carried by the wake-up
    // itself; whatever this object does not take (it went first) is closed with the batch.
    struct HandedBatch {
        std::vector<Handed> handed;
        ~HandedBatch();
    };
    // On this object's thread: a batch the front handed over.
    void takeHandedOver(HandedBatch& batch);
    void adopt(qintptr descriptor, int deadlineLeftMs, qint64 seenBytes);

    int m_maxAuthorised;
    int m_requestTimeoutMs;
    std::function<void(QTcpSocket*)> m_onData;
    ConnectionFront* m_front;
    std::atomic<int> m_headDeadlineMs{kHeadDeadlineMs};
    // Handed over by the front, not yet taken here.
    std::atomic<int> m_inFlight{0};
    int m_adopted = 0;  // taken here, not authorised, still open
    int m_authorised = 0;
    QSet<const QObject*> m_authorisedSockets;
    bool m_closing = false;
};

}  // namespace web
