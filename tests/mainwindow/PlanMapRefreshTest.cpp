#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/ChannelNames.h"

#include "core/DataWorkPool.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "digitising/SurfaceCsv.h"
#include "mainwindow/ViewRefresh.h"
#include "settings/AppSettings.h"

#include "AuxSeries.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <functional>
#include <limits>
#include "core/Nan.h"

namespace {

using mainwindow::PlanMapSample;
using core::kNaN;

class RefreshDigitising : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaces{{1, "Top", {}}};
    QHash<QString, QList<core::digitising::Node>> nodes;  // by line path, surface 1
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return surfaces; }
    std::optional<core::digitising::DigitisedLine> surface(const QString& path, int number) const override
    {
        if (number != 1 || !nodes.contains(path))
            return std::nullopt;
        return core::digitising::DigitisedLine{nodes.value(path)};
    }
};

core::StationSeries refreshAux(const QString& name, double value, std::optional<double> null = {})
{
    return testsupport::auxSeries(name, value, null);
}

core::StationSeries tem(const QString& component, double tau)
{
    core::StationSeries s;
    s.kind = 0;
    s.metadata.insert("component", component);
    QVariantList times;
    for (int i = 0; i < 12; ++i) {
        const double t = 0.1 * (i + 1);
        s.samples.append({double(i), 1000.0 * std::exp(-t / tau)});
        times.append(t);
    }
    s.metadata.insert("times_msec", times);
    return s;
}

// Three lines of four stations; line i at northing 1000 * i.
core::ProjectDataset survey(int lines = 3)
{
    core::ProjectDataset d;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.name = QStringLiteral(" L%1 ").arg(l + 1);
        for (int i = 0; i < 4; ++i) {
            core::Station s;
            s.station = 10.0 * i;
            s.easting = 500.0 + 10.0 * i;
            s.northing = 1000.0 * l;
            s.rl = 100.0;
            s.demElevation = 100.0 + i;
            s.series = {tem("Z", 0.5 + l), refreshAux("", 1.0 + i), refreshAux("cond", i == 1 ? -99999.0000001 : 5.0 + i, -99999.0)};
            line.stations.append(s);
        }
        d.lines.append(line);
        d.cdiFiles.append(QStringLiteral("/survey/L%1.cdi").arg(l + 1));
    }
    return d;
}

class FakeHost : public mainwindow::PlanMapRefreshHost {
public:
    std::shared_ptr<const core::ProjectDataset> dataset = std::make_shared<const core::ProjectDataset>(survey());
    RefreshDigitising digitisingService;
    const core::digitising::DigitisingService* service = &digitisingService;
    bool settling = false, planMap = true, visible = true, dataDisplay = true;
    int surface = 0;
    planmap::Settings settings;
    QSet<int> loadsInFlight;
    std::function<void()> onProcessEvents;
    QStringList busyTexts;
    bool busyShown = false;
    QList<PlanMapSampleList> published;
    QList<std::shared_ptr<const planmap::SampleSummary>> summaries;
    int clears = 0;
    int flightPathCalls = 0;
    QList<QList<QPointF>> lastPaths;
    QStringList tauLabels;
    int tauGates = 0;
    QStringList tauComponents;
    QList<quint64> revisions;  // none: every refresh scans every line

