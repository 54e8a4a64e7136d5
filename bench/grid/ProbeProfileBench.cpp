// Probe profile curve: interpolateProbeSeries over 5,000 samples, monotone and natural.

#include "grid/ProbeProfile.h"

#include <QList>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_InterpolateProbeSeries5000(benchmark::State& state)
{
    QList<double> xs(5000);
    QList<double> ys(5000);
    for (int i = 0; i < xs.size(); ++i) {
        xs[i] = 2.0 * i;
        ys[i] = std::sin(i * 0.01) * 100.0 + (i % 17);
    }
    const bool monotone = state.range(0) != 0;
    for (auto _ : state) {
        QList<double> outXs;
        QList<double> outYs;
        grid::interpolateProbeSeries(xs, ys, monotone, &outXs, &outYs);
        benchmark::DoNotOptimize(outYs.constData());
    }
}
BENCHMARK(BM_InterpolateProbeSeries5000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
