#pragma once

#include <functional>

class QObject;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace web {

// Takes every pending connection of a local HTTP server. Beyond `cap` open connections a new one
// is closed at once (each idle one holds a descriptor until its timeout). Every other connection
// is aborted without an answer after timeoutMs, deletes itself once disconnected and calls onData
// (with its timer, or null once the timer is gone) whenever bytes arrive. `open` counts the
// connections alive; it lives in `context`, which also scopes the handlers.
void acceptHttpConnections(QTcpServer& server, QObject* context, int& open, int cap, int timeoutMs,
                           const std::function<void(QTcpSocket*, QTimer*)>& onData);

}  // namespace web
