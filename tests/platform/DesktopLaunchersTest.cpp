/*
 * Tests that openUrlInBrowserWindow and showInExplorer choose the right program, with every
 * outside program replaced by a fake. Fake chromium scripts on a private PATH write their
 * arguments or process id to a file, and a handler set in QDesktopServices records each address
 * that falls through to the desktop. For the file manager, the session bus either cannot be
 * reached, or has no file manager, or carries a fake one on a second thread. The environment, the
 * URL handlers and the redirect page lifetime belong to the whole process, so fixtures set them up
 * before each test and put them back after it.
 */
#include "platform/DesktopLaunchers.h"

#include "common/MessageCapture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

// Stands in for the desktop: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt finds the slot by the name "open", so that name and its QUrl argument must stay as they
    // are.
    explicit UrlRecorder(const QStringList& schemes) : m_schemes(schemes)
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        // The handlers are global: one left behind would still point at this object after its end.
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QStringList m_schemes;
};

// Saves one environment variable when made and puts it back when destroyed, whatever the test did
// in between.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)),
                                                  m_value(qgetenv(name)) {}
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the fixtures pass string
    // literals.
    const char* m_name;
    // An unset variable and one set to nothing both read as an empty value; this flag tells them
    // apart on restore.
    bool m_had;
    QByteArray m_value;
};

