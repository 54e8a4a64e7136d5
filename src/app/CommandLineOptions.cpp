#include "app/CommandLineOptions.h"

#include <QCommandLineParser>

void defineCommandLineOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Tessaron: TEM survey projects."));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit.")));
    parser.addOption(QCommandLineOption(QStringLiteral("version"),
                                        QStringLiteral("Show the version and exit.")));
    parser.addPositionalArgument(QStringLiteral("project"),
                                 QStringLiteral("Project folder or input file to open."),
                                 QStringLiteral("[project]"));
}

CommandLineOptions parseCommandLineOptions(const QStringList& arguments)
{
    CommandLineOptions options;
    QCommandLineParser parser;
    defineCommandLineOptions(parser);
    if (!parser.parse(arguments))
        options.error = parser.errorText();
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    options.positional = parser.positionalArguments();
    return options;
}
