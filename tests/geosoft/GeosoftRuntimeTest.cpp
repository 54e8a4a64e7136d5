/*
 * Pins down how prepareGeosoftRuntime behaves on a platform without the Geosoft runtime: it
 * returns false with one fixed message and leaves the environment as it found it. With diagnostics
 * on, the check logs three lines in order: program and system, the two runtime paths, then the
 * failure. failGeosoftRuntimeCheck, which stores and logs a failure message, is also tested by
 * itself. The environment variable and the directory setting belong to the whole process, so the
 * tests that set them also reset them.
 */
#include "GeosoftLogTestSupport.h"

#include "geosoft/GeosoftRuntime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

using namespace datareaders;
using geosofttest::DiagnosticsLogTest;

namespace {

// Compared word for word, so a new wording in the runtime check has to be repeated here. The text
// contains line breaks, which matter for the log comparison further down.
const QString kUnavailable = QStringLiteral(
    "Geosoft databases and compressed Geosoft grids cannot be read on this platform.\n\n"
    "They need the Geosoft GX runtime, which exists only for Windows. Export the data from "
    "Geosoft as CSV or GDF2 text (grids as uncompressed .grd) and open that instead.");

class RuntimeCheckTest : public DiagnosticsLogTest {};

TEST_F(RuntimeCheckTest, SaysGeosoftCannotBeReadHereWhateverTheVariableAndLeavesTheEnvironmentAlone)
{
    // A null array stands for an unset variable. The second value has spaces at both ends, so
    // trimming it in the environment itself would be noticed.
    for (const QByteArray& binPath : {QByteArray(), QByteArray(" /opt/geosoft ")}) {
        SCOPED_TRACE(binPath.constData());
        if (binPath.isNull())
            qunsetenv("GX_GEOSOFT_BIN_PATH");
        else
            qputenv("GX_GEOSOFT_BIN_PATH", binPath);
        const QByteArray pathBefore = qgetenv("PATH");
        const QByteArray binBefore = qgetenv("GX_GEOSOFT_BIN_PATH");

        // Old text in the target must be replaced, not extended.
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(prepareGeosoftRuntime(&error));
        EXPECT_EQ(error, kUnavailable);
        // The error target is optional; without one the answer is the same.
        EXPECT_FALSE(prepareGeosoftRuntime(nullptr));

        EXPECT_EQ(qgetenv("PATH"), pathBefore);
        EXPECT_EQ(qgetenv("GX_GEOSOFT_BIN_PATH"), binBefore);
        // qgetenv gives an empty array both for an unset and for an empty variable, so the
        // comparison above cannot tell them apart.
        EXPECT_EQ(qEnvironmentVariableIsSet("GX_GEOSOFT_BIN_PATH"), !binPath.isNull());
    }
    // The last pass leaves the variable set, and later tests in the process would see it.
    qunsetenv("GX_GEOSOFT_BIN_PATH");
    EXPECT_FALSE(QFileInfo::exists(geosoftDiagnosticsFolder())) << "nothing is logged with diagnostics off";
}

TEST_F(RuntimeCheckTest, DiagnosticsLogTheCheckThenTheFailure)
{
    setDiagnostics(true);
    settings::AppSettings::instance().setGeosoftRuntimeDllDirectory(QStringLiteral("/opt/gx"));
    // The setting and the variable get different paths, so the second log line shows which value
    // came from where.
    qputenv("GX_GEOSOFT_BIN_PATH", "/env/gx");

    QString error;
    EXPECT_FALSE(prepareGeosoftRuntime(&error));
    // Both resets come before the ASSERT below, which leaves the test at once when it fails and
    // would skip them.
    qunsetenv("GX_GEOSOFT_BIN_PATH");
    settings::AppSettings::instance().setGeosoftRuntimeDllDirectory(QString());

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    const QString prefix = QStringLiteral(" pid=%1 ").arg(QCoreApplication::applicationPid());
    // Cuts off the stamp and the process id, which leaves the message as it was logged.
    const QString first = lines[0].mid(lines[0].indexOf(prefix) + prefix.size());
    EXPECT_TRUE(first.startsWith(QStringLiteral("runtime_check app=%1 version=").arg(QCoreApplication::applicationName())))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral(" qt=%1 os=").arg(QString::fromLatin1(qVersion()))));
    EXPECT_TRUE(first.contains(QStringLiteral(" executable=%1 ").arg(QCoreApplication::applicationFilePath())));
    EXPECT_TRUE(first.endsWith(QStringLiteral(" arch=%1").arg(QSysInfo::currentCpuArchitecture())));
    EXPECT_TRUE(lines[1].endsWith(prefix + QStringLiteral("configured_runtime=/opt/gx environment_runtime=/env/gx")));
    QString flat = kUnavailable;
    // Each line break becomes one space, so the blank line in the message turns into two spaces in
    // the log.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_TRUE(lines[2].endsWith(prefix + QStringLiteral("runtime_validation_failed detail=") + flat))
        << lines[2].toStdString();
}

TEST_F(RuntimeCheckTest, FailHelperStoresTheMessageAndLogsOnlyWithDiagnostics)
{
    QString error;
    EXPECT_FALSE(failGeosoftRuntimeCheck(&error, QStringLiteral("first")));
    EXPECT_EQ(error, QStringLiteral("first"));
    EXPECT_FALSE(failGeosoftRuntimeCheck(nullptr, QStringLiteral("no target")));
    // Neither failure above was logged; logLines() also gives an empty list when there is no file.
    EXPECT_TRUE(logLines().isEmpty());

    setDiagnostics(true);
    EXPECT_FALSE(failGeosoftRuntimeCheck(&error, QStringLiteral("second")));
    EXPECT_EQ(error, QStringLiteral("second"));
    // Only the failure reported after the setting was turned on is there.
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].endsWith(QStringLiteral(" runtime_validation_failed detail=second")));
}

}  // namespace
