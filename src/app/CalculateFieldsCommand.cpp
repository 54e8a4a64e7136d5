#include "export/CalculateFieldsConfig.h"
#include "export/CalculateFieldsEngine.h"
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/archive/LineSequence.h"
#include "export/CalculatedFields.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <limits>
#include <vector>

namespace {

core::archive::ArchiveMetadata exportMetadata(const LoadedCliArchiveContext& context, const QString& projectPath)
{
    core::archive::ArchiveMetadata metadata;
    metadata.projectLabel = context.manifest.projectLabel.empty()
                                ? QFileInfo(QDir::cleanPath(projectPath)).fileName().toStdString()
                                : context.manifest.projectLabel;
    metadata.coordinateReference = context.coordinateReference.trimmed().isEmpty()
                                       ? context.manifest.coordinateReference
                                       : context.coordinateReference.toStdString();
    metadata.mappingHash = context.manifest.mappingHash;  // the writer falls back to the dataset's
    metadata.importedAt =
        context.manifest.importedAt.value_or(core::archive::ArchiveTime(core::archive::ArchiveTicks(0)));
    return metadata;
}

// Each operation's lines and counts. Operations work on one line at a time, so applying all
// of them to each line in turn gives what applying each to all lines in turn gives; the
// first issue of an operation is the one of the earliest line in its own order.
struct OperationRun {
    QList<int> lines;
    std::vector<int> position;  // by line index: place in `lines`, -1 when not selected
    int modified = 0;
    int skipped = 0;
    QString firstIssue;
    int firstIssueAt = std::numeric_limits<int>::max();
};

class CalculateFieldsCliRun {
public:
    CalculateFieldsCliRun(const CommandLineOptions& options, LoadedCliArchiveContext& context)
        : options(options), context(context), out(stdout), err(stderr)
    {
    }

    int run();

private:
    bool resolveOutputFolder();
    bool checkOutputFolder();
    bool readLineNames();
    void prepareOperations();
    bool applyOperations(int index, core::Line& line);
    void tally();
    void printOperations();
    int reportFailingOperation();
    int writeResult();

