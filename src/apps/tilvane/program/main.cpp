/*
 * Parses the command line, then takes one way out: a message and exit, the discovery JSON, the
 * histogram analysis, or the window. Errors, version and help finish before any application object
 * exists. Discovery and analysis use a QCoreApplication, which needs no display. All other runs go
 * through runWindow, which builds the window, tries the batch operations on it, and shows it only
 * if they return no exit code.
 */
#include "app/BuildIdentity.h"
#include "app/CliConsole.h"
#include "app/RuntimeDataPaths.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "apps/tilvane/TilvaneBatch.h"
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

using tilvane::nameApplication;

int printDiscovery(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    nameApplication();
    settings::AppSettings::instance().setProjectFolder(QString());
    tilvane::printQgisPluginInfo();
    settings::AppSettings::instance().save();
    return 0;
}

// Hands on the inputs as parsed, without the resolveStartPlace step that runWindow takes.
int analyse(int argc, char** argv, const tilvane::TilvaneCommandLineOptions& options)
{
    QCoreApplication application(argc, argv);
    nameApplication();
    settings::AppSettings::instance().setProjectFolder(QString());
    applyGeosoftBinPathFromSettings();
    initialiseGridGdal();
    return tilvane::runHstAnalysis(options) ? 0 : 1;
}

// A run that ends after its exports builds the window without showing it, so it needs no display.
bool endsWithoutWindow(const tilvane::TilvaneCommandLineOptions& options)
{
    return options.combineMultiband || options.exportGeoTiff || options.exportSct;
}

// Must run before the QApplication is built, because Qt picks its platform plugin there. A
// platform already chosen in the environment is kept; a variable set to an empty string counts as
// not set.
void selectOffscreenWithoutDisplay(const tilvane::TilvaneCommandLineOptions& options)
{
    if (endsWithoutWindow(options) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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

    const tilvane::StartPlace place = tilvane::resolveStartPlace(options.inputs, QDir::currentPath());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [] { settings::AppSettings::instance().save(); });

    // Declared after `application`, so it is destroyed first; widgets must not outlive the
    // QApplication.
    std::unique_ptr<TilvaneWindow> window(tilvane::createTilvaneWindow(place, endsWithoutWindow(options)));
    tilvane::TilvaneCommandLineOptions batch = options;
    // The batch gets the inputs as resolved by resolveStartPlace, not as typed.
    batch.inputs = place.inputs;
    // Tests whether a code is present, not its value, so 0 also ends the run before the window is
    // shown.
    if (const std::optional<int> code = tilvane::runBatchOperations(*window, batch))
        return *code;
    if (tilvane::storedTilvaneWindowMaximized())
        window->showMaximized();
    else
        window->show();
    return application.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // The standard streams are inherited already; a closed one is bound to /dev/null so no report
    // file can take its descriptor.
    bindCliConsoleOutput(nullptr);
    const tilvane::TilvaneCommandLineOptions options = tilvane::parseTilvaneCommandLine(argc, argv);
    // The message goes to standard error, the usage text to standard output, and the exit code is
    // 1.
    if (!options.error.isEmpty()) {
        tilvane::writeConsoleLine(stderr, options.error);
        tilvane::printTilvaneUsage();
        return 1;
    }
    // The order of these tests is the precedence: "--help --version" prints only the version, and
    // --analyze-hst has no effect beside --qgis-plugin-info.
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
    selectOffscreenWithoutDisplay(options);
    return runWindow(argc, argv, options);
}
