#pragma once
// Export > "Sections...": every loaded line's CDI section as an ER Mapper, Geosoft or GeoTIFF
// grid (with station, section and list files) or as CSV rows, in one output folder.

#include "mainwindow/commands/CommandContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace ui {
class ExportSectionGridsDialog;
}

namespace mainwindow {

class CommandRegistry;

class SectionGridCommands : public QObject {
    Q_OBJECT
public:
    SectionGridCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleExportSectionGrids();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    // One dialog per cleaned project folder, so a project never offers another's folder.
    QHash<QString, QPointer<ui::ExportSectionGridsDialog>> m_dialogs;
    bool m_running = false;
};

}  // namespace mainwindow
