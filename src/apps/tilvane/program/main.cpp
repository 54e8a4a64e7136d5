#include "app/BuildIdentity.h"
#include "app/RuntimeDataPaths.h"
#include "app/ui/ApplicationTheme.h"
#include "apps/tilvane/TilvaneStartup.h"
#include "grid/widgets/TilvaneWindow.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <gdal.h>

#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Tilvane"));
    QCoreApplication::setApplicationVersion(buildIdentity().version);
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

    // One grid or folder; the full command line comes with the batch options.
    QStringList inputs = QCoreApplication::arguments().mid(1);
    const tilvane::StartPlace place = tilvane::resolveStartPlace(inputs, QDir::currentPath());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [] { settings::AppSettings::instance().save(); });

    std::unique_ptr<TilvaneWindow> window(tilvane::createTilvaneWindow(place));
    if (tilvane::storedTilvaneWindowMaximized())
        window->showMaximized();
    else
        window->show();
    return application.exec();
}
