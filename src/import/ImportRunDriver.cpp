/*
 * Runs one import from start to end around importToArchive and reports it in an ImportSummary.
 * executeImportRun first fixes one run name, from which the config, launcher and log paths are
 * built, then opens the log and writes the artifacts asked for, and only then touches the archive.
 * After an import that brought in lines it stores the project settings and adds a line to the
 * project history. ImportRunLog keeps references to the run's options and summary, so log lines
 * reach the caller's callbacks and log failures show in the summary. An artifact that cannot be
 * written ends the run before the import, whereas log, settings and history failures only become
 * warnings.
 */
#include "import/ImportRunDriver.h"

#include "core/Paths.h"
#include "core/ProjectHistory.h"
#include "core/archive/ArchiveReader.h"
#include "import/ImportConfigFile.h"
#include "import/ImportRun.h"
#include "import/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QTemporaryFile>
#include <QVariant>
#include "core/ErrorOut.h"

namespace qirdata {

namespace {

// For paths shown in messages and for the words of the launcher script; files are opened with the
// paths as Qt gives them.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

using core::fail;

// The first choice that is not blank wins: the given base name, the project label, then the source
// file's name. The text is returned untrimmed and may be empty, because sanitizeArtifactBaseName
// trims it and supplies the fallback name.
QString artifactBase(const ArchiveImportRequest& request, const QString& baseName)
{
    if (!baseName.trimmed().isEmpty())
        return baseName;
    if (!request.projectLabel.trimmed().isEmpty())
        return request.projectLabel;
    if (!request.sourcePath.trimmed().isEmpty()) {
        // Only the last suffix is dropped: "/data/survey.v2.xyz" gives "survey.v2". A file named
        // just ".csv" gives an empty name and falls through to the empty result.
        const QString name = QFileInfo(request.sourcePath.trimmed()).completeBaseName();
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

// Both the search for a free run name and the default log path of the request take the path from
// here, so the name that was checked is the name that is used.
QString appendPointsPathFor(const QString& folder, const QString& runName)
{
    return QDir(folder).filePath(runName + QStringLiteral(".append-points.csv"));
}

}  // namespace

QString sanitizeArtifactBaseName(const QString& base)
{
    // A base of spaces alone counts as empty and gets the fixed name, so the run name never starts
    // with the underscore before the time stamp for that reason.
    const QString name = base.trimmed();
    if (name.isEmpty())
        return QStringLiteral("tessaron_import");
    // The run's files add a time stamp, a counter and suffixes such as ".append-points.csv" (and
    // a temporary name while written): a long label must not push them past the file system's
    // 255-byte name limit. The label itself is kept whole in the project.
    return collapseToFileNameCharacters(name).left(kMaxArtifactBaseNameLength);
}

QString resolveOutputDirectory(const QString& directory)
{
    return core::resolvedAbsolutePath(directory);
}

// Builds paths only and creates nothing. With avoidExisting the whole set moves to a new run name
// as soon as one of its files exists, so the files of one run share a name and are not mixed with
// those of another.
ImportArtifactPaths makeImportArtifactPaths(const ArchiveImportRequest& request, const QString& baseName,
                                            const QDateTime& now, bool avoidExisting)
{
    ImportArtifactPaths paths;
    paths.outputDirectory = resolveOutputDirectory(request.outputDirectory);
    // With no output directory the names are built against the current folder, but
    // paths.outputDirectory stays empty; executeImportRun relies on that to refuse the run.
    const QDir folder(paths.outputDirectory.isEmpty() ? QDir::currentPath() : paths.outputDirectory);
    // Both parts go in through a single arg() call, so text such as "%2" inside the base would not
    // be taken as a place marker.
    const QString stem = QStringLiteral("%1_%2").arg(sanitizeArtifactBaseName(artifactBase(request, baseName)),
                                                     now.toString(QStringLiteral("yyMMdd_HHmmss")));
    // An append-points path given in the request does not depend on the run name, so a new name
    // could not free it. Only the default path takes part in the check below.
    const bool defaultAppendPoints = request.appendPointLogPath.trimmed().isEmpty();
    // If the stem S is taken, S_2 is tried next and then S_3; the first attempt carries no number.
    // The check reserves nothing: a config or launcher file that appears between here and the
    // write makes writeArtifactFile fail instead of being replaced.
    for (int attempt = 1;; ++attempt) {
        paths.runName = attempt == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(attempt);
        paths.configPath = folder.filePath(paths.runName + QStringLiteral(".import.json"));
        paths.batchPath = folder.filePath(paths.runName + QStringLiteral(".import.sh"));
        paths.logPath = folder.filePath(paths.runName + QStringLiteral(".import.log"));
        if (!avoidExisting)
            break;
        const bool taken = QFileInfo::exists(paths.configPath) || QFileInfo::exists(paths.batchPath)
                           || QFileInfo::exists(paths.logPath)
                           || (defaultAppendPoints && QFileInfo::exists(appendPointsPathFor(folder.path(), paths.runName)));
        if (!taken)
            break;
    }
    return paths;
}

// Writes the whole content or reports failure through error. The two branches differ in how the
// file gets its final name: with overwrite it may replace an existing file, without it an existing
// file is an error, both at the start and at the final rename.
bool writeArtifactFile(const QString& path, const QByteArray& bytes, bool overwrite, QString* error,
                       QFileDevice::Permissions permissions)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("No target path provided for artifact write."));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!overwrite && QFileInfo::exists(path))
        return fail(error, QStringLiteral("File already exists: %1").arg(native(absolute)));
    if (!core::ensureParentDirectory(path, error))
        return false;

