#pragma once

// The import commands of the Project menu: "Import..." into the open project (or, at a
// new-project start, into a new one), the direct load of a plain CSV file, and the new project
// made from SCT sections.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class ImportCommands : public QObject {
    Q_OBJECT
public:
    ImportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    // "Import..." and "Import SCT Sections to New Project...".
    void addProjectMenuEntries(QMenu* menu);

    void handleImportData();
    // Into the open project, or into a new one chosen in the dialog; without intoCurrentProject
    // a CSV source is first tried without the dialog.
    void handleImportDataWithSourcePath(const QString& sourcePath, bool intoCurrentProject);
    void handleImportSctSections();

    // A plain CSV file whose columns are recognised, loaded into memory without the import
    // dialog. True when handled (loaded or cancelled); false with an empty reason for a file that
    // is not CSV, else with the reason the load was refused.
    bool tryDirectCsvLoadFromSourcePath(const QString& sourcePath, QString* reason = nullptr);

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
