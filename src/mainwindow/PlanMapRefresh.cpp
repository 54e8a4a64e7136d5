/*
 * Turns a request to redraw the plan map into a sample list handed to the host, from the cache,
 * built on the spot, or collected on a pool thread. A refresh passes its gates, takes a dataset
 * snapshot, prepares paths and Tau channels, then runs the branch for the chosen value source.
 * Busy messages run the event loop, so data can be replaced halfway: request numbers tell which
 * result is still wanted, and generation counters tell whether the data behind it still stands.
 * Worker results return through queued calls, so the refresher's own state is touched on the GUI
 * thread alone.
 */
#include "mainwindow/PlanMapRefresh.h"

#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/ViewRefresh.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mainwindow {
namespace {

QString trPlanMapRefresh(const char* text) { return QCoreApplication::translate("PlanMapRefresh", text); }

QString ms(double value) { return QLocale::c().toString(value, 'f', 3); }

enum Source { CoreSource = 0, AuxSource = 1, DigitisedSource = 2, TauSource = 3 };

// Resets the flag on every way out of the scope, so the early returns in runRefresh cannot leave
// the refresher marked as running and block later requests.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }

private:
    bool& m_flag;
};

}  // namespace

bool PlanMapRefresher::releaseHold()
{
    if (m_holds <= 0)
        return false;
    // With two holds and a refresh owed, the first release returns false and the second runs it.
    if (--m_holds > 0 || !m_pending)
        return false;
    // Cleared before the call because refresh may set it again, for instance when the map is
    // hidden. The result is still true then.
    m_pending = false;
    refresh();
    return true;
}

// Runs the event loop, so settings, caches and the loaded data may have changed when it returns.
// Callers work on values taken beforehand and compare generations before they store a result.
void PlanMapRefresher::showStep(const QString& text)
{
    m_host.setBusyMessage(true, text);
    m_host.processEvents();
}

// Empties what the map shows but leaves the sample and flight-path caches as they are.
void PlanMapRefresher::clear()
{
    m_host.setRasterOverlayHidden(false);
    m_host.setFlightPaths({});
    m_host.setBusyMessage(false, QString());
    m_host.clearSamples();
}

void PlanMapRefresher::refreshFlightPaths(const core::ProjectDataset& dataset, bool withMessage, double* geomMs)
{
    // A stored stride of 0 becomes 1 and 250 becomes 100, so the decimation gets a step of at
    // least one.
    const int stride = std::clamp(settings::AppSettings::instance().planMapGroup().basemapSamplingStride, 1, 100);
    if (!m_flightPathsValid || m_flightPathStride != stride) {
        // Read before the event-loop step. If the paths are invalidated during that step, the
        // comparison below leaves them marked invalid: they are drawn this once and rebuilt by the
        // next call.
        const quint64 generation = m_flightPathGeneration;
        if (withMessage)
            showStep(trPlanMapRefresh("Preparing map geometry..."));
        perf::ScopedTimer scope(QStringLiteral("ui.planMap.flightPaths"), QString());
        QElapsedTimer timer;
        timer.start();
        m_flightPaths = decimatedFlightPaths(dataset.lines, stride);
        // Written only when the paths are rebuilt, so a reused set is logged with 0 ms.
        if (geomMs)
            *geomMs = double(timer.nsecsElapsed()) / 1e6;
        m_flightPathsValid = generation == m_flightPathGeneration;
        m_flightPathStride = stride;
    }
    m_host.setFlightPaths(m_flightPaths);
}

// What install and the logs need besides the samples. It travels by value with a worker's
// collection, because the RefreshRun it comes from is gone by the time the result returns.
struct PlanMapRefresher::Publication {
    quint64 cacheGeneration = 0;
    QString key;
    QString mode;
    int surface = 0;
    double geomMs = 0.0;
    bool withSetSnapshots = false;
    double sampleMs = 0.0;
    bool logsCount = false;
};

namespace {

// Made where the list is built: the summary walks every sample.
PlanMapRefresher::Built summarisedBuild(PlanMapSampleList samples)
{
    // The summary has to be made before the list is moved out on the next line.
    auto summary = std::make_shared<const planmap::SampleSummary>(planmap::summariseSamples(samples));
    return {std::move(samples), std::move(summary)};
}

}  // namespace

