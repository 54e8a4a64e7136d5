#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QColor>
#include <QElapsedTimer>
#include <QFuture>

#include <memory>
#include <optional>

class MainWindow;
class QTimer;

namespace heatmap {
class CdiRasterWidget;
struct DigitisedNode;
}
namespace core {
class AnnotationRuntime;
class AnnotationStore;
}

namespace mainwindow {

class WindowDigitising;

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

// The window's point annotations: the annotation GeoPackage opened for writing on demand, the
// in-memory store the views read, the per-line section lists, editing with undo by line
// snapshots, placement and moves on the sections, and the map overlays. Part of the digitising,
// whose edit mode and sections it shares.
class WindowAnnotations {
public:
    explicit WindowAnnotations(WindowDigitising& digitising);
    ~WindowAnnotations();
    void attach(MainWindow& window) { m_window = &window; }

    QString annotationGeoPackagePath() const;
    bool ensureAnnotationRuntime(bool createIfMissing, QString* error);
    core::AnnotationRuntime* annotationRuntime() const { return m_annotationRuntime.get(); }
    core::AnnotationStore* annotationStore() const { return m_annotationStore; }
    bool ensureAnnotationStoreLoaded(bool forceReload);
    void handleAnnotationFileChanged();
    void closeAnnotationStore();
    void resetAnnotationRuntime(bool keepStore);
    void clearLoadedAnnotations();
    // The `line_no` of a line path: the dataset line's identifier, else its name, whether or not
    // the line is in memory; empty for a path the dataset does not have.
    QString resolveLineKey(const QString& linePath) const;
    void loadSectionAnnotations(const QString& linePath, const QString& lineKey);
    void reloadLineAnnotations(const QString& linePath, const QString& lineKey);
    void beginAnnotationEditing(const QString& lineKey, const QString& label);

    // Style, colour, the Recent list, the map overlays and the panel's buttons.
    double annotationSnapTolerance() const;
    QColor annotationPointsColour() const;
    void refillRecentAnnotationProperties();
    void refreshAnnotationOverlays(bool ensureLoaded);
    void updateAnnotationActionStates();

    // Selection, property edits, deletion, snapshots, undo and redo.
    void selectAnnotationAt(heatmap::CdiRasterWidget* raster, double station, double rl);
    std::optional<int> nextAnnotationLinkOrder(const QString& linkGroup);
    bool applyAnnotationEdits();
    void deleteSelectedAnnotations();
    bool captureAnnotationSnapshot(const QString& lineKey, AnnotationSnapshot* destination, QString* error);
    bool restoreAnnotationSnapshot(const QString& linePath, const QString& lineKey, const AnnotationSnapshot& snapshot,
                                   QString* error);
    void pushAnnotationUndo(const QString& linePath, const QString& lineKey, AnnotationSnapshot before,
                            AnnotationSnapshot after);
    void undoAnnotationEdit();
    void redoAnnotationEdit();

    // The section gestures in annotation mode.
    QList<heatmap::DigitisedNode> annotationRasterNodes(const QString& linePath) const;
    void placeAnnotationAt(heatmap::CdiRasterWidget* raster, QPointF point);
    void moveAnnotation(heatmap::CdiRasterWidget* raster, double originalStation, double originalRl, double newStation,
                        double newRl);
    void previewAnnotationDrag(heatmap::CdiRasterWidget* raster, double originalStation, double originalRl,
                               double previewStation, double previewRl);
    void selectAnnotationsInside(heatmap::CdiRasterWidget* raster, QRectF rect, bool erase);

    const QList<SectionAnnotation>& sectionAnnotations() const { return m_sectionAnnotations; }
    qint64 selectedAnnotationFid() const { return m_selectedAnnotationFid; }
    const QSet<qint64>& selectedAnnotationFids() const { return m_selectedAnnotationFids; }
    const QList<AnnotationUndoEntry>& annotationUndoStack() const { return m_annotationUndo; }
    const QList<AnnotationUndoEntry>& annotationRedoStack() const { return m_annotationRedo; }
    QString editedAnnotationLinePath() const { return m_editedAnnotationLine.first; }

private:
    void handleAnnotationStoreChanged();
    // The file was locked by another program: said in the status bar, and read again every
    // two seconds until it reads; edits are refused meanwhile.
    void waitForAnnotationLock();
    void retryLockedAnnotations();
    // After a failed edit call: another program's lock reads as the read road says it, and edits
    // are refused at once until the retry interval has passed.
    QString editFailure(const QString& error);
    void showEditFailure(const QString& format, const QString& error, int timeoutMs);
    // Lets go of the writing connection; its close runs on a worker.
    void closeAnnotationRuntime();
    // Returns once the connection let go of last is closed.
    void waitForClosedRuntime();
    void setEditedAnnotationLine(const QString& linePath, const QString& lineKey);
    void fillAnnotationEditors(const SectionAnnotation* annotation);
    void clearAnnotationSelection();
    // The nearest section annotation of the line within the tolerances, or -1.
    qint64 nearestAnnotation(const QString& linePath, double station, double rl, double stationTolerance,
                             double rlTolerance) const;

    WindowDigitising& m_digitising;
    MainWindow* m_window = nullptr;
    std::shared_ptr<core::AnnotationRuntime> m_annotationRuntime;
    QFuture<void> m_closingRuntime;
    core::AnnotationStore* m_annotationStore = nullptr;  // a child of the window
    qint64 m_selectedAnnotationFid = -1;
    QSet<qint64> m_selectedAnnotationFids;
    QList<SectionAnnotation> m_sectionAnnotations;
    QSet<QString> m_loadedSectionLines;
    QList<AnnotationUndoEntry> m_annotationUndo;
    QList<AnnotationUndoEntry> m_annotationRedo;
    QPair<QString, QString> m_editedAnnotationLine;  // path, key
    QTimer* m_lockRetry = nullptr;  // a child of the window
    bool m_retryingLock = false;
    QString m_writeLockPath;
    // The last read failure written to standard error: each redraw reads again, and the same
    // damaged file is reported once.
    QString m_warnedReadFailure;
    QElapsedTimer m_writeLockSeen;
};

}  // namespace mainwindow