    if (overwrite) {
        platform::SafeFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return fail(error, QStringLiteral("Unable to write %1: %2").arg(absolute, file.errorString()));
        if (file.write(bytes) != bytes.size()) {
            // Without the cancel, the incomplete content could still be committed over the file
            // that is already there.
            file.cancelWriting();
            return fail(error, QStringLiteral("Short write for %1: %2").arg(absolute, file.errorString()));
        }
        file.setPermissions(permissions);
        if (!file.commit())
            return fail(error, QStringLiteral("Failed to finalize %1: %2").arg(absolute, file.errorString()));
        // On this branch the result of setting permissions is not part of success; the branch
        // below treats it as an error.
        QFile::setPermissions(path, permissions);
        return true;
    }

    // Written beside the target and then renamed without replacing: a file of the same name that
    // appears meanwhile (another run in the same second) is left alone.
    QTemporaryFile file(QFileInfo(absolute).absolutePath() + QStringLiteral("/.") + QFileInfo(absolute).fileName()
                        + QStringLiteral(".XXXXXX"));
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system. It removes itself on each early return below, because auto-remove is on by default.
    if (!file.open())
        return fail(error, QStringLiteral("Unable to write %1: %2").arg(absolute, file.errorString()));
    if (file.write(bytes) != bytes.size())
        return fail(error, QStringLiteral("Short write for %1: %2").arg(absolute, platform::writeErrorText(file)));
    // Flushing here brings out write errors still held in the buffer, such as a full disk, while
    // the file has its temporary name. Permissions are set before the rename too, so a launcher is
    // already executable when it appears under its final name.
    if (!file.flush() || !file.setPermissions(permissions))
        return fail(error, QStringLiteral("Failed to finalize %1: %2").arg(absolute, platform::writeErrorText(file)));
    // QTemporaryFile::rename does not replace an existing file. The check after a failure only
    // chooses the message: a name taken in the meantime, or some other cause.
    if (!file.rename(absolute)) {
        if (QFileInfo::exists(absolute))
            return fail(error, QStringLiteral("File already exists: %1").arg(native(absolute)));
        return fail(error, QStringLiteral("Failed to finalize %1: %2").arg(absolute, file.errorString()));
    }
    // Has to follow the successful rename: the object now refers to the final name, and with
    // auto-remove still on its destructor would delete the finished file.
    file.setAutoRemove(false);
    return true;
}

// Opens the log and leaves it open for the caller, who writes to it and commits it. It refuses an
// empty path, and an existing file unless overwrite is set, with the same messages as
// writeArtifactFile.
bool openArtifactLogFile(const QString& path, bool overwrite, platform::SafeFile& file, QString* error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("No target path provided for artifact write."));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!overwrite && QFileInfo::exists(path))
        return fail(error, QStringLiteral("File already exists: %1").arg(native(absolute)));
    if (!core::ensureParentDirectory(path, error))
        return false;
    if (file.isOpen())
        file.cancelWriting();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(error, QStringLiteral("Unable to write %1: %2").arg(absolute, file.errorString()));
    return true;
}