// The shared last step for cached lists, lists built here, worker results and the empty Tau list.
// It takes down the busy message, so a path that returns without coming here either clears the
// message itself or leaves it up on purpose.
void PlanMapRefresher::install(const Built& built, const Publication& p)
{
    const PlanMapSampleList& samples = built.samples;
    perf::logProcessSnapshot(QStringLiteral("app.memory.planmap.samples.built"),
                             QStringLiteral("surface=%1 samples=%2 mode=%3").arg(p.surface).arg(samples.size()).arg(p.mode));
    if (p.withSetSnapshots)
        perf::logProcessSnapshot(QStringLiteral("app.memory.planmap.setSamples.before"),
                                 QStringLiteral("surface=%1 samples=%2").arg(p.surface).arg(samples.size()));
    m_host.setSamples(samples, built.summary);
    if (p.withSetSnapshots)
        perf::logProcessSnapshot(QStringLiteral("app.memory.planmap.setSamples.after"),
                                 QStringLiteral("surface=%1").arg(p.surface));
    m_host.setBusyMessage(false, QString());
    perf::logEvent(QStringLiteral("ui.planMap.pipeline"),
                   QStringLiteral("surface=%1 sample_ms=%2 geom_ms=%3 blend_ms=%4%5 mode=%6")
                       .arg(p.surface)
                       .arg(ms(p.sampleMs), ms(p.geomMs), ms(0.0),
                            p.logsCount ? QStringLiteral(" samples=%1").arg(samples.size()) : QString(), p.mode));
}

void PlanMapRefresher::collectOnWorker(quint64 request, std::function<PlanMapSampleList()> build,
                                       Publication publication)
{
    const quint64 id = request;
    // Replaces the record of a collection still running. That worker is not stopped: it runs to
    // its end, and its result is dropped because its id no longer matches.
    m_collection = Collection{id, request, publication.cacheGeneration, publication.key};
    perf::logEvent(QStringLiteral("ui.planMap.collect.start"), QStringLiteral("mode=%1").arg(publication.mode));
    std::weak_ptr<PlanMapRefresher*> self = m_self;
    // The task must not touch the refresher, which may be destroyed while it runs. It only carries
    // the weak pointer along; the pointer is locked in the queued call on the GUI thread.
    QThreadPool::globalInstance()->start([self, id, build = std::move(build), publication = std::move(publication)] {
        QElapsedTimer clock;
        clock.start();
        // Held by shared pointer so that the queued call passes the finished list on without
        // copying it. The summary is made here as well, which keeps that walk off the GUI thread.
        auto built = std::make_shared<const Built>(summarisedBuild(build()));
        const double sampleMs = double(clock.nsecsElapsed()) / 1e6;
        // The refresher is no QObject, so the application object serves as the context that brings
        // the call to the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, built, publication, sampleMs] {
                const std::shared_ptr<PlanMapRefresher*> owner = self.lock();
                if (owner)
                    (*owner)->finishCollection(id, *built, publication, sampleMs);
            },
            Qt::QueuedConnection);
    });
}

void PlanMapRefresher::finishCollection(quint64 id, const Built& built, Publication publication, double sampleMs)
{
    // The id names the worker's task and the request names whom it serves. If request 7 took over
    // the collection started by request 5, the id is still 5 but the request is 7, so the result
    // counts as current.
    if (!m_collection || m_collection->id != id)
        return;
    const bool current = m_collection->request == m_request;
    m_collection.reset();
    if (!current)
        return;  // a newer request came meanwhile and did not take it over
    // Checked apart from the request number, because clearing the cache advances the generation
    // without making a new request.
    if (publication.cacheGeneration != m_cacheGeneration) {
        // Built from data dropped meanwhile (replaced or released): never shown; the next
        // refresh builds from what is there now.
        m_pending = true;
        m_host.setBusyMessage(false, QString());
        return;
    }
    m_cache.insert(publication.key, built);
    publication.sampleMs = sampleMs;
    install(built, publication);
}

