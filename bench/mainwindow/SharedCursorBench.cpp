// One shared cursor through the main window's handling, over 1,000 lines of 2,000 stations, with
// views that do nothing: what the lookups cost on every pointer move.
#include "mainwindow/CursorBridge.h"
#include "mainwindow/SharedCursor.h"

#include "core/ProjectDataset.h"

#include <limits>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Stands in for the cursor bridge without opening any connection: it reports success and a fixed
// port, and reduces what it is sent to a running sum and a count.
class NullBridge : public ui::CursorBridgeServer {
public:
    bool start(QString*) override { return true; }
    quint16 listeningPort() const override { return 17321; }
    void publish(const QString&, const QString&, const QString&, double x, double y) override { sum += x + y; }
    void recordPublishSkip(const QString&, const QString&, const Details&) override { ++skips; }
    double sum = 0;
    int skips = 0;
};

// Answers the cursor handler's questions with constants and drops most of its orders. The answers
// decide which work gets measured: the plan map and grid are present and update on hover, the 3D
// viewer is not running, and publishing to the bridge is allowed.
class NullPort : public mainwindow::SharedCursorPort {
public:
    // Only section views are reported as present; every other kind gets false.
    bool hasViewOfKind(int kind) const override { return kind == int(CursorSource::Section); }
    bool hasActiveSourceView() const override { return false; }
    bool planMapExists() const override { return true; }
    bool planMapUpdatesProfileOnHover() const override { return true; }
    bool gridWindowExists() const override { return true; }
    bool gridWindowVisible() const override { return true; }
    bool gridUpdatesProfileOnHover() const override { return true; }
    bool lineContextShowsMultipleLines() const override { return false; }
    bool hasProjectDataset() const override { return true; }
    // Neither benchmark fills `paths`, so this list is empty in both.
    QStringList sectionLinePaths() const override { return paths; }
    std::optional<QPointF> planMapPositionForStation(const QString&, const QString&, double) const override
    {
        return std::nullopt;
    }
    void showViewHoverStatus(const QString&) override {}
    bool viewer3DRunning() const override { return false; }
    void setViewer3DCursor(const CursorPayload&, bool) override {}
    void applyLinkedCursor(const CursorPayload&) override {}
    // Counts only calls that carry a position; clearing the cursor with nullopt adds nothing.
    void setPlanMapLinkedCursor(const std::optional<QPointF>& p) override { moved += p ? 1 : 0; }
    void showGridLinkedCursor(const std::optional<QPointF>& p) override { moved += p ? 1 : 0; }
    void clearSectionCursorMarkers() override {}
    void showCursorOnSections(const QString&, double station, double) override { last = station; }
    void clearDigitisingCursorLabels() override {}
    void moveLinkedPlotCursors(double station, double, double, double) override { last = station; }
    void selectStationOnLine(const QString&, double station) override { last = station; }
    void clearSelectedStation() override {}
    ui::CursorBridgeServer* cursorBridge() const override { return bridge; }
    bool bridgePublishAllowed() const override { return true; }
    QString cursorBridgeSessionId() const override { return session; }
    QString projectCoordinateReference() const override { return crs; }
    void rebuildLineGeometry() override {}

    QStringList paths;
    // Not owned. Each benchmark points it at a local bridge declared before the SharedCursor, so
    // the bridge is still there when the cursor is destroyed.
    NullBridge* bridge = nullptr;
    QString session = QStringLiteral("project-bench");
    QString crs = QStringLiteral("EPSG:28355");
    // The latest station passed to a section, plot or selection call; the benchmarks read it after
    // the loop so that the result counts as used.
    double last = 0;
    int moved = 0;
};

// Parallel north-east lines 200 m apart, 25 m stations.
const mainwindow::LineGeometryCache& cursorSurvey()
{
    // Built once, on the first call, and shared by both benchmarks from then on. Each calls this
    // before its timed loop, so building 2,000,000 stations is never measured. The cache is never
    // deleted and lasts as long as the process.
    static mainwindow::LineGeometryCache* cache = [] {
        core::ProjectDataset dataset;
        for (int l = 0; l < 1000; ++l) {
            core::Line line;
            line.name = QStringLiteral("L%1").arg(1000 + l);
            line.stations.reserve(2000);
            for (int s = 0; s < 2000; ++s) {
                core::Station station;
                station.station = s * 25.0;
                // Moving 17.7 both east and north covers about 25.03, which matches the station
                // step of 25. The sine bends each line by up to 3 in easting, so its segments are
                // not all exactly parallel.
                station.easting = 500000.0 + l * 200.0 + s * 17.7 + 3.0 * std::sin(s * 0.1);
                station.northing = 7000000.0 + s * 17.7;
                station.rl = 300.0;
                line.stations.append(station);
            }
            dataset.lines.append(line);
            dataset.linePaths().append(QStringLiteral("/cursorSurvey/%1.cdi").arg(line.name));
        }
        auto* built = new mainwindow::LineGeometryCache;
        // The benchmark needs the index at once, not from a worker.
        built->setBackgroundThreshold(std::numeric_limits<qsizetype>::max());
        // The provider captures the local dataset by reference, so it must not be called after
        // this initialiser returns. The threshold has to be set before this call for that to hold.
        built->rebuild([&dataset] { return std::optional<core::ProjectDataset>(dataset); });
        return built;
    }();
    return *cache;
}

// Sends plan map positions given as east and north only, so the line and station must be found
// from the coordinates.
void BM_PlanMapCursorSnaps(benchmark::State& state)
{
    const auto& cache = cursorSurvey();
    NullPort port;
    NullBridge bridge;
    port.bridge = &bridge;
    mainwindow::SharedCursor cursor(cache, port);
    CursorPayload payload;
    payload.kind = int(CursorSource::PlanMap);
    payload.east = 600000.0;
    payload.north = 7010000.0;
    cursor.handle(payload);  // the first lookup buckets the segments
    int i = 0;
    for (auto _ : state) {
        // Half-way along line 500, 60 m off it, moving a little each time.
        payload.east = 500000.0 + 500 * 200.0 + 1000 * 17.7 + 60.0 + (i % 7);
        payload.north = 7000000.0 + 1000 * 17.7;
        cursor.handle(payload);
        ++i;
    }
    benchmark::DoNotOptimize(port.last);
}
BENCHMARK(BM_PlanMapCursorSnaps)->Unit(benchmark::kMicrosecond);

// Sends section positions that already name their line by path and give a station, so no east or
// north is filled in.
void BM_SectionCursor(benchmark::State& state)
{
    const auto& cache = cursorSurvey();
    NullPort port;
    NullBridge bridge;
    port.bridge = &bridge;
    mainwindow::SharedCursor cursor(cache, port);
    CursorPayload payload;
    payload.kind = int(CursorSource::Section);
    // L1500 is line index 500, and the path has to match the one cursorSurvey() gave that line.
    payload.sourcePath = QStringLiteral("/cursorSurvey/L1500.cdi");
    int i = 0;
    for (auto _ : state) {
        // Stations cycle through 10000, 10003 and so on up to 10297. With stations 25 apart that
        // spans indexes 400 to 411, and most values fall between two stations: 10003 lies between
        // 10000 and 10025.
        payload.station = 10000.0 + (i % 100) * 3.0;
        payload.rl = 250.0;
        cursor.handle(payload);
        ++i;
    }
    benchmark::DoNotOptimize(port.last);
}
BENCHMARK(BM_SectionCursor)->Unit(benchmark::kMicrosecond);

}  // namespace
