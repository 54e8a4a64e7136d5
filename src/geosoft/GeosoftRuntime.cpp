/*
 * Answers the question whether the Geosoft GX runtime can be used, which here is always no, and
 * supplies the text that explains it. prepareGeosoftRuntime() logs the program, system and
 * configured folders if diagnostics are on, then ends in failGeosoftRuntimeCheck(), which logs the
 * reason and passes it to the caller.
 */
#include "geosoft/GeosoftRuntime.h"

#include "geosoft/GeosoftDiagnostics.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace datareaders {

QString geosoftRuntimeUnavailableText()
{
    // No setting or variable can help here, so the text must not point the user at one.
    return QStringLiteral("%1\n\n%2").arg(
        QStringLiteral("Geosoft databases and compressed Geosoft grids cannot be read on this platform."),
        QStringLiteral("They need the Geosoft GX runtime, which exists only for Windows. Export the data from "
                       "Geosoft as CSV or GDF2 text (grids as uncompressed .grd) and open that instead."));
}

// Returning false lets a check end with one return statement. The caller's text keeps its line
// breaks, while the log writer flattens them to spaces.
bool failGeosoftRuntimeCheck(QString* error, const QString& message)
{
    if (settings::AppSettings::instance().geosoftRuntimeDiagnostics())
        appendGeosoftDiagnosticsLog(QStringLiteral("runtime_validation_failed detail=%1").arg(message));
    if (error)
        *error = message;
    return false;
}

bool prepareGeosoftRuntime(QString* error)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    if (store.geosoftRuntimeDiagnostics()) {
        // The executable path needs an application object, so without one the field is logged
        // empty; the name and version do not depend on it.
        const bool haveApp = QCoreApplication::instance() != nullptr;
        appendGeosoftDiagnosticsLog(
            QStringLiteral("runtime_check app=%1 version=%2 executable=%3 qt=%4 os=%5 arch=%6")
                .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                     haveApp ? QCoreApplication::applicationFilePath() : QString(), QString::fromLatin1(qVersion()),
                     QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture()));
        // Both folders are recorded for diagnosis only and have no influence on the result.
        appendGeosoftDiagnosticsLog(QStringLiteral("configured_runtime=%1 environment_runtime=%2")
                                        .arg(store.geosoftRuntimeDllDirectory(),
                                             qEnvironmentVariable("GX_GEOSOFT_BIN_PATH")));
    }
    // The GX libraries exist only for Windows, so no folder here can hold a usable runtime.
    return failGeosoftRuntimeCheck(error, geosoftRuntimeUnavailableText());
}

}  // namespace datareaders