    bool isSettlingAfterLoad() const override { return settling; }
    bool hasPlanMap() const override { return planMap; }
    bool planMapVisible() const override { return visible; }
    bool planMapDataDisplayOn() const override { return dataDisplay; }
    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override { return dataset; }
    QList<quint64> lineRevisions() const override { return revisions; }
    const core::digitising::DigitisingService* digitising() const override { return service; }
    int activeSurfaceIndex() const override { return surface; }
    bool ensureLineLoaded(int) override { return false; }
    bool isLineLoadInFlight(int index) const override { return loadsInFlight.contains(index); }
    planmap::Settings planMapSettings() const override { return settings; }
    QStringList auxChannelNames() const override { return {"cond"}; }
    mainwindow::AuxNullValueTable auxNullValues() const override { return {}; }
    void processEvents() override
    {
        if (onProcessEvents) {
            auto hook = std::move(onProcessEvents);
            onProcessEvents = nullptr;
            hook();
        }
    }
    void setBusyMessage(bool show, const QString& text) override
    {
        busyShown = show;
        if (show)
            busyTexts.append(text);
    }
    void setRasterOverlayHidden(bool) override {}
    void setFlightPaths(const QList<QList<QPointF>>& paths) override
    {
        ++flightPathCalls;
        lastPaths = paths;
    }
    void setAuxChannelNames(const QStringList&) override {}
    void setTauChannels(const QStringList& labels, int maxGates, const QStringList& components) override
    {
        tauLabels = labels;
        tauGates = maxGates;
        tauComponents = components;
    }
    void setSamples(const PlanMapSampleList& samples,
                    const std::shared_ptr<const planmap::SampleSummary>& summary) override
    {
        published.append(samples);
        summaries.append(summary);
    }
    void clearSamples() override { ++clears; }
};

// One list shown, of `size` samples, and the busy note gone.
void expectShownOnce(const FakeHost& host, qsizetype size)
{
    ASSERT_EQ(host.published.size(), 1);
    EXPECT_EQ(host.published[0].size(), size);
    EXPECT_FALSE(host.busyShown);
}

void setSource(int source, int stride = 10, double scalar = 1.0)
{
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setTypedValue(settings::KeyId::PlanMapValueSource, source);
    store.setTypedValue(settings::KeyId::PlanMapBasemapSamplingStride, stride);
    store.setTypedValue(settings::KeyId::CdiDataScalar, scalar);
}

TEST(PlanMapRefresh, GatesRecordAPendingRefreshAndBuildNothing)
{
    setSource(0);
    FakeHost host;
    mainwindow::PlanMapRefresher refresher(host);

    refresher.acquireHold();
    refresher.refresh();
    EXPECT_TRUE(refresher.refreshPending());
    EXPECT_TRUE(host.published.isEmpty());
    EXPECT_TRUE(refresher.releaseHold());  // the owed refresh runs once
    EXPECT_EQ(host.published.size(), 1);
    EXPECT_FALSE(refresher.refreshPending());

    host.visible = false;
    refresher.refresh();
    EXPECT_TRUE(refresher.refreshPending());
    EXPECT_EQ(host.published.size(), 1);

    host.visible = true;
    host.dataDisplay = false;
    refresher.setRefreshPending(false);
    refresher.invalidateFlightPaths();
    const int pathCalls = host.flightPathCalls;
    refresher.refresh();
    EXPECT_TRUE(refresher.refreshPending());
    EXPECT_FALSE(host.busyShown);
    EXPECT_EQ(host.flightPathCalls, pathCalls + 1);  // flight paths still refreshed
    EXPECT_EQ(host.published.size(), 1);

    host.planMap = false;
    refresher.setRefreshPending(false);
    refresher.refresh();
    EXPECT_FALSE(refresher.refreshPending());  // no plan map: nothing recorded
}

TEST(PlanMapRefresh, WaitsForALineLoadInFlight)
{
    setSource(0);
    FakeHost host;
    core::ProjectDataset d = survey(5);
    d.lines[2].stations.clear();
    host.dataset = std::make_shared<const core::ProjectDataset>(d);
    host.loadsInFlight = {2};
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();
    EXPECT_EQ(host.busyTexts.last(), "Preparing plan map (2/5 lines loaded)...");
    EXPECT_TRUE(host.published.isEmpty());

    host.loadsInFlight.clear();  // the load could not start: build from what is loaded
    refresher.refresh();
    expectShownOnce(host, 16);
}

