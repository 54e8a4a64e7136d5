/*
 * Redirects the process's standard error into a file at descriptor level, so output that bypasses
 * the C stream is caught too.
 */
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// What the process writes to its standard error while alive (the terminal a user started it in).
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const QString& path) : m_path(path)
    {
        // Text already buffered belongs to the old destination, so it must leave before the
        // switch.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~StandardErrorCapture() { restore(); }
    QString text()
    {
        // Reading ends the capture: restoring flushes the stream, so the file is complete.
        restore();
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
    }

private:
    void restore()
    {
        // The value -1 marks a finished restore, making the destructor harmless after text().
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    int m_saved = -1;
};

}  // namespace testsupport
