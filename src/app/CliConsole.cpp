/*
 * Prepares standard output and error for the command-line modes, prints the version and help
 * texts, and brackets a command's work with start and end lines. The printing functions build
 * their own QTextStream on stdout and end lines with Qt::endl, which flushes, so text from
 * successive streams keeps its order.
 */
#include "app/CliConsole.h"

#include "app/BuildIdentity.h"
#include "app/CommandLineOptions.h"
#include "platform/PublishFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool g_consoleAttached = false;

bool descriptorIsOpen(int fd)
{
    // Only EBADF proves the descriptor closed; another fcntl failure counts as open, so the stream
    // is left alone.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}
}  // namespace

void attachCliConsole()
{
    if (g_consoleAttached)
        return;
    // Nothing to attach: the inherited streams already are the console or the redirection.
    g_consoleAttached = true;
}

bool bindCliConsoleOutput(QString* error)
{
    if (error)
        error->clear();
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (descriptorIsOpen(fd))
            continue;
        // dup2 does not copy the close-on-exec flag, and where open() lands on fd itself the flag
        // is cleared by hand, so child processes inherit the stream either way.
        const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd < 0) {
            if (error)
                *error = QCoreApplication::translate("CliConsole", "Unable to open a CLI output descriptor.");
            return false;
        }
        // open() takes the lowest free number, which may already be fd itself.
        if (nullFd != fd) {
            // With descriptor 0 closed as well as 1, open() returns 0: dup2 copies it to 1, and
            // the spare 0 is closed again.
            const int bound = ::dup2(nullFd, fd);
            ::close(nullFd);
            if (bound < 0) {
                if (error)
                    *error = QCoreApplication::translate("CliConsole", "Unable to bind a CLI output stream.");
                return false;
            }
        } else {
            ::fcntl(fd, F_SETFD, 0);
        }
    }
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
    defineCommandLineOptions(&parser);
    out << parser.helpText() << Qt::endl;
    out << platform::interruptedPublishHelp() << Qt::endl;
    out << QStringLiteral("Run without arguments to launch the GUI.") << Qt::endl;
    out.flush();
}

CliRunLog::CliRunLog(QTextStream* stream_, QString command_, const QString& detail)
    : stream(stream_), command(std::move(command_)), startedAt(QDateTime::currentDateTime())
{
    timer.start();
    if (!stream)
        return;
    *stream << QStringLiteral("Tessaron %1").arg(buildIdentity().fullLabel()) << Qt::endl;
    *stream << QStringLiteral("CLI %1 start: %2 | %3")
                   .arg(command, startedAt.toString(Qt::ISODateWithMs), detail)
            << Qt::endl;
}

CliRunLog::~CliRunLog()
{
    // The status is read here, so a command must set it before returning, and the stream must
    // outlive this object.
    if (!stream)
        return;
    *stream << QStringLiteral("CLI %1 end: %2 | duration_s=%3 | status=%4")
                   .arg(command, QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                        formatDurationSeconds(timer.elapsed()), status)
            << Qt::endl;
}

QString CliRunLog::formatDurationSeconds(qint64 elapsedMs)
{
    // For example, 1234 ms gives "1.23".
    const double seconds = elapsedMs < 0 ? 0.0 : static_cast<double>(elapsedMs) / 1000.0;
    return QString::number(seconds, 'f', 2);
}