// Splitting text that ends in a newline gives an empty last piece, which is dropped:
// "1\n--app=x\n" becomes two lines. A file that cannot be opened gives an empty list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// PATH holds only a private folder, where a test may put a fake chromium.
class BrowserLauncher : public testing::Test {
protected:
    // The guards are members, so they have already saved the real values when this changes them.
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        qputenv("PATH", QFile::encodeName(bin.path()));
        qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
        qunsetenv("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER");
    }

    // A chromium that writes its argument count and arguments to a file.
    QString installRecordingChromium()
    {
        // The first line is the argument count, then one line per argument. The script writes a
        // temporary file and renames it, so a reader that sees the record sees all of it. mv needs
        // its full path because the script inherits the private PATH.
        return installChromium(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '")
                               + record() + QStringLiteral(".tmp' && /bin/mv '") + record() + QStringLiteral(".tmp' '")
                               + record() + QStringLiteral("'\n"));
    }
    // Writing over the same path lets a loop swap in a new script for each row.
    QString installChromium(const QString& script)
    {
        const QString path = bin.filePath(QStringLiteral("chromium"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        // Without the execute bit the script could not be started as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString record() const { return work.filePath(QStringLiteral("chromium-args.txt")); }
    QStringList recordedArguments() const
    {
        // The browser runs on its own, so its record may come after the launcher has returned.
        // After ten seconds without one the result is an empty list, which fails the caller's
        // comparison.
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(record()) && !deadline.hasExpired())
            QThread::msleep(20);
        return readLines(record());
    }

    // Members are destroyed in reverse order: the URL handlers go first and the environment is
    // restored last.
    EnvironmentGuard pathGuard{"PATH"};
    EnvironmentGuard defaultGuard{"TESSARON_USE_DEFAULT_BROWSER"};
    EnvironmentGuard designerGuard{"TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER"};
    QTemporaryDir bin;
    QTemporaryDir work;
    UrlRecorder desktop{{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")}};
    // Not one of the program's loopback pages: it reaches the browser as it is.
    const QUrl page{QStringLiteral("http://192.0.2.1:17321/section viewer/index.html?line=L100&t=é")};
};

const QString kRequested = QStringLiteral("Using the default browser as requested by the environment.");
const QString kUnavailable = QStringLiteral("Chromium is unavailable; opening the default browser.");

// Either switch alone is enough and the other cannot veto it, as "1" with "0" shows. Blanks around
// the 1 are ignored, while words such as "true" or "yes" do not count.
TEST_F(BrowserLauncher, EnvironmentSwitchesNeedExactlyOne)
{
    installRecordingChromium();
    struct Case {
        const char* useDefault;
        const char* designerDefault;
        bool defaultBrowser;
    };
    const Case cases[] = {
        {" 1 ", nullptr, true},
        {"1", "0", true},
        {nullptr, "1", true},
        {"0", "\t1", true},
        {"true", nullptr, false},
        {"yes", "on", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.useDefault ? c.useDefault : "(unset)") << " / "
                                        << (c.designerDefault ? c.designerDefault : "(unset)"));
        // A null entry unsets the variable, which is a different case from the row that sets both
        // to an empty string.
        c.useDefault ? qputenv("TESSARON_USE_DEFAULT_BROWSER", c.useDefault) : qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
        c.designerDefault ? qputenv("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER", c.designerDefault)
                          : qunsetenv("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER");
        // Otherwise recordedArguments() would find the previous row's file and return at once.
        QFile::remove(record());
        desktop.urls.clear();
        testsupport::MessageCapture log;

        EXPECT_TRUE(openUrlInBrowserWindow(page));
        if (c.defaultBrowser) {
            EXPECT_EQ(log.count(kRequested), 1);
            EXPECT_EQ(desktop.urls, QList<QUrl>{page});
        } else {
            // Two lines are the count and the single argument. Waiting for them also means this
            // row's script has made its last write before the next row removes the record.
            EXPECT_EQ(recordedArguments().size(), 2) << "chromium is tried first";
            EXPECT_TRUE(desktop.urls.isEmpty());
            EXPECT_EQ(log.count(kRequested), 0);
        }
    }
}

// The space becomes %20 and é its two UTF-8 bytes, %C3%A9, while the query's ?, = and & stay. The
// leading "1" shows that the address was not split at its space.
TEST_F(BrowserLauncher, ChromiumGetsOneAppArgumentWithTheEncodedUrl)
{
    installRecordingChromium();
    testsupport::MessageCapture log;
    EXPECT_TRUE(openUrlInBrowserWindow(page));
    EXPECT_EQ(recordedArguments(),
              QStringList({QStringLiteral("1"),
                           QStringLiteral("--app=http://192.0.2.1:17321/section%20viewer/index.html?line=L100&t=%C3%A9")}));
    EXPECT_TRUE(desktop.urls.isEmpty());
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
}

// No script is installed, so the private PATH folder is empty.
TEST_F(BrowserLauncher, WithoutChromiumTheDefaultBrowserOpensAfterAWarning)
{
    testsupport::MessageCapture log;
    EXPECT_TRUE(openUrlInBrowserWindow(page));
    EXPECT_EQ(log.messages(), QStringList{kUnavailable});
    EXPECT_EQ(desktop.urls, QList<QUrl>{page});
}

// The file exists and is executable, but its interpreter does not exist, so chromium is found and
// then fails to start. That gives two messages in this order, against one when no chromium is
// found.
TEST_F(BrowserLauncher, AChromiumThatCannotStartFallsBackToTheDefaultBrowser)
{
    const QString chromium = installChromium(QStringLiteral("#!/nonexistent/interpreter\n"));
    testsupport::MessageCapture log;
    EXPECT_TRUE(openUrlInBrowserWindow(page));
    EXPECT_EQ(log.messages(),
              QStringList({QStringLiteral("Cannot launch Chromium from %1; trying another browser.").arg(chromium),
                           kUnavailable}));
    EXPECT_EQ(desktop.urls, QList<QUrl>{page});
}

// Chromium that ends at once with an error (as it does when run as root) never showed the page:
// it goes to the default browser and the caller hears what happened. One that ends at once with
// success handed the page to a running Chromium; one that stays up is left to the user.
TEST_F(BrowserLauncher, AChromiumThatEndsAtOnceWithAnErrorHandsThePageToTheDefaultBrowser)
{
    struct Case {
        const char* name;
        const char* ending;  // the fake's last command
        bool defaultBrowserOpens;
        const char* cause;  // empty: no fallback
    };
    // $$ is the script's own process id, so the second row dies by a signal and is reported as a
    // crash, not as an exit code.
    const Case cases[] = {
        {"refuses to run", "exit 1", true, "exit code 1"},
        {"crashes", "kill -SEGV $$", true, "it crashed"},
        {"refuses, no default browser", "exit 21", false, "exit code 21"},
        {"hands over to a running Chromium", "exit 0", true, ""},
    };
    const QString pid = work.filePath(QStringLiteral("chromium.pid"));
    const QString address = page.toString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A process id left by the previous row would end the first wait too early.
        QFile::remove(pid);
        desktop.urls.clear();
        // Both values go in through one arg() call, so a percent sign in the path is not taken for
        // a placeholder. The rename keeps the test from reading a process id file that is still
        // empty.
        installChromium(QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && /bin/mv '%1.tmp' '%1'\n%2\n")
                            .arg(pid, QString::fromLatin1(c.ending)));
        // The page is an http address, so without this handler the recorder cannot take it, and
        // the row expects the opening to fail.
        if (!c.defaultBrowserOpens)
            QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QObject caller;
        QList<BrowserFallback> reports;
        testsupport::MessageCapture log;

        ASSERT_TRUE(openUrlInBrowserWindow(page, &caller, [&reports](const BrowserFallback& f) { reports.append(f); }));
        // Chromium has ended and been seen to end once its process is reaped.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pid); }, 20000));
        // With an empty process id file this would be "/proc/" itself, which never goes away, and
        // the next wait would time out.
        const QString proc = QStringLiteral("/proc/") + readLines(pid).value(0);
        // An ended child keeps its /proc entry until its parent collects it, so a missing entry
        // means more than that the script has finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(proc); }, 20000));
        // qWaitFor stops as soon as its condition holds; one more pass delivers events that were
        // still queued then.
        QCoreApplication::processEvents();
        // Put back before the checks, since some of them leave the loop body or the test early.
        if (!c.defaultBrowserOpens)
            QDesktopServices::setUrlHandler(QStringLiteral("http"), &desktop, "open");

        if (!*c.cause) {
            EXPECT_TRUE(reports.isEmpty());
            EXPECT_TRUE(desktop.urls.isEmpty());
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
            continue;
        }
        const QString cause = QString::fromLatin1(c.cause);
        EXPECT_EQ(log.count(QStringLiteral("Chromium (%1) ended as soon as it started (%2); opening the default browser.")
                                .arg(bin.filePath(QStringLiteral("chromium")), cause)),
                  1)
            << log.messages().join(u'\n').toStdString();
        // Must stop the test on failure, because reports[0] is read next.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].opened, c.defaultBrowserOpens);
        EXPECT_EQ(desktop.urls, c.defaultBrowserOpens ? QList<QUrl>{page} : QList<QUrl>{});
        const QString happened =
            c.defaultBrowserOpens
                ? QStringLiteral("Chromium closed as soon as it started (%1); the page was handed to the default browser "
                                 "instead.")
                      .arg(cause)
                : QStringLiteral("Chromium closed as soon as it started (%1), and no default browser could be started.")
                      .arg(cause);
        // The hint about root is expected only when the tests themselves run as root, so the case
        // holds for both kinds of account.
        const QString root = ::geteuid() == 0 ? QStringLiteral(" Chromium does not run as root: run the program from your "
                                                               "own account to open pages in its app window.")
                                              : QString();
        const QString todo = c.defaultBrowserOpens
                                 ? QStringLiteral(" If no page appears, open this address in a browser: %1").arg(address)
                                 : QStringLiteral(" Open this address in a browser: %1").arg(address);
        // For exit code 21 under an ordinary account: "Chromium closed as soon as it started (exit
        // code 21), and no default browser could be started. Open this address in a browser: " and
        // then the address.
        EXPECT_EQ(reports[0].message, happened + root + todo);
    }
}

TEST_F(BrowserLauncher, AChromiumThatStaysUpIsLeftRunningAndNotWaitedFor)
{
    const QString pid = work.filePath(QStringLiteral("chromium.pid"));
    const QString release = work.filePath(QStringLiteral("release"));
    // Up until the test lets it go, then ends as a browser the user closed.
    installChromium(QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && /bin/mv '%1.tmp' '%1'\n"
                                   "while [ ! -e '%2' ] && [ -d '%3' ]; do /bin/sleep 0.05; done\nexit 0\n")
                        .arg(pid, release, work.path()));
    // Creates the release file on every way out, a failed ASSERT included, so the script never
    // waits on after the test. It is a local, so it runs while the fixture's work folder still
    // exists.
    struct Release {
        QString path;
        ~Release() { QFile(path).open(QIODevice::WriteOnly); }
    } releaseAtEnd{release};
    QObject caller;
    int reports = 0;
    testsupport::MessageCapture log;
    ASSERT_TRUE(openUrlInBrowserWindow(page, &caller, [&reports](const BrowserFallback&) { ++reports; }));
    // The call came back with the browser up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pid); }, 20000));
    const QString proc = QStringLiteral("/proc/") + readLines(pid).value(0);
    // A live process and no release file together show that the launcher returned without waiting
    // for the browser to end.
    EXPECT_TRUE(QFileInfo::exists(proc));
    EXPECT_FALSE(QFileInfo::exists(release));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(desktop.urls.isEmpty());

    // Opening for writing creates the empty file the script polls for; it then exits with 0, and a
    // late normal end must bring no report and no second opening.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(proc); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(desktop.urls.isEmpty());
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
}

