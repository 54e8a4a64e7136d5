/*
 * Runs the worker as a command-line process. A request for usage or version is answered on stdout
 * before the options are parsed, so it succeeds even beside arguments the parser would refuse.
 * Otherwise parseWorkerArguments fills the options for runWorker, whose result becomes the exit
 * code. Messages go to stderr, apart from that text.
 */
#include "worker/GmtJobs.h"
#include "worker/WorkerOptions.h"

#include "BuildInfo.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void printOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void reportLine(const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    switch (worker::requestedInformation(arguments)) {
    case worker::WorkerInformation::Usage:
        printOut(worker::workerUsageText());
        return worker::ExitOk;
    case worker::WorkerInformation::Version:
        printOut(QStringLiteral("TessaronGmtWorker %1\n").arg(QLatin1String(buildinfo::kVersion)));
        return worker::ExitOk;
    case worker::WorkerInformation::None:
        break;
    }

    worker::WorkerOptions options;
    QString error;
    if (!worker::parseWorkerArguments(arguments, &options, &error)) {
        reportLine(error);
        return worker::ExitBadInput;
    }
    const int code = worker::runWorker(options, arguments, &error);
    // A failing code may come with an empty or blank message; then the exit code alone reports it.
    if (code != worker::ExitOk && !error.trimmed().isEmpty())
        reportLine(error.trimmed());
    return code;
}
