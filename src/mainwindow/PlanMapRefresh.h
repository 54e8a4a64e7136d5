#pragma once

#include "mainwindow/PlanMapSamples.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

// What the plan-map refresh needs of the main window and the plan map; the window implements
// it, tests use a fake.
class PlanMapRefreshHost {
public:
    virtual ~PlanMapRefreshHost() = default;

    virtual bool isSettlingAfterLoad() const = 0;
    virtual bool hasPlanMap() const = 0;
    virtual bool planMapVisible() const = 0;
    virtual bool planMapDataDisplayOn() const = 0;
    // A snapshot the builders walk, so a replacement during an event-loop step cannot pull
    // lines from under them. Null when nothing is loaded.
    virtual std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const = 0;
    // The revision of each of the snapshot's lines (a line's changes advance it), asked for right
    // after the snapshot: a line whose revision stayed keeps its Tau scan. Empty when unknown.
    virtual QList<quint64> lineRevisions() const = 0;
    virtual const core::digitising::DigitisingService* digitising() const = 0;
    virtual int activeSurfaceIndex() const = 0;
    // True when the line turned out to be loaded; false when a load started or could not start.
    virtual bool ensureLineLoaded(int index) = 0;
    virtual bool isLineLoadInFlight(int index) const = 0;
    virtual planmap::Settings planMapSettings() const = 0;
    virtual QStringList auxChannelNames() const = 0;
    virtual AuxNullValueTable auxNullValues() const = 0;
    // Lets timers and queued signals run for up to 20 ms, user input excluded.
    virtual void processEvents() = 0;

    virtual void setBusyMessage(bool show, const QString& text) = 0;
    virtual void setRasterOverlayHidden(bool hidden) = 0;
    // The plan map's paths, and the grid window's when it is visible.
    virtual void setFlightPaths(const QList<QList<QPointF>>& paths) = 0;
    virtual void setAuxChannelNames(const QStringList& names) = 0;
    virtual void setTauChannels(const QStringList& labels, int maxGateCount, const QStringList& components) = 0;
    // The summary is that of the samples.
    virtual void setSamples(const PlanMapSampleList& samples,
                            const std::shared_ptr<const planmap::SampleSummary>& summary) = 0;
    virtual void clearSamples() = 0;
};

// The plan map's samples, cached per value source and field, with the flight paths cached per
// stride. Core, auxiliary and Tau samples of a survey with many stations are collected on a worker
// from the snapshot, and the digitised surface files they need are read there first; only the
// newest request's collection is installed. Smaller surveys are built on the GUI thread with
// event-loop steps.
class PlanMapRefresher {
public:
    explicit PlanMapRefresher(PlanMapRefreshHost& host) : m_host(host) {}

    void refresh();

    void acquireHold() { ++m_holds; }
    // The last release runs a refresh owed meanwhile; true when it did.
    bool releaseHold();
    int holdCount() const { return m_holds; }

    bool refreshPending() const { return m_pending; }
    void setRefreshPending(bool pending) { m_pending = pending; }
    bool isRefreshing() const { return m_running; }
    // True while a worker collects samples for the newest request.
    bool isCollecting() const
    {
        return (m_collection && m_collection->request == m_request) || (m_surfaceRead && *m_surfaceRead == m_request);
    }
    // Surveys with at least this many stations are collected on a worker.
    void setWorkerThreshold(qsizetype stations) { m_workerThreshold = std::max<qsizetype>(stations, 0); }
    // True while the Tau products of the newest refresh are scanned on a worker.
    bool tauScanPending() const { return m_tauScanPending; }
    // A Tau rescan of at least this many stations runs on a worker.
    void setTauBackgroundThreshold(qint64 stations) { m_tauProducts.setBackgroundThreshold(stations); }

