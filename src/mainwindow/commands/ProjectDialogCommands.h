#pragma once

// The project's dialogs: "DEM..." (the terrain raster) and "Details..." (the line summary table
// with its CSV copy and export).

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QDialog;
class QLineEdit;
class QMenu;
class QTableWidget;

namespace mainwindow {

class CommandRegistry;

class ProjectDialogCommands : public QObject {
    Q_OBJECT
public:
    ProjectDialogCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addDemEntry(QMenu* menu);
    void addDetailsEntry(QMenu* menu);

    void editProjectDem();
    void showProjectDetails();
    // The DEM dialog's "Browse...": the chosen raster goes into the field.
    void browseTerrainRaster(QDialog* dialog, QLineEdit* edit);
    // The details' "Copy CSV" (headers as shown) and "Export CSV..." (headers normalised).
    void copyProjectDetailsCsv(QTableWidget* table);
    void exportLineSummaryCsv();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
