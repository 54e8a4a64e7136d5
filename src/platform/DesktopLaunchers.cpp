/*
 * Hands pages and folders to other desktop programs, trying a preferred one first and the
 * desktop's default handler after it. A loopback page is first swapped for a redirect file, so
 * from then on the browser start works with two addresses: the one to open and the one originally
 * requested, which serves for messages. A started Chromium lives on through its own finished
 * handler, which may still fall back after the opening call has returned true. The fallbacks need
 * a running event loop for that handler and for the timer that removes the redirect file.
 */
#include "platform/DesktopLaunchers.h"
#include "platform/PrivateFolder.h"

#include <QDBusConnection>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <memory>

#include <unistd.h>

namespace {

// The file manager answers at once or not at all; the GUI thread must not hang on it.
constexpr int kFileManagerTimeoutMs = 2000;

// An unset variable reads as an empty string and so counts as off. Blanks around the value are
// ignored, but words such as "true" do not switch it on.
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
    // The service takes a list of URIs and a startup id, which is left empty here. Full encoding
    // keeps blanks and non-ASCII letters in the path valid.
    message << QStringList{QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded)} << QString();
    // An error reply, which is also what a missing service or a timeout gives, counts as failure,
    // and the caller then tries the default handler.
    const QDBusMessage reply = bus.call(message, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Returns a reference so that the setter can write through it. The value is read when a page's
// timer starts, so a change does not affect pages already opened.
int& redirectLifetimeMs()
{
    static int lifetime = 60000;
    return lifetime;
}

// Chromium that ends with an error this soon never showed the page (as root it refuses to run
// within a second); later, the user has seen it.
constexpr int kChromiumStartWindowMs = 20000;
// exec() of the browser answers within milliseconds; this only bounds a machine that stalls.
constexpr int kChromiumExecTimeoutMs = 10000;

QString trLauncher(const char* text)
{
    return QCoreApplication::translate("platform::DesktopLaunchers", text);
}

// Shows the requested address and not the page that was opened, since that may be a redirect file
// that is soon deleted.
QString fallbackText(bool opened, const QString& cause, const QUrl& requested)
{
    QString text = opened ? trLauncher("Chromium closed as soon as it started (%1); the page was handed to the "
                                       "default browser instead.")
                                .arg(cause)
                          : trLauncher("Chromium closed as soon as it started (%1), and no default browser could be "
                                       "started.")
                                .arg(cause);
    if (::geteuid() == 0)
        text += QLatin1Char(' ')
                + trLauncher("Chromium does not run as root: run the program from your own account to open pages in "
                             "its app window.");
    text += QLatin1Char(' ');
    text += opened ? trLauncher("If no page appears, open this address in a browser: %1").arg(requested.toString())
                   : trLauncher("Open this address in a browser: %1").arg(requested.toString());
    return text;
}

// Starts Chromium with the page and watches it from the event loop. The process object is not
// owned by anything: destroying a QProcess kills its program, and Chromium must outlive the
// window that opened it (and this program). It goes once Chromium has ended.
bool launchChromium(const QString& chromium, const QUrl& page, const QUrl& requested, const QObject* context,
                    BrowserFallbackReport report)
{
    auto* process = new QProcess;
    process->setProgram(chromium);
    process->setArguments({QStringLiteral("--app=") + page.toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // A session of its own, as a detached start gives it: a hang-up of our terminal leaves it be.
    process->setChildProcessModifier([] { ::setsid(); });
    // Shared because the handler runs after this function has returned and still needs the start
    // time.
    auto clock = std::make_shared<QElapsedTimer>();
    const bool reports = context && report;
    QPointer<const QObject> guard(context);
    QObject::connect(process, &QProcess::finished, process,
                     [process, clock, page, requested, guard, reports, report, chromium](int code,
                                                                                         QProcess::ExitStatus status) {
                         // Deferred, because the object is still emitting the signal that runs
                         // this handler.
                         process->deleteLater();
                         // Exit code 1 after 800 ms goes on to the fallback; the same code after
                         // 25 s, or code 0 after 100 ms, ends here.
                         if (clock->elapsed() > kChromiumStartWindowMs
                             || (status == QProcess::NormalExit && code == 0))
                             return;
                         const QString cause = status == QProcess::CrashExit
                                                   ? trLauncher("it crashed")
                                                   : trLauncher("exit code %1").arg(code);
                         qWarning("Chromium (%s) ended as soon as it started (%s); opening the default browser.",
                                  qUtf8Printable(chromium), qUtf8Printable(cause));
                         BrowserFallback fallback;
                         // With the default lifetime of 60000 ms a redirect file is still there,
                         // as this point is reached at most about 20 s after the start.
                         fallback.opened = QDesktopServices::openUrl(page);
                         fallback.message = fallbackText(fallback.opened, cause, requested);
                         if (!fallback.opened)
                             qWarning("The default browser could not be started either.");
                         // The guard turns null when the context object is destroyed, so a report
                         // is not delivered on behalf of a window that has gone.
                         if (reports && guard)
                             report(fallback);
                     });
    clock->start();
    process->start();
    if (process->waitForStarted(kChromiumExecTimeoutMs))
        return true;
    // The handler must go before the kill: a killed process also finishes, and the page would then
    // be opened once by the handler and again by the caller's own fallback.
    process->disconnect();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(kChromiumExecTimeoutMs);
    }
    delete process;
    return false;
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
    // The file must outlive this object, since the browser reads it later; the caller is
    // responsible for removing it.
    file.setAutoRemove(false);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return {};
    }
    // Escaping for HTML comes after the URL encoding: a query ?a=1&b=2 is written as ?a=1&amp;b=2,
    // which the browser turns back into the same address.
    const QString target = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    const QByteArray page = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                                           "<meta name=\"referrer\" content=\"no-referrer\">"
                                           "<meta http-equiv=\"refresh\" content=\"0;url=%1\"></head></html>\n")
                                .arg(target)
                                .toUtf8();
    // The flush brings out errors of buffered data, such as a full disk, before the path is handed
    // over.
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

bool openUrlInBrowserWindow(const QUrl& requested, const QObject* context, BrowserFallbackReport report)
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
        // Set before a browser is chosen, so the file is removed whichever branch below is taken,
        // even when none starts.
        QTimer::singleShot(redirectLifetimeMs(), [page] { QFile::remove(page); });
    }
    // Tested after the swap above, so the default browser gets the redirect file as well.
    if (switchIsOne("TESSARON_USE_DEFAULT_BROWSER") || switchIsOne("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER")) {
        qInfo("Using the default browser as requested by the environment.");
        return QDesktopServices::openUrl(url);
    }
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (!chromium.isEmpty()) {
        if (launchChromium(chromium, url, requested, context, std::move(report)))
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
    // For /data/a.csv this asks for the file to be selected; the fallback below opens /data,
    // because opening the file itself would start the program registered for its type.
    if (callFileManager(QStringLiteral("ShowItems"), absolute))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}
