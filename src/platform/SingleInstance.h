#pragma once

// One running instance of a program per user: a lock file marks the first instance, which
// listens on a local socket for the requests of later starts. Both live in this user's private
// runtime folder, never under a name in a shared temporary folder.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Requests above this size are dropped unread.
    static constexpr qint64 kMaxRequestBytes = 64 * 1024;
    // How long a connection may take to deliver its request.
    static constexpr int kRequestWaitMs = 300;

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock: true for the first instance, which then listens (a failed listen only means
    // no requests arrive). False for a later start, and when there is no private folder.
    bool claim();
    bool isListening() const;
    QString lockPath() const;
    QString socketPath() const;

    // A later start hands its request over: up to `attempts` connections, each waiting 500 ms,
    // 200 ms apart. True when the request was written.
    bool sendRequest(const QByteArray& request, int attempts = 10) const;

signals:
    // One per connection that delivered a request of at most kMaxRequestBytes in time; empty
    // when nothing arrived.
    void requestReceived(const QByteArray& request);

private:
    void handleConnection();

    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace platform