void PlanMapRefresher::readSurfacesOnWorker(quint64 request,
                                            QList<core::digitising::DigitisingService::SurfaceFileRead> reads)
{
    // If request 4 started the read and request 6 arrives, only the number changes to 6 and the
    // new read list is dropped. When the read ends, request 6 refreshes and plans its reads
    // afresh.
    if (m_surfaceRead) {
        // One read at a time: the newest request refreshes when it is adopted.
        m_surfaceRead = request;
        return;
    }
    m_surfaceRead = request;
    m_host.setBusyMessage(true, trPlanMapRefresh("Reading digitised surfaces (%1 lines)...").arg(reads.size()));
    perf::logEvent(QStringLiteral("ui.planMap.surfaceRead.start"), QStringLiteral("files=%1").arg(reads.size()));
    std::weak_ptr<PlanMapRefresher*> self = m_self;
    // The lambda is mutable because the reads are filled in place and then moved on to the queued
    // call; a const capture would allow neither.
    QThreadPool::globalInstance()->start([self, reads = std::move(reads)]() mutable {
        {
            const perf::ScopedTimer timer(QStringLiteral("ui.planMap.readSurfaces"), QStringLiteral("files=%1").arg(reads.size()));
            core::digitising::DigitisingService::readSurfaceFiles(reads);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, reads = std::move(reads)]() mutable {
                if (const std::shared_ptr<PlanMapRefresher*> owner = self.lock())
                    (*owner)->finishSurfaceRead(std::move(reads));
            },
            Qt::QueuedConnection);
    });
}

void PlanMapRefresher::finishSurfaceRead(QList<core::digitising::DigitisingService::SurfaceFileRead> reads)
{
    const bool current = m_surfaceRead && *m_surfaceRead == m_request;
    // Reset before the refresh below. That refresh may need another read, and with the old number
    // still set it would wait for a read that has already ended.
    m_surfaceRead.reset();
    // The reads are handed over even if a newer request has come, so the work on the files is
    // kept; only the refresh depends on the request.
    if (const core::digitising::DigitisingService* digitising = m_host.digitising()) {
        const perf::ScopedTimer timer(QStringLiteral("ui.planMap.adoptSurfaces"), QStringLiteral("files=%1").arg(reads.size()));
        digitising->adoptSurfaceReads(std::move(reads));
    }
    if (current)
        refresh();
}

// The same callback serves both cases, and m_tauAsking tells them apart: while it is set, the
// answer is only noted for the return value; afterwards, the callback goes to tauProductsArrived.
// Without the flag, an immediate answer could start a refresh inside the one that is asking.
const TauProductSet* PlanMapRefresher::takeTauProducts(std::shared_ptr<const core::ProjectDataset> snapshot,
                                                       quint64 generation, QList<quint64> lineRevisions)
{
    // Answered before refresh returns (a small rescan, products held), or later from a worker.
    m_tauAnswer = nullptr;
    m_tauAsking = true;
    m_tauProducts.refresh(std::move(snapshot), generation, std::move(lineRevisions),
                          [this, generation](const TauProductSet& set) {
                              if (m_tauAsking)
                                  m_tauAnswer = &set;
                              else
                                  tauProductsArrived(set, generation);
                          });
    m_tauAsking = false;
    m_tauScanPending = !m_tauAnswer;
    // The pointer refers to the set the callback was given, not to a copy. The member is left null
    // so that no pointer outlives this call there.
    return std::exchange(m_tauAnswer, nullptr);
}

// The result is a copy, because later event-loop steps may clear the product cache. Without
// products it is empty, but the host's channel list is still set, which removes old labels.
std::optional<TauProduct> PlanMapRefresher::applyTauProducts(const TauProductSet& tau, const planmap::Settings& view)
{
    QStringList tauLabels;
    std::optional<TauProduct> selectedTau;
    for (const TauProduct& product : tau.products) {
        tauLabels.append(product.label);
        // Spaces at the ends and letter case do not count, so " Tau z" finds "TAU Z". The first
        // match wins if labels repeat.
        if (!selectedTau && product.label.trimmed().compare(view.tauChannel.trimmed(), Qt::CaseInsensitive) == 0)
            selectedTau = product;
    }
    if (!selectedTau && !tau.products.isEmpty())
        selectedTau = tau.products.first();
    perf::ScopedTimer channels(QStringLiteral("ui.planMap.setTauChannels"), QString());
    m_host.setTauChannels(tauLabels, tau.maxGates, tau.componentNames);
    return selectedTau;
}

