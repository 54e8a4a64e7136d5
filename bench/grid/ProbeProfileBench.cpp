// Probe profile curve: interpolateProbeSeries over 5,000 samples, monotone (Arg 1 = 1) and natural.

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
    // Fresh output lists (Arg 2 = 0) pay the first touch of 640 KB each time; a caller that keeps
    // its lists (Arg 2 = 1) reuses their capacity.
    const bool reuse = state.range(1) != 0;
    QList<double> outXs;
    QList<double> outYs;
    for (auto _ : state) {
        if (!reuse) {
            outXs = QList<double>();
            outYs = QList<double>();
        }
        grid::interpolateProbeSeries(xs, ys, monotone, &outXs, &outYs);
        benchmark::DoNotOptimize(outYs.constData());
    }
}
BENCHMARK(BM_InterpolateProbeSeries5000)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