TEST(PlanMapRefresh, CoreSamplesFallBackToTheFirstFieldAndListEveryName)
{
    setSource(0);
    FakeHost host;
    host.settings.coreField = "no such field";
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();
    ASSERT_EQ(host.published.size(), 1);
    const PlanMapSampleList& samples = host.published[0];
    ASSERT_EQ(samples.size(), 12);
    const QStringList firstKeys = samples[0].coreValues.keys();
    EXPECT_TRUE(firstKeys.contains("core:dem"));
    EXPECT_TRUE(firstKeys.contains("Z_CH12"));
    EXPECT_EQ(samples[1].coreValues.size(), 1);
    EXPECT_TRUE(samples[0].linePath.isEmpty());
    EXPECT_TRUE(std::isnan(samples[0].rl));
    // "Aux 1" (unnamed auxiliary) sorts before the core keys; the first field is used.
    const QString field = samples[1].coreValues.keys().first();
    EXPECT_TRUE(std::isfinite(samples[1].coreValues.value(field)));

    // The same request again is a cache hit: the very same list.
    refresher.refresh();
    ASSERT_EQ(host.published.size(), 2);
    EXPECT_TRUE(host.published[1].records().constData() == host.published[0].records().constData());
    EXPECT_EQ(refresher.sampleCache().size(), 1);
}

TEST(PlanMapRefresh, AuxiliarySamplesSkipNullsAndCountOnlyAuxiliaryEntries)
{
    setSource(1);
    FakeHost host;
    host.settings.auxChannel = " COND ";
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();
    ASSERT_EQ(host.published.size(), 1);
    EXPECT_EQ(host.published[0].size(), 9);  // station 2 of each line holds the null within 1e-6
    EXPECT_EQ(host.published[0][0].lineKey, "L1");
    EXPECT_EQ(host.published[0][0].linePath, "/survey/L1.cdi");
    EXPECT_DOUBLE_EQ(host.published[0][0].auxValues.value("cond"), 5.0);

    // The unnamed channel is the first auxiliary entry (the TEM record is not counted).
    core::Station station = survey().lines[0].stations[0];
    PlanMapSample sample;
    mainwindow::appendAuxiliaryValue(station, sample, {}, "aux 1");
    EXPECT_DOUBLE_EQ(sample.auxValues.value("Aux 1"), 1.0);
    // A record null differs from the value by more than the tolerance: the value stays.
    PlanMapSample kept;
    mainwindow::appendAuxiliaryValue(station, kept, {{"Aux 1", 1.00001}}, "Aux 1");
    EXPECT_DOUBLE_EQ(kept.auxValues.value("Aux 1"), 1.0);
    PlanMapSample dropped;
    mainwindow::appendAuxiliaryValue(station, dropped, {{"Aux 1", 1.0000005}}, "Aux 1");
    EXPECT_TRUE(dropped.auxValues.isEmpty());
}

TEST(PlanMapRefresh, DigitisedSourceWithoutSurfaceShowsCoreSamples)
{
    setSource(2);
    FakeHost host;
    host.surface = 0;
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();
    ASSERT_EQ(host.published.size(), 1);
    EXPECT_FALSE(host.published[0].isEmpty());
    EXPECT_FALSE(host.published[0][0].coreValues.isEmpty());
    EXPECT_TRUE(refresher.sampleCache().contains(mainwindow::corePlanMapCacheKey(QString())));
}

// A node with its own position and resistivity, and a bare one at station 21 (nearest station 20
// of line 2: east 520, north 1000) at 50 m.
std::pair<core::digitising::Node, core::digitising::Node> placedAndBareNodes()
{
    core::digitising::Node placed;
    placed.station = 10.0;
    placed.rl = 60.0;
    placed.east = 1.0;
    placed.north = 2.0;
    placed.resistivity = 100.0;
    core::digitising::Node bare;
    bare.station = 21.0;
    bare.rl = 50.0;
    return {placed, bare};
}