void PlanMapRefresher::tauProductsArrived(const TauProductSet& tau, quint64 generation)
{
    m_tauScanPending = false;
    // Products of data replaced meanwhile are never shown: the newer data's refresh asks again.
    if (generation != m_cacheGeneration || !m_host.hasPlanMap())
        return;
    if (settings::AppSettings::instance().planMapGroup().valueSource == TauSource) {
        // The products are held now, so this refresh colours the map at once.
        refresh();
        return;
    }
    // Another source colours the map, so only the channel list is filled and the samples shown are
    // left alone.
    applyTauProducts(tau, m_host.planMapSettings());
}

// Gates a request before any work is done. While a refresh runs, the window settles, a hold is
// open, the map is hidden or data display is off, the request is remembered in m_pending.
void PlanMapRefresher::refresh()
{
    // Event-loop steps below can deliver another request; it runs once this one is done.
    if (m_running || m_host.isSettlingAfterLoad() || m_holds > 0) {
        m_pending = true;
        return;
    }
    // Without a plan map the request is dropped, not owed.
    if (!m_host.hasPlanMap())
        return;
    if (!m_host.planMapVisible()) {
        m_pending = true;
        return;
    }
    const std::shared_ptr<const core::ProjectDataset> snapshot = m_host.datasetSnapshot();
    const QList<quint64> lineRevisions = snapshot ? m_host.lineRevisions() : QList<quint64>();
    // Taken together with the snapshot, before the first event-loop step, so lists built from this
    // snapshot can be recognised as outdated after a cache clear.
    const quint64 entryGeneration = m_cacheGeneration;
    if (!m_host.planMapDataDisplayOn()) {
        m_pending = true;
        m_host.setBusyMessage(false, QString());
        // The paths are drawn even with data display off. No message is passed, so this branch
        // runs no event-loop step of its own.
        if (snapshot)
            refreshFlightPaths(*snapshot, false, nullptr);
        return;
    }

    runRefresh(snapshot, lineRevisions, entryGeneration);
    // A request that arrived during the event-loop steps runs once, on the current data.
    if (m_pending && m_holds == 0 && !m_host.isSettlingAfterLoad()) {
        // Cleared before the nested call, or that call would find the flag still set after its own
        // run and refresh once more.
        m_pending = false;
        refresh();
    }
}

// What one refresh hands its steps: the data, the request and what the map shows.
struct PlanMapRefresher::RefreshRun {
    std::shared_ptr<const core::ProjectDataset> snapshot;
    quint64 entryGeneration = 0;
    quint64 request = 0;
    int surface = 0;
    const core::digitising::DigitisingService* digitising = nullptr;
    // Settings are read once into the run, so a change during an event-loop step cannot mix two
    // settings in one list.
    planmap::Settings view;
    double geomMs = 0.0;
    double sampleMs = 0.0;
    bool onWorker = false;
    ui::TauFitOptions fitOptions;
    int dataType = 0;
    double scalar = 1.0;
    AuxNullValueTable nulls;
    bool includeAux = false;
};

