#include "web/HttpConnections.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace web {

void acceptHttpConnections(QTcpServer& server, QObject* context, int& open, int cap, int timeoutMs,
                           const std::function<void(QTcpSocket*, QTimer*)>& onData)
{
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        if (open >= cap) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open;
        int* counter = &open;
        QObject::connect(socket, &QObject::destroyed, context, [counter] { --*counter; });
        socket->setReadBufferSize(65536);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
        timer->start(timeoutMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QTimer> guard(timer);
        QObject::connect(socket, &QTcpSocket::readyRead, context, [socket, guard, onData] { onData(socket, guard.data()); });
    }
}

}  // namespace web
