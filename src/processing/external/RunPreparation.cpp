/*
 * Builds a complete run folder from a Job, a selection of stations and a result name. Checks,
 * binding expansion, hashing and the data export come first, so most bad settings fail before any
 * folder is created. Then the input definition, rendered playbook files, import launcher,
 * run.json, input.dat, job.json and summary are written in that order, with the run's status going
 * from "preparing" to "prepared". Preparation keeps the state shared by these steps, and a step
 * that fails leaves its message in the Outcome and returns false.
 */
#include "RunPreparation.h"

#include "JobChecks.h"
#include "PlaybookTrust.h"
#include "RunImport.h"
#include "RunPackage.h"
#include "RunInput.h"
#include "RunTokens.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

namespace processing::external {

namespace {

const QString kSettingsMessage = QStringLiteral(
    "Choose lines, a valid range/stride, import mode and a simple result folder name (letters, digits, underscores, "
    "hyphens, dots).");

bool settingsValid(const Selection& selection, const QString& resultName, const QString& resultMode)
{
    // The first character must be a letter or digit, which rules out "." and ".." as well as
    // hidden names: "v1.2-a" passes and ".tmp" does not.
    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]*$"));
    static const QStringList modes{QStringLiteral("Append"), QStringLiteral("Extend"), QStringLiteral("Overwrite")};
    // "runs" is reserved in any case, since the run folders live under that name in the same
    // playbook folder. A stride below 1 has to be refused here because exportRunInput divides by
    // it. Equal first and last stations are allowed and select one position.
    return namePattern.match(resultName).hasMatch() && resultName.compare(QLatin1String("runs"), Qt::CaseInsensitive) != 0 &&
           modes.contains(resultMode) && !selection.lineIndices.isEmpty() && selection.everyNth >= 1 &&
           !(selection.firstStation > selection.lastStation) && std::isfinite(selection.firstKilometres) &&
           selection.firstKilometres >= 0;
}

// A relative executable is looked for in the playbook folder, then on PATH.
QString executablePath(const QString& configured, const QString& playbookFolder)
{
    if (QFileInfo(configured).isAbsolute())
        return configured;
    const QString beside = QDir(playbookFolder).filePath(configured);
    if (QFileInfo(beside).isFile())
        return beside;
    // Only a bare name goes to PATH; "tools/inv" is looked for in the playbook folder alone.
    if (!configured.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(configured);
        if (!found.isEmpty())
            return found;
    }
    // Nothing was found, so the expected place is returned and opening it fails with a message in
    // hashConfiguration.
    return beside;
}

// QJsonObject keeps its keys sorted, so equal objects give equal bytes whatever order they were
// filled in. The hashes below rely on this.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Window texts of one gate a line: built here from numbers, so their line feeds are safe.
QSet<QString> multiLineWindowTokens(const QJsonObject& job)
{
    QSet<QString> names;
    for (const QJsonValue& value : job.value(QStringLiteral("bindings")).toArray()) {
        const QJsonObject binding = value.toObject();
        const QString mode = binding.value(QStringLiteral("mode")).toString();
        if (mode == QLatin1String("windowTimes") || mode == QLatin1String("windowCentreWidths"))
            names.insert(binding.value(QStringLiteral("name")).toString());
    }
    return names;
}

// One file of the Job, read a single time: the bytes that were hashed are the bytes later rendered
// or copied, even if the playbook changes in between.
struct PlaybookFile {
    QString target;
    bool isTemplate = false;
    QByteArray bytes;
    QFileDevice::Permissions permissions;
};

class Preparation {
public:
    Preparation(core::ProjectDataset dataset, QString projectFolder, QString playbookFolder, QJsonObject job,
                Selection selection, QString resultName, QString resultMode, const PrepareHooks& hooks)
        : m_dataset(std::move(dataset)),
          m_projectFolder(std::move(projectFolder)),
          m_playbookFolder(std::move(playbookFolder)),
          m_job(std::move(job)),
          m_selection(std::move(selection)),
          m_resultName(std::move(resultName)),
          m_resultMode(std::move(resultMode)),
          m_hooks(hooks),
          m_archive(m_projectFolder)
    {
    }

