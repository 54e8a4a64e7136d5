#pragma once

#include "mainwindow/commands/ShellNeighbours.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>


class QTableWidget;
class QTableWidgetItem;

namespace heatmap {
class CdiRasterWidget;
struct DigitisedNode;
}

namespace core {
struct Line;
}
namespace settings {
struct CdiDataSettings;
struct DigitisingDisplaySettings;
}
namespace core::digitising {
class DigitisedSurface;
class DigitisingService;
struct AutoPickRule;
struct Node;
}

namespace mainwindow {

class SectionPipeline;
class WindowAnnotations;
class WindowDigitisingAutoPick;

// The window's digitising: the service that owns the project's surfaces, the active surface, the
// edit modes and selections, the point annotations, and the lookups the section tools share.
class WindowDigitising : public DigitisingPort {
public:
    struct SelectedNode {
        QString linePath;
        int surfaceIndex = 0;
        double station = 0.0;
    };
    struct NodeSelection {
        QString linePath;
        int surfaceIndex = 0;
        QList<double> stations;  // ascending, no two within 1e-4
    };
    struct EditedSurface {
        QString linePath;
        int surfaceIndex = 0;
    };
    struct DigitisingTarget {
        QString cdiFilePath;
        int surfaceIndex = 0;
    };

    WindowDigitising();
    ~WindowDigitising() override;

    void setupDigitisingService(MainWindow& window) override;
    void undoDigitisingEdit() override;
    void redoDigitisingEdit() override;
    int activeSurfaceIndex() const override;
    void clearLoadedAnnotations() override;
    void refreshAnnotationOverlays(bool full) override;
    void refreshDigitisingOverlays(bool planMap) override;
    void refreshSectionDigitisingOverlay(int slot) override;
    void applyStoredDigitisingStyle() override;
    bool applyAnnotationEdits() override;
    bool flushAll(QString* error) override;
    void closeAnnotationStore() override;
    void resetAnnotationRuntime(bool keepStore) override;
    bool switchProject(const QString& folder, bool keepInMemory) override;
    void detachFromProject() override;
    void runCommand(Command command) override;
    void setDigitisingEditMode(bool on) override;
    bool digitisingEditMode() const override { return m_editMode; }
    bool hasService() const override { return m_service != nullptr; }
    void setDigitisingEraserMode(bool on) override;
    void setDesignPlacementMode(bool on) override;
    bool ensureAnnotationStoreLoaded(bool forceReload) override;
    void handleAnnotationFileChanged() override;
    void undoAnnotationEdit() override;
    void redoAnnotationEdit() override;
    void deleteSelectedAnnotations() override;
    void beginAnnotationEditing(const QString& lineKey, const QString& label) override;
    void syncPlanMapInteractionMode() override;
    void updateAnnotationActionStates() override;
    void setCdiDataType(int dataType, double dataScalar) override;
    const core::digitising::DigitisingService* service() const override;
    void focusSurfaceStation(const QString& linePath, double station) override;

    core::digitising::DigitisingService* editableService() const { return m_service; }

    // The point annotations: their file, store, section lists, edits and undo.
    WindowAnnotations& annotations() const { return *m_annotations; }

    void setActiveSurfaceNumber(int number) { m_activeSurfaceNumber = number; }
    void setSelectedNode(std::optional<SelectedNode> node);
    void setNodeSelection(std::optional<NodeSelection> selection);
    const std::optional<SelectedNode>& selectedNode() const { return m_selectedNode; }
    const std::optional<NodeSelection>& nodeSelection() const { return m_nodeSelection; }
    void rememberEditedSurface(const QString& linePath, int surfaceIndex);
    bool hasDigitisingNodeSelection() const;
    std::optional<DigitisingTarget> currentDigitisingTarget() const;
    void updateDigitisingActionStates();

    // What each section shows of the surfaces, and its node style and interaction switches.
    void drawSectionDigitisingOverlays(int slot, const settings::DigitisingDisplaySettings& style);
    void configureSectionDigitising(int slot, const settings::DigitisingDisplaySettings& style);
    void applyDigitisingStyle(const settings::DigitisingDisplaySettings& style);
    settings::DigitisingDisplaySettings sectionDisplayStyle(int slot) const;
    settings::DigitisingDisplaySettings surfaceDisplayStyle(const QString& cdiPath, int surfaceIndex) const;
    QList<int> surfacesToDraw() const;
    QList<heatmap::DigitisedNode> buildRasterNodes(const QList<core::digitising::Node>& nodes, const QString& path,
                                                   int surfaceIndex) const;
    void redrawChangedSurface(const QString& cdiPath, int surfaceIndex, const QList<core::digitising::Node>& nodes);
    void pruneNodeSelections(const QString& cdiPath, int surfaceIndex, const QList<core::digitising::Node>& nodes);
    void selectDigitisingNode(const QString& linePath, int surfaceIndex, double station);
    void setDigitisingNodeSelection(const QString& linePath, int surfaceIndex, QList<double> stations);
    void clearDigitisingNodeSelection();
    void clearDigitisingSelections();

    // The section gestures.
    void handleSectionPointActivated(heatmap::CdiRasterWidget* raster, QPointF point);
    void handleSectionNodeDragged(heatmap::CdiRasterWidget* raster, double originalStation, double newStation,
                                  double newRl);
    void handleSectionSelection(heatmap::CdiRasterWidget* raster, QRectF rect, bool erase);
    // Shows a drag's result on every section of the line without touching the surface.
    void previewSectionNodeDrag(heatmap::CdiRasterWidget* raster, double originalStation, double previewStation,
                                double previewRl);
    void restoreSectionOverlays(const QString& linePath);
    void deleteSelectedDigitisingNodes();
    bool digitisingEraserMode() const { return m_eraserMode; }

