#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace webtest {

// Sends bytes in pieces and returns everything the server sent before it closed the connection.
inline QByteArray exchange(quint16 port, const QList<QByteArray>& pieces, int waitMs = 3000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(waitMs))
        return "not connected";
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        QTest::qWait(5);
    }
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < waitMs)
        QTest::qWait(2);
    answer += socket.readAll();
    return answer;
}

inline QByteArray exchange(quint16 port, const QByteArray& request, int waitMs = 3000)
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

}  // namespace webtest