TEST(PlanMapRefresh, DigitisedNodesTakeMissingPositionsFromTheSection)
{
    setSource(2);
    FakeHost host;
    host.surface = 1;
    const auto [placed, bare] = placedAndBareNodes();
    core::digitising::Node noRl = bare;
    noRl.rl = kNaN;
    host.digitisingService.nodes.insert("/survey/L2.cdi", {placed, bare, noRl});
    host.settings.valueField = planmap::AuxField;
    host.settings.auxChannel = "cond";
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();
    ASSERT_EQ(host.published.size(), 1);
    const PlanMapSampleList& samples = host.published[0];
    ASSERT_EQ(samples.size(), 2);
    EXPECT_DOUBLE_EQ(samples[0].easting, 1.0);
    EXPECT_DOUBLE_EQ(samples[0].logResistivity, 2.0);
    EXPECT_DOUBLE_EQ(samples[1].easting, 520.0);
    EXPECT_DOUBLE_EQ(samples[1].northing, 1000.0);
    EXPECT_DOUBLE_EQ(samples[1].depth, 50.0);
    EXPECT_EQ(samples[1].lineKey, "L2");
    EXPECT_DOUBLE_EQ(samples[1].auxValues.value("cond"), 7.0);  // from the nearest station
    // The service's own nodes were not changed.
    EXPECT_TRUE(std::isnan(host.digitisingService.nodes.value("/survey/L2.cdi")[1].east));

    // Another data scalar is another cache entry.
    const QString key = mainwindow::digitisedPlanMapCacheKey(1, true, "cond", 2, 1.0);
    EXPECT_NE(key, mainwindow::digitisedPlanMapCacheKey(1, true, "cond", 2, 1.0 + 1e-12));
    EXPECT_TRUE(key.endsWith("|scalar=1"));
    setSource(2, 10, 2.5);
    refresher.refresh();
    EXPECT_EQ(refresher.sampleCache().size(), 2);
}

TEST(PlanMapRefresh, TauSamplesAndEndChannelProducts)
{
    setSource(3);
    ui::saveTauRanges({{1, 12}});
    FakeHost host;
    host.settings.tauChannel = "tau end ch ch01-ch12";
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();
    EXPECT_EQ(host.tauLabels, (QStringList{"Tau CH01-CH12", "Tau end ch CH01-CH12"}));
    ASSERT_EQ(host.published.size(), 1);
    ASSERT_EQ(host.published[0].size(), 12);
    // The map value is the channel where the fit ended, not tau.
    EXPECT_DOUBLE_EQ(host.published[0][0].auxValues.value("Tau end ch CH01-CH12"), 12.0);

    mainwindow::TauProduct plain{"Tau CH01-CH12", "Z", 1, 12, false};
    ui::TauFitOptions logLinear;
    logLinear.method = 1;
    const auto samples = mainwindow::buildTauPlanMapSamples(*host.dataset, plain, logLinear, {});
    ASSERT_EQ(samples.size(), 12);
    EXPECT_NEAR(samples[4].auxValues.value("Tau CH01-CH12"), 1.5, 1e-9);  // line 2
    EXPECT_TRUE(mainwindow::tauPlanMapCacheKey(plain, logLinear).contains("|tol=5"));
    ui::saveTauRanges({});
}