void PlanMapRefresher::runRefresh(const std::shared_ptr<const core::ProjectDataset>& snapshot,
                                  const QList<quint64>& lineRevisions, quint64 entryGeneration)
{
    RunningFlag running(m_running);
    RefreshRun run;
    run.snapshot = snapshot;
    run.entryGeneration = entryGeneration;
    // A collection under way is dropped when it arrives, unless this request takes it over below.
    run.request = ++m_request;
    run.surface = m_host.activeSurfaceIndex();
    const int surface = run.surface;
    m_host.setBusyMessage(true, trPlanMapRefresh("Preparing plan map\u2026"));
    perf::logProcessSnapshot(QStringLiteral("app.memory.planmap.before"), QStringLiteral("surface=%1").arg(surface));
    perf::ScopedTimer timer(QStringLiteral("ui.refreshPlanMapData"), QStringLiteral("surface=%1").arg(surface));

    run.digitising = m_host.digitising();
    // Tested after the request number has advanced, so a collection still under way for the
    // earlier data is dropped when it arrives instead of filling the emptied map.
    if (!snapshot || snapshot->lines.isEmpty() || !run.digitising) {
        clear();
        return;
    }
    const core::ProjectDataset& dataset = *snapshot;
    // Leaves the loading message up and the samples as they are.
    if (firstUnloadedLineInFlight(dataset))
        return;

    run.view = m_host.planMapSettings();
    {
        perf::ScopedTimer names(QStringLiteral("ui.planMap.auxNames"), QString());
        m_host.setAuxChannelNames(m_host.auxChannelNames());
    }

    // Before a Tau rescan is handed to the workers: the walk takes them too.
    refreshFlightPaths(dataset, true, &run.geomMs);

    run.fitOptions = ui::loadTauFitOptions();
    // Optional so that reset can end the measurement before the channel list is filled, which has
    // a timer of its own.
    std::optional<perf::ScopedTimer> tauTimer(std::in_place, QStringLiteral("ui.planMap.tauProducts"), QString());
    // A line load or the end of hydration rescans only the lines that changed; a large rescan
    // (a reopen, new Tau settings) runs on a worker and the map goes on without it.
    const TauProductSet* tau = takeTauProducts(snapshot, entryGeneration, lineRevisions);
    tauTimer.reset();
    std::optional<TauProduct> selectedTau;
    if (tau)
        selectedTau = applyTauProducts(*tau, run.view);

    const settings::AppSettings& store = settings::AppSettings::instance();
    const int source = store.planMapGroup().valueSource;
    const auto cdi = store.cdiDataGroup();
    run.dataType = int(cdi.dataType);
    run.scalar = cdi.dataScalar;
    run.nulls = m_host.auxNullValues();
    run.includeAux = run.view.valueField == planmap::AuxField;

    qsizetype stationCount = 0;
    for (const core::Line& line : dataset.lines)
        stationCount += line.stations.size();
    // With the default threshold of 50000, 20 lines of 2500 stations go to a worker and 49999
    // stations are built here. The application object is required because results are queued
    // through it.
    run.onWorker = stationCount >= m_workerThreshold && QCoreApplication::instance();

    if (source == TauSource)
        showTauSamples(run, tau, selectedTau);
    else if (source == AuxSource)
        showAuxSamples(run);
    else if (source != DigitisedSource)
        showCoreSamples(run);
    else
        showDigitisedSamples(run);
}

// The first line without stations is asked for; true while its load is under way.
bool PlanMapRefresher::firstUnloadedLineInFlight(const core::ProjectDataset& dataset)
{
    const int lineCount = int(dataset.lines.size());
    for (int i = 0; i < lineCount; ++i) {
        if (!dataset.lines[i].stations.isEmpty())
            continue;
        if (m_host.ensureLineLoaded(i))
            break;
        if (m_host.isLineLoadInFlight(i)) {
            m_host.setBusyMessage(true, trPlanMapRefresh("Preparing plan map (%1/%2 lines loaded)...").arg(i).arg(lineCount));
            return true;
        }
        break;
    }
    return false;
}

// The callback runs the event loop and uses the host, so it belongs to builds on the GUI thread;
// worker builds get an empty function. The format pointer is kept, not copied, so it must be a
// string literal.
std::function<void(int, int)> PlanMapRefresher::progressWith(const char* format)
{
    return [this, format](int done, int total) {
        // Asked at each step because the event loop may have taken the map away since the last
        // one.
        if (m_host.hasPlanMap())
            showStep(trPlanMapRefresh(format).arg(done).arg(total));
    };
}

// Shows the cached list, or builds it here, or has a worker collect it (build must then read
// only what it captured by value).
void PlanMapRefresher::showSamples(RefreshRun& run, const QString& key, const QString& mode, bool withSetSnapshots,
                                   std::function<PlanMapSampleList()> build)
{
    Publication publication{run.entryGeneration, key, mode, run.surface, run.geomMs, withSetSnapshots};
    const auto hit = m_cache.constFind(key);
    // A cached list wins even for a large survey, so no worker is started for it.
    if (hit != m_cache.cend() || !run.onWorker) {
        Built built;
        if (hit != m_cache.cend()) {
            built = hit.value();
        } else {
            QElapsedTimer t;
            t.start();
            built = summarisedBuild(build());
            run.sampleMs += double(t.nsecsElapsed()) / 1e6;
            // If the cache is cleared while the build runs its steps, the generation goes from,
            // say, 3 to 4: the list is still shown below but not kept.
            if (run.entryGeneration == m_cacheGeneration)
                m_cache.insert(key, built);
        }
        publication.sampleMs = run.sampleMs;
        install(built, publication);
        return;
    }
    // Both key and generation must match, since the same key after a cache clear stands for
    // different data. Taking over avoids a second identical build.
    if (m_collection && m_collection->key == key && m_collection->cacheGeneration == run.entryGeneration) {
        // The same collection is under way: the newest request takes it over.
        m_collection->request = run.request;
        return;
    }
    collectOnWorker(run.request, std::move(build), std::move(publication));
}

