#include "platform/DesktopLaunchers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The file manager answers at once or not at all; the GUI thread must not hang on it.
constexpr int kFileManagerTimeoutMs = 2000;

bool switchIsOne(const char* name)
{
    return qEnvironmentVariable(name).trimmed() == QLatin1String("1");
}

bool callFileManager(const QString& method, const QString& absolutePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    message << QStringList{QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(message, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool openUrlInBrowserWindow(const QUrl& url)
{
    if (switchIsOne("TESSARON_USE_DEFAULT_BROWSER") || switchIsOne("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER")) {
        qInfo("Using the default browser as requested by the environment.");
        return QDesktopServices::openUrl(url);
    }
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (!chromium.isEmpty()) {
        const QStringList arguments{QStringLiteral("--app=") + url.toString(QUrl::FullyEncoded)};
        if (QProcess::startDetached(chromium, arguments, QString()))
            return true;
        qWarning("Cannot launch Chromium from %s; trying another browser.", qUtf8Printable(chromium));
    }
    qWarning("Chromium is unavailable; opening the default browser.");
    return QDesktopServices::openUrl(url);
}

bool showInExplorer(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QFileInfo info(trimmed);
    if (!info.exists())
        return false;
    const QString absolute = info.absoluteFilePath();
    if (info.isDir()) {
        if (callFileManager(QStringLiteral("ShowFolders"), absolute))
            return true;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
    }
    if (callFileManager(QStringLiteral("ShowItems"), absolute))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}