// With line revisions a refresh after new data rescans only the lines whose revision moved, and
// its products equal a full scan of the new data; a line whose revision stayed keeps its scan.
TEST(PlanMapRefresh, TauProductsRescanOnlyLinesWhoseRevisionMoved)
{
    setSource(0);
    ui::saveTauRanges({{1, 6}, {2, 12}});
    FakeHost host;
    host.revisions = {1, 2, 3};
    mainwindow::PlanMapRefresher refresher(host);
    const auto expectFullScan = [&](const core::ProjectDataset& data, const char* step) {
        SCOPED_TRACE(step);
        int gates = 0;
        QStringList components;
        QStringList labels;
        for (const mainwindow::TauProduct& product :
             mainwindow::collectTauProducts(data, ui::loadTauRanges(), ui::loadTauComponents(), &gates, &components))
            labels.append(product.label);
        EXPECT_EQ(host.tauLabels, labels);
        EXPECT_EQ(host.tauGates, gates);
        EXPECT_EQ(host.tauComponents, components);
    };
    refresher.refresh();
    expectFullScan(*host.dataset, "first scan");
    EXPECT_EQ(host.tauComponents, QStringList{"Z"});

    // Line 2 now carries an X decay of eight gates beside Z and line 3 loses its decays.
    const core::ProjectDataset original = *host.dataset;
    core::ProjectDataset changed = original;
    for (core::Station& station : changed.lines[1].stations) {
        core::StationSeries x = tem("X", 0.8);
        x.samples.resize(8);
        QVariantList times = x.metadata.value("times_msec").toList();
        times.resize(8);
        x.metadata.insert("times_msec", times);
        station.series.append(x);
    }
    for (core::Station& station : changed.lines[2].stations)
        station.series.removeFirst();
    host.dataset = std::make_shared<const core::ProjectDataset>(changed);
    host.revisions = {1, 4, 5};
    refresher.clearSampleCache();
    refresher.refresh();
    expectFullScan(changed, "lines 2 and 3 changed");
    EXPECT_EQ(host.tauComponents, (QStringList{"X", "Z"}));

    // Back to the first data with line 2's revision left as it was: its X scan is kept, which
    // shows that a line whose revision stayed is not walked again.
    host.dataset = std::make_shared<const core::ProjectDataset>(original);
    host.revisions = {1, 4, 6};
    refresher.clearSampleCache();
    refresher.refresh();
    EXPECT_EQ(host.tauComponents, (QStringList{"X", "Z"}));

    // Without revisions every line is walked.
    host.revisions.clear();
    refresher.clearSampleCache();
    refresher.refresh();
    expectFullScan(original, "no revisions");
    ui::saveTauRanges({});
}

TEST(PlanMapRefresh, StrideIsClampedAndFlightPathsCached)
{
    const struct { int stored; int used; } rows[] = {{0, 1}, {1000, 100}};
    for (const auto& row : rows) {
        setSource(0, row.stored);
        FakeHost host;
        mainwindow::PlanMapRefresher refresher(host);
        refresher.refresh();
        EXPECT_EQ(host.lastPaths, mainwindow::decimatedFlightPaths(host.dataset->lines, row.used)) << row.stored;
        const int calls = host.flightPathCalls;
        const QStringList texts = host.busyTexts;
        refresher.refresh();
        EXPECT_EQ(host.flightPathCalls, calls + 1);
        EXPECT_FALSE(host.busyTexts.mid(texts.size()).contains("Preparing map geometry..."));
    }
    setSource(0, 10);
}

TEST(PlanMapRefresh, ARequestDuringItsOwnEventStepsRunsOnceAfterOnTheSnapshot)
{
    setSource(1);
    FakeHost host;
    host.settings.auxChannel = "cond";
    mainwindow::PlanMapRefresher refresher(host);
    int nested = 0;
    host.onProcessEvents = [&] {
        // A queued refresh and a dataset replacement arrive mid-build.
        ++nested;
        host.dataset = std::make_shared<const core::ProjectDataset>(survey(1));
        refresher.clearSampleCache();
        refresher.refresh();
        EXPECT_TRUE(refresher.refreshPending());
        EXPECT_TRUE(host.published.isEmpty());
    };
    refresher.refresh();
    EXPECT_EQ(nested, 1);
    ASSERT_EQ(host.published.size(), 2);
    EXPECT_EQ(host.published[0].size(), 9);  // the snapshot taken at entry: three lines
    EXPECT_EQ(host.published[1].size(), 3);  // the pending refresh, once, on the new data
    EXPECT_FALSE(refresher.refreshPending());
}

