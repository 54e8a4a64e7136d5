#pragma once

#include "digitising/Surfaces.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace core {
class DataModel;
}

namespace core::digitising {

using SurfaceRegistry = QHash<SurfaceKey, std::shared_ptr<DigitisedSurface>>;

// The one owner of the open project's digitised surfaces: loads them from their CSV files,
// applies edits, writes them back, keeps the surface descriptors in the project settings and
// tells the views about every change. GUI thread only.
class DigitisingService : public QObject {
    Q_OBJECT
public:
    explicit DigitisingService(QObject* parent = nullptr);
    ~DigitisingService() override;

    // Read side, as the views and exports see it (fakes in tests replace these two). The read
    // loads the surface from its file when it is not loaded yet.
    virtual QList<SurfaceDescriptor> surfaceDescriptors() const;
    virtual std::optional<DigitisedLine> surface(const QString& cdiPath, int surfaceIndex) const;

    // A surface file read away from the GUI thread: planned there, read on any thread (the read
    // touches no service state), adopted back there.
    struct SurfaceFileRead {
        SurfaceKey key;
        QString projectFolder;
        QString firstPath;
        QString secondPath;  // tried when the first gives no nodes; empty when it is the same file
        QList<Node> nodes;
        bool unreadable = false;
    };
    // The reads the lines' surface still needs: lines already loaded, or without a file, are left out.
    QList<SurfaceFileRead> plannedSurfaceReads(const QStringList& cdiPaths, int surfaceIndex) const;
    static void readSurfaceFiles(QList<SurfaceFileRead>& reads);
    // Loads what was read, as a read of the surface would; a surface loaded meanwhile, or a read
    // planned for another project, is left alone.
    void adoptSurfaceReads(QList<SurfaceFileRead> reads) const;

    // The loaded (or newly loaded) surface; null for an empty path or an index < 1. Valid until
    // the project's surfaces are dropped or the number is removed.
    DigitisedSurface* surface(const QString& cdiPath, int surfaceIndex);
    bool canUndo(const QString& cdiPath, int surfaceIndex) const;
    bool canRedo(const QString& cdiPath, int surfaceIndex) const;
    QColor surfaceColour(const QString& cdiPath, int surfaceIndex) const;
    bool setLineSurfaceColour(const QString& cdiPath, int surfaceIndex, const QColor& colour);

    bool replaceNodes(const QString& cdiPath, int surfaceIndex, QList<Node> nodes, bool skipUndo);
    bool upsertNode(const QString& cdiPath, int surfaceIndex, const Node& node, bool recordUndo);
    bool moveNode(const QString& cdiPath, int surfaceIndex, double oldStation, const Node& node, double tolerance);
    bool deleteNode(const QString& cdiPath, int surfaceIndex, double station, double tolerance, bool recordUndo);
    bool undo(const QString& cdiPath, int surfaceIndex);
    bool redo(const QString& cdiPath, int surfaceIndex);

    const QList<SurfaceDescriptor>& descriptors() const { return m_descriptors; }
    const SurfaceDescriptor* findDescriptor(int index) const;
    int ensureDescriptor(int index);
    // The next surface number, or 0 when every number the settings can hold is taken.
    int addSurface(const QString& name, const QString& description);
    bool removeSurface(int index);
    bool renameSurface(int index, const QString& name);
    bool setSurfaceDescription(int index, const QString& text);
    void setSurfaceColour(int index, const QColor& colour);
    QColor defaultSurfaceColour(int index) const;
    void loadSurfaceDescriptors();
    void saveSurfaceDescriptors();

    bool writeSurfaceCsv(DigitisedSurface& surface, const QString& csvPath = {}, QString* writtenPath = nullptr,
                         const core::DataModel* model = nullptr);
    bool flushAll();
    void setImmediateSave(bool on);
    bool immediateSave() const { return m_immediateSave; }
    void setDataModel(core::DataModel* model);
    core::DataModel* dataModel() const { return m_dataModel; }
    void setCdiDataType(int type) { m_cdiDataType = type; }
    int cdiDataType() const { return m_cdiDataType; }
    void setDataScalar(double scalar) { m_dataScalar = scalar > 0.0 ? scalar : 1.0; }
    double dataScalar() const { return m_dataScalar; }
    bool switchProject(const QString& folder, bool keepLoaded);
    QString projectFolder() const { return m_projectFolder; }

    QString normaliseCdiPath(const QString& path) const;
    QString resolveSurfaceCsvPath(const QString& cdiPath, int surfaceIndex) const;

    // Derived node values from the data model's line of the CDI file.
    void fillLineNames(QList<Node>& nodes, const QString& cdiPath) const;
    void recomputeDerivedValues(QList<Node>& nodes, const QString& cdiPath) const;
    bool refreshDerivedValues(DigitisedSurface& surface, const SurfaceKey& key) const;

    // The reason an edit of this unreadable surface file was refused.
    static QString unreadableReason(const QString& csvPath);

signals:
    void surfaceChanged(const QString& cdiFilePath, int surfaceIndex, const QList<core::digitising::Node>& nodes);
    void surfacePersisted(const QString& cdiFilePath, int surfaceIndex, const QString& csvPath);
    void persistenceError(const QString& cdiFilePath, int surfaceIndex, const QString& reason);
    void surfaceDescriptorsChanged();

public slots:
    void handleFlushTimer();

private:
    DigitisedSurface* ensureSurface(const QString& cdiPath, int surfaceIndex);
    SurfaceFileRead plannedRead(const QString& cdiPath, const SurfaceKey& key) const;
    static void readSurfaceFile(SurfaceFileRead& read);
    DigitisedSurface* adoptRead(SurfaceFileRead read);
    DigitisedSurface* loadedSurface(const QString& cdiPath, int surfaceIndex) const;
    // The surface an edit may change; null (after reporting) when its file could not be read.
    DigitisedSurface* editableSurface(const QString& cdiPath, int surfaceIndex);
    bool persistSurface(DigitisedSurface& surface, const QString& cdiPath, int surfaceIndex);
    void prepareNodes(QList<Node>& nodes, const QString& normalisedPath) const;
    void scheduleFlush();
    void applyLegacyColourOverrides();
    bool setDescriptorText(int index, QString SurfaceDescriptor::*field, const QString& text);

    SurfaceRegistry m_registry;
    QList<std::pair<QString, SurfaceRegistry>> m_keptProjects;
    QTimer m_flushTimer;
    int m_flushIntervalMs = 250;
    bool m_immediateSave = true;
    int m_cdiDataType = 2;
    double m_dataScalar = 1.0;
    core::DataModel* m_dataModel = nullptr;
    QColor m_defaultColour;
    QList<SurfaceDescriptor> m_descriptors;
    QString m_projectFolder;
};

}  // namespace core::digitising
