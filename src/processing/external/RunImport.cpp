/*
 * Turns the output of a finished run into a Result Project and handles the import recipes that
 * describe how. An import checks the run record, the Job, the recipe and the paths first, then
 * writes a request file into the run folder and hands it to the import pipeline. A marker file
 * brackets the part that changes the Result Project: it is written just before the pipeline starts
 * and removed after a failed import or once the run record says "imported". While it exists, a
 * further import of that run is refused.
 */
#include "processing/external/RunImport.h"

#include "import/ImportLogging.h"

#include "core/Paths.h"
#include "import/ImportConfigReader.h"
#include "import/ImportRequest.h"
#include "processing/external/JobChecks.h"
#include "processing/external/RunPackage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace processing::external {

namespace {

constexpr char kArchiveFileName[] = "project.archive";
constexpr char kLineFileSuffix[] = ".qirline";

QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Takes the outcome by value and returns it, so the folders and warnings gathered before the
// failure still reach the caller.
Outcome failed(Outcome outcome, const QString& message)
{
    outcome.ok = false;
    outcome.message = message;
    outcome.preparedStations = 0;
    return outcome;
}

// The line files of a result folder: the archive's own data files.
QSet<QString> lineFiles(const QString& folder)
{
    // Hidden files count too. A folder that does not exist yet gives an empty set.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*") + QLatin1String(kLineFileSuffix)},
                                                     QDir::Files | QDir::Hidden);
    return QSet<QString>(names.cbegin(), names.cend());
}

// The result folder of a Job without its own projectFolder: a direct child of the source
// project's playbook folder, which must itself lie in the source project.
bool checkDefaultResultFolder(const QString& resultFolder, const QString& sourceFolder, const QString& name)
{
    if (resultFolder.isEmpty() || sourceFolder.isEmpty())
        return false;
    // The last path component is tested here because the comparison below looks only at the parent
    // folder and would not notice that the result folder itself is a link.
    const QFileInfo result(resultFolder);
    if (result.isSymLink() || result.isShortcut())
        return false;
    const QString playbookFolder = playbookFolderPath(sourceFolder, name);
    if (!core::samePath(QDir::cleanPath(result.absolutePath()), playbookFolder))
        return false;
    const QString source = core::resolvedAbsolutePath(sourceFolder);
    const QString playbook = core::resolvedAbsolutePath(playbookFolder);
    // The added slash makes this a test on whole folder names: with source "/data/P", the playbook
    // folder "/data/P2/x" would pass a bare prefix test but does not start with "/data/P/".
    return !source.isEmpty() && playbook.startsWith(source + QLatin1Char('/'));
}

}  // namespace

// A recipe file named by `importJson` wins over one embedded as `import`; a relative name is
// looked up in `baseFolder`. `recipe` is left untouched on failure.
bool readImportRecipe(const QJsonObject& output, const QString& baseFolder, QJsonObject* recipe, QString* error)
{
    const QString importJson = output.value(QLatin1String("importJson")).toString();
    QJsonObject read;
    if (importJson.isEmpty()) {
        read = output.value(QLatin1String("import")).toObject();
    } else {
        const QString path =
            QDir::isAbsolutePath(importJson) ? importJson : QDir(baseFolder).filePath(importJson);
        if (!readJsonObjectFile(path, &read, error))
            return false;
    }
    // Without column mappings the recipe is refused here, before any request is written. This also
    // catches an output that has neither `importJson` nor `import`, since the object is then
    // empty.
    if (read.value(QLatin1String("columnMappings")).toArray().isEmpty()) {
        if (error)
            *error = QStringLiteral("Choose an import JSON containing column mappings.");
        return false;
    }
    const QJsonValue version = read.value(QLatin1String("version"));
    // A version that is absent, not a number or not whole counts as 1. So 2 is refused, while 1.5
    // passes: toInt() gives 0 for it, which differs from 1.5.
    const int versionNumber = version.isDouble() && version.toDouble() == static_cast<double>(version.toInt())
                                  ? version.toInt()
                                  : 1;
    if (versionNumber != 1) {
        if (error)
            *error = QStringLiteral("Import recipe must use JSON version 1. Resave the recipe using field names and "
                                    "optional 1-based column selectors.");
        return false;
    }
    // These fields tell where one particular import reads and writes. They are dropped so that a
    // recipe saved from another import cannot steer this one; importRunResults() fills in its own
    // paths, label and mode.
    for (const char* key : {"sourcePath", "defnPath", "outputDirectory", "appendPointLogPath", "targetMode",
                            "appendToExisting", "projectLabel"})
        read.remove(QLatin1String(key));
    if (recipe)
        *recipe = read;
    return true;
}

