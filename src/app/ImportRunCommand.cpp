// The --import-run command: imports a finished Run Folder's results into its Result Project,
// under the source project's runner lock.

#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "processing/external/JobChecks.h"
#include "processing/external/RunImport.h"
#include "platform/FileLock.h"

#include <QDir>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace ext = processing::external;

// Binds the opener to openImportedProject, which starts the window program; the other overload
// takes any opener with the same signature.
int runImportRunCli(const CommandLineOptions& options)
{
    return runImportRunCli(options, openImportedProject);
}

// Exit codes tell how far the command got: 1 when it is refused before the import starts, 2 when
// the import itself fails, 5 when the results are imported but the project could not be opened, 0
// otherwise.
int runImportRunCli(const CommandLineOptions& options, const ImportedProjectOpener& open)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString runFolder = options.importRunFolder;
    CliRunLog runLog(&out, QStringLiteral("import-run"), QStringLiteral("folder=%1").arg(runFolder));
    const QString runRecordPath = QDir(runFolder).filePath(QLatin1String(ext::kRunRecordFileName));

    QJsonObject record;
    QString error;
    // This first read happens without the lock, because the lock file lies in the source folder
    // that only the record names.
    if (!ext::readJsonObjectFile(runRecordPath, &record, &error)) {
        err << QStringLiteral("Import failed: ") << error << Qt::endl;
        return 1;
    }
    const QString sourceFolder = record.value(QLatin1String("sourceFolder")).toString();
    if (sourceFolder.isEmpty()) {
        err << QStringLiteral("Import failed: run.json has no source project folder.") << Qt::endl;
        return 1;
    }
    // The lock and the import act on the project that run.json names: it must be the one
    // that holds this Run Folder.
    const QString playbookName =
        record.value(QLatin1String("job")).toObject().value(QLatin1String("name")).toString();
    if (!ext::isRunOfSourceProject(runFolder, sourceFolder, playbookName)) {
        err << QStringLiteral("Import failed: This Run Package belongs to another source project.") << Qt::endl;
        return 1;
    }

    // The lock object lives until the function returns, so its scope covers the second read, the
    // import and the opening of the result.
    platform::FileLock lock(QDir(sourceFolder).filePath(QLatin1String(ext::kRunnerLockFileName)));
    if (!lock.lock(0)) {
        if (lock.failure() != platform::FileLock::Failure::Busy)
            err << QStringLiteral("Import failed: ") << lock.errorText() << Qt::endl;
        else
            err << QStringLiteral("Import failed: another external application operation is using this source project")
                << (lock.holder().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lock.holder())) << '.' << Qt::endl;
        return 1;
    }

    // The record is read again because its status may have changed before the lock was obtained,
    // for example from prepared to imported by another process. The folder checks above still rest
    // on the first read.
    if (!ext::readJsonObjectFile(runRecordPath, &record, &error)) {
        err << QStringLiteral("Import failed: ") << error << Qt::endl;
        return 1;
    }
    const QString status = record.value(QLatin1String("status")).toString();
    static const QStringList importable{QStringLiteral("prepared"), QStringLiteral("solver-finished"),
                                        QStringLiteral("failed"), QStringLiteral("cancelled")};
    // This match is case-sensitive, while the comparisons below ignore case and only choose the
    // message. "Imported" is therefore refused as already imported, and "Prepared" is refused as
    // not importable.
    if (!importable.contains(status)) {
        QString refusal;
        if (status.compare(QLatin1String("imported"), Qt::CaseInsensitive) == 0)
            refusal = QStringLiteral("run is already imported (status=imported).");
        else if (status.compare(QLatin1String("running"), Qt::CaseInsensitive) == 0
                 || status.compare(QLatin1String("recovering"), Qt::CaseInsensitive) == 0)
            refusal = QStringLiteral("run is still active (status=%1). Wait for it to finish first.").arg(status);
        else if (status.trimmed().isEmpty())
            refusal = QStringLiteral("run.json has no status.");
        else
            refusal = QStringLiteral("run is not importable in status '%1'.").arg(status);
        err << QStringLiteral("Import failed: ") << refusal << Qt::endl;
        return 1;
    }

    // The import's trace, when asked for, reaches the console as it runs.
    const ext::Outcome outcome = ext::importRunResults(runFolder);
    // Warnings are printed before the outcome is tested, so a failed import shows them too.
    for (const QString& warning : outcome.warnings)
        err << QStringLiteral("Warning: ") << warning << Qt::endl;
    if (!outcome.ok) {
        err << QStringLiteral("Import failed: ") << outcome.message << Qt::endl;
        return 2;
    }
    out << QStringLiteral("Imported %1 records into %2")
               .arg(outcome.preparedStations)
               .arg(QDir::toNativeSeparators(outcome.resultFolder))
        << Qt::endl;
    // The import is already complete here, so a failed opening gets its own code and log status
    // instead of the import failure's 2.
    if (options.openOnImport && !open(outcome.resultFolder, out, err)) {
        runLog.status = QStringLiteral("open-failed");
        return 5;
    }
    runLog.status = QStringLiteral("ok");
    return 0;
}
