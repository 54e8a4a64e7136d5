#include "app/BuildIdentity.h"
#include "app/CliConsole.h"
#include "app/RuntimeDataPaths.h"
#include "app/ui/ApplicationTheme.h"
#include "apps/tilvane/TilvaneStartup.h"
#include "apps/tilvane/cli/HstAnalysis.h"
#include "apps/tilvane/cli/TilvaneInfo.h"
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "grid/GridGdal.h"
#include "grid/widgets/TilvaneWindow.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <gdal.h>

#include <memory>

namespace {

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vantrel.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Tilvane"));
    QCoreApplication::setApplicationVersion(tilvane::applicationVersionText());
}

int printDiscovery(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    nameApplication();
    settings::AppSettings::instance().setProjectFolder(QString());
    tilvane::printQgisPluginInfo();
    settings::AppSettings::instance().save();
    return 0;
}

int analyse(int argc, char** argv, const tilvane::TilvaneCommandLineOptions& options)
{
    QCoreApplication application(argc, argv);
    nameApplication();
    settings::AppSettings::instance().setProjectFolder(QString());
    applyGeosoftBinPathFromSettings();
    initialiseGridGdal();
    return tilvane::runHstAnalysis(options) ? 0 : 1;
}

int runWindow(int argc, char** argv, const tilvane::TilvaneCommandLineOptions& options)
{
    QApplication application(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("tilvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/icons/Tilvane.svg")));
    configureGdalRuntimeDataPaths();
    GDALAllRegister();
    settings::AppSettings::instance().setProjectFolder(QString());
    applyGeosoftBinPathFromSettings();
    const QString theme = settings::AppSettings::instance()
                              .io()
                              .value(settings::Scope::Application, QStringLiteral("appearance/tilvane/themeMode"),
                                     QStringLiteral("system"))
                              .toString();
    applyApplicationTheme(&application, parseApplicationThemeMode(theme));

    // The batch grid operations come with the window's selection and export commands.
    const tilvane::StartPlace place = tilvane::resolveStartPlace(options.inputs, QDir::currentPath());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [] { settings::AppSettings::instance().save(); });

    std::unique_ptr<TilvaneWindow> window(tilvane::createTilvaneWindow(place));
    if (tilvane::storedTilvaneWindowMaximized())
        window->showMaximized();
    else
        window->show();
    return application.exec();
}

// The exports that end a run without a window come with the window's batch operations; until
// then a script asking for one is told so rather than left waiting on a window.
QString unavailableExport(const tilvane::TilvaneCommandLineOptions& options)
{
    if (options.combineMultiband)
        return QStringLiteral("--combine-multiband");
    if (options.exportGeoTiff)
        return QStringLiteral("--export-geotiff");
    if (options.exportSct)
        return QStringLiteral("--export-sct");
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    // The standard streams are inherited already; a closed one is bound to /dev/null so no report
    // file can take its descriptor.
    bindCliConsoleOutput(nullptr);
    const tilvane::TilvaneCommandLineOptions options = tilvane::parseTilvaneCommandLine(argc, argv);
    if (!options.error.isEmpty()) {
        tilvane::writeConsoleLine(stderr, options.error);
        tilvane::printTilvaneUsage();
        return 1;
    }
    if (options.version) {
        tilvane::writeConsoleLine(stdout, QStringLiteral("Tilvane %1").arg(tilvane::applicationVersionText()));
        return 0;
    }
    if (options.help) {
        tilvane::printTilvaneUsage();
        return 0;
    }
    if (options.qgisPluginInfo)
        return printDiscovery(argc, argv);
    if (options.analyzeHst)
        return analyse(argc, argv, options);
    if (const QString option = unavailableExport(options); !option.isEmpty()) {
        tilvane::writeConsoleLine(stderr, QStringLiteral("%1: not available in this version").arg(option));
        return 1;
    }
    return runWindow(argc, argv, options);
}