QString compactJsonText(const QJsonObject& object)
{
    if (object.isEmpty())
        return QStringLiteral("{}");
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString formatRunLogLine(const QDateTime& time, const QString& level, const QString& message)
{
    // Qt reads "hh" as a 24-hour value here, since the format has no AM/PM part.
    const QString stamp = time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A separate form, so that an empty message leaves no space at the end of the line.
    if (message.isEmpty())
        return QStringLiteral("[%1] %2").arg(stamp, level);
    return QStringLiteral("[%1] %2 %3").arg(stamp, level, message);
}

// Names the program build that made the log. With no application object and neither name nor
// version set, the line reads "Tessaron dev (dirty=false)".
QString runLogIdentityLine()
{
    QString name = QCoreApplication::applicationName().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Tessaron");
    QString version = QCoreApplication::applicationVersion().trimmed();
    if (version.isEmpty())
        version = QStringLiteral("dev");
    QString tag;
    bool dirty = false;
    // The static name and version can be read without an application object, but the build
    // properties hang on the instance. A property that was not set reads as an empty tag or as
    // false.
    if (const QCoreApplication* application = QCoreApplication::instance()) {
        tag = application->property("qir.gitTag").toString().trimmed();
        dirty = application->property("qir.dirtyBuild").toBool();
    }
    const QString dirtyText = dirty ? QStringLiteral("true") : QStringLiteral("false");
    if (tag.isEmpty() || tag == QLatin1String("unknown"))
        return QStringLiteral("%1 %2 (dirty=%3)").arg(name, version, dirtyText);
    return QStringLiteral("%1 %2 (tag=%3 | dirty=%4)").arg(name, version, tag, dirtyText);
}

// Inside single quotes a POSIX shell takes every character literally except the quote itself. So
// each quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// Empty text becomes '', which is still one word.
QString shellQuote(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Returns a script that starts the program with the config file as its import request. With exec
// the program replaces the shell, so whoever starts the script gets the program's own exit status.
// The three words go in through one arg() call, so a percent sign in a path is not read as a place
// marker.
QByteArray importLauncherScript(const QString& executablePath, const QString& configPath)
{
    // No shell expansion can reach the paths: each is one single-quoted word.
    const QString command = QStringLiteral("exec %1 %2 %3")
                                .arg(shellQuote(native(executablePath)), shellQuote(QStringLiteral("--import-json")),
                                     shellQuote(native(configPath)));
    return (QStringLiteral("#!/bin/sh\n") + command + QLatin1Char('\n')).toUtf8();
}

// Keeps references, not copies: options and summary must both outlive the log, whose destructor
// still writes to the summary and may call onWarning.
ImportRunLog::ImportRunLog(const ImportRunOptions& options, ImportSummary& summary)
    : m_options(options)
    , m_summary(summary)
{
}

ImportRunLog::~ImportRunLog()
{
    close();
}

// A log that cannot be opened does not stop the run. The reason goes into the kept text and to
// onWarning, and later lines are still collected and passed on. logSaved set here is provisional:
// a failed write or commit takes it back.
void ImportRunLog::open(const QString& path, bool overwrite)
{
    QString error;
    if (openArtifactLogFile(path, overwrite, m_file, &error)) {
        m_summary.logSaved = true;
        return;
    }
    m_summary.logSaved = false;
    if (!error.isEmpty()) {
        m_text += formatRunLogLine(QDateTime::currentDateTime(), QStringLiteral("WARNING"), error)
                  + QLatin1Char('\n');
        if (m_options.onWarning)
            m_options.onWarning(error);
    }
}

// Stands without time stamp and level, and is left out altogether when no log file is open.
void ImportRunLog::writeIdentityLine()
{
    if (!m_file.isOpen())
        return;
    const QString line = runLogIdentityLine();
    m_text += line + QLatin1Char('\n');
    if (m_options.onInfo)
        m_options.onInfo(line);
    writeLineToFile(line);
}

void ImportRunLog::info(const QString& message)
{
    append(QStringLiteral("INFO"), message);
}

void ImportRunLog::warning(const QString& message)
{
    append(QStringLiteral("WARNING"), message);
}

// One message goes three ways: stamped into the kept text, bare to the matching callback, and
// stamped into the file if it is open. The callback is called before the file write, so a write
// error is reported after the message that met it.
void ImportRunLog::append(const QString& level, const QString& message)
{
    const QString line = formatRunLogLine(QDateTime::currentDateTime(), level, message);
    m_text += line + QLatin1Char('\n');
    const bool isWarning = level == QLatin1String("WARNING");
    if (isWarning && m_options.onWarning)
        m_options.onWarning(message);
    else if (!isWarning && m_options.onInfo)
        m_options.onInfo(message);
    writeLineToFile(line);
}

void ImportRunLog::writeLineToFile(const QString& line)
{
    if (!m_file.isOpen())
        return;
    const QByteArray bytes = line.toUtf8();
    // Each line is flushed, so an error shows at the line that caused it and not first at the
    // final commit. The chain stops at the first step that fails.
    const bool ok = m_file.write(bytes) == bytes.size() && m_file.write("\n", 1) == 1 && m_file.flush();
    if (ok)
        return;
    // Built before the file is cancelled, so that it holds the error of the failed write. After
    // this the log goes on without a file.
    const QString message =
        QStringLiteral("Unable to write %1: %2").arg(native(m_file.fileName()), m_file.errorString());
    m_file.cancelWriting();
    m_file.commit();
    m_summary.logSaved = false;
    m_text += formatRunLogLine(QDateTime::currentDateTime(), QStringLiteral("WARNING"), message) + QLatin1Char('\n');
    if (m_options.onWarning)
        m_options.onWarning(message);
}

// Runs once: the destructor's call does nothing after an explicit one. The kept text reaches the
// summary here only, so anything logged after the first close is missing from logText.
void ImportRunLog::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_file.isOpen() && !m_file.commit()) {
        const QString message =
            QStringLiteral("Unable to write %1: %2").arg(native(m_file.fileName()), m_file.errorString());
        m_summary.logSaved = false;
        m_text += formatRunLogLine(QDateTime::currentDateTime(), QStringLiteral("WARNING"), message) + QLatin1Char('\n');
        if (m_options.onWarning)
            m_options.onWarning(message);
    }
    m_summary.logText = m_text;
}

