#pragma once
// Export > "Project Archive..." writes the open project, a polygon cut of it, chosen lines or
// chosen data fields into an empty folder as a project archive or as TEM files, then offers to
// open the new archive.
#include "mainwindow/commands/CommandContext.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <memory>

class QAction;
class QMenu;
class QProgressDialog;

namespace mainwindow {

class CommandRegistry;

class ArchiveExportCommands : public QObject {
    Q_OBJECT
public:
    ArchiveExportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleExportProjectArchive();

    // Whether the writer is running; the window waits for it before it closes, so an export
    // is never cut off half-way.
    bool exportRunning() const;
    void waitForExport();

private:
    struct ArchiveExportRun;
    bool chooseArchiveExport(ArchiveExportRun& run);
    bool hydrateExportLines(ArchiveExportRun& run, QProgressDialog& progress);
    bool takeExportedLines(ArchiveExportRun& run, QProgressDialog& progress);
    bool writeExportedArchive(ArchiveExportRun& run, QProgressDialog& progress);
    void finishArchiveExport(ArchiveExportRun& run, QProgressDialog& progress);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    QFuture<bool> m_task;
    bool m_running = false;
};

}  // namespace mainwindow
