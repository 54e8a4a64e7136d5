/*
 * Supplies log tests with a guard that diverts Qt messages and keeps the warnings, and a fixture
 * that resets the setting, the folder and the warning list. The list and its mutex are static, so
 * all captures share them and texts outlive the guard until reset() clears them.
 */
#pragma once

#include "datareaders/GeosoftDiagnostics.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

namespace geosofttest {

// Collects Qt warnings while alive.
class WarningCapture {
public:
    WarningCapture() { m_previous = qInstallMessageHandler(&WarningCapture::handler); }
    // Guards must end in reverse order of creation, or a stale handler is put back.
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    QStringList messages() const
    {
        // Qt can call the handler from other threads, so the list is copied out under the lock.
        QMutexLocker lock(&mutex());
        return store();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& store()
    {
        static QStringList s;
        return s;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Other message types are dropped, not passed on to m_previous.
        if (type == QtWarningMsg) {
            QMutexLocker lock(&mutex());
            store().append(text);
        }
    }
    QtMessageHandler m_previous = nullptr;

public:
    static void reset()
    {
        QMutexLocker lock(&mutex());
        store().clear();
    }
};

// Each test starts without a diagnostics folder and with diagnostics off.
class DiagnosticsLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        removeFolder();
        setDiagnostics(false);
        WarningCapture::reset();
    }
    void TearDown() override
    {
        setDiagnostics(false);
        removeFolder();
    }
    static void setDiagnostics(bool on) { settings::AppSettings::instance().setGeosoftRuntimeDiagnostics(on); }
    static void removeFolder()
    {
        const QString folder = datareaders::geosoftDiagnosticsFolder();
        QFile::remove(folder);  // a test may have put a file in its place
        // QFile::remove does not delete a folder, so a real one is left to this call.
        QDir(folder).removeRecursively();
    }
    static QStringList logLines()
    {
        QFile file(datareaders::geosoftDiagnosticsLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Text that ends in a newline splits into one extra empty item, which is dropped here; an
        // empty file therefore gives no lines.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

}  // namespace geosofttest