namespace {

// The import's own counts, flags and warnings; the driver's folder, artifact and log fields stay.
void copyImportResult(ImportSummary& to, const ImportSummary& from)
{
    to.linesWritten = from.linesWritten;
    to.stations = from.stations;
    to.linesFound = from.linesFound;
    to.linesSkipped = from.linesSkipped;
    to.linesImported = from.linesImported;
    to.hasCdi = from.hasCdi;
    to.appendMatched = from.appendMatched;
    to.appendSnapped = from.appendSnapped;
    to.appendNew = from.appendNew;
    to.appendClaimedSkips = from.appendClaimedSkips;
    to.appendPointsCsvPath = from.appendPointsCsvPath;
    // Replaces the list, so the copy has to come before the driver adds its own warnings about
    // settings and history.
    to.warnings = from.warnings;
    to.cancelled = from.cancelled;
}

// Project settings after an import that brought in lines.
ProjectSettingValues projectSettingsAfterImport(const ArchiveImportRequest& request, bool cdiImported,
                                                bool folderHeldArchive)
{
    ProjectSettingValues values;
    const QString reference = request.coordinateReference.trimmed();
    // A new project gets the entry even when the reference is empty. For a folder that already
    // held an archive an empty reference is left out, so the stored one is not overwritten.
    if (!folderHeldArchive || !reference.isEmpty())
        values.append({QStringLiteral("project/coordinateReference"), reference});
    // Values converted to the project's encoding leave the project's type and scalar as they are.
    if (cdiImported && !request.cdiProjectEncoding) {
        values.append({QStringLiteral("cdi_data/dataType"), cdiValueTypeName(request.cdiDataType)});
        values.append({QStringLiteral("cdi_data/dataScalar"), request.cdiDataScalar});
        // Display settings are given only to a new project; a later import leaves the view
        // settings of an existing one alone.
        if (!folderHeldArchive) {
            values.append({QStringLiteral("section/displayDataType"),
                           cdiValueTypeName(settings::section::LogResistivity)});
            values.append({QStringLiteral("section/histogramEqualized"), false});
            values.append({QStringLiteral("section/histogramGlobal"), false});
            values.append({QStringLiteral("section/invertLut"), true});
            values.append({QStringLiteral("section/dataMin"), 0.0});
            values.append({QStringLiteral("section/dataMax"), 0.0});
        }
    }
    return values;
}

}  // namespace