// Also serves source values outside the enum and a digitised view without a positive surface
// index. The surface descriptors are fetched here, on the GUI thread, so the build works from the
// captured list and never calls the digitising service. It reports no progress, so one function
// suits both threads.
void PlanMapRefresher::showCoreSamples(RefreshRun& run)
{
    m_host.setRasterOverlayHidden(false);
    showStep(trPlanMapRefresh("Loading selected core channel..."));
    showSamples(run, corePlanMapCacheKey(run.view.coreField), QStringLiteral("core"), true,
                [snapshot = run.snapshot, surfaces = run.digitising->surfaceDescriptors(), field = run.view.coreField] {
                    return buildCorePlanMapSamples(*snapshot, surfaces, field);
                });
}

void PlanMapRefresher::showTauSamples(RefreshRun& run, const TauProductSet* tau,
                                      const std::optional<TauProduct>& selectedTau)
{
    m_host.setRasterOverlayHidden(false);
    showStep(trPlanMapRefresh("Computing Tau..."));
    // The scan's arrival refreshes again; the busy note stays until then.
    if (!tau)
        return;
    if (!selectedTau) {
        // The empty list replaces samples left from another source. It is installed directly, with
        // an empty key, and never enters the cache.
        install(summarisedBuild({}), Publication{run.entryGeneration, QString(), QStringLiteral("tau"), run.surface,
                                                 run.geomMs, false});
        return;
    }
    const ui::TauFitOptions& fitOptions = run.fitOptions;
    std::function<PlanMapSampleList()> build = [snapshot = run.snapshot, product = *selectedTau, fitOptions] {
        return buildTauPlanMapSamples(*snapshot, product, fitOptions, {});
    };
    // On the GUI thread the build may refer to the run's snapshot and report progress, because
    // showSamples calls it before returning. The version above holds the snapshot itself, since a
    // worker outlives the run.
    if (!run.onWorker)
        build = [&dataset = *run.snapshot, product = *selectedTau, fitOptions,
                 progress = progressWith("Computing Tau (%1/%2 lines)...")] {
            return buildTauPlanMapSamples(dataset, product, fitOptions, progress);
        };
    showSamples(run, tauPlanMapCacheKey(*selectedTau, fitOptions), QStringLiteral("tau"), false, std::move(build));
}

void PlanMapRefresher::showAuxSamples(RefreshRun& run)
{
    m_host.setRasterOverlayHidden(false);
    showStep(trPlanMapRefresh("Loading selected auxiliary channel..."));
    std::function<PlanMapSampleList()> build = [snapshot = run.snapshot, nulls = run.nulls, channel = run.view.auxChannel] {
        return buildAuxPlanMapSamples(*snapshot, nulls, channel, {});
    };
    if (!run.onWorker)
        build = [&dataset = *run.snapshot, &nulls = run.nulls, channel = run.view.auxChannel,
                 progress = progressWith("Loading auxiliary values (%1/%2 lines)...")] {
            return buildAuxPlanMapSamples(dataset, nulls, channel, progress);
        };
    // The key is made from the channel alone, not from the null table, so a cached list keeps the
    // null values it was built with until the cache is cleared.
    showSamples(run, auxPlanMapCacheKey(run.view.auxChannel), QStringLiteral("aux"), true, std::move(build));
}

