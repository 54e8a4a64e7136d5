#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace settings {
class AppSettings;
}

namespace ui {

// The local HTTP service through which other programs read the shared cursor, as the main window
// drives it. The window owns one while the bridge is on.
class CursorBridgeServer : public QObject {
    Q_OBJECT
public:
    struct Config {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 17321;
        int maxMessageBytes = 16384;
        int rateLimit = 20;  // requests per second per peer, at least 1
        int idleTimeoutMs = 10000;
        int staleCursorMs = 30000;
        int requestTimeoutMs = 10000;
        QStringList authTokens;  // empty: no token check
        bool debugLogging = false;
        QString logFilePath;
    };
    using Details = QList<QPair<QString, QString>>;

    explicit CursorBridgeServer(QObject* parent = nullptr) : QObject(parent) {}

    // Listens unless it already does; false with the listen error.
    virtual bool start(QString* error) = 0;
    // The port it listens on (the system's choice for a configured 0).
    virtual quint16 listeningPort() const = 0;
    virtual void publish(const QString& sessionId, const QString& sourceId, const QString& crs, double x,
                         double y) = 0;
    virtual void recordPublishSkip(const QString& reason, const QString& sourceId, const Details& details) = 0;

    QString healthUrl() const;
    QString stateUrl() const;
    QString debugUrl() const;
};

}  // namespace ui

namespace mainwindow {

using CursorBridgeConfig = ui::CursorBridgeServer::Config;

// Where the bridge's settings come from; tests pass their own environment.
using EnvironmentLookup = std::function<QString(const char* name)>;
QString processEnvironment(const char* name);

// Stored tokens: ";"-separated, blanks around and empty parts dropped.
QStringList splitCursorBridgeTokens(const QString& text);

// Secret-store key of the stored tokens.
inline const QString kCursorBridgeTokensKey = QStringLiteral("cursorBridge/authTokens");

// The stored tokens: the secret store, else a plain INI value from before it (still read; moved
// into the store by the next save of the dialog).
QString storedCursorBridgeTokens(settings::AppSettings& store);
// Puts the tokens into the secret store and removes any plain INI copy; false when the secret
// store refused.
bool storeCursorBridgeTokens(settings::AppSettings& store, const QString& tokens);

// Settings, then the environment overrides.
CursorBridgeConfig loadCursorBridgeConfig(settings::AppSettings& store, const EnvironmentLookup& env = processEnvironment);
// Settings alone (what the dialog edits).
CursorBridgeConfig loadStoredCursorBridgeConfig(settings::AppSettings& store);

QString defaultCursorBridgeSessionId(const QString& projectFolder);
QString cursorBridgeSourceId(int kind);

// 32 bytes from the system generator, hex.
QString makeSessionToken();

}  // namespace mainwindow

using mainwindow::cursorBridgeSourceId;
using mainwindow::defaultCursorBridgeSessionId;
