#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace quorrel {

struct QuorrelCommandLineOptions {
    bool help = false;
    bool version = false;
    bool headerOnly = false;
    bool clipboard = false;
    bool last = false;
    bool exportCsv = false;
    QString planGridConfigPath;
    bool noChannelFormatting = false;
    QString inputPath;      // absolute
    QString csvOutputPath;  // absolute
    QString errorText;
};

void defineQuorrelCommandLineOptions(QCommandLineParser& parser);
// `arguments` as the application received them, the program first.
QuorrelCommandLineOptions parseQuorrelCommandLine(const QStringList& arguments);
// The application's own arguments.
QuorrelCommandLineOptions parseQuorrelCommandLine();

QString quorrelVersionText();
QString quorrelUsageText();
// The error of a window form started without a display.
QString quorrelNoDisplayText();
void printQuorrelUsage();

}  // namespace quorrel
