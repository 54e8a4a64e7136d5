#include "app/program/WindowStartup.h"

#include "app/CliApplication.h"
#include "app/CommandLineOptions.h"
#include "app/RuntimeDataPaths.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "app/ui/JumpListManager.h"
#include "app/ui/NewProjectImport.h"
#include "ui/common/widgets/ProjectSelection.h"
#include "core/GuiStallMonitor.h"
#include "core/PerfLog.h"
#include "datareaders/TemPath.h"
#include "mainwindow/widgets/MainWindow.h"
#include "platform/HandOver.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

#include <gdal.h>

#include <memory>

namespace {

// The settings store's project scope for a chosen location. A TEM file stays the start-up
// path, and its folder holds the project settings: nothing is created at the file's path.
void activateProject(const QString& path)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setProjectFolder(path);
    const QFileInfo info(path);
    if (info.isFile() && qirdata::isTemPath(path))
        store.io().setProjectFolder(info.absolutePath());
}

}  // namespace

int runWindowProgram(const CommandLineOptions& options, int& argc, char** argv)
{
    perf::logEvent(QStringLiteral("app.process.start"), QString());
    perf::logProcessSnapshot(QStringLiteral("app.memory.start"), QString());
    // A window waiting to hand over to this one; the new-project import leaves it to the program
    // its "Load Now" starts. Taken before any thread runs, so nothing this process starts inherits it.
    const QString handOver = options.startMode == StartMode::NewProject ? QString() : platform::takeHandOverSocket();
    QApplication application(argc, argv);
    // With a perf log, every stretch the GUI thread spends away from its event loop is logged.
    const std::unique_ptr<perf::GuiStallMonitor> stallMonitor = perf::GuiStallMonitor::startIfLogging();
    setBuildIdentityProperties(&application);
    auto startup = std::make_unique<PerfScope>(QStringLiteral("app.startup"),
                                               QStringLiteral("args=%1").arg(QCoreApplication::arguments().size()));
    if (QFile::exists(QStringLiteral(":/app/icon")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/icon")));

    {
        PerfScope phase(QStringLiteral("app.startup.gdal"), QString());
        configureGdalRuntimeDataPaths();
        GDALAllRegister();
    }
    settings::AppSettings& store = settings::AppSettings::instance();
    {
        PerfScope phase(QStringLiteral("app.startup.theme"), QString());
        const QString mode = store.io()
                                 .value(settings::Scope::Application, QStringLiteral("appearance/tessaron/themeMode"),
                                        QStringLiteral("system"))
                                 .toString();
        applyApplicationTheme(&application, parseApplicationThemeMode(mode));
    }

    QString path = options.projectPath;
    StartMode mode = options.startMode;
    // Both start on a source file, with no project open.
    const bool fromSource = mode == StartMode::NewProject || mode == StartMode::DirectLoad;
    if (!fromSource) {
        PerfScope phase(QStringLiteral("app.startup.projectSelection"), QString());
        QString initial;
        if (mode == StartMode::Normal) {
            initial = path.trimmed();
            if (initial.isEmpty())
                initial = store.startupProjectPath().trimmed();
            if (initial.isEmpty()) {
                const int choice = showWelcomeDialog(nullptr);
                if (choice == WelcomeClosed)
                    return 0;
                if (choice == WelcomeImportData)
                    mode = StartMode::NewProject;
            }
        }
        if (mode != StartMode::NewProject) {
            path = chooseProjectLocation(store.recentProjectFolders(), nullptr, initial);
            if (path.isEmpty())
                return 0;
            mode = StartMode::Normal;
        }
    }
    {
        PerfScope phase(QStringLiteral("app.startup.settings"), QString());
        activateProject(fromSource ? QString() : path);
        applyGeosoftBinPathFromSettings();
    }
    // A project file that cannot be read (a FIFO in its place) leaves no project to work in.
    if (const QString refusal = store.io().projectFileRefusal(); !fromSource && !refusal.isEmpty()) {
        QTextStream(stderr) << refusal << Qt::endl;
        QMessageBox::critical(nullptr, QObject::tr("Cannot open project"), refusal);
        return 1;
    }
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { settings::AppSettings::instance().save(); });

    if (mode == StartMode::NewProject) {
        startup.reset();
        JumpListManager::installInBackground(tessaronJumpListConfig(), QString());
        const int code = runNewProjectImport(options.newImportInput);
        JumpListManager::finishBackgroundWork();
        return code;
    }

    std::unique_ptr<MainWindow> window;
    {
        PerfScope phase(QStringLiteral("app.startup.mainWindow"), QString());
        // Start mode 1 loads the file when its columns are recognised, else opens its import dialog.
        if (mode == StartMode::DirectLoad)
            window = std::make_unique<MainWindow>(1, options.newImportInput, nullptr);
        else
            window = std::make_unique<MainWindow>(0, path, nullptr);
    }
    {
        PerfScope phase(QStringLiteral("app.startup.show"), QString());
        window->show();
    }
    perf::logEvent(QStringLiteral("app.mainWindow.visible"), QString());
    // The recent folders' existence checks and their settings file, once the window is up and on
    // a thread of their own: a folder on a share that does not answer never holds the window.
    JumpListManager::installInBackground(tessaronJumpListConfig(), fromSource ? QString() : path);
    // Once the window has had its first turn of the event loop, the waiting window may go.
    if (!handOver.isEmpty())
        QTimer::singleShot(0, window.get(), [handOver] { platform::reportWindowUp(handOver); });
    perf::logProcessSnapshot(QStringLiteral("app.memory.mainWindow.visible"), QString());
    startup.reset();

    const int code = QApplication::exec();
    JumpListManager::finishBackgroundWork();
    perf::logProcessSnapshot(QStringLiteral("app.memory.exit"), QStringLiteral("code=%1").arg(code));
    perf::logEvent(QStringLiteral("app.process.exit"), QStringLiteral("code=%1").arg(code));
    window.reset();
    return code;
}