// Moves an embedded recipe into a file of its own, so that the playbook file only names it.
// `playbook` is changed in place, before its own write, and stays changed if that write fails.
bool writePlaybookFile(const QString& path, QJsonObject& playbook, QString* error)
{
    QJsonObject output = playbook.value(QLatin1String("output")).toObject();
    if (output.contains(QLatin1String("import"))) {
        if (output.value(QLatin1String("importJson")).toString().isEmpty()) {
            const QFileInfo info(path);
            // Id128 has no braces or hyphens, so the first eight characters are hex digits.
            // "playbook.json" gets a recipe such as "playbook-import-1a2b3c4d.json", and saving
            // again does not overwrite the recipe of an earlier save.
            const QString uuid = QUuid::createUuid().toString(QUuid::Id128);
            const QString recipePath = QDir(info.absolutePath())
                                           .filePath(info.completeBaseName() + QStringLiteral("-import-")
                                                     + uuid.left(8) + QStringLiteral(".json"));
            // The recipe is written first: if this fails, the playbook file and `playbook` are as
            // before and the embedded recipe is not lost.
            if (!writeJsonObjectFile(recipePath, output.value(QLatin1String("import")).toObject(), error))
                return false;
            output.insert(QStringLiteral("importJson"), recipePath);
        }
        // When `importJson` was already set, the embedded copy is dropped without being written,
        // as readImportRecipe() would ignore it anyway.
        output.remove(QStringLiteral("import"));
        playbook.insert(QStringLiteral("output"), output);
    }
    return writeJsonObjectFile(path, playbook, error);
}

bool isRunOfSourceProject(const QString& runFolder, const QString& sourceFolder, const QString& playbookName)
{
    // Canonical paths resolve links and are empty for a missing folder, so both folders must
    // exist.
    const QString run = QFileInfo(runFolder).canonicalFilePath();
    const QString source = QFileInfo(sourceFolder).canonicalFilePath();
    if (run.isEmpty() || source.isEmpty())
        return false;
    // Climbs from the run to the project. For the playbook "Fit" the run must lie at
    // <source>/playbook-Fit/runs/<run>, with no level more or less.
    const QFileInfo runs(QFileInfo(run).absolutePath());
    const QFileInfo playbook(runs.absolutePath());
    return runs.fileName() == QLatin1String("runs")
           && playbook.fileName() == QStringLiteral("playbook-") + playbookName
           && playbook.absolutePath() == source;
}

QString importPendingMessage()
{
    return QStringLiteral("An earlier import of this run may have completed. Check the Result Project, then delete "
                          "import.pending to import again.");
}

