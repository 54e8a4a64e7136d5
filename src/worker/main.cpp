#include "worker/GmtJobs.h"
#include "worker/WorkerOptions.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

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

    worker::WorkerOptions options;
    QString error;
    if (!worker::parseWorkerArguments(arguments, &options, &error)) {
        reportLine(error);
        return worker::ExitBadInput;
    }
    const int code = worker::runWorker(options, arguments, &error);
    if (code != worker::ExitOk && !error.trimmed().isEmpty())
        reportLine(error.trimmed());
    return code;
}