// A loopback page carries its token in the path: the browser is given a private redirect page
// instead, which goes again after a while.
TEST_F(BrowserLauncher, LoopbackPagesOpenThroughAPrivateRedirectPage)
{
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const QUrl loopback(QStringLiteral("http://127.0.0.1:40411/%1/index.html").arg(token));
    // A short lifetime lets the test see the page removed without a long wait.
    setRedirectPageLifetimeMs(300);
    for (const bool chromium : {true, false}) {
        SCOPED_TRACE(chromium ? "chromium" : "default browser");
        // The second pass leaves the private PATH empty, which sends the page to the default
        // browser.
        QFile::remove(bin.filePath(QStringLiteral("chromium")));
        QFile::remove(record());
        desktop.urls.clear();
        if (chromium)
            installRecordingChromium();
        ASSERT_TRUE(openUrlInBrowserWindow(loopback));
        QUrl opened;
        if (chromium) {
            const QStringList arguments = recordedArguments();
            ASSERT_EQ(arguments.size(), 2);
            // Other accounts can commonly read a process's arguments, so the token must not appear
            // there.
            EXPECT_FALSE(arguments.join(u' ').contains(token)) << "no argument holds the token";
            ASSERT_TRUE(arguments.at(1).startsWith(QStringLiteral("--app=file://")));
            // "--app=" is six characters long, so mid(6) leaves the file address.
            opened = QUrl(arguments.at(1).mid(6));
        } else {
            ASSERT_EQ(desktop.urls.size(), 1);
            opened = desktop.urls.first();
        }
        const QString path = opened.toLocalFile();
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // Qt reports the owner's rights a second time as the current user's, so both sets are
        // masked out; a bit that remains is an execute, group or other right.
        EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFileDevice::Permissions()) << "0600";
        const QFileInfo folder(QFileInfo(path).absolutePath());
        EXPECT_TRUE(folder.absoluteFilePath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther),
                  QFileDevice::Permissions()) << "0700";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The page forwards after zero seconds to the encoded address, so the token is in the
        // file's content.
        EXPECT_TRUE(file.readAll().contains("content=\"0;url=" + loopback.toEncoded() + "\""));
        file.close();
        // Waits with the event loop running, for up to 3000 ms against a lifetime of 300 ms.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path); }, 3000)) << "removed after use";
    }
    // The lifetime is not tied to a fixture and would otherwise stay at 300 ms for later tests.
    setRedirectPageLifetimeMs(60000);
}

