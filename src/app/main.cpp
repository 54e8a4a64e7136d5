/*
 * Parses the command line, then answers --version, an option error or --help, in that order of
 * precedence. Any other run creates the application object, prints a notice and returns 1.
 */
#include "app/BuildIdentity.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tessaron"));
    QCoreApplication::setApplicationVersion(buildIdentity().version);

    // Options are parsed before any application object exists.
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLineOptions options = parseCommandLineOptions(arguments);

    if (options.version) {
        printVersion();
        return 0;
    }
    // With both an error and --help the help text is still printed, but the exit code stays 1, so
    // a calling script sees the failure.
    if (!options.error.isEmpty()) {
        QTextStream err(stderr);
        err << options.error << Qt::endl;
        if (options.help)
            printCliHelp();
        return 1;
    }
    if (options.help) {
        printCliHelp();
        return 0;
    }

    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    err << QStringLiteral("The Tessaron window is not available in this build yet; see --help.") << Qt::endl;
    return 1;
}
