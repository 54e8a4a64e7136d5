#pragma once

// The pieces a Run Package is built from: the run record's JSON files, template rendering and
// the gate window texts of window bindings. Failures are a false result plus one message.

#include <QFileDevice>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace core {
struct StationSeries;
}

namespace processing::external {

// Indented JSON written atomically, parent folders created.
bool writeJsonObjectFile(const QString& path, const QJsonObject& object, QString* error);
// Rewrites run.json in runFolder with the new status; nothing is written on failure.
bool writeRunStatus(const QString& runFolder, const QString& status, QString* error);

// writeFileCreatingParents with the file's permissions set before it appears.
bool writeFileWithPermissions(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                              QString* error);

// Lower-case hexadecimal SHA-256 of the bytes.
QString sha256Hex(const QByteArray& bytes);
// The output with "importJson" replaced by the recipe under "import"; an empty output stays empty.
QJsonObject withResolvedImportRecipe(const QJsonObject& output, const QJsonObject& recipe);

inline constexpr char kImportLauncherFileName[] = "import-results.sh";
// Writes the import recipe, the import launcher and job.json when the run record's Job has an
// output, and points the record's Job at the recipe file.
bool writeImportLauncher(const QString& runFolder, QJsonObject& runRecord, const QJsonObject& recipe, QString* error);
// The launcher's text for the given main program; empty when the path cannot be written safely.
QByteArray importLauncherText(const QString& programPath);

// README.md of a run folder.
bool writeRunPackageSummary(const QString& resultFolder, const QString& runFolder, const QString& projectFolder,
                            const QString& playbookFolder, const QJsonObject& job, const QString& resultMode,
                            QString* error);

// Replaces ${name} and ${name:default} (and, in label mode, {LABEL}) with the tokens' values.
// A value holding a line break is refused, so that no value can add a line to a script, except
// line feeds in the tokens named in `lineTokens` (texts the run builds itself, one item a line).
bool renderTemplate(QString text, const QJsonObject& tokens, QString* output, QString* error, bool labelMode,
                    const QSet<QString>& lineTokens = {});

// `%.17g`: the general form with 17 significant digits.
QString formatNumber17(double value);

// The windows of gates first..last (1-based, inclusive) of one TEM component as the text of a
// window binding of `mode`.
bool computeGateWindowValue(const core::StationSeries& component, int first, int last, const QString& widthsText,
                            const QString& mode, QString* output, QString* error);

}  // namespace processing::external