    // Owners empty these when the data they were built from changes.
    void clearSampleCache()
    {
        m_cache.clear();
        // Each line's Tau scan stays: it is kept by the line's revision.
        m_tauProducts.clearProducts();
        // A scan under way is for the old data and is dropped when it arrives.
        m_tauScanPending = false;
        ++m_cacheGeneration;
    }
    void invalidateFlightPaths()
    {
        m_flightPathsValid = false;
        ++m_flightPathGeneration;
    }
    // A list and its summary, built together.
    struct Built {
        PlanMapSampleList samples;
        std::shared_ptr<const planmap::SampleSummary> summary;
    };
    const QHash<QString, Built>& sampleCache() const { return m_cache; }
    const TauProductCache& tauProducts() const { return m_tauProducts; }

private:
    struct Collection {
        quint64 id = 0;
        quint64 request = 0;  // the request it serves: where it started, or a newer one that took it over
        quint64 cacheGeneration = 0;
        QString key;
    };
    struct Publication;
    struct RefreshRun;
    // One refresh, in its steps: the data prepared, then the samples of the chosen source.
    void runRefresh(const std::shared_ptr<const core::ProjectDataset>& snapshot, const QList<quint64>& lineRevisions,
                    quint64 entryGeneration);
    bool firstUnloadedLineInFlight(const core::ProjectDataset& dataset);
    std::function<void(int, int)> progressWith(const char* format);
    void showSamples(RefreshRun& run, const QString& key, const QString& mode, bool withSetSnapshots,
                     std::function<PlanMapSampleList()> build);
    void showCoreSamples(RefreshRun& run);
    void showTauSamples(RefreshRun& run, const TauProductSet* tau, const std::optional<TauProduct>& selectedTau);
    void showAuxSamples(RefreshRun& run);
    void showDigitisedSamples(RefreshRun& run);
    QList<DigitisedLineInput> digitisedLineInputs(const RefreshRun& run);
    // Builds on a worker and installs the result if no newer request came meanwhile.
    void collectOnWorker(quint64 request, std::function<PlanMapSampleList()> build, Publication publication);
    void finishCollection(quint64 id, const Built& built, Publication publication, double sampleMs);
    // Reads the digitised surface files on a worker; the newest request refreshes once they are adopted.
    void readSurfacesOnWorker(quint64 request, QList<core::digitising::DigitisingService::SurfaceFileRead> reads);
    void finishSurfaceRead(QList<core::digitising::DigitisingService::SurfaceFileRead> reads);
    void install(const Built& built, const Publication& publication);
    // The Tau products now, or null when a worker scans them; its answer comes to tauProductsArrived.
    const TauProductSet* takeTauProducts(std::shared_ptr<const core::ProjectDataset> snapshot, quint64 generation,
                                         QList<quint64> lineRevisions);
    // Fills the map's Tau channel list; the product the view's Tau channel names, else the first.
    std::optional<TauProduct> applyTauProducts(const TauProductSet& tau, const planmap::Settings& view);
    void tauProductsArrived(const TauProductSet& tau, quint64 generation);

    void refreshFlightPaths(const core::ProjectDataset& dataset, bool withMessage, double* geomMs);
    void showStep(const QString& text);
    void clear();

    PlanMapRefreshHost& m_host;
    QHash<QString, Built> m_cache;
    QList<QList<QPointF>> m_flightPaths;
    // Keyed by the cache generation: products of a snapshot replaced meanwhile are not reused.
    TauProductCache m_tauProducts;
    bool m_flightPathsValid = false;
    // A clear during a build's event-loop steps keeps the stale result out of the caches.
    quint64 m_cacheGeneration = 0;
    quint64 m_flightPathGeneration = 0;
    int m_flightPathStride = 0;
    // Every refresh that reaches the samples is a new request; a collection of an older one is dropped.
    quint64 m_request = 0;
    std::optional<Collection> m_collection;
    // The request a surface-file read under way serves.
    std::optional<quint64> m_surfaceRead;
    qsizetype m_workerThreshold = 50000;
    // Results reach the GUI thread through a queued call that holds this weakly: a refresher gone
    // meanwhile drops them.
    std::shared_ptr<PlanMapRefresher*> m_self = std::make_shared<PlanMapRefresher*>(this);
    int m_holds = 0;
    bool m_pending = false;
    bool m_running = false;
    bool m_tauScanPending = false;
    bool m_tauAsking = false;
    const TauProductSet* m_tauAnswer = nullptr;
};

}  // namespace mainwindow
