#include "app/BuildIdentity.h"
#include "app/CliConsole.h"
#include "app/RuntimeDataPaths.h"
#include "platform/RunTemporaryFolder.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "quorrel/CommandLine.h"
#include "quorrel/widgets/CommandLineExport.h"
#include "quorrel/widgets/QuorrelWindow.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QDebug>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void writeLine(FILE* stream, const QString& text)
{
    QTextStream out(stream);
    out << text << '\n';
    out.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quorrel;
    // Parsed from argv first: the console modes must not need a display.
    const QuorrelCommandLineOptions options = parseQuorrelCommandLine(argumentList(argc, argv));
    const bool console = options.help || options.version || !options.errorText.isEmpty() || options.exportCsv
                         || !options.planGridConfigPath.isEmpty();
    const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
                           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (console && noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window forms (a file, --header, --clipboard, --last) cannot start without one: say so
    // instead of letting the platform plugin abort.
    if (!console && noDisplay) {
        writeLine(stderr, quorrelNoDisplayText());
        return 1;
    }

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
    QCoreApplication::setApplicationVersion(buildIdentity().version);
    settings::AppSettings::instance().setProjectFolder(QString());
    // Set once here on the GUI thread: the parse tasks never touch the environment.
    applyGeosoftBinPathFromSettings();

    if (console) {
        QString error;
        if (!bindCliConsoleOutput(&error)) {
            qWarning().noquote() << error;
            writeLine(stderr, error);
            return 1;
        }
    }
    if (!options.errorText.isEmpty()) {
        writeLine(stderr, options.errorText);
        printQuorrelUsage();
        return 1;
    }
    if (options.version) {
        writeLine(stdout, quorrelVersionText());
        return 0;
    }
    if (options.help) {
        printQuorrelUsage();
        return 0;
    }

    // This run's temporary files, its workers' too, lie in one folder: a killed run's folder is
    // removed by the next run.
    const platform::RunTemporaryFolder temporary(QStringLiteral("Quorrel-run"));

    const QString theme = QSettings().value(QStringLiteral("appearance/quorrel/themeMode"), QStringLiteral("system")).toString();
    applyApplicationTheme(&application, parseApplicationThemeMode(theme));

    if (options.exportCsv || !options.planGridConfigPath.isEmpty())
        return runCommandLineExport(options);

    QuorrelWindow window(nullptr, false);
    if (options.clipboard)
        window.loadFromClipboard();
    else if (!options.inputPath.isEmpty())
        window.openPath(options.inputPath, options.headerOnly);
    else if (options.last)
        window.reloadLastFile();
    window.show();
    return application.exec();
}