    const CommandLineOptions& options;
    LoadedCliArchiveContext& context;
    QTextStream out;
    QTextStream err;
    std::optional<CalculateFieldsConfig> config;
    QString error;
    QString outputFolder;
    QString shownOutput;
    bool sameFolder = false;
    core::ProjectDataset named;  // the lines without stations, for the line selections
    QSet<QString> channelNames;
    FieldReferenceMap map;
    QList<int> defaultLines;
    int lineCount = 0;
    std::vector<OperationRun> runs;
    int failing = -1;  // the first operation that cannot run
    QString failingText;
    CalculateFieldsStats failingStats;
    std::mutex counting;  // lines are changed on several threads
    CalculateFieldsStats stats;
};

int CalculateFieldsCliRun::run()
{
    CliRunLog log(&out, QStringLiteral("calculate-fields"),
                  QStringLiteral("project=%1, config=%2")
                      .arg(QDir::toNativeSeparators(options.projectPath),
                           QDir::toNativeSeparators(options.calculateFieldsPath)));

    config = loadCalculateFieldsConfig(options.calculateFieldsPath, &error);
    if (!config) {
        err << QStringLiteral("Calculate Fields failed: ") << error << Qt::endl;
        return 1;
    }
    if (!resolveOutputFolder() || !checkOutputFolder())
        return 1;
    // The field names and the lines' names come from the lines' headings; then the project is gone
    // through line by line, applying every operation to each line and writing it before the next,
    // so each line is decoded once.
    if (!readLineNames())
        return 1;
    map = buildFieldReferenceMap(calculateFieldsInputFields(channelNames));
    defaultLines = resolveLineIndices(named, config->lineIds, &error);
    if (defaultLines.isEmpty()) {
        err << QStringLiteral("Calculate Fields failed: ") << error << Qt::endl;
        return 1;
    }
    prepareOperations();
    if (failing >= 0)
        return reportFailingOperation();
    const int code = writeResult();
    if (code == 0)
        log.status = QStringLiteral("ok");
    return code;
}

bool CalculateFieldsCliRun::resolveOutputFolder()
{
    outputFolder = options.calculateOutput.trimmed();
    if (outputFolder.isEmpty())
        outputFolder = config->outputFolder.trimmed();
    if (outputFolder.isEmpty()) {
        err << QStringLiteral(
                   "Calculate Fields failed: output folder is required via --calculate-output or output_folder in JSON.")
            << Qt::endl;
        return false;
    }
    if (QDir::isRelativePath(outputFolder))
        outputFolder = QDir(options.projectPath).filePath(outputFolder);
    outputFolder = QDir::cleanPath(outputFolder);
    shownOutput = QDir::toNativeSeparators(outputFolder);
    return true;
}

bool CalculateFieldsCliRun::checkOutputFolder()
{
    sameFolder = core::samePath(resolveCliPath(options.projectPath), resolveCliPath(outputFolder));
    if (sameFolder) {
        if (!options.overwrite) {
            err << QStringLiteral("Calculate Fields aborted: output folder is the same as input archive folder.")
                << Qt::endl
                << QStringLiteral("Use --overwrite to allow in-place archive updates.") << Qt::endl;
            return false;
        }
        out << QStringLiteral("Warning: in-place archive overwrite enabled via --overwrite.") << Qt::endl;
    } else if (!options.overwrite && core::archive::looksLikeArchiveFolder(core::toFsPath(outputFolder))) {
        // Another project's lines must never be merged into the result.
        err << QStringLiteral("Calculate Fields aborted: output folder already holds a project archive: %1")
                   .arg(shownOutput)
            << Qt::endl
            << QStringLiteral("Use --overwrite to replace it.") << Qt::endl;
        return false;
    }
    if (!QDir().mkpath(outputFolder)) {
        err << QStringLiteral("Calculate Fields failed: unable to create output folder %1").arg(shownOutput)
            << Qt::endl;
        return false;
    }
    return true;
}

bool CalculateFieldsCliRun::readLineNames()
{
    core::archive::LineSequence& lines = *context.lines;
    named.lines.reserve(lines.lineCount());
    QString readError;
    const bool read = lines.visitHeadings([&](int, const core::archive::LineHeading& heading) {
        core::Line shown;
        shown.id = heading.id;
        shown.name = heading.name;
        named.lines.append(std::move(shown));
        for (const QString& name : heading.channelNames)
            channelNames.insert(name);
        return true;
    }, &readError);
    if (!read) {
        err << QStringLiteral("Calculate Fields failed: ") << readError << Qt::endl;
        return false;
    }
    return true;
}

void CalculateFieldsCliRun::prepareOperations()
{
    lineCount = int(named.lines.size());
    for (int i = 0; i < config->operations.size(); ++i) {
        const CalculateFieldsOperation& operation = config->operations.at(i);
        OperationRun run;
        run.lines = defaultLines;
        if (!operation.lineIds.isEmpty()) {
            run.lines = resolveLineIndices(named, operation.lineIds, &error);
            if (run.lines.isEmpty()) {
                failing = i;
                failingText = QStringLiteral("Calculate Fields operation %1 failed: %2").arg(i + 1).arg(error);
                break;
            }
        }
        // An operation that cannot run at all says so before it touches a line.
        core::ProjectDataset none;
        const bool runs_ = operation.advanced ? applyAdvancedOperation(none, operation, {}, map, failingStats)
                                              : applyBasicOperation(none, operation, {}, map, failingStats);
        if (!runs_) {
            failing = i;
            break;
        }
        run.position.assign(std::size_t(lineCount), -1);
        for (int k = 0; k < run.lines.size(); ++k)
            run.position[std::size_t(run.lines[k])] = k;
        runs.push_back(std::move(run));
    }
}

bool CalculateFieldsCliRun::applyOperations(int index, core::Line& line)
{
    core::ProjectDataset one;
    one.lines.append(std::move(line));
    const QList<int> only{0};
    for (std::size_t k = 0; k < runs.size(); ++k) {
        OperationRun& run = runs[k];
        const int position = run.position[std::size_t(index)];
        if (position < 0)
            continue;
        const CalculateFieldsOperation& operation = config->operations.at(int(k));
        CalculateFieldsStats stats;
        if (operation.advanced)
            applyAdvancedOperation(one, operation, only, map, stats);
        else
            applyBasicOperation(one, operation, only, map, stats);
        const std::lock_guard lock(counting);
        run.modified += stats.modified;
        run.skipped += stats.skipped;
        if (!stats.firstIssue.isEmpty() && position < run.firstIssueAt) {
            run.firstIssue = stats.firstIssue;
            run.firstIssueAt = position;
        }
    }
    line = std::move(one.lines.first());
    return true;
}

void CalculateFieldsCliRun::tally()
{
    stats = CalculateFieldsStats{};
    for (const OperationRun& run : runs) {
        stats.modified += run.modified;
        stats.skipped += run.skipped;
        if (stats.firstIssue.isEmpty())
            stats.firstIssue = run.firstIssue;
    }
}

void CalculateFieldsCliRun::printOperations()
{
    for (std::size_t k = 0; k < runs.size(); ++k)
        out << QStringLiteral("Operation %1 complete: +%2 modified, +%3 skipped")
                   .arg(k + 1)
                   .arg(runs[k].modified)
                   .arg(runs[k].skipped)
            << Qt::endl;
}

int CalculateFieldsCliRun::reportFailingOperation()
{
    // The operations before it are counted, as they would have run; nothing is written.
    if (!runs.empty()) {
        QString readError;
        const bool read = context.lines->visit({}, [&](int index, std::shared_ptr<const core::Line> line) {
            core::Line changed = *line;
            line.reset();
            return applyOperations(index, changed);
        }, &readError);
        if (!read) {
            err << QStringLiteral("Calculate Fields failed: ") << readError << Qt::endl;
            return 1;
        }
    }
    printOperations();
    if (!failingText.isEmpty()) {
        err << failingText << Qt::endl;
        return 1;
    }
    tally();
    const QString reason = stats.firstIssue.isEmpty() ? failingStats.firstIssue : stats.firstIssue;
    err << QStringLiteral("Calculate Fields operation %1 failed.").arg(failing + 1) << Qt::endl;
    if (!reason.isEmpty())
        err << QStringLiteral("Reason: ") << reason << Qt::endl;
    return 1;
}

int CalculateFieldsCliRun::writeResult()
{
    // Progress is shown after the operations' counts, which are known only once every line went
    // through; a run that changed nothing writes nothing.
    QStringList progressTexts;
    const auto progress = [&progressTexts](int written, int total) {
        if (total > 0 && (written == total || written % 25 == 0))
            progressTexts << QStringLiteral("Archive export progress: %1/%2 lines").arg(written).arg(total);
    };
    std::atomic<int> changedLines{0};
    bool skippedWork = false;
    // Once every line went through, the write is dropped when it changed nothing or skipped work
    // the user did not allow.
    const auto dropWrite = [&] {
        if (changedLines < lineCount)
            return false;
        const std::lock_guard lock(counting);
        tally();
        skippedWork = stats.skipped > 0 && !options.skipMissingLines;
        return stats.modified == 0 || skippedWork;
    };
    // Lines skipped as unreadable are carried over by an in-place rewrite, so their files and
    // entries stay as they were instead of being dropped.
    const std::vector<std::string> kept = sameFolder ? context.unreadableLineIds : std::vector<std::string>();
    std::error_code ec;
    const bool wrote = core::archive::replaceArchiveFromLines(
        *context.lines,
        [&](int index, core::Line& line) {
            const bool ok = applyOperations(index, line);
            ++changedLines;
            return ok;
        },
        kept, context.dataset, core::toFsPath(outputFolder), exportMetadata(context, options.projectPath), ec,
        progress, dropWrite);
    tally();
    // Counts of a write that stopped part-way would be short.
    const bool allLines = changedLines == lineCount;
    if (allLines)
        printOperations();
    if (!wrote && allLines && stats.modified == 0) {
        err << QStringLiteral("Calculate Fields made no updates.") << Qt::endl;
        if (!stats.firstIssue.isEmpty())
            err << QStringLiteral("First issue: ") << stats.firstIssue << Qt::endl;
        return 2;
    }
    // Every value asked for, or nothing: a result that quietly lacks some is not written unless
    // the user asked to go on.
    if (!wrote && allLines && skippedWork) {
        err << QStringLiteral("Calculate Fields skipped %1 value(s); nothing was written.").arg(stats.skipped)
            << Qt::endl;
        if (!stats.firstIssue.isEmpty())
            err << QStringLiteral("First skipped reason: ") << stats.firstIssue << Qt::endl;
        err << QStringLiteral("Use --skip-missing-lines to write the result without them.") << Qt::endl;
        return 1;
    }
    for (const QString& text : std::as_const(progressTexts))
        out << text << Qt::endl;
    if (!wrote) {
        err << QStringLiteral("Calculate Fields failed while exporting archive: %1 in %2")
                   .arg(QString::fromStdString(ec.message()), shownOutput)
            << Qt::endl;
        return 1;
    }

    out << QStringLiteral("Calculate Fields complete: %1 modified, %2 skipped").arg(stats.modified).arg(stats.skipped)
        << Qt::endl;
    if (!stats.firstIssue.isEmpty())
        err << QStringLiteral("First skipped reason: ") << stats.firstIssue << Qt::endl;
    out << QStringLiteral("Updated archive exported to ") << shownOutput << Qt::endl;
    return 0;
}

}  // namespace

int runCalculateFieldsCli(const CommandLineOptions& options, LoadedCliArchiveContext& context)
{
    attachCliConsole();
    CalculateFieldsCliRun run(options, context);
    return run.run();
}
