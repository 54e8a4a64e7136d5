#pragma once

#include "core/LineLoadResult.h"
#include "core/ProjectDataset.h"
#include "core/ArchiveRecords.h"
#include "mainwindow/project/ProjectMessages.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

class QThreadPool;
namespace core {
class DataModel;
}
namespace settings {
class AppSettings;
}
template <typename T>
class QFutureWatcher;

namespace mainwindow::project {

class ProjectHost;

// What the background load of a project folder hands back to the GUI thread.
struct ProjectLoadResult {
    std::shared_ptr<core::ProjectDataset> dataset;
    std::optional<core::archive::Manifest> manifest;
    bool archiveLoaded = false;
    bool archiveAttempted = false;
    std::error_code archiveError = std::error_code(0, std::system_category());
    bool manifestMissing = false;
    bool manifestRebuilt = false;
    QStringList missingManifestEntries;
    bool ok = true;
    QString message;
    QStringList warnings;
    QList<QPair<QString, QString>> issues;
};

struct ArchiveHydrationResult {
    QList<QPair<QString, core::Line>> loadedLines;
    QList<QPair<QString, QString>> failedLines;
};

inline constexpr char kNativeTemSignature[] = "native-tem-v1";

namespace detail {
// Tests make the background task bodies throw through this: it is called first in each of them
// with "project", "line" or "hydration".
void setTaskFaultHook(std::function<void(const char*)> hook);
}  // namespace detail

// Opening, switching and reading the project of the main window: the background project load,
// the archive manifest repair, installing the dataset, lines read on demand and in the
// background, and the index refresh. Lives on the GUI thread; its tasks touch only copies.
class ProjectController : public QObject {
    Q_OBJECT
public:
    using LineLoadWatcher = QFutureWatcher<qirdata::LineLoadResult>;
    using LoadWatcher = QFutureWatcher<std::shared_ptr<ProjectLoadResult>>;
    using HydrationWatcher = QFutureWatcher<std::shared_ptr<ArchiveHydrationResult>>;

    explicit ProjectController(ProjectHost& host, QObject* parent = nullptr);
    ~ProjectController() override;

    // Switch and background load.
    void loadData(bool subprojectSwitch);
    static std::shared_ptr<ProjectLoadResult> buildProjectLoadResult(QString folder, QString sourcePath,
                                                                     bool nativeTem, bool archive);
    static QThreadPool* projectLoadThreadPool();
    void cancelArchiveHydration();
    void cancelLineLoads();
    void cancelDeferredRefresh();
    // Keeps reads off the project's archive while an import writes into it: hydration and line
    // loads are cancelled and their tasks waited for; until the next loadData (the reload after
    // the import) or resumeArchiveReads, no line load or hydration starts, no index-refresh
    // question is asked, no manifest is saved, and results still arriving are dropped.
    void holdArchiveReads();
    // Lifts the hold without a reload (the import failed or was cancelled) and hydrates again.
    void resumeArchiveReads();
    bool archiveReadsHeld() const { return m_archiveReadsHeld; }
    void clearSectionCaches();
    // Drops the projects kept in memory and the TEM file look-ups (the window is closing).
    void releaseProjectCaches();
    static QByteArray cdiSettingsSignature();
    void setProjectLoadInProgress(bool inProgress);

    // Load completion.
    bool shouldOfferIndexRefresh(const QString& error) const;

    // Installing.
    void applyLoadedProject(core::ProjectDataset dataset, int token, bool fromArchive);
    // Installs a dataset that lives only in memory: no project folder, no archive manifest.
    void installDetachedDataset(core::ProjectDataset dataset);
    void resetSectionViews(const QString& title);
    void rebuildArchiveLineIndex();
    // A changed archive index saved by a command: the window, the data model and every line of the
    // dataset (loaded or not) take its azimuths; lines read later take them from it too.
    void applyUpdatedManifest(const core::archive::Manifest& manifest);

    // History and files.
    void appendProjectHistory(const QString& action, const QString& details);
    QString resolveLineTemFile(int lineIndex, const core::Line& line);
    QString findTemFileForLine(int lineIndex, const core::Line& line) const;
    QString resolvePackagedFilePath(int displayDataType) const;

    // Lines on demand.
    bool ensureLineLoaded(int lineIndex);
    const QHash<int, LineLoadWatcher*>& lineLoadWatchers() const { return m_lineLoadWatchers; }
    const QHash<int, QString>& failedLineLoads() const { return m_failedLineLoads; }
    bool lineLoaded(int lineIndex) const;

    // Every line in memory before a whole-project edit or export: waits for loads in flight
    // and hydration, then reads the rest on the line pool. `progress` gets (done, total) and
    // returns false to cancel. On a failure (or cancel) nothing is installed and *error names
    // the line.
    // Only the listed lines when `lineIndices` is not empty.
    // With `skipped` given, a line that cannot be read is recorded in failedLineLoads, counted
    // there and left out while the others are installed; *loaded counts the lines read now.
    struct LineLoadCounts {
        int loaded = 0;
        int failed = 0;
    };
    bool ensureAllLinesLoaded(const std::function<bool(int, int)>& progress, QString* error,
                              const QList<int>& lineIndices = {}, LineLoadCounts* skipped = nullptr);

