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
class AnnotationRuntime;
class AnnotationStore;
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

// One annotation point as the section views draw and hit-test it.
struct SectionAnnotation {
    qint64 fid = -1;
    QString linePath;
    double station = 0.0;
    double rl = 0.0;
    double x = 0.0;
    double y = 0.0;
    QString label;
    QString kind;
    QString description;
    QString linkGroup;
    int linkOrder = 0;
};

// A line's points inside an undo entry: no FIDs, restoring writes them anew.
struct AnnotationSnapshotPoint {
    QString label;
    QString kind;
    QString description;
    QString linkGroup;
    int linkOrder = 0;
    qint64 propertiesUpdated = 0;
    double station = 0.0;
    double rl = 0.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::optional<double> depth;
};
using AnnotationSnapshot = QList<AnnotationSnapshotPoint>;

struct AnnotationUndoEntry {
    QString linePath;
    QString lineKey;
    AnnotationSnapshot before;
    AnnotationSnapshot after;
};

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
    void setCdiDataType(int dataType, int sensorHeight) override;
    const core::digitising::DigitisingService* service() const override;
    void focusSurfaceStation(const QString& linePath, double station) override;

    core::digitising::DigitisingService* editableService() const { return m_service; }

    // Point annotations (WindowAnnotations.cpp).
    QString annotationGeoPackagePath() const;
    bool ensureAnnotationRuntime(bool createIfMissing, QString* error);
    core::AnnotationRuntime* annotationRuntime() const { return m_annotationRuntime.get(); }
    core::AnnotationStore* annotationStore() const { return m_annotationStore; }
    // The `line_no` of a line path: the dataset line's identifier, else its name, whether or not
    // the line is in memory; empty for a path the dataset does not have.
    QString resolveLineKey(const QString& linePath) const;
    void loadSectionAnnotations(const QString& linePath, const QString& lineKey);
    void reloadLineAnnotations(const QString& linePath, const QString& lineKey);
    void selectAnnotationAt(heatmap::CdiRasterWidget* raster, double station, double rl);
    std::optional<int> nextAnnotationLinkOrder(const QString& linkGroup);
    bool captureAnnotationSnapshot(const QString& lineKey, AnnotationSnapshot* destination, QString* error);
    bool restoreAnnotationSnapshot(const QString& linePath, const QString& lineKey, const AnnotationSnapshot& snapshot,
                                   QString* error);
    void pushAnnotationUndo(const QString& linePath, const QString& lineKey, AnnotationSnapshot before,
                            AnnotationSnapshot after);
    double annotationSnapTolerance() const;
    QColor annotationPointsColour() const;
    void refillRecentAnnotationProperties();
    void handleAnnotationStoreChanged();
    const QList<SectionAnnotation>& sectionAnnotations() const { return m_sectionAnnotations; }
    qint64 selectedAnnotationFid() const { return m_selectedAnnotationFid; }
    const QSet<qint64>& selectedAnnotationFids() const { return m_selectedAnnotationFids; }
    const QList<AnnotationUndoEntry>& annotationUndoStack() const { return m_annotationUndo; }
    const QList<AnnotationUndoEntry>& annotationRedoStack() const { return m_annotationRedo; }
    QString editedAnnotationLinePath() const { return m_editedAnnotationLine.first; }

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
    void handleEditAutoPickRule();
    void showNodeContextMenu(heatmap::CdiRasterWidget* raster, double station, QPoint screenPos);
    void applyQuickAutoPickMode(const QString& path, int surfaceIndex, double x, int mode);
    void toggleAutoPickStop(const QString& path, int surfaceIndex, const core::digitising::Node& node, bool stop);
    void handleAutoPickAllLines();
    void handleConvertInterpolatedNodes();
    void handleAutoFitActiveSurface();
    // While held, surface changes leave the plan map and line plot to the command that runs.
    void holdViewUpdates(bool hold) { m_viewUpdatesHeld += hold ? 1 : -1; }

private:
    void clearGhostLineUnlessSticky();
    // Unchecks the annotation toggle; false when its handler keeps annotation editing on.
    bool endAnnotationEditing();
    // Edit mode on and a service, else the box that says which is missing.
    bool readyForDigitisingCommand(const QString& title, const QString& editModeText) const;
    void redrawAllSections();
    // The dataset's line paths in order, then (alsoSlots, or slotsWhenEmpty and none) the sections' lines.
    QStringList digitisingRunPaths(bool slotsWhenEmpty, bool alsoSlots) const;
    QString lineDisplayName(const QString& path) const;
    std::optional<core::Line> loadLineForAutoPick(const QString& path, QString* error);
    // The run's anchors at the first and last usable station; empty with *failure set when one fails.
    QList<core::digitising::Node> boundaryNodes(const core::Line& line, const QString& path,
                                                const core::digitising::AutoPickRule& rule,
                                                const settings::CdiDataSettings& cdi, QString* failure) const;
    QTableWidget* surfacesTable() const;
    void connectSurfacesTable();
    void setCurrentSurfaceCell(int row);
    void showStatus(const QString& text, int timeoutMs) const;
    QString surfaceLabel(int surfaceNumber) const;
    QStringList slotLinePaths() const;
    SectionPipeline* pipeline() const;
    QString slotLinePath(int slot) const;
    bool annotationMode() const;
    // Digitising edit, annotation edit or planned-hole placement is on.
    bool pointerModeActive() const;
    // The annotation branches of the section gestures.
    void placeAnnotationAt(heatmap::CdiRasterWidget* raster, QPointF point);
    void moveAnnotation(heatmap::CdiRasterWidget* raster, double originalStation, double originalRl, double newStation,
                        double newRl);
    void previewAnnotationDrag(heatmap::CdiRasterWidget* raster, double originalStation, double originalRl,
                               double previewStation, double previewRl);
    bool annotationEraserMode() const;
    void selectAnnotationsInside(heatmap::CdiRasterWidget* raster, QRectF rect, bool erase);
    // The nearest section annotation of the line within the tolerances, or -1.
    qint64 nearestAnnotation(const QString& linePath, double station, double rl, double stationTolerance,
                             double rlTolerance) const;
    QList<heatmap::DigitisedNode> annotationRasterNodes(const QString& linePath) const;
    void fillAnnotationEditors(const SectionAnnotation* annotation);
    void setEditedAnnotationLine(const QString& linePath, const QString& lineKey);
    void clearAnnotationSelection();
    void closeAnnotationRuntime();
    void showAnnotationStatus(const QString& text, int timeoutMs) const { showStatus(text, timeoutMs); }
    void connectSectionRaster(heatmap::CdiRasterWidget* raster);
    QString sectionLinePath(const heatmap::CdiRasterWidget* raster, int* lineIndex = nullptr) const;
    // The panel's Snap input; 12 without the panel.
    double stationTolerance() const;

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

    std::shared_ptr<core::AnnotationRuntime> m_annotationRuntime;
    core::AnnotationStore* m_annotationStore = nullptr;  // a child of the window
    qint64 m_selectedAnnotationFid = -1;
    QSet<qint64> m_selectedAnnotationFids;
    QList<SectionAnnotation> m_sectionAnnotations;
    QSet<QString> m_loadedSectionLines;
    QList<AnnotationUndoEntry> m_annotationUndo;
    QList<AnnotationUndoEntry> m_annotationRedo;
    QPair<QString, QString> m_editedAnnotationLine;  // path, key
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
