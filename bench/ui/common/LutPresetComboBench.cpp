#include "ui/common/widgets/LutPresetCombo.h"

#include <QComboBox>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const QString kBundled = QStringLiteral(":/app/lut");

void dropBundledCache()
{
    delete QCoreApplication::instance()->findChild<QObject*>(QStringLiteral("BundledLutCache"));
}

// First fill of a run: every resource palette read and previewed.
void BM_PopulateLutComboCold(benchmark::State& state)
{
    QComboBox combo;
    for (auto _ : state) {
        state.PauseTiming();
        dropBundledCache();
        state.ResumeTiming();
        ui::populateLutCombo(&combo, kBundled, QStringLiteral("CET-L08.csv"), QString());
    }
    state.counters["items"] = combo.count();
}
BENCHMARK(BM_PopulateLutComboCold)->Unit(benchmark::kMillisecond);

// Later fills, as each window opens its panel: the previews come from the cache.
void BM_PopulateLutComboWarm(benchmark::State& state)
{
    QComboBox combo;
    ui::populateLutCombo(&combo, kBundled, QString(), QString());
    for (auto _ : state)
        ui::populateLutCombo(&combo, kBundled, QStringLiteral("CET-L08.csv"), QString());
    state.counters["items"] = combo.count();
}
BENCHMARK(BM_PopulateLutComboWarm)->Unit(benchmark::kMillisecond);

}  // namespace