// The steps run from harmless to lasting: up to the request file, a failure leaves the Result
// Project untouched and no marker behind, so the import can simply be started again.
Outcome importRunResults(const QString& runFolder, const RunImportHooks& hooks)
{
    Outcome outcome;
    outcome.runFolder = runFolder;
    const QDir run(runFolder);
    const QString runRecordPath = run.filePath(QLatin1String(kRunRecordFileName));
    const QString pendingPath = run.filePath(QLatin1String(kImportPendingFileName));

    // The run record.
    QJsonObject record;
    QString error;
    if (!readJsonObjectFile(runRecordPath, &record, &error))
        return failed(outcome, error);
    // A marker left behind means the record may not tell what the Result Project already holds;
    // importing again could then add the same results twice.
    if (QFileInfo::exists(pendingPath))
        return failed(outcome, importPendingMessage());

    // The Job, its output and its recipe.
    const QJsonObject job = record.value(QLatin1String("job")).toObject();
    if (!validateJob(job, &error))
        return failed(outcome, error);
    const QJsonObject output = job.value(QLatin1String("output")).toObject();
    if (output.isEmpty())
        return failed(outcome, QStringLiteral("No output import specification is configured. The run files are "
                                              "retained; configure output/import JSON before importing."));
    QJsonObject recipe;
    if (!readImportRecipe(output, runFolder, &recipe, &error))
        return failed(outcome, error);

    // Where the results go.
    outcome.resultFolder = record.value(QLatin1String("resultFolder")).toString();
    const QString sourceFolder = record.value(QLatin1String("sourceFolder")).toString();
    const QString projectFolder = output.value(QLatin1String("projectFolder")).toString();
    // Without a `projectFolder` the destination comes from the run record and is checked against
    // the source project. With one, the Job decides, and the folder in the record is replaced.
    if (projectFolder.isEmpty()) {
        if (!checkDefaultResultFolder(outcome.resultFolder, sourceFolder,
                                      job.value(QLatin1String("name")).toString()))
            return failed(outcome,
                          QStringLiteral("Result destination is not a direct child of the project's playbook folder."));
    } else {
        QString resolved;
        if (!resolveRunRelativeFolder(runFolder, projectFolder, &resolved, &error))
            return failed(outcome, error);
        outcome.resultFolder = resolved;
    }

    // The results themselves must be files of this run, not reached through links.
    const QString data = output.value(QLatin1String("data")).toString();
    const QString definition = output.value(QLatin1String("definition")).toString();
    const QString outsideData = QStringLiteral("Results data must stay inside the run folder without links.");
    QString dataPath;
    QString definitionPath;
    if (!resolveRunRelativeFolder(runFolder, data, &dataPath, &error, outsideData))
        return failed(outcome, error == outsideData ? error : outsideData);
    if (!definition.isEmpty()
        && !resolveRunRelativeFolder(runFolder, definition, &definitionPath, &error, outsideData))
        return failed(outcome, error == outsideData ? error : outsideData);

    // The import request of this run.
    QJsonObject request = recipe;
    request.insert(QStringLiteral("version"), 1);
    request.insert(QStringLiteral("sourcePath"), run.filePath(data));
    request.insert(QStringLiteral("defnPath"), definition.isEmpty() ? QString() : run.filePath(definition));
    request.insert(QStringLiteral("outputDirectory"), outcome.resultFolder);
    // readImportRecipe() removed any `targetMode`, so without a mode in the record the request has
    // none.
    if (record.contains(QLatin1String("mode")))
        request.insert(QStringLiteral("targetMode"), record.value(QLatin1String("mode")));
    request.insert(QStringLiteral("projectLabel"), QFileInfo(outcome.resultFolder).fileName());
    const QString requestPath = run.filePath(QLatin1String(kImportRequestFileName));
    if (!writeJsonObjectFile(requestPath, request, &error))
        return failed(outcome, error);

    // What a failed first import has to take away again.
    const QString archivePath = QDir(outcome.resultFolder).filePath(QLatin1String(kArchiveFileName));
    // This must be noted before the pipeline runs, as afterwards new files cannot be told from old
    // ones. With an archive already there nothing will be removed, so its line files need no
    // listing.
    const bool archiveExisted = QFileInfo::exists(archivePath);
    const QSet<QString> linesBefore = archiveExisted ? QSet<QString>() : lineFiles(outcome.resultFolder);

    // The marker outlives an import whose status could not be recorded.
    const QJsonObject marker{{QStringLiteral("resultFolder"), outcome.resultFolder},
                             {QStringLiteral("startedLocal"),
                              QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}};
    if (!writeJsonObjectFile(pendingPath, marker, &error))
        return failed(outcome, error);

    // The import pipeline.
    QString message;
    // `message` doubles as the result: empty after the import means success. The inner block ends
    // the capture before the outcome is used further.
    qirdata::ImportSummary summary;
    {
        // Every row's warning for the run log, past the 100 the import's warnings keep.
        const qirdata::ImportLogCapture capture([&outcome](const QString& line) { outcome.rowWarnings.append(line); });
        summary = qirdata::importFromConfigFile(requestPath, outcome.resultFolder, &message);
    }
    outcome.warnings += summary.warnings;
    if (message.isEmpty() && !summary.error.isEmpty())
        message = summary.error;

    // A failed import leaves no half-built Result Project behind.
    if (!message.isEmpty()) {
        // Clean-up is limited to a first import, since the line files of an existing archive may
        // hold earlier results. Files that were there before stay: with a.qirline before and
        // a.qirline, b.qirline after, only b.qirline goes.
        if (!archiveExisted) {
            if (QFileInfo::exists(archivePath) && !QFile::remove(archivePath))
                message += QStringLiteral("\nFailed to remove incomplete project archive: %1").arg(archivePath);
            for (const QString& name : lineFiles(outcome.resultFolder)) {
                if (!linesBefore.contains(name))
                    QFile::remove(QDir(outcome.resultFolder).filePath(name));
            }
        }
        // The failure is known and reported, so the marker goes and the import may be tried again.
        QFile::remove(pendingPath);
        return failed(outcome, message);
    }

    // The run is marked imported; the marker goes only once that is on disk.
    record.insert(QStringLiteral("resultFolder"), outcome.resultFolder);
    record.insert(QStringLiteral("status"), QStringLiteral("imported"));
    // From here on the results are in the Result Project. A failure to record that keeps the
    // marker, so the next attempt stops at the check near the top instead of importing twice.
    if (!markRunUpdated(record, &error))
        return failed(outcome, error);
    // A hook given by the caller replaces the usual writer. It must return false when the record
    // did not reach the disk, because a true result removes the marker.
    const bool written = hooks.writeRunRecord ? hooks.writeRunRecord(runRecordPath, indented(record), &error)
                                              : writeFileCreatingParents(runRecordPath, indented(record), &error);
    if (!written)
        return failed(outcome, error);
    QFile::remove(pendingPath);

    outcome.preparedStations = summary.stations;
    outcome.ok = true;
    return outcome;
}

// Takes away from the warnings those the run log already shows, counted one by one rather than by
// text alone: warnings A, A, B with A logged once leave A, B. The order is kept.
QStringList warningsBesideLog(const Outcome& outcome)
{
    if (outcome.rowWarnings.isEmpty())
        return outcome.warnings;
    QHash<QString, int> logged;
    for (const QString& line : outcome.rowWarnings)
        ++logged[line];
    QStringList rest;
    for (const QString& warning : outcome.warnings) {
        const auto it = logged.find(warning);
        // Each logged line cancels one equal warning; once its count is down to 0, further copies
        // are kept.
        if (it != logged.end() && it.value() > 0)
            --it.value();
        else
            rest.append(warning);
    }
    return rest;
}

}  // namespace processing::external