    // The dataset line of a line path; starts its load and gives null when it is not in memory.
    const core::Line* resolveLineByName(const QString& linePath, int* index = nullptr) const;
    // Rebuilds the interpolated nodes of the surface on its line after an edit.
    bool reinterpolateSurface(const QString& linePath, int surfaceIndex);
    bool rebuildSurfaceInterpolation(const QString& linePath, int surfaceIndex, const core::Line& line);
    // Fills the nodes between the anchors in place; true when the list changed.
    bool interpolateNodes(const core::Line& line, const QString& linePath, QList<core::digitising::Node>& nodes) const;

    // The surfaces panel: the table of the service's surfaces, the active and visible surfaces.
    void reloadSurfacesPanel();
    void loadVisibleSurfaces();
    void saveVisibleSurfaces();
    void rebuildSurfacesTable();
    void refreshSurfaceRowTexts();
    void syncSurfaceRowStates();
    int surfaceTableRow(int surfaceNumber) const;
    QColor surfaceDisplayColour(int surfaceNumber) const;
    bool isSurfaceVisible(int surfaceNumber) const { return m_visibleSurfaces.contains(surfaceNumber); }
    void handleSurfaceCurrentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void handleSurfaceItemChanged(QTableWidgetItem* item);
    void handleSurfaceItemDoubleClicked(QTableWidgetItem* item);
    void chooseSurfaceColour(int surfaceNumber);
    void handleCreateSurface();
    void handleRemoveSurface();
    void handleSurfacePersisted(const QString& cdiFilePath, int surfaceIndex, const QString& csvPath);
    void handleSurfacePersistenceError(const QString& cdiFilePath, int surfaceIndex, const QString& reason);
    void handleSurfaceChanged(const QString& cdiFilePath, int surfaceIndex, const QList<core::digitising::Node>& nodes);
    void handleSurfaceDescriptorsChanged();

    // The ghost line: a middle click copies the active surface of one section onto the others.
    struct GhostLine {
        QString sourcePath;
        int surfaceIndex = 1;
        QHash<QString, QList<QPointF>> projections;  // by line path
    };
    void projectGhostLine(heatmap::CdiRasterWidget* raster);
    void buildGhostLineProjection(const QString& path, int surfaceIndex);
    void clearGhostLineProjection();
    const GhostLine& ghostLine() const { return m_ghost; }

    // Auto-pick: a node's rule, the node menu, one rule over every line, interpolated nodes made
    // manual, the section fitted to its data.
    WindowDigitisingAutoPick& autoPick() const { return *m_autoPick; }
    // While held, surface changes leave the plan map and line plot to the command that runs.
    void holdViewUpdates(bool hold) { m_viewUpdatesHeld += hold ? 1 : -1; }

    // What the annotation and auto-pick rooms share: the status bar, the sections and their lines, the mode.
    void showStatus(const QString& text, int timeoutMs) const;
    SectionPipeline* pipeline() const;
    QString slotLinePath(int slot) const;
    QString sectionLinePath(const heatmap::CdiRasterWidget* raster, int* lineIndex = nullptr) const;
    bool annotationMode() const;
    bool annotationEraserMode() const;
    // The panel's Snap input; 12 without the panel.
    double stationTolerance() const;

private:
    void clearGhostLineUnlessSticky();
    // Unchecks the annotation toggle; false when its handler keeps annotation editing on.
    bool endAnnotationEditing();
    void redrawAllSections();
    QTableWidget* surfacesTable() const;
    void connectSurfacesTable();
    void setCurrentSurfaceCell(int row);
    QString surfaceLabel(int surfaceNumber) const;
    QStringList slotLinePaths() const;
    // Digitising edit, annotation edit or planned-hole placement is on.
    bool pointerModeActive() const;
    void connectSectionRaster(heatmap::CdiRasterWidget* raster);

    MainWindow* m_window = nullptr;
    core::digitising::DigitisingService* m_service = nullptr;  // a child of the window
    DigitisingStandIn m_unbuilt;  // annotations and the section-side commands
    int m_activeSurfaceNumber = 1;
    bool m_editMode = false;
    bool m_eraserMode = false;
    std::optional<SelectedNode> m_selectedNode;
    std::optional<NodeSelection> m_nodeSelection;
    std::optional<EditedSurface> m_lastEdited;
    QString m_lastError;
    QSet<int> m_visibleSurfaces;
    QPointer<QTableWidget> m_connectedTable;
    bool m_updatingSurfaces = false;  // the panel itself is changing the table
    GhostLine m_ghost;
    int m_viewUpdatesHeld = 0;

    std::unique_ptr<WindowAnnotations> m_annotations;
    std::unique_ptr<WindowDigitisingAutoPick> m_autoPick;
};

// The nodes' (station, RL) with both finite by station; a node within 0.001 of the last kept
// point replaces its RL. Empty with fewer than two points.
QList<QPointF> ghostLinePoints(const QList<core::digitising::Node>& nodes);

// The colour a surface falls back to: "digitising/manualColor" when valid, else orange.
QColor fallbackSurfaceColour();
// "application/defaultSurfaceColour".
QColor applicationDefaultSurfaceColour();

// The RL span of 6 pixels of a section's view, at least 1; 5 without a view.
double sectionRlTolerance(const QRectF& viewRect, int widgetHeight);
// The first original node with finite station and RL within the tolerances (the RL not tested
// when not finite).
bool findOriginalNodeNear(const core::digitising::DigitisedSurface* surface, double station, double rl,
                          double stationTolerance, double rlTolerance, core::digitising::Node* out);
int nearestOriginalNodeIndex(const QList<core::digitising::Node>& nodes, double station, double tolerance);

}  // namespace mainwindow
