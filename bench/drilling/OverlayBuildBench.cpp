// Building the plan overlay of 10,000 holes with projected traces (20 survey stations each), and
// the section overlay of a 2,000-station line with 500 holes near it, each logged over 300 m in
// three channels (bars with borders, a text bar and a curve).

#include "core/Line.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingTrace.h"
#include "drilling/PlanOverlay.h"
#include "drilling/SectionOverlay.h"

#include "OverlayCases.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace core::drilling;

namespace {

void BM_BuildPlanOverlay(benchmark::State& state)
{
    const QList<Hole> holes = drilling_bench::planHoles();
    Configuration configuration;
    configuration.showPlanTraces = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(buildPlanOverlay(holes, configuration));
}
BENCHMARK(BM_BuildPlanOverlay)->Unit(benchmark::kMillisecond);

void BM_BuildSectionOverlay(benchmark::State& state)
{
    const drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    const core::Line& line = sc.line;
    const Configuration& configuration = sc.configuration;
    const QList<Hole>& holes = sc.holes;
    QString error;
    {
        // The size of what is built, counted outside the timed loop.
        const DrillingOverlay sample = buildSectionOverlay(holes, configuration, line, &error);
        qsizetype points = 0;
        qsizetype frames = 0;
        for (const OverlayLine& l : sample.lines) {
            points += l.points.size();
            frames += l.frames.size();
        }
        state.counters["lines"] = double(sample.lines.size());
        state.counters["points"] = double(points);
        state.counters["frames"] = double(frames);
        state.counters["ribbons"] = double(sample.logRibbons.size());
        state.counters["trace_points"] = double(sample.logTrace.size());
        state.counters["log_vertices"] = double(sample.logVertices.size());
        // Bytes of the records written, lines with their points and frames.
        state.counters["record_MB"] =
            double(sample.lines.size() * qsizetype(sizeof(OverlayLine)) + points * qsizetype(sizeof(QPointF))
                   + frames * qsizetype(sizeof(OverlayVertexFrame))
                   + sample.logRibbons.size() * qsizetype(sizeof(LogRibbon))
                   + sample.logTrace.size() * qsizetype(sizeof(LogTracePoint))
                   + sample.logVertices.size() * qsizetype(sizeof(quint32))
                   + sample.logColours.size() * qsizetype(sizeof(QColor)))
            / 1e6;
    }
    for (auto _ : state) {
        const DrillingOverlay overlay = buildSectionOverlay(holes, configuration, line, &error);
        if (!error.isEmpty() || overlay.collars.size() != 500)
            state.SkipWithError(error.isEmpty() ? "holes missing" : error.toUtf8().constData());
        benchmark::DoNotOptimize(overlay);
    }
}
BENCHMARK(BM_BuildSectionOverlay)->Unit(benchmark::kMillisecond);

// Measuring that overlay's reach afresh: the builder's share of it as it writes the records, and
// what a view pays once for an overlay that came without.
void BM_MeasureSectionOverlayReach(benchmark::State& state)
{
    const drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    const DrillingOverlay overlay = buildSectionOverlay(sc.holes, sc.configuration, sc.line);
    for (auto _ : state)
        benchmark::DoNotOptimize(measureOverlayReach(overlay));
}
BENCHMARK(BM_MeasureSectionOverlayReach)->Unit(benchmark::kMillisecond);

}  // namespace
namespace {
// What merely allocating and filling the plan overlay's points costs on this machine: a floor
// for BM_BuildPlanOverlay.
void BM_PlanOverlayMemoryFloor(benchmark::State& state)
{
    for (auto _ : state) {
        QList<QList<QPointF>> lines;
        for (int i = 0; i < 10000; ++i) {
            QList<QPointF> p;
            p.reserve(305);
            for (int k = 0; k < 305; ++k)
                p.append({double(k), double(i)});
            lines.append(std::move(p));
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_PlanOverlayMemoryFloor)->Unit(benchmark::kMillisecond);
}  // namespace
namespace {
// The section build with parts of its logs: none, each channel alone (grade bars, text bars,
// curve), and the bars without borders; shows where BM_BuildSectionOverlay's time goes.
void BM_BuildSectionOverlayParts(benchmark::State& state)
{
    drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    const int part = int(state.range(0));
    if (part == 0)
        sc.configuration.showLogs = false;
    for (Hole& h : sc.holes) {
        if (part >= 1 && part <= 3)
            h.logs = {h.logs.at(part - 1)};
    }
    if (part == 4)
        for (Channel& c : sc.configuration.sources[1].channels)
            c.showBorder = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(buildSectionOverlay(sc.holes, sc.configuration, sc.line));
}
BENCHMARK(BM_BuildSectionOverlayParts)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
}  // namespace
namespace {
// What placing the section case's log depths alone costs: every hole's position at each metre
// of its logs and the half-metres of its curve, and its section normal at each metre. A floor
// for BM_BuildSectionOverlay that no record design lowers.
void BM_SectionLogDepthsFloor(benchmark::State& state)
{
    const drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    SectionFrame frame;
    buildSectionFrame(sc.line, &frame);
    for (auto _ : state) {
        double sum = 0.0;
        for (const Hole& hole : sc.holes) {
            for (int k = 0; k <= 300; ++k) {
                const TracePoint p = positionAtDepth(hole, k);
                const TracePoint m = positionAtDepth(hole, k + 0.5);
                const QPointF n = sectionNormalAtDepth(hole, k, frame);
                sum += p.east + m.north + n.x();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SectionLogDepthsFloor)->Unit(benchmark::kMillisecond);
// The same depths placed as the section builder places them: point and direction together.
void BM_SectionLogDepthsPlaced(benchmark::State& state)
{
    const drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Hole& hole : sc.holes) {
            for (int k = 0; k <= 300; ++k) {
                TracePoint p, m;
                Direction d, e;
                placeAtDepth(hole, k, &p, &d);
                placeAtDepth(hole, k + 0.5, &m, &e);
                sum += p.east + m.north + d.up;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SectionLogDepthsPlaced)->Unit(benchmark::kMillisecond);
// The same depths through one placer per hole, in the order the section builder asks for them:
// the metres down the log, then the half metres between.
void BM_SectionLogDepthsPlacer(benchmark::State& state)
{
    const drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    DepthPlacer placer;
    for (auto _ : state) {
        double sum = 0.0;
        for (const Hole& hole : sc.holes) {
            placer.start(hole);
            TracePoint p;
            Direction d;
            for (int k = 0; k <= 300; ++k) {
                placer.place(k, &p, &d);
                sum += p.east + d.up;
            }
            for (int k = 0; k <= 300; ++k) {
                placer.place(k + 0.5, &p, &d);
                sum += p.north;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SectionLogDepthsPlacer)->Unit(benchmark::kMillisecond);
}  // namespace
namespace {
// What merely appending records of the section case's sizes costs (lines' points, log trace
// points, vertex indices, ribbons, stretch colours), element by element as a builder appends them: a floor for
// BM_BuildSectionOverlay that only smaller records lower.
void BM_SectionOverlayMemoryFloor(benchmark::State& state)
{
    const drilling_bench::SectionCase sc = drilling_bench::sectionCase();
    const DrillingOverlay sample = buildSectionOverlay(sc.holes, sc.configuration, sc.line);
    qsizetype points = 0;
    for (const OverlayLine& l : sample.lines)
        points += l.points.size();
    const qsizetype lines = sample.lines.size();
    const qsizetype trace = sample.logTrace.size();
    const qsizetype vertices = sample.logVertices.size();
    const qsizetype ribbons = sample.logRibbons.size();
    const qsizetype colours = sample.logColours.size();
    for (auto _ : state) {
        DrillingOverlay overlay;
        for (qsizetype i = 0; i < lines; ++i) {
            OverlayLine line;
            for (qsizetype k = 0; k < points / lines; ++k)
                line.points.append({double(k), double(i)});
            overlay.lines.append(std::move(line));
        }
        for (qsizetype i = 0; i < trace; ++i)
            overlay.logTrace.append({double(i), 1.0, 0.5, 0.5, 1.0});
        for (qsizetype i = 0; i < vertices; ++i)
            overlay.logVertices.append(quint32(i));
        for (qsizetype i = 0; i < ribbons; ++i) {
            LogRibbon ribbon;
            ribbon.first = i;
            ribbon.count = 2;
            overlay.logRibbons.append(ribbon);
        }
        for (qsizetype i = 0; i < colours; ++i)
            overlay.logColours.append(QColor(Qt::red));
        benchmark::DoNotOptimize(overlay);
    }
}
BENCHMARK(BM_SectionOverlayMemoryFloor)->Unit(benchmark::kMillisecond);
}  // namespace
