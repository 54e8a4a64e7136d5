#pragma once

#include "core/PerfLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sectiontest {

// Writes a small fixture file; returns its path.
inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

// A private folder per test with a helper to drop small files into it.
class FolderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString target = path(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
        file.write(bytes);
        return target;
    }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Performance records of one call, from a private CSV.
class PerfCapture {
public:
    explicit PerfCapture(const QString& path) : m_path(path) { perf::setPerfCsvPath(path); }
    ~PerfCapture() { perf::setPerfCsvPath(QString()); }
    QString text() const
    {
        perf::setPerfCsvPath(QString());  // closes and flushes the file
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_path;
};

}  // namespace sectiontest
