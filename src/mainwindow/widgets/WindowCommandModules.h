/*
 * Holds one pointer for each command module of a window, so that other window code reaches a
 * module through a typed accessor instead of searching for it. The accessors that return
 * references dereference pointers that start out null, so createCommandModules has to run before
 * they are used, and created() tells whether the registry is there yet. The shared context is
 * owned here through a unique_ptr, while the registry and the modules are plain pointers that this
 * class does not delete. The GDF export module differs from the rest: it is handed in through a
 * setter and read back as a pointer that may be null.
 */
#pragma once

#include <memory>

class MainWindow;

namespace mainwindow {

class AnnotationCommands;
class ArchiveExportCommands;
class AuxiliaryTableCommands;
class CalculateFieldsCommands;
class ClipboardCommands;
class CommandRegistry;
class GdfExportCommands;
class ImportCommands;
class LineContextCommands;
class LineOrderCommands;
class PackagerCommands;
class PlanDataExportCommands;
class PlanGridExportCommands;
class ProjectCommands;
class ProjectDialogCommands;
class SettingsCommands;
class SectionDisplayCommands;
class StationRangeCommands;
class SubProjectCommands;
class TileDiagnosticsCommands;
class UtilityCommands;
class ViewSettingsCommands;
class WindowCommandContext;

// The window's command modules, their shared context and the registry that enables their
// entries. The modules are children of the window.
class WindowCommandModules {
public:
    explicit WindowCommandModules(MainWindow& window);
    // Declared here without a body because WindowCommandContext is only forward declared, and a
    // unique_ptr can delete its object only where the full type is known.
    ~WindowCommandModules();

    void createCommandModules();

    // Dereferences the unique_ptr without a test, so the context has to exist by the time of the
    // call.
    WindowCommandContext& context() const { return *m_commandContext; }
    CommandRegistry& registry() const { return *m_commands; }
    // Tests the registry pointer alone, so it says nothing about the GDF export module, which is
    // set separately.
    bool created() const { return m_commands != nullptr; }
    UtilityCommands& utilityCommands() const { return *m_utilityCommands; }
    LineOrderCommands& lineOrderCommands() const { return *m_lineOrderCommands; }
    ClipboardCommands& clipboardCommands() const { return *m_clipboardCommands; }
    ImportCommands& importCommands() const { return *m_importCommands; }
    PackagerCommands& packagerCommands() const { return *m_packagerCommands; }
    PlanGridExportCommands& planGridExportCommands() const { return *m_planGridExportCommands; }
    ArchiveExportCommands& archiveExportCommands() const { return *m_archiveExportCommands; }
    // Returned as a pointer, unlike the other modules, because it stays null until
    // setGdfExportCommands is called. Callers have to test it.
    GdfExportCommands* gdfExportCommands() const { return m_gdfExportCommands; }
    // Stores the pointer without taking ownership; passing null puts the accessor back to its
    // start state.
    void setGdfExportCommands(GdfExportCommands* commands) { m_gdfExportCommands = commands; }
    PlanDataExportCommands& planDataExportCommands() const { return *m_planDataExportCommands; }
    SectionDisplayCommands& sectionDisplayCommands() const { return *m_sectionDisplayCommands; }
    LineContextCommands& lineContextCommands() const { return *m_lineContextCommands; }
    ProjectCommands& projectCommands() const { return *m_projectCommands; }
    AnnotationCommands& annotationCommands() const { return *m_annotationCommands; }
    ProjectDialogCommands& projectDialogCommands() const { return *m_projectDialogCommands; }
    SettingsCommands& settingsCommands() const { return *m_settingsCommands; }
    CalculateFieldsCommands& calculateFieldsCommands() const { return *m_calculateFieldsCommands; }
    TileDiagnosticsCommands& tileDiagnosticsCommands() const { return *m_tileDiagnosticsCommands; }
    AuxiliaryTableCommands& auxiliaryTable() const { return *m_auxiliaryTable; }
    SubProjectCommands& subProjects() const { return *m_subProjects; }
    StationRangeCommands& stationRanges() const { return *m_stationRanges; }
    ViewSettingsCommands& viewSettingsCommands() const { return *m_viewSettings; }

private:
    // A reference, so the window has to outlive this object.
    MainWindow& m_window;
    std::unique_ptr<WindowCommandContext> m_commandContext;
    CommandRegistry* m_commands = nullptr;
    UtilityCommands* m_utilityCommands = nullptr;
    LineOrderCommands* m_lineOrderCommands = nullptr;
    ClipboardCommands* m_clipboardCommands = nullptr;
    ImportCommands* m_importCommands = nullptr;
    PackagerCommands* m_packagerCommands = nullptr;
    PlanGridExportCommands* m_planGridExportCommands = nullptr;
    ArchiveExportCommands* m_archiveExportCommands = nullptr;
    GdfExportCommands* m_gdfExportCommands = nullptr;
    PlanDataExportCommands* m_planDataExportCommands = nullptr;
    SectionDisplayCommands* m_sectionDisplayCommands = nullptr;
    LineContextCommands* m_lineContextCommands = nullptr;
    ProjectCommands* m_projectCommands = nullptr;
    AnnotationCommands* m_annotationCommands = nullptr;
    ProjectDialogCommands* m_projectDialogCommands = nullptr;
    SettingsCommands* m_settingsCommands = nullptr;
    CalculateFieldsCommands* m_calculateFieldsCommands = nullptr;
    TileDiagnosticsCommands* m_tileDiagnosticsCommands = nullptr;
    AuxiliaryTableCommands* m_auxiliaryTable = nullptr;
    SubProjectCommands* m_subProjects = nullptr;
    StationRangeCommands* m_stationRanges = nullptr;
    ViewSettingsCommands* m_viewSettings = nullptr;
};

}  // namespace mainwindow
