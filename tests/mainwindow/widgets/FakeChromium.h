#pragma once

// A `chromium` first on PATH for the length of a test. It records its arguments and process id,
// then either ends at once with an exit code (as Chromium run as root does) or stays up, as a
// browser window does, until released or the object goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace testsupport {

class FakeChromium {
public:
    // `exitCode` empty: stays up.
    explicit FakeChromium(std::optional<int> exitCode) : m_oldPath(qgetenv("PATH"))
    {
        const QString ending = exitCode ? QStringLiteral("exit %1\n").arg(*exitCode)
                                        : QStringLiteral("while [ ! -e '%1' ] && [ -d '%2' ]; do /bin/sleep 0.05; done\n"
                                                         "exit 0\n")
                                              .arg(file("release"), m_dir.path());
        const QString script = QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\necho $$ > '%2.tmp' && "
                                              "/bin/mv '%2.tmp' '%2'\n")
                                   .arg(file("arguments"), file("pid"))
                               + ending;
        QFile chromium(file("chromium"));
        if (chromium.open(QIODevice::WriteOnly))
            chromium.write(script.toUtf8());
        chromium.close();
        chromium.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    ~FakeChromium()
    {
        release();
        qputenv("PATH", m_oldPath);
    }
    FakeChromium(const FakeChromium&) = delete;
    FakeChromium& operator=(const FakeChromium&) = delete;

    bool waitForStart(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return QFileInfo::exists(file("pid")); }, ms);
    }
    QStringList arguments() const { return lines(file("arguments")); }
    bool running() const { return QFileInfo::exists(procPath()); }
    // Until its process is gone and reaped, with the event loop turning.
    bool waitUntilGone(int ms = 20000) const
    {
        return QTest::qWaitFor([this] { return !running(); }, ms);
    }
    void release() const { QFile(file("release")).open(QIODevice::WriteOnly); }

private:
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString procPath() const { return QStringLiteral("/proc/") + lines(file("pid")).value(0, QStringLiteral("none")); }
    static QStringList lines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

}  // namespace testsupport
