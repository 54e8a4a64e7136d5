#pragma once

// One logged import run around importToArchive: the run's configuration file, its shell
// launcher and its log, the import itself, then the project settings and the history entry.

#include "import/ImportRequest.h"

#include <QDateTime>
#include <QFile>

#include "platform/SafeWrite.h"
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

namespace qirdata {

// Project settings as (key, value) pairs in the order they are set.
using ProjectSettingValues = QList<std::pair<QString, QVariant>>;

// The import's own summary plus what the run driver adds.
struct ImportRunOptions {
    ArchiveImportRequest request;
    std::function<void(const ImportProgressEvent&)> onProgress;
    std::function<bool()> isCancelled;
    datareaders::DatasetReader* reader = nullptr;  // not owned
    std::function<void(const QString&)> onInfo;
    std::function<void(const QString&)> onWarning;
    QString invocation;  // "CLI", "GUI", "GUI.NewProject", "GUI.DirectCsv"
    QJsonObject invocationParameters;
    bool overwriteArtifacts = false;
    bool writeConfig = true;
    bool writeBatch = true;
    bool writeLog = false;
    bool performImport = true;
    QString executablePath;  // the program the launcher starts
    QJsonObject extraConfigMembers;
    // Saves the project settings an import leaves behind in the output folder; false when they
    // could not be saved. The library writes no settings itself: unset, none are stored.
    std::function<bool(const QString& folder, const ProjectSettingValues& values)> storeProjectSettings;
    // The CDI data type and scalar the project in `folder` reads its lines with. Set together
    // with storeProjectSettings: an import into a project with lines stores its values this way.
    std::function<std::pair<int, double>(const QString& folder)> loadProjectCdiEncoding;
};

struct ImportArtifactPaths {
    QString outputDirectory;  // resolved; may be empty
    QString runName;          // "<base>_<yyMMdd_HHmmss>", with "_2", "_3" … when taken
    QString configPath;
    QString batchPath;
    QString logPath;
};

// Synchronous on the caller's thread; success leaves `error` empty.
ImportSummary executeImportRun(const ImportRunOptions& options);

// The text shown after a run, lines joined with "\n".
QString formatImportSummary(const ImportSummary& summary);

// Trimmed; empty gives "tessaron_import"; runs outside [A-Za-z0-9_-] become one "_"; at most
// kMaxArtifactBaseNameLength characters.
inline constexpr qsizetype kMaxArtifactBaseNameLength = 120;
QString sanitizeArtifactBaseName(const QString& base);

// Blank gives empty; an existing folder its canonical path, else the absolute path.
QString resolveOutputDirectory(const QString& directory);

// The artifact names of a run started at `now`. The base is `baseName` when not blank, else the
// project label, else the source file's base name. With `avoidExisting`, a run name whose
// artifacts (or default append-points file) already exist gets the next free suffix "_2", "_3" …
ImportArtifactPaths makeImportArtifactPaths(const ArchiveImportRequest& request, const QString& baseName = QString(),
                                            const QDateTime& now = QDateTime::currentDateTime(),
                                            bool avoidExisting = false);

// Writes the whole file under a temporary name and moves it into place. Without `overwrite` an
// existing file is never replaced, not even one that appears while writing. `permissions` are
// set on the new file.
bool writeArtifactFile(const QString& path, const QByteArray& bytes, bool overwrite, QString* error = nullptr,
                       QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther);

// Opens the run log for writing: it takes its name at commit(), replacing an earlier one only
// when `overwrite` (one there already is refused otherwise).
bool openArtifactLogFile(const QString& path, bool overwrite, platform::SafeFile& file, QString* error = nullptr);

// Compact UTF-8 JSON; "{}" for an empty object.
QString compactJsonText(const QJsonObject& object);

// "[yyyy-MM-dd hh:mm:ss] LEVEL message", or "[time] LEVEL" for an empty message.
QString formatRunLogLine(const QDateTime& time, const QString& level, const QString& message);

// "<name> <version> (tag=<tag> | dirty=<bool>)", or without the tag part when there is none, from
// the application object's name, version and the properties "qir.gitTag" and "qir.dirtyBuild".
QString runLogIdentityLine();

// The POSIX sh launcher that repeats a run: every argument single-quoted.
QByteArray importLauncherScript(const QString& executablePath, const QString& configPath);

// One single-quoted sh word; a quote inside becomes '\''.
QString shellQuote(const QString& text);

// The run log of one run: text always, a file when one could be opened, and the callbacks.
class ImportRunLog {
public:
    ImportRunLog(const ImportRunOptions& options, ImportSummary& summary);
    ~ImportRunLog();
    ImportRunLog(const ImportRunLog&) = delete;
    ImportRunLog& operator=(const ImportRunLog&) = delete;

    // Opens the file; a failure is recorded as a warning in the text and the run goes on.
    void open(const QString& path, bool overwrite);
    void writeIdentityLine();
    void info(const QString& message);
    void warning(const QString& message);
    // Flushes and closes the file and hands the text to the summary; once.
    void close();
    bool fileOpen() const { return m_file.isOpen(); }

private:
    void append(const QString& level, const QString& message);
    void writeLineToFile(const QString& line);

    const ImportRunOptions& m_options;
    ImportSummary& m_summary;
    platform::SafeFile m_file;
    QString m_text;
    bool m_closed = false;
};

}  // namespace qirdata
