#include "app/CliConsole.h"

#include "app/BuildIdentity.h"
#include "app/CommandLineOptions.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <cstdio>

void attachCliConsole()
{
    // The process's standard streams are already the console or whatever they were redirected to.
}

bool bindCliConsoleOutput(QString* error)
{
    if (error)
        error->clear();
    return true;
}

void printVersion()
{
    attachCliConsole();
    QTextStream out(stdout);
    out << buildIdentity().versionLine() << Qt::endl;
}

void printCliHelp()
{
    printVersion();
    attachCliConsole();
    QTextStream out(stdout);
    out << Qt::endl;
    QCommandLineParser parser;
    defineCommandLineOptions(parser);
    out << parser.helpText() << Qt::endl;
    out << QStringLiteral("Run without arguments to launch the GUI.") << Qt::endl;
    out.flush();
}