    Outcome run()
    {
        // Only a run with a run.json can be marked; an earlier failure has no record to change.
        // The status write's own error is dropped so that the message of the first failure reaches
        // the caller.
        if (!prepare() && !m_outcome.message.isEmpty() && m_recordWritten) {
            // A run left behind by a failure must never look launchable.
            QString ignored;
            writeRunStatus(m_outcome.runFolder, QStringLiteral("failed"), &ignored);
        }
        return m_outcome;
    }

private:
    bool failWith(const QString& message)
    {
        m_outcome.ok = false;
        m_outcome.message = message;
        return false;
    }

    bool prepare();
    bool readRecipeSource();
    bool checkResultFolder();
    bool expandBindings();
    bool hashConfiguration();
    bool createRunFolder(const QString& runsFolder);

    core::ProjectDataset m_dataset;
    QString m_projectFolder;
    QString m_playbookFolder;
    QJsonObject m_job;
    Selection m_selection;
    QString m_resultName;
    QString m_resultMode;
    // A reference, so the hooks have to outlive this object; prepareRunPackage sees to that by
    // building and running it in one expression.
    const PrepareHooks& m_hooks;
    // Built from m_projectFolder and so declared after it: members are initialised in the order of
    // declaration.
    SourceArchive m_archive;
    Outcome m_outcome;
    bool m_bindingJob = false;
    // True when the recipe is itself one of the Job's copied files. It may be a template, so it is
    // read from the run folder after rendering and not from the playbook.
    bool m_recipeIsPlaybookFile = false;
    QJsonObject m_recipe;
    QList<PlaybookFile> m_files;
    QString m_inputConfigHash;
    bool m_recordWritten = false;
};

// Settles where the import recipe comes from. A recipe outside the Job's file list is read right
// away, so a broken one fails before anything is written.
bool Preparation::readRecipeSource()
{
    const QJsonObject output = m_job.value(QStringLiteral("output")).toObject();
    const QString importJson = output.value(QStringLiteral("importJson")).toString();
    if (!importJson.isEmpty() && QDir::isRelativePath(importJson)) {
        // Both paths are cleaned before comparing, so "./cfg/import.json" matches the target
        // "cfg/import.json".
        const QString cleaned = QDir::cleanPath(importJson);
        for (const QJsonValue& value : m_job.value(QStringLiteral("files")).toArray()) {
            // Exact names: on this file system two spellings are two files.
            if (QDir::cleanPath(value.toObject().value(QStringLiteral("target")).toString()) == cleaned)
                m_recipeIsPlaybookFile = true;
        }
    }
    QString error;
    if (!output.isEmpty() && !m_recipeIsPlaybookFile && !readImportRecipe(output, m_playbookFolder, &m_recipe, &error))
        return failWith(error);
    return true;
}

bool Preparation::checkResultFolder()
{
    const QString playbookFolder = playbookFolderPath(m_projectFolder, m_job.value(QStringLiteral("name")).toString());
    m_outcome.resultFolder = QDir(playbookFolder).filePath(m_resultName);
    const QFileInfo result(m_outcome.resultFolder);
    const QString canonical = result.canonicalFilePath();
    // A folder that does not exist yet has an empty canonical path and is accepted, as the first
    // import may still have to make it. The link test stands apart because a dangling link has no
    // canonical path either.
    if (result.isSymLink() ||
        (!canonical.isEmpty() && !core::samePath(QFileInfo(canonical).absolutePath(), QFileInfo(playbookFolder).canonicalFilePath())))
        return failWith(QStringLiteral("Result folder must be a direct, non-linked child of the project's playbook folder."));
    return true;
}

// Gives the bindings a dataset in which only the selected lines hold stations, then replaces the
// Job by its expanded form. It has to run before hashing and export, which both read the expanded
// Job.
bool Preparation::expandBindings()
{
    m_bindingJob = m_job.contains(QStringLiteral("bindings"));
    if (!m_bindingJob)
        return true;
    for (int index = 0; index < m_dataset.lines.size(); ++index) {
        core::Line& line = m_dataset.lines[index];
        if (!m_selection.lineIndices.contains(index)) {
            // The line is emptied but stays in the list, since removing it would shift the indices
            // the selection refers to.
            line.stations.clear();
            continue;
        }
        if (!line.stations.isEmpty())
            continue;
        QString error;
        std::optional<core::Line> loaded = m_archive.readLine(line, &error);
        if (!loaded)
            return failWith(QStringLiteral("Cannot read selected archive line %1: %2").arg(lineName(line), error));
        // Kept in the dataset, so the later export finds the stations in memory and does not read
        // the line again.
        line = std::move(*loaded);
    }
    QString error;
    if (!applyComponentBindings(m_job, m_dataset, &m_job, &error))
        return failWith(error);
    return true;
}

// Computes the hash of what shapes the input: the Job, its files and its executable. It also fills
// m_files, so it has to come before the files are written.
bool Preparation::hashConfiguration()
{
    QJsonObject hashed = m_job;
    // These keys say which stations run, where results go or what the run is called, so changing
    // them leaves the hash as it was. "output" is left out here because it enters the separate
    // configHash together with the resolved recipe.
    for (const char* key : {"scope", "resultName", "resultMode", "runLabel", "playbookFolder", "skipNullRecords",
                            "numericLineNumbers", "output"})
        hashed.remove(QLatin1String(key));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(compact(hashed));
    QString error;
    for (const QJsonValue& value : m_job.value(QStringLiteral("files")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString source = QDir(m_playbookFolder).filePath(entry.value(QStringLiteral("source")).toString());
        PlaybookFile file;
        if (!readFileBytes(source, &file.bytes, &error))
            return failWith(error);
        file.target = entry.value(QStringLiteral("target")).toString();
        file.isTemplate = entry.value(QStringLiteral("template")).toBool(false);
        file.permissions = QFile::permissions(source);
        // Each file adds its fixed-length digest and not its bytes, so content cannot move between
        // neighbours unnoticed: "ab" then "c" differs from "a" then "bc".
        hash.addData(QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256));
        m_files.append(file);
    }
    // Jobs with bindings name their program directly, others through the EXE parameter. With
    // neither set, no program enters the hash.
    const QString configured = m_bindingJob
                                   ? m_job.value(QStringLiteral("executable")).toString()
                                   : m_job.value(QStringLiteral("parameters")).toObject().value(QStringLiteral("EXE")).toString();
    if (!configured.isEmpty()) {
        QFile executable(executablePath(configured, m_playbookFolder));
        if (!executable.open(QIODevice::ReadOnly))
            return failWith(QStringLiteral("Cannot read configured executable: %1").arg(configured));
        QByteArray digest;
        if (!sha256OfDevice(executable, &digest) || executable.error() != QFileDevice::NoError)
            return failWith(QStringLiteral("Cannot hash configured executable: %1").arg(configured));
        // The program's content is hashed and not its path, so an updated program under the same
        // name changes the result.
        hash.addData(digest);
    }
    m_inputConfigHash = QString::fromLatin1(hash.result().toHex());
    return true;
}

bool Preparation::createRunFolder(const QString& runsFolder)
{
    if (!QDir().mkpath(runsFolder))
        return failWith(QStringLiteral("Cannot create Run Folder parent: %1").arg(runsFolder));
    const QDateTime now = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString label = m_job.value(QStringLiteral("runLabel")).toString().trimmed();
    const QDir runs(runsFolder);
    QString attempted;
    for (int attempt = 1; attempt <= kRunFolderAttempts; ++attempt) {
        // The first try is the time stamp alone, the second adds "-2", and the label comes last:
        // "<stamp>-2-test" for the label "test".
        QString name = stamp;
        if (attempt > 1)
            name += u'-' + QString::number(attempt);
        if (!label.isEmpty())
            name += u'-' + label;
        attempted = runs.filePath(name);
        // mkdir fails on an existing folder, so success also proves that the folder is new and
        // belongs to this run.
        if (runs.mkdir(name)) {
            m_outcome.runFolder = attempted;
            return true;
        }
        // If nothing is at the name, the failure was no collision and another name would not help.
        // The link test is needed because exists() follows links and reports a dangling one as
        // absent.
        if (!QFileInfo::exists(attempted) && !QFileInfo(attempted).isSymLink())
            break;
    }
    return failWith(QStringLiteral("Cannot create run folder: %1").arg(attempted));
}

bool Preparation::prepare()
{
    QString error;
    // First of all, as the steps below read the Job's keys without checking their form again.
    if (!validateJob(m_job, &error))
        return failWith(error);
    if (!readRecipeSource())
        return false;
    if (!QFileInfo(QDir(m_projectFolder).filePath(QStringLiteral("project.archive"))).isFile())
        return failWith(QStringLiteral("Open a saved source project archive first."));
    if (!settingsValid(m_selection, m_resultName, m_resultMode))
        return failWith(kSettingsMessage);
    if (!checkResultFolder() || !expandBindings())
        return false;

    // A copy, so tokens added here, such as paths, do not enter the hash of the Job.
    QJsonObject tokens = m_job.value(QStringLiteral("parameters")).toObject();
    if (!m_bindingJob) {
        // Jobs with bindings get none of these fixed names; their tokens are completed below, once
        // the run folder exists.
        tokens.insert(QStringLiteral("INPUT_DATA"), QLatin1String(kInputDataFileName));
        tokens.insert(QStringLiteral("RESULT_PROJECT"), QDir::toNativeSeparators(m_outcome.resultFolder));
    }
    if (!hashConfiguration())
        return false;
    const QJsonObject output = m_job.value(QStringLiteral("output")).toObject();
    const QString playbookFolder = playbookFolderPath(m_projectFolder, m_job.value(QStringLiteral("name")).toString());
    const QString runsFolder = QDir(playbookFolder).filePath(QStringLiteral("runs"));
    if (!m_bindingJob)
        addColumnTokens(m_job, tokens);

    InputTable table;
    const QJsonArray fields = m_job.value(QStringLiteral("fields")).toArray();
    if (!exportRunInput(m_dataset, m_selection, fields, m_archive, &table, &error))
        return failWith(error);
    m_outcome.skippedNullRecords = table.skippedNullRecords;
    m_outcome.warnings = table.warnings;
    // Tested before the run folder is made, so an empty selection leaves no folder behind. The
    // table's warnings join the message because skipped nulls are often the reason.
    if (table.records.isEmpty()) {
        QString message = QStringLiteral("No stations match this selection (%1 null records skipped).")
                              .arg(table.skippedNullRecords);
        if (!table.warnings.isEmpty())
            message += u'\n' + table.warnings.join(u'\n');
        return failWith(message);
    }

    if (!createRunFolder(runsFolder))
        return false;
    const QDir run(m_outcome.runFolder);
    const QString projectFolderText = output.value(QStringLiteral("projectFolder")).toString();
    if (!projectFolderText.isEmpty()) {
        // The Job may name its result project relative to the run folder, which only has a path
        // from here on. The new folder replaces the earlier one, and the token has to follow
        // before the templates are rendered.
        if (!resolveRunRelativeFolder(m_outcome.runFolder, projectFolderText, &m_outcome.resultFolder, &error))
            return failWith(error);
        if (!m_bindingJob)
            tokens.insert(QStringLiteral("RESULT_PROJECT"), QDir::toNativeSeparators(m_outcome.resultFolder));
    }
    // Used for both input.dfn here and input.dat below; measuring again could not work there, as
    // the two files have to share one layout.
    const std::vector<int> widths = inputColumnWidths(table);
    if (!writeInputDefinition(run.filePath(QLatin1String(kInputDefinitionFileName)), fields, widths,
                              m_selection.numericLineNumbers, &error))
        return failWith(error);
    if (m_bindingJob) {
        if (!completeBindingTokens(m_job, m_dataset, m_selection, m_projectFolder, m_outcome.runFolder, m_archive,
                                   tokens, &error))
            return failWith(error);
    } else {
        tokens.insert(QStringLiteral("RUN_DIR"), QDir::toNativeSeparators(m_outcome.runFolder));
    }

    // Held in memory as "preparing" until the hashes, the recipe's name and the digest are added;
    // the first write to disk comes further down.
    QJsonObject record{
        {QStringLiteral("version"), 1},
        {QStringLiteral("status"), QStringLiteral("preparing")},
        {QStringLiteral("inputConfigHash"), m_inputConfigHash},
        {QStringLiteral("resultFolder"), m_outcome.resultFolder},
        {QStringLiteral("mode"), m_resultMode},
        {QStringLiteral("records"), table.records},
        {QStringLiteral("skipNullRecords"), m_selection.skipNullRecords},
        {QStringLiteral("numericLineNumbers"), m_selection.numericLineNumbers},
        {QStringLiteral("skippedNullRecords"), table.skippedNullRecords},
        {QStringLiteral("sourceFolder"), m_projectFolder},
        {QStringLiteral("job"), m_job},
        {QStringLiteral("resolvedTokens"), tokens},
        {QStringLiteral("createdLocal"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
    };
    // The record holds the list now. The data text does not need it, since a table with columns
    // counts its rows by their values.
    table.records = QJsonArray();

    for (const PlaybookFile& file : m_files) {
        QByteArray bytes = file.bytes;
        if (file.isTemplate) {
            QString rendered;
            // {LABEL} marks are replaced only for Jobs without bindings. Line feeds are let
            // through only for the window tokens named by the last argument.
            if (!renderTemplate(QString::fromUtf8(file.bytes), tokens, &rendered, &error, !m_bindingJob,
                                multiLineWindowTokens(m_job)))
                return failWith(error);
            bytes = rendered.toUtf8();
        }
        // The source file's permissions go with it, so a script that was executable in the
        // playbook still is in the run folder.
        if (!writeFileWithPermissions(run.filePath(file.target), bytes, file.permissions, &error))
            return failWith(error);
    }
    // Has to wait for the loop above, which put the rendered recipe into the run folder.
    if (m_recipeIsPlaybookFile && !readImportRecipe(output, m_outcome.runFolder, &m_recipe, &error))
        return failWith(error);
    // Builds on the input hash and adds the output with its recipe. Two runs that differ only in
    // the recipe share inputConfigHash and have different values here.
    QCryptographicHash configHash(QCryptographicHash::Sha256);
    configHash.addData(m_inputConfigHash.toUtf8());
    configHash.addData(compact(withResolvedImportRecipe(output, m_recipe)));
    record.insert(QStringLiteral("configHash"), QString::fromLatin1(configHash.result().toHex()));
    // Points the record's Job at the recipe file, so it has to come before the digest, which is
    // taken from that changed Job.
    if (!writeImportLauncher(m_outcome.runFolder, record, m_recipe, &error))
        return failWith(error);
    // Launch compares this, so a Job changed after preparation never starts.
    const QString digest = runPackageDigest(m_outcome.runFolder, record.value(QStringLiteral("job")).toObject());
    if (digest.isEmpty())
        return failWith(QStringLiteral("Cannot read the Run Package's copied files in %1").arg(m_outcome.runFolder));
    record.insert(QStringLiteral("packageDigest"), digest);
    if (!writeJsonObjectFile(run.filePath(QLatin1String(kRunRecordFileName)), record, &error))
        return failWith(error);
    // From here on a failure has a record to mark as "failed", including one while writing the
    // data below.
    m_recordWritten = true;
    {
        // The table is emptied as soon as its text exists, and the text goes at the end of this
        // block, so the two large buffers do not stay in memory together for longer than needed.
        const QByteArray data = inputDataText(table, widths);
        table = InputTable();
        if (!writeFileCreatingParents(run.filePath(QLatin1String(kInputDataFileName)), data, &error))
            return failWith(error);
    }
    // Written here in every case, because writeImportLauncher writes job.json only for a Job with
    // an output.
    if (!writeJsonObjectFile(run.filePath(QLatin1String(kJobFileName)), record.value(QStringLiteral("job")).toObject(),
                             &error))
        return failWith(error);
    // The summary comes before "prepared", so that a prepared run is a complete one.
    if (!writeRunPackageSummary(m_outcome.resultFolder, m_outcome.runFolder, m_projectFolder, m_playbookFolder, m_job,
                                m_resultMode, &error))
        return failWith(error);
    if (!writeRunStatus(m_outcome.runFolder, QStringLiteral("prepared"), &error))
        return failWith(error);
    m_outcome.preparedStations = int(record.value(QStringLiteral("records")).toArray().size());
    m_outcome.ok = true;
    return true;
}

}  // namespace

Outcome prepareRunPackage(core::ProjectDataset dataset, QString projectFolder, QString playbookFolder, QJsonObject job,
                          Selection selection, QString resultName, QString resultMode, const PrepareHooks& hooks)
{
    return Preparation(std::move(dataset), std::move(projectFolder), std::move(playbookFolder), std::move(job),
                       std::move(selection), std::move(resultName), std::move(resultMode), hooks)
        .run();
}

}  // namespace processing::external
