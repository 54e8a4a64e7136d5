/*
 * Takes a Fenwright start from its command line to the end of its last window. runFenwright()
 * answers version and help requests first, then claims the single instance; a start that loses the
 * claim sends its request to the running one and ends. The winner either shows the library dialog
 * or loads a project into one DataModel and opens a window on it. When a window asks for another
 * project it closes, its event loop returns, and the loop loads that project into the same model
 * before opening the next window. Messages and the project chooser go through fenwrightHooks(), so
 * a caller can replace both.
 */
#include "FenwrightProgram.h"

#include "app/BuildIdentity.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "ui/common/widgets/ProjectSelection.h"
#include "core/DataModel.h"
#include "core/archive/DataModelArchive.h"
#include "core/Paths.h"
#include "platform/SingleInstance.h"
#include "processing/external/widgets/ExternalRunnerWindow.h"
#include "processing/external/widgets/LibraryConfigDialog.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace runner {

namespace {

const QString kProductName = QStringLiteral("Fenwright");
// Every start has to claim the same name, otherwise a second one would not find the first.
const QString kInstanceName = QStringLiteral("Vantrel.Fenwright.Instance");

// Adds a line end where the text lacks one, so "a" and "a\n" print the same.
void writeLine(FILE* stream, const QString& text)
{
    QTextStream out(stream);
    out << text;
    if (!text.endsWith(QLatin1Char('\n')))
        out << '\n';
    out.flush();
}

// Returns once the user has closed the box or the hook has returned, so callers can exit or ask
// again straight after it.
void showMessage(QMessageBox::Icon icon, const QString& text)
{
    const auto& hook = fenwrightHooks().message;
    if (hook) {
        hook(icon, kProductName, text);
        return;
    }
    QMessageBox box(icon, kProductName, text, QMessageBox::Ok);
    box.exec();
}

// An empty result means that nothing was chosen; callers end the program or leave their loop on
// it.
QString chooseProject()
{
    const QStringList recent = settings::AppSettings::instance().recentProjectFolders();
    const auto& hook = fenwrightHooks().chooseProject;
    return hook ? hook(recent) : chooseProjectLocation(recent, nullptr, QString());
}

// Reports a failure to the user itself, so callers just act on the false result. The model passed
// in is the one the windows are built on.
bool loadProject(core::DataModel& model, const QString& folder)
{
    std::error_code ec;
    if (core::archive::loadArchiveIntoModel(model, core::toFsPath(folder), ec))
        return true;
    showMessage(QMessageBox::Critical,
                QCoreApplication::translate("Fenwright", "Could not load the project archive in %1:\n%2\n\nOpen and save "
                                                         "the project in Tessaron first.")
                    .arg(QDir::toNativeSeparators(folder), QString::fromStdString(ec.message())));
    return false;
}

void applyTheme()
{
    // Fenwright's own settings hold only its theme; they are read, never written.
    const QSettings own(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantrel"), kProductName);
    // A missing entry falls back to "system".
    const QString mode = own.value(QStringLiteral("appearance/runner/themeMode"), QStringLiteral("system")).toString();
    applyApplicationTheme(qApp, parseApplicationThemeMode(mode));
}

void openLibraryDialog(QWidget* parent)
{
    ui::LibraryConfigDialog dialog(parent);
    dialog.exec();
}

// A later start's request: the window is brought back, then opens the library configuration or
// switches to the project. Dropped while no window exists.
void handleRunnerInstanceRequest(ui::ExternalRunnerWindow* window, const QByteArray& bytes)
{
    if (!window)
        return;
    // Bytes that are not a JSON object give an empty object, whose values read as false and an
    // empty string: the window is then raised and nothing more happens.
    const QJsonObject request = QJsonDocument::fromJson(bytes).object();
    // Clears the minimized bit and keeps the others, so a window that was maximized before it was
    // minimized comes back maximized.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // The configuration request wins: a project sent along with it is not opened.
    if (request.value(QLatin1String("configureLibrary")).toBool()) {
        openLibraryDialog(window);
        return;
    }
    const QString project = request.value(QLatin1String("project")).toString();
    if (!project.isEmpty())
        window->requestProjectChange(project);
}

}  // namespace

// One shared object, created on first use. A hook has to be set before runFenwright() reaches the
// step it replaces.
FenwrightHooks& fenwrightHooks()
{
    static FenwrightHooks hooks;
    return hooks;
}

JumpListConfig makeRunnerJumpListConfig()
{
    JumpListConfig config;
    config.applicationName = kProductName;
    config.applicationId = QStringLiteral("Vantrel.Tessaron.Zeziri");
    config.categoryTitle = QCoreApplication::translate("Fenwright", "Recent Projects");
    // The "--configure-library" text has to match the option that runFenwright() registers, or the
    // task's start fails as an unknown option.
    config.tasks = {{QCoreApplication::translate("Fenwright", "Select Project"),
                     QCoreApplication::translate("Fenwright", "Open the project selection dialog"), QString()},
                    {QCoreApplication::translate("Fenwright", "Library Configuration"),
                     QCoreApplication::translate("Fenwright", "Configure Playbook libraries"),
                     QStringLiteral("--configure-library")}};
    return config;
}

// The key names are the ones handleRunnerInstanceRequest() reads. For "/data/a" without
// configuration the bytes are {"configureLibrary":false,"project":"/data/a"}.
QByteArray runnerInstanceRequest(const QString& project, bool configureLibrary)
{
    const QJsonObject request{{QStringLiteral("configureLibrary"), configureLibrary},
                              {QStringLiteral("project"), project}};
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

// Returns 1 for a bad command line, a path that is not a folder or a first project that does not
// load; a cancelled choice and a request handed to the running instance return 0.
int runFenwright(const QStringList& arguments)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(kProductName);
    QCoreApplication::setApplicationVersion(buildIdentity().version);
    if (QFile::exists(QStringLiteral(":/app/icon")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/icon")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "Fenwright", "Runs external application libraries against a saved Tessaron source project."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption configureOption(
        QStringLiteral("configure-library"),
        QCoreApplication::translate("Fenwright", "Open the Playbook library configuration tool without a project."));
    parser.addOption(configureOption);
    parser.addPositionalArgument(QStringLiteral("project"),
                                 QCoreApplication::translate("Fenwright", "Saved Tessaron source project folder."));
    // parse() leaves errors, version and help to the code below, where process() would end the
    // program by itself.
    if (!parser.parse(arguments)) {
        writeLine(stderr, parser.errorText());
        return 1;
    }
    if (parser.isSet(version)) {
        writeLine(stdout, buildIdentity().versionLine(kProductName));
        return 0;
    }
    if (parser.isSet(help)) {
        writeLine(stdout, parser.helpText());
        return 0;
    }
    const bool configureLibrary = parser.isSet(configureOption);
    const QStringList positional = parser.positionalArguments();

    settings::AppSettings::instance().setProjectFolder(QString());
    JumpListManager::install(QCoreApplication::instance(), makeRunnerJumpListConfig());

    platform::SingleInstance instance(kInstanceName);
    if (!instance.claim()) {
        // The path is made absolute here because the running instance may have another working
        // folder: "survey" given in /home/u is sent as /home/u/survey.
        const QString project = positional.isEmpty() ? QString() : QDir::fromNativeSeparators(QFileInfo(positional.first()).absoluteFilePath());
        if (!instance.sendRequest(runnerInstanceRequest(project, configureLibrary)))
            showMessage(QMessageBox::Information,
                        QCoreApplication::translate("Fenwright", "Fenwright is already running but is not responding. "
                                                                 "Switch to its window, or close it and try again."));
        return 0;
    }

    // Becomes null when the window is deleted, so the request handler can test it between two
    // windows.
    QPointer<ui::ExternalRunnerWindow> window;
    QObject::connect(&instance, &platform::SingleInstance::requestReceived, &instance,
                     [&window](const QByteArray& bytes) { handleRunnerInstanceRequest(window, bytes); });

    applyTheme();

    if (configureLibrary) {
        openLibraryDialog(nullptr);
        return 0;
    }

    QString folder = positional.isEmpty() ? chooseProject() : positional.first();
    if (folder.isEmpty())
        return 0;
    folder = QFileInfo(folder).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        showMessage(QMessageBox::Critical,
                    QCoreApplication::translate("Fenwright",
                                                "Choose a saved Tessaron source project folder; %1 is not a project folder.")
                        .arg(QDir::toNativeSeparators(folder)));
        return 1;
    }
    // Declared outside the loop so that it outlives each window built on its dataset.
    core::DataModel model;
    if (!loadProject(model, folder))
        return 1;

    int status = 0;
    QString current = folder;
    while (!current.isEmpty()) {
        if (JumpListManager* jumpList = JumpListManager::instance())
            jumpList->addRecentFolder(current);
        auto owned = std::make_unique<ui::ExternalRunnerWindow>(model.dataset(), current);
        window = owned.get();
        window->setWindowTitle(QStringLiteral("Fenwright - %1").arg(QFileInfo(QDir::cleanPath(current)).fileName()));
        // Filled by the window's request before it closes. It stays empty when the user closes the
        // window, and that ends the loop.
        QString pending;
        QObject::connect(window, &ui::ExternalRunnerWindow::projectChangeRequested, window,
                         [&pending, &window](const QString& next) {
                             pending = next;
                             window->close();
                         },
                         Qt::DirectConnection);
        window->show();
        status = QApplication::exec();
        current.clear();
        // A project that fails to load leads back to the chooser, until one loads or the choice
        // comes back empty.
        while (!pending.isEmpty()) {
            if (loadProject(model, pending)) {
                current = pending;
                break;
            }
            pending = chooseProject();
        }
        // The old window is gone before the next pass creates its successor.
        owned.reset();
    }
    return status;
}

}  // namespace runner
