/*
 * Lets command code work on the main window through the abstract CommandContext, without depending
 * on the window class itself. The context holds a reference to the window and owns three ports
 * built on it, for imports, section maps and packaging, which it hands out by reference. The
 * remaining overrides cover project state, line loading, views, dialogs, restarts and progress
 * display. Nothing is cached here besides the window reference and the ports.
 */
#pragma once

// The main window as the command modules' context.

#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/widgets/WindowImportPort.h"
#include "mainwindow/widgets/WindowPackagerPort.h"
#include "mainwindow/widgets/WindowSectionMapPort.h"

// Declared outside the namespace because the window class is global; inside it, the name would
// mean a different type.
class MainWindow;

namespace mainwindow {

class WindowCommandContext : public CommandContext {
public:
    // The window is held by reference and must outlive this object. Each port receives the same
    // window, so all of them act on one instance.
    explicit WindowCommandContext(MainWindow& window)
        : m_window(window), m_imports(window), m_sectionMaps(window), m_packager(window)
    {
    }

    // Const covers the context alone: the pointer still leads to a model that can be changed. It
    // can be null, as the line selector's own check of the window's model shows, so test it before
    // use.
    core::DataModel* dataModel() const override;
    // The signatures must match CommandContext exactly; with override, a change made on one side
    // alone stops the build instead of quietly adding a second method.
    QString projectFolder() const override;
    CommandState state() const override;
    QString activeLinePath() const override;
    QString loadedProjectFolder() const override;
    int lineEntryCount() const override;
    int currentLineEntry() const override;
    void selectLineEntry(int entry) override;
    LineOrder& lineOrder() override;
    ViewWindowsPort& views() override;
    SectionPipelinePort& sections() override;
    bool sectionPanelShown() const override;
    QWidget* sectionPanel() const override;
    QWidget* mapViewWidget() const override;
    ProfileView* profileView() const override;
    PlanMapView* planMapView() const override;
    QList<AuxiliaryRecord> auxiliaryRecords() const override;
    settings::AppSettings& settings() override;
    // The reference points into this object, so it must not be kept beyond the context's lifetime.
    // The same holds for packager() and sectionMaps().
    ImportPort& imports() override { return m_imports; }
    LeftColumn* controlColumn() override;
    void refreshStationCdiView() override;
    // An optional without a value is a distinct argument from any pair of numbers, so no special
    // range is needed to say that none is given.
    void sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range) override;
    void scheduleSectionViewer3DRefresh() override;
    MapServicesPort& maps() override;
    void refillLineContextXyzServers() override;
    void clearSharedCursor() override;
    void scheduleViewedRangeRefresh() override;
    QString projectCoordinateReference() const override;
    void rebuildProjectIndex() override;
    void stepSubProject(int step) override;
    void restartWithProject(const QString& folder) override;
    // The callable arrives by const reference and belongs to the caller; an implementation that
    // runs it after returning needs its own copy.
    bool restartReplacingSettings(const QString& folder, const QString& failureMessage,
                                  const std::function<bool()>& replaceSettings) override;
    void reloadProject(const QString& folder) override;
    void loadProjectData() override;
    void schedulePanelAlignment() override;
    void scheduleLinePlotRefresh() override;
    QString profileLinePath() const override;
    bool confirmDiscardCalculatedFields(bool switchingProjects) override;
    RightColumn* rightColumn() override;
    DigitisingPort& digitising() override;
    void setDigitisingEditMode(bool on) override;
    QWidget* dialogParent() override;
    void warn(const QString& title, const QString& text) override;
    void showStatus(const QString& text, int timeoutMs) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    bool startHandingOver(const QString& program, const QStringList& arguments) override;
    PackagerPort& packager() override { return m_packager; }
    void appendProjectHistory(const QString& action, const QString& details) override;
    // The dialog stays the caller's, so its fields can still be read once this returns.
    int runDialog(QDialog& dialog) override;
    bool menuEntryEnabled(const QString& text) const override;
    QString lineDisplayName(int lineIndex) const override;
    int projectLoadGeneration() const override;
    bool loadLines(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                   QString* error) override;
    // Reports through two counts where loadLines has an error text.
    bool loadLinesSkippingFailures(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                                   int* loaded, int* failed) override;
    void setCalculatedFieldsInMemory() override;
    void refreshAuxChannelNames() override;
    void setTaskbarProgress(int value, int maximum) override;
    void setTaskbarError() override;
    void clearTaskbarProgress() override;
    void showDrillingWindow() override;
    void coordinateReferenceChanged() override;
    void updateStationCdiColourMapping() override;
    bool applyPlanMapSettings() override;
    void applySectionSettingsToControls() override;
    bool attachLineTemSeries(const QString& linePath) override;
    void archiveRewritten(const core::archive::Manifest* manifest) override;
    void calculatedFieldsSaved() override;
    SectionMapPort& sectionMaps() override { return m_sectionMaps; }
    bool ensureLineLoaded(int lineIndex) override;
    // Shared ownership of a const manifest: a caller's copy stays alive and cannot be altered
    // through this pointer, even if the holder moves on to another one.
    std::shared_ptr<const core::archive::Manifest> archiveManifest() const override;
    void applyUpdatedManifest(const core::archive::Manifest& manifest) override;
    const LineGeometryIndex& rebuiltLineGeometry() override;
    bool restartForChangedFiles() override;

private:
    // Declared ahead of the ports, in the order of the constructor's initialiser list, since
    // members are initialised in declaration order.
    MainWindow& m_window;
    // Held by value, so the ports live and die with the context. This needs their complete types,
    // hence the three port headers included above rather than forward declarations.
    WindowImportPort m_imports;
    WindowSectionMapPort m_sectionMaps;
    WindowPackagerPort m_packager;
};

}  // namespace mainwindow