void PlanMapRefresher::showDigitisedSamples(RefreshRun& run)
{
    const int surface = run.surface;
    const QString key = digitisedPlanMapCacheKey(surface, run.includeAux, run.view.auxChannel, run.dataType, run.scalar);
    // Looked up before the reads are planned and the lines scanned, so returning to a surface
    // already built costs neither.
    const auto hit = m_cache.constFind(key);
    if (hit != m_cache.cend()) {
        m_host.setRasterOverlayHidden(false);
        Publication publication{run.entryGeneration, key, QStringLiteral("digitised_cache"), surface, run.geomMs, true};
        publication.logsCount = true;
        install(hit.value(), publication);
        return;
    }
    showStep(trPlanMapRefresh("Scanning digitised lines..."));
    if (surface <= 0) {
        showCoreSamples(run);
        return;
    }
    const core::ProjectDataset& dataset = *run.snapshot;
    if (run.onWorker) {
        // A large survey has its surface files read on a worker first. The refresh that follows
        // adoption comes through here again and goes on to the scan once no reads are planned.
        auto reads = run.digitising->plannedSurfaceReads(dataset.linePaths(), surface);
        if (!reads.isEmpty()) {
            readSurfacesOnWorker(run.request, std::move(reads));
            return;
        }
    }
    QList<DigitisedLineInput> inputs = digitisedLineInputs(run);
    // No line has nodes on this surface. Nothing is cached, so the next refresh scans again.
    if (inputs.isEmpty()) {
        m_host.setRasterOverlayHidden(false);
        m_host.clearSamples();
        m_host.setBusyMessage(false, QString());
        return;
    }
    m_host.setBusyMessage(true, trPlanMapRefresh("Preparing plan map (%1 lines)...").arg(inputs.size()));
    perf::logEvent(QStringLiteral("ui.planMap.build.start"),
                   QStringLiteral("lines=%1 surface=%2").arg(inputs.size()).arg(surface));
    showStep(trPlanMapRefresh("Building digitised map samples..."));
    m_host.setRasterOverlayHidden(false);
    // The inputs hold their own copies of nodes and lines: a worker may build from them.
    const int dataType = run.dataType;
    const double scalar = run.scalar;
    const bool includeAux = run.includeAux;
    std::function<PlanMapSampleList()> build = [inputs, dataType, scalar, nulls = run.nulls,
                                                 channel = run.view.auxChannel, includeAux] {
        return buildDigitisedPlanMapSamples(inputs, dataType, scalar, nulls, channel, includeAux, {});
    };
    // This version refers to the local inputs and moves them out, so it works for one call only
    // and must run before this method returns. showSamples does both when the run is not on a
    // worker.
    if (!run.onWorker)
        build = [&inputs, dataType, scalar, &nulls = run.nulls, channel = run.view.auxChannel, includeAux,
                 progress = progressWith("Building digitised map samples (%1/%2 lines)...")] {
            return buildDigitisedPlanMapSamples(std::move(inputs), dataType, scalar, nulls, channel, includeAux,
                                                progress);
        };
    showSamples(run, key, QStringLiteral("digitised"), true, std::move(build));
}

// Each line's digitised surface with the line itself where it is in memory.
QList<DigitisedLineInput> PlanMapRefresher::digitisedLineInputs(const RefreshRun& run)
{
    const core::ProjectDataset& dataset = *run.snapshot;
    perf::ScopedTimer scan(QStringLiteral("ui.planMap.scanDigitised"), QString());
    QList<DigitisedLineInput> inputs;
    const QStringList& paths = dataset.linePaths();
    for (int k = 0; k < paths.size(); ++k) {
        // For 20 paths the message appears at k = 0, 8, 16 and 19, shown as 1, 9, 17 and 20. Fewer
        // messages mean fewer event-loop steps, while the first and last are always shown.
        if (k == 0 || k == paths.size() - 1 || k % 8 == 0)
            showStep(trPlanMapRefresh("Scanning digitised lines (%1/%2)...").arg(k + 1).arg(paths.size()));
        if (paths[k].isEmpty())
            continue;
        const std::optional<core::digitising::DigitisedLine> digitised = run.digitising->surface(paths[k], run.surface);
        if (!digitised || digitised->nodes.isEmpty())
            continue;
        DigitisedLineInput input;
        input.linePath = paths[k];
        input.lineKey = planMapLineKey(dataset, k);
        input.nodes = digitised->nodes;
        // The path index also addresses the lines, and the bound covers a lines list shorter than
        // the paths. A line without stations is left unset, and its nodes are passed on alone.
        if (k < dataset.lines.size() && !dataset.lines[k].stations.isEmpty())
            input.line = dataset.lines[k];
        // The fill needs the line's own data, so it is asked for only when the line is present and
        // at least one node needs it.
        input.needsSectionFill = input.line.has_value()
            && std::any_of(input.nodes.cbegin(), input.nodes.cend(), nodeNeedsSectionFill);
        inputs.append(std::move(input));
    }
    return inputs;
}

}  // namespace mainwindow