// Failures are returned in summary.error, with the artifacts saved so far still marked as saved.
// An empty error does not mean that everything was stored: settings or history that could not be
// written are listed in unwritten.
ImportSummary executeImportRun(const ImportRunOptions& options)
{
    ImportSummary summary;
    const ImportArtifactPaths paths =
        makeImportArtifactPaths(options.request, QString(), QDateTime::currentDateTime(), !options.overwriteArtifacts);
    summary.archiveFolder = paths.outputDirectory;
    summary.artifactBaseName = paths.runName;
    summary.configPath = paths.configPath;
    summary.batchPath = paths.batchPath;
    summary.logPath = paths.logPath;

    const QString outputFolder = paths.outputDirectory;
    if (outputFolder.isEmpty()) {
        summary.error = QStringLiteral("Output directory is not configured for import.");
        return summary;
    }

    // A copy, so that filling in the append-points path and the project's encoding does not change
    // the caller's options.
    ArchiveImportRequest request = options.request;
    if (request.appendPointLogPath.trimmed().isEmpty())
        request.appendPointLogPath = appendPointsPathFor(outputFolder, paths.runName);

    // Nothing below calls close(); the destructor does it on whichever return is taken.
    ImportRunLog log(options, summary);
    if (options.writeLog) {
        log.open(paths.logPath, options.overwriteArtifacts);
        log.writeIdentityLine();
    }

    // Built after the append-points path is filled in but before the project's encoding is looked
    // up, so the saved config holds the run's actual log path and the encoding just as the caller
    // gave it.
    const QJsonObject config = buildImportConfigJson(request, options.extraConfigMembers);
    log.info(QStringLiteral("Starting import run"));
    if (!options.invocation.trimmed().isEmpty())
        log.info(QStringLiteral("Invocation: ") + options.invocation.trimmed());
    if (!options.invocationParameters.isEmpty())
        log.info(QStringLiteral("Invocation parameters: ") + compactJsonText(options.invocationParameters));
    const QString version = config.value(QStringLiteral("version")).toVariant().toString();
    if (!version.isEmpty())
        log.info(QStringLiteral("Import file version: ") + version);
    log.info(QStringLiteral("Import request: ") + compactJsonText(config));

    if (options.writeConfig) {
        QString error;
        if (!writeArtifactFile(paths.configPath, QJsonDocument(config).toJson(QJsonDocument::Indented),
                               options.overwriteArtifacts, &error)) {
            summary.error = error;
            log.warning(error);
            return summary;
        }
        summary.configSaved = true;
        log.info(QStringLiteral("Wrote import config to %1").arg(native(paths.configPath)));
    }

    if (options.writeBatch) {
        // A config file written just before stays on disk, and configSaved stays true, when the
        // launcher cannot be made.
        if (options.executablePath.trimmed().isEmpty()) {
            summary.error = QStringLiteral("Executable path required for batch generation.");
            log.warning(summary.error);
            return summary;
        }
        QString error;
        // Mode 755: the owner may read, write and run the script, group and others may read and
        // run it.
        const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                    | QFileDevice::ExeOther;
        if (!writeArtifactFile(paths.batchPath, importLauncherScript(options.executablePath.trimmed(), paths.configPath),
                               options.overwriteArtifacts, &error, executable)) {
            summary.error = error;
            log.warning(error);
            return summary;
        }
        summary.batchSaved = true;
        log.info(QStringLiteral("Wrote batch launcher to %1").arg(native(paths.batchPath)));
    }

    // Lets a caller prepare config and launcher alone; the archive, its settings and its history
    // are not touched.
    if (!options.performImport)
        return summary;

    // Must be determined before the import, which itself puts an archive into the folder. Asked
    // afterwards, a new project would pass for an existing one and miss its display settings.
    const bool folderHeldArchive = core::archive::looksLikeArchiveFolder(core::toFsPath(outputFolder));
    // A scale or type given for this import must not change how the lines already there read.
    if (folderHeldArchive && request.targetMode != ImportTargetMode::Overwrite && options.storeProjectSettings
        && options.loadProjectCdiEncoding)
        request.cdiProjectEncoding = options.loadProjectCdiEncoding(outputFolder);

    ImportExecutionOptions execution;
    execution.progress = options.onProgress;
    execution.cancelRequested = options.isCancelled;
    execution.reader = options.reader;
    QString importError;
    const ImportSummary imported = importToArchive(request, &importError, execution);
    // Copied before the error is looked at, so that a failed or cancelled import still reports its
    // counts. Such a run ends just below, without settings or history.
    copyImportResult(summary, imported);
    if (!importError.isEmpty()) {
        summary.error = importError;
        log.warning(importError);
        return summary;
    }

    for (const QString& warning : imported.warnings)
        log.warning(warning);

    // When no line was imported, for instance because each was skipped, the settings and the
    // history stay as they were.
    if (summary.linesImported > 0) {
        if (options.storeProjectSettings
            && !options.storeProjectSettings(
                outputFolder, projectSettingsAfterImport(request, summary.hasCdi, folderHeldArchive))) {
            QString message = QStringLiteral("The archive was imported, but project settings could not be saved in %1.")
                                  .arg(native(outputFolder));
            const QString ini = QDir(outputFolder).filePath(QStringLiteral("tessaron.ini"));
            if (const QString refusal = core::projectFileRefusalText(ini); !refusal.isEmpty())
                message += QLatin1Char(' ') + refusal;
            log.warning(message);
            summary.warnings.append(message);
            summary.unwritten.append(message);
        }
        // Counts the warnings of the import itself, not summary.warnings, which may have grown
        // above: two import warnings and a failed settings write give 2 here while the summary
        // holds 3. The closing log line counts the same way.
        const QString historyMessage = QStringLiteral("%1; mode=%2; %3 lines, %4 stations; %5 warnings")
                                           .arg(request.sourcePath, importTargetModeName(request.targetMode))
                                           .arg(summary.linesImported)
                                           .arg(summary.stations)
                                           .arg(imported.warnings.size());
        QString historyError;
        if (!core::appendProjectHistory(outputFolder, QStringLiteral("Import"), historyMessage,
                                        &historyError)) {
            // The lines are in: only the history line, written after them, is missing.
            const QString message =
                QStringLiteral("The import's %1 lines are in %2; only its line in the project history could not be "
                               "written: %3")
                    .arg(summary.linesImported)
                    .arg(native(outputFolder), historyError);
            log.warning(message);
            summary.warnings.append(message);
            summary.unwritten.append(message);
        }
    }

    // This line goes into the log it speaks of, so it has to be written while the file is still
    // open.
    if (log.fileOpen())
        log.info(QStringLiteral("Saved import log to %1").arg(native(paths.logPath)));
    log.info(QStringLiteral("Import summary: linesFound=%1 linesSkipped=%2 linesImported=%3 stations=%4 warnings=%5")
                 .arg(summary.linesFound)
                 .arg(summary.linesSkipped)
                 .arg(summary.linesImported)
                 .arg(summary.stations)
                 .arg(imported.warnings.size()));
    return summary;
}

