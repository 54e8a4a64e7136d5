#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// Tessaron's parsed command line. The operation options arrive with the command-line modes.
struct CommandLineOptions {
    bool help = false;
    bool version = false;
    QStringList positional;
    QString error;  // first error text, empty when the line parsed
};

void defineCommandLineOptions(QCommandLineParser& parser);
CommandLineOptions parseCommandLineOptions(const QStringList& arguments);
