// Typed getters are read on hot paths (diagnostic logging from workers, every paint of a view),
// often from several threads while the GUI thread stages and flushes.
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using settings::AppSettings;
using settings::Scope;

namespace {

// Points at the QTemporaryDir on main's stack. main sets it before calling prepareStore, which
// dereferences it without a check.
QTemporaryDir* projectDir = nullptr;

// Typical state: a few values in each file, as after a save.
void prepareStore()
{
    AppSettings& store = AppSettings::instance();
    store.setProjectFolder(projectDir->filePath(QStringLiteral("project")));
    store.setGeosoftRuntimeDiagnostics(true);
    // Goes to the application scope although the key starts with project/. Nothing here stages it
    // in the project scope, so sectionCount() has to fall back, which BM_TypedProjectFallbackRead
    // times.
    store.io().setValue(Scope::Application, QStringLiteral("project/sectionCount"), 4);
    store.setStnDecimation(3);
    store.setColourLutPath(QStringLiteral("luts/jet.lut"));
    // Makes planMap/key0 to planMap/key199. BM_RawValueRead looks up key100, so the count has to
    // stay above 100.
    for (int i = 0; i < 200; ++i)
        store.io().setValue(Scope::Project, QStringLiteral("planMap/key%1").arg(i), i);
    store.save();
}

void BM_TypedBoolRead(benchmark::State& state)
{
    const AppSettings& store = AppSettings::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.geosoftRuntimeDiagnostics());
    state.SetItemsProcessed(state.iterations());
}
// Runs with 1, 2, 4 and 8 reader threads. Items are summed over the threads and divided by wall
// time, so the rate shows how reads scale.
BENCHMARK(BM_TypedBoolRead)->ThreadRange(1, 8)->UseRealTime();

// A project key absent from the project file, found in the application scope.
void BM_TypedProjectFallbackRead(benchmark::State& state)
{
    const AppSettings& store = AppSettings::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.sectionCount());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedProjectFallbackRead)->ThreadRange(1, 8)->UseRealTime();

void BM_SectionGroupRead(benchmark::State& state)
{
    const AppSettings& store = AppSettings::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.sectionGroup());
    // One call counts as 15 items: 1,000 iterations report 15,000.
    state.SetItemsProcessed(state.iterations() * 15);
}
BENCHMARK(BM_SectionGroupRead)->ThreadRange(1, 8)->UseRealTime();

void BM_RawValueRead(benchmark::State& state)
{
    const settings::SettingsIO& io = AppSettings::instance().io();
    const QString key = QStringLiteral("planMap/key100");
    for (auto _ : state)
        benchmark::DoNotOptimize(io.value(Scope::Project, key));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawValueRead)->ThreadRange(1, 8)->UseRealTime();

// Readers while one thread keeps staging and, every 64 changes, flushing.
std::atomic<bool> stopWriter{false};
// Shared by Setup and Teardown, which receive only the State. It must be joined before startWriter
// assigns it again, because assigning to a joinable std::thread ends the program.
std::thread writer;
std::atomic<long> writes{0};

void startWriter(const benchmark::State&)
{
    // Cleared before the thread starts: the previous Teardown left it true, and the new writer
    // would leave its loop at once.
    stopWriter = false;
    writes = 0;
    writer = std::thread([] {
        AppSettings& store = AppSettings::instance();
        for (int i = 0; !stopWriter.load(std::memory_order_relaxed); ++i) {
            // Both values differ from those of the pass before: the flag alternates and the
            // decimation runs from 1 to 20, then back to 1.
            store.setGeosoftRuntimeDiagnostics(i % 2 == 0);
            store.setStnDecimation(1 + i % 20);
            // The first flush comes at i = 63, after 64 passes.
            if (i % 64 == 63)
                store.save();
            writes.fetch_add(1, std::memory_order_relaxed);
        }
        // Flushes what was staged since the last multiple of 64 passes.
        store.save();
    });
}

void stopWriterThread(const benchmark::State&)
{
    stopWriter = true;
    writer.join();
}

void BM_TypedReadWhileStaging(benchmark::State& state)
{
    const AppSettings& store = AppSettings::instance();
    // The writer is already running by now, so the count is taken as a difference. Only thread 0
    // reports it, since counters are summed over threads.
    const long before = writes.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.geosoftRuntimeDiagnostics());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        state.counters["writes"] = static_cast<double>(writes.load() - before);
}
BENCHMARK(BM_TypedReadWhileStaging)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Setup(startWriter)
    ->Teardown(stopWriterThread);

}  // namespace

int main(int argc, char** argv)
{
    // Never touch the real user's settings.
    ::setenv("TESSARON_ISOLATED_SETTINGS", "1", 1);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    projectDir = &dir;
    prepareStore();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The store is a singleton that outlives dir, whose destructor deletes the project folder, so
    // it lets go of the folder first.
    AppSettings::instance().io().setProjectFolder(QString());
    return 0;
}