    // Index refresh.
    int askRefreshProjectIndex(const QString& detail, IndexRefreshCause cause = IndexRefreshCause::LoadFailed);
    bool refreshProjectIndex(int mode, int lineIndex);
    // The archive was rewritten in place by a reprocessing command: the manifest read back
    // becomes the open archive's; null (unreadable) drops it and runs the fast index refresh,
    // so the archive never counts as loaded without a manifest.
    void adoptRewrittenArchive(const core::archive::Manifest* manifest);
    void handleRefreshProjectIndex();

    // Hydration.
    void startArchiveHydration();
    static std::shared_ptr<ArchiveHydrationResult> hydrateArchiveLines(QString folder,
                                                                       std::shared_ptr<const core::archive::Manifest> manifest,
                                                                       QStringList lineIds,
                                                                       std::shared_ptr<std::atomic<bool>> cancel);
    bool hydrationRunning() const { return m_hydrationWatcher != nullptr; }

    // State.
    QString projectFolder() const { return m_projectFolder; }
    int loadGeneration() const { return m_loadGeneration; }
    bool projectLoadInProgress() const { return m_projectLoadInProgress; }
    bool restoringFromMemory() const { return m_restoringFromMemory; }
    bool firstLoadCompleted() const { return m_firstLoadCompleted; }
    bool archiveLoaded() const { return m_archiveLoaded; }
    bool archiveAttempted() const { return m_archiveAttempted; }
    std::error_code archiveError() const { return m_archiveError; }
    bool loadOk() const { return m_loadOk; }
    QString loadError() const { return m_loadError; }
    QStringList loadWarnings() const { return m_loadWarnings; }
    std::shared_ptr<const core::archive::Manifest> archiveManifest() const { return m_archiveManifest; }
    const QHash<QString, int>& archiveLineIndex() const { return m_archiveLineIndex; }
    int projectMemorySize() const { return int(m_projectMemory.size()); }

private:
    struct ProjectMemorySnapshot {
        core::ProjectDataset dataset;
        std::optional<core::archive::Manifest> manifest;
        std::shared_ptr<void> sectionCaches;
        QByteArray cdiSignature;
        bool archiveLoaded = false;
        QString histogramFile;
    };

    void handleProjectLoadFinished(LoadWatcher* watcher, int token, const QString& folder, bool archive,
                                   bool windowDisabled);
    void handleLineLoadFinished(LineLoadWatcher* watcher, int lineIndex, const QString& displayName,
                                const QString& linePath, bool archive);
    void handleArchiveHydrationFinished(HydrationWatcher* watcher, int generation,
                                        const std::shared_ptr<std::atomic<bool>>& cancel);
    void showCompatibilityWarningOnce(const QString& message);
    void abandonLineLoadWatchers();
    void restoreFromMemory(const ProjectMemorySnapshot& snapshot, int token);
    void rememberProject(bool subprojectSwitch, settings::AppSettings& store, core::DataModel* model);
    void resetPreviousProjectRuntime(bool subprojectSwitch);
    QString chooseProjectFolder(settings::AppSettings& store, bool startModeLoad);
    QString chooseActiveSubproject(settings::AppSettings& store, const QString& parentFolder,
                                   const QStringList& subprojects);
    void keepPreviousProject(settings::AppSettings& store, const QString& oldFolder, const QString& parentFolder,
                             const QStringList& subprojects);
    void acceptProjectSwitch(const QString& folder, bool subprojectSwitch);
    void showNoProject(core::DataModel* model, bool readyToImport);
    QString showLoadingTexts(const QString& folder, const QString& sourcePath, bool archive, bool nativeTem);
    void startProjectLoad(int token, const QString& folder, const QString& sourcePath, bool nativeTem, bool archive,
                          bool disable);
    void reportLoadOutcome(bool nativeTem);
    QString displayNameFor(int lineIndex, const QString& path, bool archive) const;
    bool isArchiveLine(int lineIndex, const QString& path) const;
    core::ProjectDataset currentDataset() const;

    ProjectHost& m_host;
    QString m_projectFolder;

    // Load state.
    int m_loadGeneration = 0;
    LoadWatcher* m_projectLoadWatcher = nullptr;
    bool m_projectLoadInProgress = false;
    bool m_restoringFromMemory = false;
    bool m_firstLoadCompleted = false;
    bool m_archiveLoaded = false;
    bool m_installedFromArchive = false;
    bool m_archiveAttempted = false;
    std::error_code m_archiveError = std::error_code(0, std::system_category());
    bool m_loadOk = true;
    QString m_loadError;
    QStringList m_loadWarnings;
    QList<QPair<QString, QString>> m_loadIssues;
    bool m_compatibilityWarningShown = false;
    std::optional<core::archive::Manifest> m_pendingManifest;
    QByteArray m_loadedCdiSignature;
    int m_lastDigitisingToken = -1;
    QHash<QString, ProjectMemorySnapshot> m_projectMemory;

    // Lines.
    std::shared_ptr<const core::archive::Manifest> m_archiveManifest;
    QHash<QString, int> m_archiveLineIndex;
    QHash<int, LineLoadWatcher*> m_lineLoadWatchers;
    QHash<int, QString> m_failedLineLoads;
    QHash<int, QString> m_temFileCache;

    // Tasks of cancelled loads and hydrations that may still be reading.
    QList<QFuture<void>> m_abandonedReads;
    bool m_archiveReadsHeld = false;

    // Hydration.
    HydrationWatcher* m_hydrationWatcher = nullptr;
    std::shared_ptr<std::atomic<bool>> m_hydrationCancel;
    int m_hydrationGeneration = 0;
};

}  // namespace mainwindow::project
