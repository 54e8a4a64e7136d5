/*
 * Uses a lock file to decide which process is the first instance, and carries the requests of
 * later starts to it over a local socket in the same folder. claim takes the lock and only then
 * clears and opens the socket. A start that could not claim can call sendRequest, whose connection
 * reaches handleConnection in the lock holder and comes out as requestReceived. With an empty
 * folder name, both claiming and sending fail at once.
 */
#include "SingleInstance.h"

#include "PrivateFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace platform {

namespace {

constexpr int kConnectWaitMs = 500;
constexpr int kWriteWaitMs = 1000;
constexpr int kRetryPauseMs = 200;

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , m_folder(privateRuntimeFolder(QStringLiteral("tessaron-instances")))
    , m_name(name)
{
}

SingleInstance::~SingleInstance()
{
    // The lock member is released only after this body, so the socket is closed before a next
    // instance can claim the name and listen on the same path.
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(m_name + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(m_name);
}

bool SingleInstance::claim()
{
    if (m_folder.isEmpty())
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: only a lock left by a process that is gone is taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    // Kept in a member because destroying the QLockFile would unlock it.
    m_lock = std::move(lock);
    // Only the lock holder may remove a socket left behind by an earlier instance.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::handleConnection);
    m_server->listen(socketPath());
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::handleConnection()
{
    QLocalSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    QByteArray request;
    bool oversized = false;
    const QDeadlineTimer deadline(kRequestWaitMs);
    while (true) {
        // Bytes already here are drained before the state is looked at, so a sender that wrote and
        // disconnected at once still gets its request through.
        if (socket->bytesAvailable() > 0) {
            // Reads up to one byte past the limit: a request of exactly 65536 bytes passes, and a
            // 65537th byte marks it oversized.
            request += socket->read(kMaxRequestBytes + 1 - request.size());
            if (request.size() > kMaxRequestBytes) {
                oversized = true;
                break;
            }
            continue;
        }
        if (socket->state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            break;
        socket->waitForReadyRead(int(deadline.remainingTime()));
    }
    socket->abort();
    socket->deleteLater();
    if (!oversized)
        emit requestReceived(request);
}

bool SingleInstance::sendRequest(const QByteArray& request, int attempts) const
{
    if (m_folder.isEmpty())
        return false;
    // With the default 10 attempts, each using its full wait, this blocks the caller for 10 * (500
    // + 200) ms = 7 s before it gives up.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath(), QIODevice::ReadWrite);
        if (socket.waitForConnected(kConnectWaitMs)) {
            socket.write(request);
            socket.flush();
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kWriteWaitMs)) {
            }
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(kRetryPauseMs);
    }
    return false;
}

}  // namespace platform