// Lets every worker finish and every queued result arrive.
void settleWorkers()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// NaN stands for "no value" and equals NaN here.
bool sameValues(const planmap::ValueTable& a, const planmap::ValueTable& b)
{
    if (a.keys() != b.keys())
        return false;
    for (const QString& key : a.keys()) {
        const double x = a.value(key, 0.0);
        const double y = b.value(key, 0.0);
        if (!(x == y || (std::isnan(x) && std::isnan(y))))
            return false;
    }
    return true;
}

// Position and the values the map colours by: what a worker-built list must share with the
// GUI-thread list.
void expectSameSamples(const PlanMapSampleList& actual, const PlanMapSampleList& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].easting, expected[i].easting) << what << " " << i;
        EXPECT_EQ(actual[i].northing, expected[i].northing) << what << " " << i;
        EXPECT_EQ(actual[i].lineKey, expected[i].lineKey) << what << " " << i;
        EXPECT_TRUE(sameValues(actual[i].coreValues, expected[i].coreValues)) << what << " " << i;
        EXPECT_TRUE(sameValues(actual[i].auxValues, expected[i].auxValues)) << what << " " << i;
    }
}

// Collected on a worker, the samples are those built on the GUI thread, and of two requests
// made before the first collection arrives only the newest is ever shown.
TEST(PlanMapRefresh, OnAWorkerOnlyTheNewestCollectionIsInstalled)
{
    ui::saveTauRanges({{1, 12}});
    const struct {
        const char* what;
        int source;
        std::function<void(planmap::Settings&, int)> choose;  // the first or the second request
    } cases[] = {
        {"core", 0, [](planmap::Settings& s, int n) { s.coreField = n == 0 ? "core:dem" : "Z_CH12"; }},
        {"aux", 1, [](planmap::Settings& s, int n) { s.auxChannel = n == 0 ? "Aux 1" : "cond"; }},
        {"tau", 3, [](planmap::Settings& s, int n) { s.tauChannel = n == 0 ? "Tau end ch CH01-CH12" : "Tau CH01-CH12"; }},
        {"digitised", 2, [](planmap::Settings& s, int n) {
             s.valueField = planmap::AuxField;
             s.auxChannel = n == 0 ? "Aux 1" : "cond";
         }},
    };
    // Digitised nodes on line 2, one of them placed from the section.
    const auto digitised = [](FakeHost& h) {
        h.surface = 1;
        const auto [placed, bare] = placedAndBareNodes();
        h.digitisingService.nodes.insert("/survey/L2.cdi", {placed, bare});
    };
    for (const auto& c : cases) {
        setSource(c.source);
        FakeHost reference;
        digitised(reference);
        c.choose(reference.settings, 1);
        mainwindow::PlanMapRefresher here(reference);
        here.refresh();
        ASSERT_EQ(reference.published.size(), 1) << c.what;
        ASSERT_FALSE(reference.published[0].isEmpty()) << c.what;

        FakeHost host;
        digitised(host);
        mainwindow::PlanMapRefresher refresher(host);
        refresher.setWorkerThreshold(0);
        c.choose(host.settings, 0);
        refresher.refresh();
        EXPECT_TRUE(refresher.isCollecting()) << c.what;
        EXPECT_TRUE(host.busyShown) << c.what;
        c.choose(host.settings, 1);
        refresher.refresh();
        EXPECT_TRUE(host.published.isEmpty()) << c.what;
        settleWorkers();
        EXPECT_FALSE(refresher.isCollecting()) << c.what;
        ASSERT_EQ(host.published.size(), 1) << c.what << ": the superseded collection was shown";
        expectSameSamples(host.published[0], reference.published[0], c.what);
        EXPECT_FALSE(host.busyShown) << c.what;

        // Kept: the same request again is shown at once.
        refresher.refresh();
        ASSERT_EQ(host.published.size(), 2) << c.what;
        EXPECT_TRUE(host.published[1].records().constData() == host.published[0].records().constData()) << c.what;
    }
    ui::saveTauRanges({});
}

