/*
 * Carries one short message from a newly started process back to its starter, over a local socket
 * whose path travels in an environment variable. The starter calls listen() before
 * startDetached(), because environment() names the socket only while m_path is set. The new
 * process calls takeHandOverSocket(), then gives the result to reportWindowUp(), whose bytes
 * handleConnection() compares before it emits windowUp(). Both ends get the folder from
 * handOverFolder(), so a path that lies elsewhere is dropped.
 */
#include "HandOver.h"

#include "PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

constexpr int kHandOverConnectMs = 1000;
constexpr int kHandOverWriteMs = 1000;
// sizeof counts the terminating null: "up\n" takes 4 bytes, so 3 are sent and awaited.
constexpr qsizetype kUpLength = qsizetype(sizeof(kHandOverUp)) - 1;

QString handOverFolder()
{
    return privateRuntimeFolder(QStringLiteral("tessaron-handover"));
}

}  // namespace

HandOverListener::HandOverListener(QObject* parent) : QObject(parent) {}

HandOverListener::~HandOverListener()
{
    if (m_server)
        m_server->close();
}

bool HandOverListener::listen()
{
    if (m_server && m_server->isListening())
        return true;
    const QString folder = handOverFolder();
    if (folder.isEmpty())
        return false;
    // Process 4242 gets "4242-" and 16 zero-padded hex digits. The pattern in takeHandOverSocket()
    // accepts just this shape, so the two change together.
    const QString name = QStringLiteral("%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    m_path = QDir(folder).filePath(name);
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &HandOverListener::handleConnection);
    if (!m_server->listen(m_path)) {
        // With no server and an empty path, environment() adds no socket and a later listen() can
        // try again.
        delete m_server;
        m_server = nullptr;
        m_path.clear();
        return false;
    }
    return true;
}

QProcessEnvironment HandOverListener::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!m_path.isEmpty())
        environment.insert(QString::fromLatin1(kHandOverVariable), m_path);
    return environment;
}

bool HandOverListener::startDetached(const QString& program, const QStringList& arguments, qint64* pid) const
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment());
    return process.startDetached(pid);
}

void HandOverListener::handleConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Read as it arrives: the GUI thread never waits on a peer.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // peek() leaves the bytes buffered, so a message arriving in pieces is still compared
            // whole: after "up" the size is 2, below 3, and the next readyRead looks again.
            const QByteArray said = socket->peek(kUpLength);
            if (said.size() < kUpLength)
                return;
            socket->abort();
            socket->deleteLater();
            if (said == kHandOverUp)
                emit windowUp();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

QString takeHandOverSocket()
{
    const QString path = qEnvironmentVariable(kHandOverVariable);
    // Removed before the path is judged, so that a refused path is not inherited by child
    // processes either.
    qunsetenv(kHandOverVariable);
    if (path.isEmpty())
        return {};
    // Only a socket of this user's own hand-over folder, named as a listener names it.
    const QString folder = handOverFolder();
    const QFileInfo info(path);
    static const QRegularExpression name(QStringLiteral("^[0-9]+-[0-9a-f]{16}$"));
    if (folder.isEmpty() || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(folder)
        || !name.match(info.fileName()).hasMatch())
        return {};
    return info.absoluteFilePath();
}

bool reportWindowUp(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kHandOverConnectMs))
        return false;
    socket.write(kHandOverUp, kUpLength);
    // Nothing left to write counts as written; otherwise the last wait in the loop decides. The
    // time limit holds for each wait, not for the whole message.
    bool written = socket.flush() || socket.bytesToWrite() == 0;
    while (socket.bytesToWrite() > 0)
        if (!(written = socket.waitForBytesWritten(kHandOverWriteMs)))
            break;
    socket.disconnectFromServer();
    return written;
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests the pid. EPERM means that the process exists but
    // belongs to another account. A zombie counts as running here, unlike in
    // readProcessIdentity().
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace platform
