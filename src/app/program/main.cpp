/*
 * Parses the options once and picks one of four ways on: an option error, --version or --help, a
 * command-line mode, or the window program. Each way that needs an application object creates its
 * own, so none exists while the choice is made.
 */
#include "app/BuildIdentity.h"
#include "app/CliApplication.h"
#include "app/CliConsole.h"
#include "app/CliModes.h"
#include "app/CommandLineOptions.h"
#include "app/program/WindowStartup.h"
#include "core/PerfLog.h"
#include "platform/Allocator.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    platform::tuneAllocatorForLargeData();
    QCoreApplication::setApplicationName(QStringLiteral("Tessaron"));
    QCoreApplication::setApplicationVersion(buildIdentity().version);

    // Parsed before any application object exists.
    const CommandLineOptions options = parseCommandLineOptions(argc, argv);

    // Tested first, so a faulty command line returns 1 even when it also holds --version or
    // --help.
    if (!options.error.isEmpty()) {
        attachCliConsole();
        {
            QTextStream err(stderr);
            err << options.error << Qt::endl;
        }
        const auto application = createCliCoreApplication(argc, argv);
        printCliHelp();
        return 1;
    }
    // --version wins over --help and needs no application object.
    if (options.version) {
        printVersion();
        return 0;
    }
    if (options.help) {
        const auto application = createCliCoreApplication(argc, argv);
        printCliHelp();
        return 0;
    }

    // These three settings apply to the command-line modes and the window alike, so they come
    // before the branch.
    setPerfOverlayEnabled(options.perfOverlay);
    setPerfCsvPath(options.perfCsvPath);
    recordRunOptions(options);

    if (commandLineModeRequested(options))
        return runCommandLineMode(options, argc, argv);

    return runWindowProgram(options, argc, argv);
}
