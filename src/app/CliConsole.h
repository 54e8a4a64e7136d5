#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

class QTextStream;

// On Linux the command-line modes write to the process's own standard output and error, whether
// they are a terminal, a pipe or a file.
void attachCliConsole();

// Makes sure standard output and error can be written: a descriptor the parent left closed is
// bound to /dev/null, so no file opened later can take its number and receive console text.
bool bindCliConsoleOutput(QString* error);

// "Tessaron <version> (<details>)" on standard output.
void printVersion();
// The version line, an empty line, the option help and a hint, on standard output.
void printCliHelp();

// The start and end lines every command writes around its work. The end line is written when the
// object goes out of scope, so an early return still reports, with the status "error".
class CliRunLog {
public:
    CliRunLog(QTextStream* stream, QString command, const QString& detail);
    ~CliRunLog();
    CliRunLog(const CliRunLog&) = delete;
    CliRunLog& operator=(const CliRunLog&) = delete;

    // Elapsed milliseconds as seconds with two decimals; a negative value counts as 0.
    static QString formatDurationSeconds(qint64 elapsedMs);

    QTextStream* stream = nullptr;  // not owned; null writes nothing
    QString command;
    QDateTime startedAt;
    QElapsedTimer timer;
    QString status = QStringLiteral("error");
};