// A large Tau rescan is left to a worker: the refresh returns without the products, the map goes on
// (flight paths, Core colouring at once; Tau colouring with its busy note), and the products fill
// the Tau list and colour the map when they arrive; a scan of data replaced meanwhile is never used.
TEST(PlanMapRefresh, ALargeTauRescanArrivesFromAWorker)
{
    ui::saveTauRanges({{1, 12}});
    const QStringList labels{"Tau CH01-CH12", "Tau end ch CH01-CH12"};
    const auto settle = [](const mainwindow::PlanMapRefresher& refresher) {
        for (int i = 0; i < 1000 && refresher.tauScanPending(); ++i) {
            core::dataWorkPool()->waitForDone(10);
            QCoreApplication::processEvents();
        }
        settleWorkers();
    };
    // What the map shows of the same data when the products are scanned on the spot.
    const auto onTheSpot = [](int source, int lines) {
        setSource(source);
        FakeHost host;
        host.dataset = std::make_shared<const core::ProjectDataset>(survey(lines));
        host.settings.tauChannel = "Tau CH01-CH12";
        mainwindow::PlanMapRefresher refresher(host);
        refresher.refresh();
        return host.published.value(0);
    };
    for (const int source : {3, 0}) {
        const bool tau = source == 3;
        setSource(source);
        FakeHost host;
        host.settings.tauChannel = "Tau CH01-CH12";
        mainwindow::PlanMapRefresher refresher(host);
        refresher.setTauBackgroundThreshold(1);
        refresher.refresh();
        EXPECT_TRUE(refresher.tauScanPending()) << source;
        EXPECT_TRUE(host.tauLabels.isEmpty()) << "nothing scanned on the calling thread: " << source;
        EXPECT_EQ(host.flightPathCalls, 1) << source;
        EXPECT_EQ(host.published.size(), tau ? 0 : 1) << source;
        EXPECT_EQ(host.busyShown, tau) << source;
        if (tau) {
            EXPECT_EQ(host.busyTexts.value(host.busyTexts.size() - 1), "Computing Tau...");
        }
        settle(refresher);
        EXPECT_FALSE(refresher.tauScanPending()) << source;
        EXPECT_EQ(host.tauLabels, labels) << source;
        EXPECT_EQ(host.tauGates, 12) << source;
        ASSERT_EQ(host.published.size(), 1) << "the Core colouring is not installed again: " << source;
        expectSameSamples(host.published[0], onTheSpot(source, 3), tau ? "tau" : "core");
        EXPECT_FALSE(host.busyShown) << source;
    }

    // The project is replaced while its scan runs: the old products never reach the map, with or
    // without a refresh of the new data meanwhile.
    for (const bool refreshMeanwhile : {false, true}) {
        setSource(3);
        FakeHost host;
        host.settings.tauChannel = "Tau CH01-CH12";
        mainwindow::PlanMapRefresher refresher(host);
        refresher.setTauBackgroundThreshold(1);
        refresher.refresh();
        ASSERT_TRUE(refresher.tauScanPending());
        host.dataset = std::make_shared<const core::ProjectDataset>(survey(1));
        refresher.clearSampleCache();
        if (refreshMeanwhile)
            refresher.refresh();
        settle(refresher);
        if (!refreshMeanwhile) {
            EXPECT_TRUE(host.tauLabels.isEmpty());
            EXPECT_TRUE(host.published.isEmpty());
            refresher.refresh();
            settle(refresher);
        }
        EXPECT_EQ(host.tauLabels, labels) << refreshMeanwhile;
        ASSERT_EQ(host.published.size(), 1) << refreshMeanwhile;
        expectSameSamples(host.published[0], onTheSpot(3, 1), "new data");
    }
    setSource(0);
    ui::saveTauRanges({});
}

