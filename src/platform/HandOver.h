#pragma once

// A window handing over to a program it starts: the old process listens on a local socket in
// this user's private runtime folder and names it in the new process's environment; the new
// program's window, once shown, says so there. Programs the new one starts in turn hear nothing
// of it: the name is taken out of the environment at start-up.

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace platform {

// The environment variable that carries the socket's path to the new process.
inline constexpr char kHandOverVariable[] = "TESSARON_HANDOVER";
// What the new window says once it is up.
inline constexpr char kHandOverUp[] = "up\n";

class HandOverListener : public QObject {
    Q_OBJECT
public:
    explicit HandOverListener(QObject* parent = nullptr);
    ~HandOverListener() override;

    // False when there is no private folder or the socket cannot be made.
    bool listen();
    QString socketPath() const { return m_path; }
    // This process's environment with the socket named in it, for the process to start.
    QProcessEnvironment environment() const;
    // Starts the program detached, its environment naming the socket; its process id in *pid.
    bool startDetached(const QString& program, const QStringList& arguments, qint64* pid = nullptr) const;

signals:
    // A process started with this listener's environment has its window up.
    void windowUp();

private:
    void handleConnection();

    QLocalServer* m_server = nullptr;
    QString m_path;
};

// Read once at start-up: the hand-over socket this process was started to report to (a path in
// this user's private hand-over folder, else empty), taken out of the environment.
QString takeHandOverSocket();
// Tells the waiting process that this window is up; false when nobody could be told.
bool reportWindowUp(const QString& socketPath);
// Whether a process of this id still runs.
bool processRunning(qint64 pid);

}  // namespace platform
