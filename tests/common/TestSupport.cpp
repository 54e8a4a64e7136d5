/*
 * Gives tests a private set of user folders, the paths of their fixtures and a way to write small
 * files. Isolation works through environment variables, so it has to run before anything looks
 * those folders up.
 */
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QStandardPaths>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

void isolateUserFolders()
{
    // A fresh folder per test process; left in the system temporary folder for post-mortems.
    std::string templ = (QDir::tempPath() + QStringLiteral("/tessaron-test-XXXXXX")).toStdString();
    // mkdtemp replaces the X characters in place and returns that same buffer, so the string must
    // be writable and stay alive until `root` copies it.
    char* made = ::mkdtemp(templ.data());
    // Going on without the folder would leave the tests on the real user's settings.
    if (!made)
        std::abort();
    const QByteArray root(made);
    for (const char* sub : {"config", "data", "cache", "runtime", "home"}) {
        QDir().mkpath(QString::fromLocal8Bit(root + '/' + sub));
    }
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    // Qt's test mode puts settings under $HOME/.qttest, so HOME moves too.
    ::setenv("HOME", (root + "/home").constData(), 1);
    ::setenv("TESSARON_ISOLATED_SETTINGS", "1", 1);
    ::chmod((root + "/runtime").constData(), 0700);
    QStandardPaths::setTestModeEnabled(true);
}

QString testDataDir()
{
    return QDir::cleanPath(QStringLiteral(TESSARON_TEST_DATA_DIR));
}

QString sourceDir()
{
    return QStringLiteral(TESSARON_SOURCE_DIR_FALLBACK);
}

QString writeTestFile(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    // A short write counts as failure as well. qFatal ends the process, so callers need not check
    // the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write the test file %s", qPrintable(path));
    // The file closes as the function returns, so its contents are flushed before the caller uses
    // the path.
    return path;
}

}  // namespace testsupport