// Builds the text shown after a run, one fact per line and no line break at the end. It does not
// look at summary.error: a failed run gets the first line too, so callers have to check the error
// themselves.
QString formatImportSummary(const ImportSummary& summary)
{
    QStringList lines;
    const QString folder = summary.archiveFolder.trimmed();
    lines << QStringLiteral("Imported %1 stations across %2 lines. Archive files written to: %3")
                 .arg(summary.stations)
                 .arg(summary.linesWritten)
                 .arg(folder.isEmpty() ? QStringLiteral(".") : native(folder));
    // Left out when all three counts are zero, as after a run that only wrote its config and
    // launcher.
    if (summary.linesFound > 0 || summary.linesSkipped > 0 || summary.linesImported > 0) {
        lines << QStringLiteral("Line summary: source=%1, skipped=%2, selected for import=%3")
                     .arg(summary.linesFound)
                     .arg(summary.linesSkipped)
                     .arg(summary.linesImported);
    }
    if (summary.configSaved)
        lines << QStringLiteral("Saved import config to: %1").arg(native(summary.configPath));
    if (summary.batchSaved)
        lines << QStringLiteral("Saved import batch to: %1").arg(native(summary.batchPath));
    if (summary.logSaved)
        lines << QStringLiteral("Saved import log to: %1").arg(native(summary.logPath));
    if (!summary.appendPointsCsvPath.trimmed().isEmpty())
        lines << QStringLiteral("Saved append-points CSV to: %1").arg(native(summary.appendPointsCsvPath.trimmed()));
    if (!summary.warnings.isEmpty()) {
        QString line = QStringLiteral("Warnings recorded: %1").arg(summary.warnings.size());
        // The log is named only if it was saved, so the text does not point to a file that is not
        // there.
        if (summary.logSaved)
            line += QStringLiteral(" (see %1)").arg(native(summary.logPath));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qirdata
