#include "mainwindow/CursorBridge.h"

#include "platform/SecretStore.h"
#include "settings/AppSettings.h"

#include "core/EnvFlag.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>

namespace ui {

QString CursorBridgeServer::healthUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/cursor/health").arg(listeningPort());
}

QString CursorBridgeServer::stateUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/cursor/state").arg(listeningPort());
}

QString CursorBridgeServer::debugUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/cursor/debug").arg(listeningPort());
}

}  // namespace ui

namespace mainwindow {

namespace {

QVariant appValue(settings::AppSettings& store, const QString& key, const QVariant& def)
{
    return store.io().value(settings::Scope::Application, key, def);
}

// Parsed like qEnvironmentVariableIntValue: a value that is not a whole number counts as unset.
std::optional<qint64> envInteger(const EnvironmentLookup& env, const char* name)
{
    const QByteArray text = env(name).trimmed().toLatin1();
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    const char* end = text.constData() + text.size();
    const auto [ptr, ec] = std::from_chars(text.constData(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

QString processEnvironment(const char* name)
{
    return qEnvironmentVariable(name);
}

QStringList splitCursorBridgeTokens(const QString& text)
{
    QStringList tokens;
    for (const QString& part : text.trimmed().split(u';', Qt::SkipEmptyParts)) {
        const QString token = part.trimmed();
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

QString storedCursorBridgeTokens(settings::AppSettings& store)
{
    if (const auto secret = platform::SecretStore::instance().read(kCursorBridgeTokensKey))
        return *secret;
    return appValue(store, kCursorBridgeTokensKey, QString()).toString();
}

bool storeCursorBridgeTokens(settings::AppSettings& store, const QString& tokens)
{
    platform::SecretStore& secrets = platform::SecretStore::instance();
    const bool ok = tokens.isEmpty() ? secrets.remove(kCursorBridgeTokensKey)
                                     : secrets.write(kCursorBridgeTokensKey, tokens);
    if (ok)
        store.io().remove(settings::Scope::Application, kCursorBridgeTokensKey);
    return ok;
}

CursorBridgeConfig loadStoredCursorBridgeConfig(settings::AppSettings& store)
{
    CursorBridgeConfig config;
    // A stored port beyond 16 bits is refused rather than truncated to some other port.
    bool ok = false;
    const uint port = appValue(store, QStringLiteral("cursorBridge/port"), uint(config.port)).toUInt(&ok);
    if (ok && port <= 65535)
        config.port = quint16(port);
    else if (!ok)
        config.port = 0;
    config.rateLimit = std::max(1, appValue(store, QStringLiteral("cursorBridge/rateLimit"), 20).toInt());
    config.debugLogging = appValue(store, QStringLiteral("cursorBridge/debugLogging"), false).toBool();
    config.logFilePath = appValue(store, QStringLiteral("cursorBridge/logFilePath"), QString()).toString().trimmed();
    const QString tokens = storedCursorBridgeTokens(store).trimmed();
    if (!tokens.isEmpty())
        config.authTokens = splitCursorBridgeTokens(tokens);
    return config;
}

CursorBridgeConfig loadCursorBridgeConfig(settings::AppSettings& store, const EnvironmentLookup& env)
{
    CursorBridgeConfig config = loadStoredCursorBridgeConfig(store);
    if (const auto port = envInteger(env, "TESSARON_CURSOR_BRIDGE_PORT"); port && *port >= 0 && *port <= 65535)
        config.port = quint16(*port);
    if (const auto bytes = envInteger(env, "TESSARON_CURSOR_BRIDGE_MAX_MESSAGE_BYTES"))
        config.maxMessageBytes = int(std::clamp<qint64>(*bytes, 8192, 32768));
    if (const auto rate = envInteger(env, "TESSARON_CURSOR_BRIDGE_RATE_LIMIT"))
        config.rateLimit = int(std::clamp<qint64>(*rate, 1, std::numeric_limits<int>::max()));
    if (const auto debug = envFlagWord(env("TESSARON_CURSOR_BRIDGE_DEBUG")))
        config.debugLogging = *debug;
    if (const QString log = env("TESSARON_CURSOR_BRIDGE_LOG_FILE").trimmed(); !log.isEmpty())
        config.logFilePath = log;
    if (const QString tokens = env("TESSARON_CURSOR_BRIDGE_TOKENS").trimmed(); !tokens.isEmpty())
        config.authTokens = splitCursorBridgeTokens(tokens);
    return config;
}

QString defaultCursorBridgeSessionId(const QString& projectFolder)
{
    const QString path = projectFolder.trimmed();
    if (path.isEmpty())
        return QStringLiteral("tessaron-default");
    const QFileInfo info(path);
    QString name = info.completeBaseName().trimmed();
    if (name.isEmpty())
        name = info.fileName().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("default");
    name = name.toLower();
    static const QRegularExpression disallowed(QStringLiteral("[^a-z0-9._:@-]+"));
    static const QRegularExpression leading(QStringLiteral("^-+"));
    static const QRegularExpression trailing(QStringLiteral("-+$"));
    name.replace(disallowed, QStringLiteral("-"));
    name.remove(leading);
    name.remove(trailing);
    if (name.isEmpty())
        name = QStringLiteral("default");
    const QChar first = name.front();
    if (!((first >= u'a' && first <= u'z') || (first >= u'0' && first <= u'9')))
        name.prepend(u'p');
    if (name.size() > 110)
        name.truncate(110);
    return QStringLiteral("project-%1").arg(name);
}

QString cursorBridgeSourceId(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("tessaron-profile");
    case 2: return QStringLiteral("tessaron-grid");
    case 3: return QStringLiteral("tessaron-section");
    case 4: return QStringLiteral("tessaron-plan");
    case 5: return QStringLiteral("tessaron-decay");
    case 6: return QStringLiteral("tessaron-lineplot");
    case 7: return QStringLiteral("tessaron-linecontext");
    case 8: return QStringLiteral("tessaron-3d");
    default: return QStringLiteral("tessaron");
    }
}

QString makeSessionToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace mainwindow
