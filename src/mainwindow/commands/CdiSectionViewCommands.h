#pragma once
// Export > "CDI Section View (TIFF)...": each chosen line's CDI section as an RGBA GeoTIFF lying
// along its flight line, with legends and a line order file, in a folder or one ZIP.

#include "export/ui/ExportCdiPlanDialog.h"
#include "mainwindow/commands/CommandContext.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

// What the last accepted dialog of a project folder held, and the lines it was offered.
struct CdiPlanDialogMemoryEntry {
    ui::CdiPlanDialogState state;
    QStringList lineSignature;
};

class CdiSectionViewCommands : public QObject {
    Q_OBJECT
public:
    CdiSectionViewCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleExportCdiSectionViews();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    // Per cleaned project folder, for the program's lifetime only.
    QHash<QString, CdiPlanDialogMemoryEntry> m_dialogMemory;
    bool m_running = false;
};

}  // namespace mainwindow
