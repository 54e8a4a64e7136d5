#pragma once
// Export > "GDF...": the project's stations as a GDF2 data and definition file, written in the
// background while a progress window turns; the dialog's choices are saved as JSON beside them.

#include "mainwindow/commands/CommandContext.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QProgressDialog;
class QTimer;

namespace core {
struct ProjectDataset;
}
namespace exporting {
struct GdfExportResult;
}
namespace ui {
struct LineSelectionEntry;
}

namespace mainwindow {

class CommandRegistry;

// One exportable field of the dialog's catalogue (its kind is the dialog's field category).
struct GdfFieldEntry {
    QString name;
    int kind = 0;
    bool isCdiArray = false;
};

QList<ui::LineSelectionEntry> buildGdfLineEntries(const core::ProjectDataset& dataset);
// The fixed columns, the CDI arrays, then the auxiliary names, the manifest's fields and TEM
// components and the channels of each line's first three stations; a name (any letter case) is
// offered once, with the kind of the first source that brings it.
QList<GdfFieldEntry> buildGdfFieldCatalog(const core::ProjectDataset& dataset, const QStringList& auxChannelNames,
                                          const core::archive::Manifest* manifest);
// The folder default export paths start from: the project folder, else the start-up project,
// else the settings' project folder, else the current folder; with the file-name-safe project
// name ("project" when the folder has none).
struct ExportBase {
    QString folder;
    QString projectName;
};
ExportBase exportBaseFolder(const QString& projectFolder, const QString& startupProject, const QString& settingsFolder);
// "<base folder>/export/<project>.dat".
QString defaultGdfOutputPath(const QString& projectFolder, const QString& startupProject, const QString& settingsFolder);

class GdfExportCommands : public QObject {
    Q_OBJECT
public:
    GdfExportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    // Cancels a running export and waits for it.
    ~GdfExportCommands() override;
    QAction* addEntry(QMenu* menu);

    void handleExportGdf();
    bool running() const { return m_running; }
    // Cancels a running export and waits for its end (the window is closing).
    void cancelAndWait();

    // Runs on the worker thread before the writer starts.
    static void setTaskStartHookForTests(std::function<void()> hook);

private:
    struct Run;
    void finishGdfExport();

    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
    std::unique_ptr<Run> m_run;
};

}  // namespace mainwindow
