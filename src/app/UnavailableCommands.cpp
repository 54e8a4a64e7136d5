// Commands whose pipelines are not part of this build yet. Each is replaced by its real
// implementation when that lands; until then it refuses clearly instead of doing nothing.

#include "app/CliCommands.h"
#include "app/CliConsole.h"

#include <QTextStream>

#include <cstdio>

namespace {
int unavailable(const char* option)
{
    attachCliConsole();
    QTextStream err(stderr);
    err << QStringLiteral("The --%1 command is not available in this build.").arg(QLatin1String(option))
        << Qt::endl;
    return 1;
}
}  // namespace

int runImportRunCli(const CommandLineOptions&)
{
    return unavailable("import-run");
}
