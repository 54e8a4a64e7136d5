/*
 * Decides whether a Job's JSON may run, and supplies the path, file and timestamp helpers used
 * around a Run Folder. validateJob goes through its numbered steps in order and stops at the first
 * failure, whose message leaves through fail together with a false result. Paths are judged in two
 * layers: isSafeRelativePath looks at the text alone, while resolveInsideFolder walks the levels
 * on disk and notices links, and resolveRunRelativeFolder chains the two. The file readers are
 * layered too, raw bytes first and a JSON object on top. The vocabularies are static tables built
 * on first use and handed out by reference.
 */
#include "processing/external/JobChecks.h"
#include "core/Paths.h"
#include "processing/external/Failure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QSet>

namespace processing::external {

using detail::fail;

namespace {

// A missing member, a member of another type and an empty string all come back as an empty string,
// so callers need only the one emptiness test.
QString stringMember(const QJsonObject& object, const QString& key)
{
    return object.value(key).toString();
}

// Integers read with 0 for anything that is not a number with an exact integer value.
qint64 integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range test has to come first, because casting a double outside the range of qint64 is
    // undefined. The bound of 9.0e15 lies just below 2^53, up to which a double holds every
    // integer exactly. The cast back catches fractions: 2.5 becomes 2, 2.0 differs from 2.5, and
    // the result is 0.
    if (number < -9.0e15 || number > 9.0e15 || static_cast<double>(static_cast<qint64>(number)) != number)
        return 0;
    return static_cast<qint64>(number);
}

const QRegularExpression& runLabelPattern()
{
    // One leading letter or digit plus up to 79 further characters gives the 80 that the message
    // in validateJob speaks of; the two have to change together.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 _.-]{0,79}$"));
    return pattern;
}

const QRegularExpression& fieldLabelPattern()
{
    // RUN_2 matches, while 2RUN, _RUN and Run do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    return pattern;
}

const QRegularExpression& bindingNamePattern()
{
    // The same name rule as in the ${name} placeholder pattern of PlaybookLibrary.cpp, so every
    // name gathered by a scan passes here. Narrowing only this one would make scanned playbooks
    // fail validation.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern;
}

// One folder name: the playbook folder is named after it, so it may not climb or nest.
bool isSingleFolderName(const QString& name)
{
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // The backslash is refused on every platform, even where it is an ordinary character in
        // file names. Control characters cover line breaks and tabs.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Expects a key that is already lower case, as validateJob builds it. It catches names such as
// import-recipe-2.json; the plain import-recipe.json is in the reserved list instead.
bool isRecipeTargetKey(const QString& key)
{
    return key.startsWith(QLatin1String("import-recipe-")) && key.endsWith(QLatin1String(".json"));
}

bool isLink(const QFileInfo& info)
{
    return info.isSymLink() || info.isShortcut();
}

QString nowLocalText()
{
    // The text carries milliseconds but no UTC offset, so it has to be read back as local time.
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

}  // namespace

const QList<QPair<QString, QString>>& bindingModes()
{
    // The second text of each pair is what a Job stores under "mode" and what validateJob compares
    // with. Labels may be reworded freely, but a changed key makes stored Jobs that use it fail
    // step 5.
    static const QList<QPair<QString, QString>> modes{
        {QStringLiteral("Text / scalar"), QStringLiteral("text")},
        {QStringLiteral("Data column"), QStringLiteral("column")},
        {QStringLiteral("Project value"), QStringLiteral("projectValue")},
        {QStringLiteral("Auto output folder"), QStringLiteral("path")},
        {QStringLiteral("Exported input file"), QStringLiteral("input")},
        {QStringLiteral("Window count"), QStringLiteral("windowCount")},
        {QStringLiteral("Window start/end (seconds)"), QStringLiteral("windowTimes")},
        {QStringLiteral("Window centre/width (seconds)"), QStringLiteral("windowCentreWidths")},
        {QStringLiteral("Window centres (seconds)"), QStringLiteral("windowCentres")},
        {QStringLiteral("Window widths (seconds)"), QStringLiteral("windowWidths")},
        {QStringLiteral("Window centres (ms, comma list)"), QStringLiteral("windowCentresMs")},
        {QStringLiteral("Window starts (ms, comma list)"), QStringLiteral("windowStartsMs")},
        {QStringLiteral("Window ends (ms, comma list)"), QStringLiteral("windowEndsMs")},
    };
    return modes;
}

QStringList bindingModeKeys()
{
    QStringList keys;
    for (const auto& mode : bindingModes())
        keys << mode.second;
    return keys;
}

const QList<QPair<QString, QString>>& projectValueBindings()
{
    // The smart rules in PlaybookLibrary.cpp write @crs and @station_definition as binding
    // sources, so a token renamed here has to be renamed there too.
    static const QList<QPair<QString, QString>> values{
        {QStringLiteral("@crs"), QStringLiteral("Coordinate reference of the source project")},
        {QStringLiteral("@projectFolder"), QStringLiteral("Source project folder (native path)")},
        {QStringLiteral("@projectName"), QStringLiteral("Source project folder name")},
        {QStringLiteral("@runFolder"), QStringLiteral("Run Folder (native path)")},
        {QStringLiteral("@station_definition"), QStringLiteral("Applied source station definition (JSON object)")},
    };
    return values;
}

QStringList projectValueTokens()
{
    QStringList tokens;
    for (const auto& value : projectValueBindings())
        tokens << value.first;
    return tokens;
}

const QStringList& reservedRunFolderNames()
{
    // validateJob compares these with lowercased targets, so an entry with a capital letter would
    // never match and would reserve nothing.
    static const QStringList names{
        QStringLiteral("input.dat"),          QStringLiteral("input.dfn"),          QStringLiteral("run.json"),
        QStringLiteral("job.json"),           QStringLiteral("stdout.log"),         QStringLiteral("stderr.log"),
        QStringLiteral("supervisor.sh"),      QStringLiteral("exit.json"),          QStringLiteral("import-recipe.json"),
        QStringLiteral("import-results.sh"),  QStringLiteral("import-results.log"), QStringLiteral("import.pending"),
    };
    return names;
}

// The mere presence of "bindings", even an empty one, selects the bindings form; without it the
// Job is judged by its "fields". Later steps rely on that choice: it decides whether recoveryEntry
// and output may be left out.
bool validateJob(const QJsonObject& job, QString* error)
{
    // 1. Run label.
    if (job.contains(QLatin1String("runLabel"))) {
        const QJsonValue label = job.value(QLatin1String("runLabel"));
        const QString trimmed = label.toString().trimmed();
        // A blank label passes and counts as none. The isString test is needed because toString
        // turns a number into an empty text, so a label of 5 would otherwise slip through as
        // blank.
        if (!label.isString() || (!trimmed.isEmpty() && !runLabelPattern().match(trimmed).hasMatch()))
            return fail(error, QStringLiteral("Run label must start with a letter or digit and use at most 80 "
                                              "letters, digits, spaces, underscores, hyphens or dots."));
    }

    // 2. Form.
    const bool bindingsForm = job.contains(QLatin1String("bindings"));
    // A member that is missing or not an array reads as an empty array. "bindings": null therefore
    // still selects the bindings form and then fails for want of an input mapping.
    const QJsonArray bindings = job.value(QLatin1String("bindings")).toArray();
    const QJsonArray fields = job.value(QLatin1String("fields")).toArray();
    if (bindingsForm) {
        bool hasInput = false;
        for (const QJsonValue& binding : bindings)
            hasInput = hasInput || stringMember(binding.toObject(), QStringLiteral("mode")) == QLatin1String("input");
        if (!hasInput)
            return fail(error, QStringLiteral("No exported input file mapping. Add ${inputData} to the library's "
                                              "input-file setting, rescan, and map it to 'Exported input file'. "
                                              "Fixed original data paths would bypass the selected stations."));
    } else if (fields.isEmpty()) {
        return fail(error, QStringLiteral("A Job needs parameter bindings."));
    }

    // 3. Name, which also names a folder inside the project.
    const QString name = stringMember(job, QStringLiteral("name"));
    if (name.trimmed().isEmpty())
        return fail(error, QStringLiteral("Profile name is required."));
    // playbookFolderPath appends this name to a prefix without checking it, so a separator let
    // through here would produce a nested folder.
    if (!isSingleFolderName(name))
        return fail(error, QStringLiteral("Playbook name must be a single folder name."));

    // 4. Script paths.
    const QString entry = stringMember(job, QStringLiteral("entry"));
    const QString recoveryEntry = stringMember(job, QStringLiteral("recoveryEntry"));
    // An empty path fails isSafeRelativePath, so the bindings form needs this exemption to leave
    // recoveryEntry out. Once a recovery script is named, it is checked like the entry script,
    // here and in step 7.
    const bool recoveryOptional = bindingsForm && recoveryEntry.isEmpty();
    if (!isSafeRelativePath(entry) || (!recoveryOptional && !isSafeRelativePath(recoveryEntry)))
        return fail(error, QStringLiteral("entry and recoveryEntry must be relative script paths."));

    // 5. Fields or bindings.
    if (!bindingsForm) {
        QSet<QString> labels;
        int records = 0;
        for (const QJsonValue& value : fields) {
            const QJsonObject field = value.toObject();
            const QString label = stringMember(field, QStringLiteral("label"));
            const QString source = stringMember(field, QStringLiteral("source"));
            const qint64 count = integerMember(field, QStringLiteral("count"));
            // integerMember gives 0 for text, fractions and missing counts, so the lower bound of
            // 1 rejects those as well.
            if (!fieldLabelPattern().match(label).hasMatch() || labels.contains(label) || source.isEmpty()
                || count < 1 || count > 10000)
                return fail(error, QStringLiteral("Fields need unique uppercase labels, sources and counts (1-10000)."));
            labels.insert(label);
            if (source == QLatin1String("@record")) {
                if (count != 1)
                    return fail(error, QStringLiteral("@record must be a scalar."));
                // Counted and not just flagged, so that two @record fields under different labels
                // are refused as firmly as none at all.
                ++records;
            }
        }
        if (records != 1)
            return fail(error, QStringLiteral("Exactly one @record field is required for result tracking."));
    } else {
        // Built once and kept, since the mode table does not change while the program runs.
        static const QStringList modeKeys = bindingModeKeys();
        QSet<QString> names;
        for (const QJsonValue& value : bindings) {
            const QJsonObject binding = value.toObject();
            const QString bindingName = stringMember(binding, QStringLiteral("name"));
            if (!bindingNamePattern().match(bindingName).hasMatch() || names.contains(bindingName)
                || !modeKeys.contains(stringMember(binding, QStringLiteral("mode"))))
                return fail(error, QStringLiteral("Template bindings require unique names and valid mapping modes."));
            names.insert(bindingName);
            const QString folder = stringMember(binding, QStringLiteral("value"));
            // Only the path mode treats its value as a folder name. A blank value is accepted
            // there, and values of other modes are not looked at.
            if (stringMember(binding, QStringLiteral("mode")) == QLatin1String("path") && !folder.trimmed().isEmpty()
                && !isSafeRelativePath(folder))
                return fail(error,
                            QStringLiteral("Auto folder ${%1} needs a safe run-relative folder name.").arg(bindingName));
        }
    }

    // 6. Library files.
    QSet<QString> targetKeys(reservedRunFolderNames().cbegin(), reservedRunFolderNames().cend());
    // Kept apart from targetKeys, which starts out filled with the reserved names. If step 7
    // searched targetKeys, an entry of supervisor.sh would count as supplied although no file
    // delivers it.
    QSet<QString> fileTargets;
    for (const QJsonValue& value : job.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString target = stringMember(file, QStringLiteral("target"));
        // Different spellings of one target have to give one key, or two files could land on the
        // same path. Scripts\..\Run.json becomes Scripts/../Run.json, then Run.json, then
        // run.json, and is refused as reserved. The reserved names hold for the top level only:
        // sub/run.json is a different key.
        const QString key = QDir::cleanPath(QString(target).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower();
        if (!isSafeRelativePath(stringMember(file, QStringLiteral("source"))) || !isSafeRelativePath(target)
            || targetKeys.contains(key) || isRecipeTargetKey(key))
            return fail(error, QStringLiteral("Library files need safe, distinct relative source/target paths."));
        // Added after the test, so a second file with the same key finds the first one and is
        // refused.
        targetKeys.insert(key);
        fileTargets.insert(key);
    }

    // 7. Entry scripts among the files.
    if (!fileTargets.contains(entry.toLower())
        || (!recoveryOptional && !fileTargets.contains(recoveryEntry.toLower())))
        return fail(error, QStringLiteral("Both entry scripts must be supplied in files."));

    // 8. Output.
    const QJsonObject output = job.value(QLatin1String("output")).toObject();
    // A bindings Job may do without results altogether. As soon as output has any member, the data
    // path and import configuration below become required; in the fields form they are required
    // from the start.
    if (bindingsForm && output.isEmpty())
        return true;
    if (!isSafeRelativePath(stringMember(output, QStringLiteral("data"))))
        return fail(error, QStringLiteral("Output needs a run-relative Results data path (for example "
                                          "output/GA-LEI/inv.output.dat). Set it in the playbook's result "
                                          "configuration."));
    // The definition is optional, as is the project folder below: empty passes, anything else has
    // to obey the path rule.
    const QString definition = stringMember(output, QStringLiteral("definition"));
    if (!definition.isEmpty() && !isSafeRelativePath(definition))
        return fail(error, QStringLiteral("Output needs a run-relative Results definition (DFN) path. Set it in the "
                                          "playbook's result configuration."));
    const QString projectFolder = stringMember(output, QStringLiteral("projectFolder"));
    if (!projectFolder.isEmpty() && !isSafeRelativePath(projectFolder))
        return fail(error, QStringLiteral("Result project folder must be a safe run-relative path."));
    // Either one is enough: a non-blank importJson or at least one inline column mapping. Missing
    // nested members read as empty objects and arrays, so the chain needs no presence checks of
    // its own.
    if (stringMember(output, QStringLiteral("importJson")).trimmed().isEmpty()
        && output.value(QLatin1String("import")).toObject().value(QLatin1String("columnMappings")).toArray().isEmpty())
        return fail(error, QStringLiteral("Output needs an import configuration: reference an import recipe JSON "
                                          "(importJson) or supply inline column mappings."));
    return true;
}

// Judges the text alone and never touches the disk, so it says nothing about links. Whoever goes
// on to use the path on disk needs resolveInsideFolder as well.
bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    // The colon test below does not replace this one, because cleaning can swallow the prefix: on
    // Unix, C:x/../data cleans to data, which holds no colon any more.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return false;
    // Cleaning folds the inner dot segments, so only a real climb is left at the front: a/../b
    // becomes b and passes, a/../../b becomes ../b and is refused, and a/.. becomes a single dot,
    // the folder itself, which is refused too.
    const QString cleaned = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return !cleaned.contains(QLatin1Char(':')) && cleaned != QLatin1String("..")
           && !cleaned.startsWith(QLatin1String("../")) && cleaned != QLatin1String(".");
}

// Works upwards from the target to the folder and checks each level on the way. With folder
// /runs/a and path out/new it looks at /runs/a/out/new, then /runs/a/out, and stops at /runs/a,
// which is itself not tested for being a link.
int resolveInsideFolder(const QString& folder, const QString& relativePath, QString* resolved)
{
    const QString folderAbsolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Empty when the folder does not exist.
    const QString folderCanonical = QFileInfo(folder).canonicalFilePath();
    const QString target = QDir::cleanPath(
        QDir(folderAbsolute).absoluteFilePath(QString(relativePath).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    // Written before the walk, so the caller receives a path even when the answer is not kInside.
    // Only the return value tells whether it may be used.
    if (resolved)
        *resolved = target;

    // Plain comparison of cleaned paths: resolving links here would let a link to the folder
    // pass for the folder itself.
    QString current = target;
    while (current != folderAbsolute) {
        const QFileInfo info(current);
        // Has to come before exists(), which follows links: a link to a missing target would
        // otherwise look like a level that has yet to be created.
        if (isLink(info))
            return kLeavesFolder;
        // Levels that do not exist are passed over, so a path can be resolved before its folders
        // are made. The added slash keeps a neighbour out: /runs/ab/x starts with /runs/a but not
        // with /runs/a/.
        if (info.exists()
            && (folderCanonical.isEmpty() || !info.canonicalFilePath().startsWith(folderCanonical + QLatin1Char('/'))))
            return kLeavesFolder;
        const QString parent = QDir::cleanPath(info.absolutePath());
        // The root is its own parent, so without this exit a walk that never meets the folder
        // would not end.
        if (parent == current)
            return kUnresolved;
        current = parent;
    }
    return kInside;
}

bool resolveRunRelativeFolder(const QString& runFolder, const QString& relativePath, QString* resolved,
                              QString* error, const QString& failureMessage)
{
    // This also refuses a single dot, for which resolveInsideFolder would answer kInside at once
    // because target and folder are equal.
    if (!isSafeRelativePath(relativePath))
        return fail(error, QStringLiteral("Result project folder must be a safe run-relative path."));
    switch (resolveInsideFolder(runFolder, relativePath, resolved)) {
    case kInside:
        return true;
    case kUnresolved:
        return fail(error, QStringLiteral("Cannot resolve run-relative result project folder."));
    default:
        return fail(error, failureMessage.isEmpty()
                               ? QStringLiteral("Result project folder must stay inside the run folder without links.")
                               : failureMessage);
    }
}

QString playbookFolderPath(const QString& directory, const QString& name)
{
    // For the directory /jobs and the name GA this gives /jobs/playbook-GA. Nothing is created or
    // checked here; the name has to have passed the single-folder rule of validateJob.
    return QDir(directory).filePath(QStringLiteral("playbook-") + name);
}

bool readFileBytes(const QString& path, QByteArray* bytes, QString* error)
{
    // Only regular files are read: a pipe would hold the reading task until a writer came.
    if (QString refusal; !core::checkRegularFile(path, &refusal, QStringLiteral("Cannot read %1: not a regular file").arg(path)))
        return fail(error, refusal);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    // readAll returns whatever it got and reports trouble only through error(), so without this
    // test a partly read file would pass as complete.
    if (file.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // The caller's buffer is replaced only after a full read and keeps its content on failure.
    // Passing null just tests whether the file can be read.
    if (bytes)
        *bytes = std::move(content);
    return true;
}

bool readJsonObjectFile(const QString& path, QJsonObject* object, QString* error)
{
    QByteArray bytes;
    if (!readFileBytes(path, &bytes, error))
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON with an array at the top is refused too, since callers work with named members.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(error, QStringLiteral("Invalid JSON in %1: %2").arg(path, parseError.errorString()));
    if (object)
        *object = document.object();
    return true;
}

bool writeFileCreatingParents(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    // mkpath also succeeds when the folder is already there, so repeated writes to one place are
    // fine.
    if (!QDir().mkpath(info.absolutePath()))
        return fail(error, QStringLiteral("Cannot create parent directory for %1").arg(path));
    platform::SafeFile file(path);
    // The order matters: commit is reached only after a successful open and a write of the full
    // length, so a short write is reported and never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

// Changes run in place, one pair at a time. If updatedUtc cannot be read, createdUtc has already
// been converted by then. A record without the old keys passes unchanged, so a second call does
// nothing.
bool convertRunTimestampsToLocal(QJsonObject& run, QString* error)
{
    static const QPair<QString, QString> pairs[] = {
        {QStringLiteral("createdUtc"), QStringLiteral("createdLocal")},
        {QStringLiteral("updatedUtc"), QStringLiteral("updatedLocal")},
    };
    for (const auto& [oldKey, newKey] : pairs) {
        if (!run.contains(oldKey))
            continue;
        // A trailing Z marks the text as UTC and toLocalTime then shifts it: at two hours ahead,
        // 10:00:00.000Z is stored as 12:00:00.000. Text without an offset is taken as local and
        // keeps its clock time.
        const QDateTime stamp = QDateTime::fromString(run.value(oldKey).toString(), Qt::ISODateWithMs);
        // A value that is not a string reads as empty text and ends here, which keeps the old key
        // in the record instead of losing the time.
        if (!stamp.isValid())
            return fail(error, QStringLiteral("Cannot convert the stored %1 timestamp to local time.").arg(oldKey));
        run.insert(newKey, stamp.toLocalTime().toString(Qt::ISODateWithMs));
        run.remove(oldKey);
    }
    return true;
}

bool markRunUpdated(QJsonObject& run, QString* error)
{
    // The conversion has to come first. If updatedUtc stayed in the record, a later conversion
    // would overwrite the newer updatedLocal with that old time.
    if (!convertRunTimestampsToLocal(run, error))
        return false;
    run.insert(QStringLiteral("updatedLocal"), nowLocalText());
    return true;
}

QString mainProgramExecutablePath()
{
    const QString own = QCoreApplication::applicationFilePath();
    const QFileInfo info(own);
    // completeBaseName drops the last suffix, so tessaron.exe is recognised as well.
    if (info.completeBaseName() == QLatin1String("tessaron") || info.fileName() == QLatin1String("tessaron"))
        return own;
    const QString beside = QDir(info.absolutePath()).filePath(QStringLiteral("tessaron"));
    // isFile and not exists, so that a folder of that name is not taken for the program.
    return QFileInfo(beside).isFile() ? beside : own;
}

}  // namespace processing::external