// Surface files of a survey collected on a worker are read there too: the request returns with
// nothing read, and once the files are adopted the samples are those a read on the spot gives.
TEST(PlanMapRefresh, OnAWorkerDigitisedSurfaceFilesAreReadThereFirst)
{
    setSource(2);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    core::ProjectDataset dataset = survey();
    for (int l = 0; l < dataset.cdiFiles.size(); ++l)
        dataset.cdiFiles[l] = folder.filePath(QStringLiteral("L%1.cdi").arg(l + 1));
    const auto [placed, bare] = placedAndBareNodes();
    for (int l : {0, 2}) {
        const QString csv = folder.filePath(core::digitising::surfaceCsvPath(dataset.cdiFiles[l], 1));
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(core::digitising::surfaceCsvText({placed, bare}, &dataset.lines[l], dataset.cdiFiles[l], 2, 1.0));
    }
    const auto shared = std::make_shared<const core::ProjectDataset>(dataset);
    const auto prepare = [&](FakeHost& host, core::digitising::DigitisingService& files) {
        host.dataset = shared;
        host.service = &files;
        host.surface = 1;
        host.settings.valueField = planmap::AuxField;
        host.settings.auxChannel = "cond";
    };

    FakeHost reference;
    core::digitising::DigitisingService readHere;
    prepare(reference, readHere);
    mainwindow::PlanMapRefresher here(reference);
    here.refresh();
    ASSERT_EQ(reference.published.size(), 1);
    ASSERT_EQ(reference.published[0].size(), 4) << "two nodes on each of the two lines with a file";

    FakeHost host;
    core::digitising::DigitisingService files;
    prepare(host, files);
    mainwindow::PlanMapRefresher refresher(host);
    refresher.setWorkerThreshold(0);
    refresher.refresh();
    EXPECT_TRUE(refresher.isCollecting());
    EXPECT_TRUE(host.busyShown);
    EXPECT_TRUE(host.published.isEmpty());
    EXPECT_EQ(files.plannedSurfaceReads(dataset.cdiFiles, 1).size(), 2) << "nothing was read on the spot";
    refresher.refresh();  // a repeat while the files are read waits for them
    settleWorkers();      // the files
    settleWorkers();      // the samples
    EXPECT_FALSE(refresher.isCollecting());
    ASSERT_EQ(host.published.size(), 1);
    expectSameSamples(host.published[0], reference.published[0], "digitised from files");
    EXPECT_FALSE(host.busyShown);
    EXPECT_TRUE(files.plannedSurfaceReads(dataset.cdiFiles, 1).isEmpty()) << "adopted";
    EXPECT_EQ(files.surface(dataset.cdiFiles[2], 1)->nodes.size(), 2);
}

// Core samples of the three-line survey being collected on a worker.
class PlanMapCollection : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSource(0);
        refresher.setWorkerThreshold(0);
        refresher.refresh();
        ASSERT_TRUE(refresher.isCollecting());
    }

    FakeHost host;
    mainwindow::PlanMapRefresher refresher{host};
};

// The same request again while its collection is under way takes it over, also when the result
// arrives during the event-loop steps of that request.
TEST_F(PlanMapCollection, ARepeatedRequestTakesOverTheCollectionUnderWay)
{
    host.onProcessEvents = [] { settleWorkers(); };
    refresher.refresh();
    settleWorkers();
    EXPECT_FALSE(refresher.isCollecting());
    expectShownOnce(host, 12);
}

// A collection of data dropped meanwhile (replaced, or the project's memory released) is never
// shown or kept; the refresh is owed instead.
TEST_F(PlanMapCollection, ACollectionOfDroppedDataIsNeverShown)
{
    host.dataset = std::make_shared<const core::ProjectDataset>(survey(1));
    refresher.clearSampleCache();
    settleWorkers();
    EXPECT_TRUE(host.published.isEmpty());
    EXPECT_TRUE(refresher.sampleCache().isEmpty());
    EXPECT_TRUE(refresher.refreshPending());
    EXPECT_FALSE(host.busyShown);

    refresher.setRefreshPending(false);
    refresher.refresh();
    settleWorkers();
    expectShownOnce(host, 4);  // the one line there now
}

}  // namespace