// Runs showInExplorer with a bus address whose socket does not exist, so that the folder goes to
// the desktop's file handler.
class FileManagerFallback : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // No session bus for this process: the call cannot be made.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus"))));
    }
    EnvironmentGuard busGuard{"DBUS_SESSION_BUS_ADDRESS"};
    QTemporaryDir dir;
    UrlRecorder desktop{{QStringLiteral("file")}};
};

// A missing file does not open its folder either, although that folder exists.
TEST_F(FileManagerFallback, EmptyOrMissingPathsOpenNothing)
{
    for (const QString& path : {QString(), QStringLiteral("  \t"), dir.filePath(QStringLiteral("missing.csv"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(showInExplorer(path));
    }
    EXPECT_TRUE(desktop.urls.isEmpty());
}

// A file opens the folder that holds it and a folder opens itself, so both calls give the same
// address. The outer blanks are trimmed and the one inside "tau map.ers" is kept.
TEST_F(FileManagerFallback, WithoutABusTheFolderOpens)
{
    QDir(dir.path()).mkdir(QStringLiteral("grids"));
    QFile file(dir.filePath(QStringLiteral("grids/tau map.ers")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_TRUE(showInExplorer(QStringLiteral(" ") + file.fileName() + QStringLiteral(" ")));
    EXPECT_TRUE(showInExplorer(dir.filePath(QStringLiteral("grids"))));
    const QUrl folder = QUrl::fromLocalFile(dir.filePath(QStringLiteral("grids")));
    EXPECT_EQ(desktop.urls, QList<QUrl>({folder, folder}));
}

// A file manager on the private session bus, answering on a thread of its own so the
// launcher's blocking call from the GUI thread can be served.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    struct Call {
        QString method;
        QStringList uris;
        QString startupId;
    };
    // Returns a copy made under the lock, since the slots add calls on the fake's thread while the
    // test reads on its own.
    QList<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public slots:
    // Only slots marked scriptable are exported by the registration in startFake(). The argument
    // types set the D-Bus signature, an array of strings and a string, which a caller has to
    // match.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        record(QStringLiteral("ShowItems"), uris, startupId);
    }
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId)
    {
        record(QStringLiteral("ShowFolders"), uris, startupId);
    }

private:
    void record(const QString& method, const QStringList& uris, const QString& startupId)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({method, uris, startupId});
    }
    // Mutable so that the const calls() can lock it.
    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

class FileManagerBus : public testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running, but TearDown() still runs.
    void SetUp() override
    {
        // Only ever on a bus of our own (dbus-run-session), never on the user's session.
        if (qEnvironmentVariable("TESSARON_TEST_PRIVATE_BUS") != QLatin1String("1"))
            GTEST_SKIP() << "needs a private session bus: run under dbus-run-session with TESSARON_TEST_PRIVATE_BUS=1";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void TearDown() override
    {
        // Null when the test was skipped or never called startFake().
        if (fake) {
            // This constructor looks up the connection that startFake() opened under the same
            // name; it does not open another.
            QDBusConnection bus(QStringLiteral("fake-file-manager"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
            // The service is off the bus before its thread stops, and the thread has ended before
            // the object living on it is deleted. Destroying a QThread that still runs would abort
            // the program.
            thread.quit();
            thread.wait();
            delete fake;
        }
    }
    void startFake()
    {
        fake = new FakeFileManager;
        // Slot calls from the bus are delivered on the thread the object lives on, so it moves
        // before it is registered.
        fake->moveToThread(&thread);
        thread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fake,
                                       QDBusConnection::ExportScriptableSlots));
        // The name is claimed last, so a caller that finds the service also finds its object.
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    QTemporaryDir dir;
    QThread thread;
    FakeFileManager* fake = nullptr;
    UrlRecorder desktop{{QStringLiteral("file")}};
};

// A file goes to ShowItems and a folder to ShowFolders, each as one fully encoded file address.
TEST_F(FileManagerBus, AFileIsShownSelectedAndAFolderOpened)
{
    startFake();
    QDir(dir.path()).mkdir(QStringLiteral("Line 100"));
    const QString filePath = dir.filePath(QStringLiteral("Line 100/cdi section #2.csv"));
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_TRUE(showInExplorer(filePath));
    EXPECT_TRUE(showInExplorer(dir.filePath(QStringLiteral("Line 100"))));

    // The launcher's call blocks until the fake has answered, so both calls are recorded by now.
    const QList<FakeFileManager::Call> calls = fake->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].method, QStringLiteral("ShowItems"));
    EXPECT_EQ(calls[0].uris, QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)});
    // Spells out the expected text apart from QUrl: an unencoded # would start a fragment and cut
    // the file name short.
    EXPECT_TRUE(calls[0].uris.first().endsWith(QStringLiteral("/Line%20100/cdi%20section%20%232.csv")));
    EXPECT_EQ(calls[1].method, QStringLiteral("ShowFolders"));
    EXPECT_EQ(calls[1].uris, QStringList{QUrl::fromLocalFile(dir.filePath(QStringLiteral("Line 100"))).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(desktop.urls.isEmpty());
}

// The bus works here but startFake() is not called, so the fallback must also cover a reachable
// bus with no one to answer.
TEST_F(FileManagerBus, WithoutAFileManagerOnTheBusTheFolderOpens)
{
    QFile file(dir.filePath(QStringLiteral("plan.tif")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(showInExplorer(file.fileName()));
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

#include "DesktopLaunchersTest.moc"

}  // namespace
