#pragma once

// What the window program and the runner share about Jobs: the checks a Job must pass, the
// mapping vocabularies, the run-relative path rule, the Run Folder names and the small file
// utilities used around them. Failures are a false result plus one message; nothing throws.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace processing::external {

// The file names of a Run Folder that the Run Package machinery writes or reads.
inline constexpr char kRunRecordFileName[] = "run.json";
inline constexpr char kJobFileName[] = "job.json";
inline constexpr char kExitFileName[] = "exit.json";
inline constexpr char kImportRequestFileName[] = "import.json";
// Present while a result import is under way or after one whose outcome was not recorded.
inline constexpr char kImportPendingFileName[] = "import.pending";
// The source project's lock held by every operation that prepares or imports a run.
inline constexpr char kRunnerLockFileName[] = ".runner.lock";

bool validateJob(const QJsonObject& job, QString* error);

// (label, key) in display order.
const QList<QPair<QString, QString>>& bindingModes();
QStringList bindingModeKeys();
// (token, description) in display order.
const QList<QPair<QString, QString>>& projectValueBindings();
QStringList projectValueTokens();

// The names a Playbook's files may not take inside a Run Folder, lower case.
const QStringList& reservedRunFolderNames();

bool isSafeRelativePath(const QString& path);
// Resolves `relativePath` inside `runFolder`; the folder and every existing level below it must
// be real folders inside the Run Folder. `resolved` gets the cleaned absolute path once the path
// is known to be safe. `failureMessage` replaces the containment message when given.
bool resolveRunRelativeFolder(const QString& runFolder, const QString& relativePath, QString* resolved,
                              QString* error, const QString& failureMessage = QString());

// Where relativePath leads from folder: every existing level below the folder must be a real
// folder or file inside it, not a link. `resolved` gets the cleaned absolute path.
enum FolderResolution { kInside = 0, kLeavesFolder = 1, kUnresolved = 2 };
int resolveInsideFolder(const QString& folder, const QString& relativePath, QString* resolved);

QString playbookFolderPath(const QString& directory, const QString& name);

bool readFileBytes(const QString& path, QByteArray* bytes, QString* error);
bool readJsonObjectFile(const QString& path, QJsonObject* object, QString* error);
bool writeFileCreatingParents(const QString& path, const QByteArray& bytes, QString* error);

bool convertRunTimestampsToLocal(QJsonObject& run, QString* error);
bool markRunUpdated(QJsonObject& run, QString* error);

// The window program: this program when it is "tessaron", else "tessaron" beside it when it
// exists, else this program.
QString mainProgramExecutablePath();

}  // namespace processing::external
