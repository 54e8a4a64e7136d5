// Test-only driver of Fenwright's Run Package and Job machinery, for checks without the window:
//   fenwright-devtool prepare --project P --playbook PB --job job.json --lines 0,1 --result R1 --mode Append
//     prints the run folder;
//   fenwright-devtool launch RUN [--wait] [--cancel-after S]   starts the prepared Job, prints its log;
//   fenwright-devtool attach RUN                                follows a Job started earlier;
//   fenwright-devtool list PROJECT                              one tab-separated line per retained Job;
//   fenwright-devtool hold-lock PROJECT --seconds S             holds the source lock ("locked" once held).
// A failure is printed to stderr with exit code 1.

#include "processing/external/JobChecks.h"
#include "processing/external/RunInput.h"
#include "processing/external/Zeziri.h"

#include "platform/FileLock.h"
#include "platform/ProcessGroups.h"

#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

// Returns the exit code so that callers can report and leave in one statement. Using stderr keeps
// stdout for results that scripts read.
int failed(const QString& message)
{
    QTextStream(stderr) << message << '\n';
    return 1;
}

// Loads the project, builds the selection from the options, then runs an event loop until the
// controller reports the outcome. Only the run folder goes to stdout.
int prepare(const QCommandLineParser& parser)
{
    namespace archive = core::archive;
    const QString project = QDir(parser.value("project")).absolutePath();
    const std::filesystem::path manifestFile =
        QDir(project).filePath(QLatin1String(archive::kManifestFileName)).toStdU16String();
    std::error_code ec;
    archive::Manifest manifest = archive::loadManifest(manifestFile, ec);
    if (ec)
        return failed(archive::archiveErrorText(manifestFile, ec));
    // Lines stay placeholders: the preparation reads the selected ones from the archive.
    core::ProjectDataset dataset;
    if (!archive::readProjectDataset(archive::ArchiveReader(project.toStdU16String(), manifest), dataset, ec))
        return failed(archive::archiveErrorText(manifestFile, ec));

    QJsonObject job;
    QString error;
    if (!processing::external::readJsonObjectFile(parser.value("job"), &job, &error))
        return failed(error);

    processing::external::Selection selection;
    // Empty parts are skipped and spaces trimmed, so "0, 2," selects positions 0 and 2, while
    // "0,x" ends the command with an error.
    for (const QString& part : parser.value("lines").split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int index = part.trimmed().toInt(&ok);
        if (!ok)
            return failed(QStringLiteral("Not a line position: %1").arg(part));
        selection.lineIndices.insert(index);
    }
    // The widest finite range, so no finite station is excluded. The lower end is the negated
    // maximum because min() of a double is the smallest positive normal value.
    selection.firstStation = -std::numeric_limits<double>::max();
    selection.lastStation = std::numeric_limits<double>::max();
    selection.numericLineNumbers = parser.isSet("numeric-lines");
    selection.skipNullRecords = parser.isSet("skip-null");

    // Through the Job controller, so the source lock is taken as in the window.
    processing::external::Zeziri zeziri(project);
    // Connected before prepare() is called, so that the reason for a refusal is already stored
    // when the call returns false.
    QString refusal;
    QObject::connect(&zeziri, &processing::external::Zeziri::operationFailed,
                     [&refusal](const QString& text) { refusal = text; });
    processing::external::Outcome outcome;
    QEventLoop loop;
    QObject::connect(&zeziri, &processing::external::Zeziri::prepared,
                     [&](const processing::external::Outcome& result) {
                         outcome = result;
                         loop.quit();
                     });
    if (!zeziri.prepare(dataset, QDir(parser.value("playbook")).absolutePath(), job, selection,
                        parser.value("result"), parser.value("mode")))
        return failed(refusal);
    // Only the prepared signal ends this loop. It must arrive after prepare() has returned, since
    // quitting a loop that is not yet running has no effect.
    loop.exec();
    // A preparation that was accepted can still fail while it runs; that reason comes with the
    // outcome, not through the refusal text.
    if (!outcome.ok)
        return failed(outcome.message);
    QTextStream(stdout) << outcome.runFolder << '\n';
    return 0;
}

namespace ext = processing::external;

// A controller for the run's own source project with the run as its current Job; its log goes
// to stdout and its failures to stderr.
std::unique_ptr<ext::Zeziri> controllerFor(const QString& runFolder, QString* error)
{
    // The run record names its source project, which is why launch and attach need no more than
    // the run folder.
    QJsonObject record;
    if (!ext::readJsonObjectFile(QDir(runFolder).filePath(QLatin1String(ext::kRunRecordFileName)), &record, error))
        return nullptr;
    auto zeziri = std::make_unique<ext::Zeziri>(record.value(QLatin1String("sourceFolder")).toString());
    if (!zeziri->adoptRunFolder(QDir(runFolder).absolutePath(), nullptr, error))
        return nullptr;
    // Connected after the run is adopted, so a failed adoption is reported through the error
    // argument alone. Qt::endl flushes each line, which lets a reader on a pipe follow the log as
    // it grows.
    QObject::connect(zeziri.get(), &ext::Zeziri::logMessage, [](const QString& text) {
        QTextStream(stdout) << text << Qt::endl;
    });
    QObject::connect(zeziri.get(), &ext::Zeziri::operationFailed, [](const QString& text) {
        QTextStream(stderr) << text << Qt::endl;
    });
    return zeziri;
}

