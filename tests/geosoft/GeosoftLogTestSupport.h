#pragma once

#include "geosoft/GeosoftDiagnostics.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace geosofttest {

// Each test starts without a diagnostics folder and with diagnostics off.
class DiagnosticsLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        removeFolder();
        setDiagnostics(false);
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
        QDir(folder).removeRecursively();
    }
    static QStringList logLines()
    {
        QFile file(datareaders::geosoftDiagnosticsLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

}  // namespace geosofttest
