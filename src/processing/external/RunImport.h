#pragma once

// Import of a finished run's results into its Result Project, and the import recipes that
// describe it.

#include "processing/external/Outcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace processing::external {

struct RunImportHooks {
    // Writes run.json after a good import; the file writer when empty.
    std::function<bool(const QString& path, const QByteArray& bytes, QString* error)> writeRunRecord;
};

// Imports the Run Folder's results. A run that still holds "import.pending" from an earlier
// import whose outcome was not recorded is refused, so results are never imported twice.
// The refusal of a run that holds "import.pending".
QString importPendingMessage();
Outcome importRunResults(const QString& runFolder, const RunImportHooks& hooks = {});

// The import's warnings that `rowWarnings` does not already hold. A row's warning reaches both:
// `rowWarnings` takes every one, the warnings only the first 100; each row warning stands for one.
QStringList warningsBesideLog(const Outcome& outcome);

// The Job's recipe: its "importJson" file (absolute, or relative to baseFolder) or its inline
// "import" object, without the keys that belong to one run.
bool readImportRecipe(const QJsonObject& output, const QString& baseFolder, QJsonObject* recipe, QString* error);

// Writes a Playbook (or a saved Job setup), first moving an inline recipe into a file of its
// own beside it. The object is changed in place.
bool writePlaybookFile(const QString& path, QJsonObject& playbook, QString* error);

// Whether runFolder is <sourceFolder>/playbook-<name>/runs/<run>, by canonical paths.
bool isRunOfSourceProject(const QString& runFolder, const QString& sourceFolder, const QString& playbookName);

}  // namespace processing::external