// Runs the event loop until the watched Job has ended and nothing of its process group is left.
void waitForJob(ext::Zeziri& zeziri)
{
    QEventLoop loop;
    QObject::connect(&zeziri, &ext::Zeziri::jobEnded, &loop, &QEventLoop::quit);
    // The loop is entered only while a Job runs; for one that is already over, there may be no
    // signal left to end it.
    if (zeziri.isJobRunning())
        loop.exec();
    QJsonObject record;
    zeziri.readRunJson(&record, nullptr);
    // JSON numbers are doubles, which hold integers exactly up to 2^53. A missing pid reads as 0.
    const qint64 group = qint64(record.value(QLatin1String("pid")).toDouble());
    // Bounds the wait to two seconds beyond the stop grace time. The function then returns even if
    // the group still exists.
    QDeadlineTimer deadline(ext::Zeziri::kStopGraceMs + 2000);
    while (platform::processGroupExists(group) && !deadline.hasExpired()) {
        // Keeps the controller's timers and signals working during the wait. The call returns
        // early when nothing is pending, so the sleep below stops the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

// Exit code 0 means that the Job was started, not that it succeeded: its own result is not looked
// at, even with --wait.
int launch(const QString& runFolder, const QCommandLineParser& parser)
{
    QString error;
    std::unique_ptr<ext::Zeziri> zeziri = controllerFor(runFolder, &error);
    if (!zeziri || !zeziri->resolveLaunchScript(false, nullptr, &error))
        return failed(error);
    // Prints nothing here, because controllerFor() has already connected the controller's failure
    // signal to stderr.
    if (!zeziri->launch(false))
        return 1;
    // The timer needs a running event loop, which only waitForJob() provides, so this option takes
    // effect together with --wait. A value of 1.5 becomes 1500 ms.
    if (parser.isSet("cancel-after"))
        QTimer::singleShot(int(parser.value("cancel-after").toDouble() * 1000), zeziri.get(), &ext::Zeziri::cancel);
    if (parser.isSet("wait"))
        waitForJob(*zeziri);
    return 0;
}

int attach(const QString& runFolder)
{
    QString error;
    std::unique_ptr<ext::Zeziri> zeziri = controllerFor(runFolder, &error);
    if (!zeziri)
        return failed(error);
    // Having no running Job to attach to is not an error: the command then ends at once with exit
    // code 0.
    if (zeziri->attachToRunningJob())
        waitForJob(*zeziri);
    return 0;
}

int list(const QString& project)
{
    QTextStream out(stdout);
    // The order of the fields is the output format that scripts split on. A project without runs
    // prints nothing and still succeeds.
    for (const ext::RunListing& run : ext::Zeziri::listRunFolders(QDir(project).absolutePath()))
        out << QStringList{run.runFolder, run.status, run.created, run.playbook, run.records, run.resultProject}.join(
                   u'\t')
            << '\n';
    return 0;
}

int holdLock(const QString& project, const QCommandLineParser& parser)
{
    platform::FileLock lock(QDir(project).filePath(QLatin1String(ext::kRunnerLockFileName)));
    if (!lock.lock(0))
        return failed(QStringLiteral("The source lock of %1 is held elsewhere.").arg(project));
    // Must be flushed before the sleep, since a waiting caller takes this word as the sign that
    // the lock is held.
    QTextStream(stdout) << "locked" << Qt::endl;
    // A plain blocking sleep is enough, as nothing here depends on events. The default of 30 gives
    // 30000 ms.
    QThread::msleep(qint64(parser.value("seconds").toDouble() * 1000));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // These declarations only describe the arguments; the parser does not enforce their number, so
    // the checks below do.
    parser.addPositionalArgument("command", "prepare, launch, attach, list or hold-lock");
    parser.addPositionalArgument("target", "The run folder (launch, attach) or source project (list, hold-lock).");
    // One option set serves all commands, and an option that a command does not read is silently
    // ignored.
    parser.addOptions({
        {"project", "Source project folder.", "folder"},
        {"playbook", "Playbook folder.", "folder"},
        {"job", "Job file.", "file"},
        {"lines", "Line positions, comma separated.", "list"},
        {"result", "Result folder name.", "name"},
        {"mode", "Result mode: Append, Extend or Overwrite.", "mode", "Append"},
        {"numeric-lines", "Export the number inside each line name."},
        {"skip-null", "Leave out stations with null values."},
        {"wait", "Wait until the launched Job has ended."},
        {"cancel-after", "Cancel the launched Job after this many seconds.", "seconds"},
        {"seconds", "How long to hold the lock.", "seconds", "30"},
    });
    // Ends the program itself on an unknown option or a missing option value.
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    // Compares the whole list, so an extra argument after "prepare" leads to the usage text. The
    // other commands need exactly one target.
    if (positional == QStringList{"prepare"})
        return prepare(parser);
    if (positional.size() == 2 && command == "launch")
        return launch(positional.at(1), parser);
    if (positional.size() == 2 && command == "attach")
        return attach(positional.at(1));
    if (positional.size() == 2 && command == "list")
        return list(positional.at(1));
    if (positional.size() == 2 && command == "hold-lock")
        return holdLock(positional.at(1), parser);
    return failed(QStringLiteral("Usage: fenwright-devtool prepare --project P --playbook PB --job FILE --lines 0,1 "
                                 "--result NAME --mode Append | launch RUN [--wait] [--cancel-after S] | attach RUN | "
                                 "list PROJECT | hold-lock PROJECT --seconds S"));
}
