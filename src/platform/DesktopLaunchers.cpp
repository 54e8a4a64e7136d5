#include "platform/DesktopLaunchers.h"
#include "platform/PrivateFolder.h"

#include <QDBusConnection>

#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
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

int& redirectLifetimeMs()
{
    static int lifetime = 60000;
    return lifetime;
}

bool isLoopbackPage(const QUrl& url)
{
    const QString host = url.host().toLower();
    return url.scheme() == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"));
}

}  // namespace

void setRedirectPageLifetimeMs(int ms)
{
    redirectLifetimeMs() = ms;
}

QString writeRedirectPage(const QUrl& url, QString* error)
{
    const QString folder = platform::privateRuntimeFolder(QStringLiteral("tessaron-pages"));
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("No private folder for the browser's start page.");
        return {};
    }
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("open-XXXXXX.html")));
    file.setAutoRemove(false);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return {};
    }
    const QString target = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QByteArray page = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                                           "<meta name=\"referrer\" content=\"no-referrer\">"
                                           "<meta http-equiv=\"refresh\" content=\"0;url=%1\"></head></html>\n")
                                .arg(target)
                                .toUtf8();
    const bool written = file.write(page) == page.size() && file.flush();
    file.close();
    if (!written) {
        QFile::remove(file.fileName());
        if (error)
            *error = file.errorString();
        return {};
    }
    return file.fileName();
}

bool openUrlInBrowserWindow(const QUrl& requested)
{
    QUrl url = requested;
    if (isLoopbackPage(requested)) {
        QString error;
        const QString page = writeRedirectPage(requested, &error);
        if (page.isEmpty()) {
            qWarning("Cannot write the browser's start page: %s", qUtf8Printable(error));
            return false;
        }
        url = QUrl::fromLocalFile(page);
        QTimer::singleShot(redirectLifetimeMs(), [page] { QFile::remove(page); });
    }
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
