// Histogram feeding and palette recolouring, one core.
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// One list of this length takes 80 MB, so the two lists together hold 160 MB.
constexpr qsizetype kValues = 10'000'000;
constexpr int kSide = 4096;

// Log-normal conductivities with 1 % gaps.
QList<double> makeValues(unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::lognormal_distribution<double> dist(std::log(40.0), 0.6);
    std::uniform_real_distribution<double> gap(0.0, 1.0);
    QList<double> values;
    values.reserve(kValues);
    // NaN marks a gap. The median of the other values is 40, as the distribution is centred on
    // log(40).
    for (qsizetype i = 0; i < kValues; ++i)
        values.append(gap(rng) < 0.01 ? std::numeric_limits<double>::quiet_NaN() : dist(rng));
    return values;
}

const QList<double>& valuesA()
{
    // Built on the first call and kept until exit, so the benchmarks share one copy and the
    // reference stays valid.
    static const QList<double> v = makeValues(1);
    return v;
}

const QList<double>& valuesB()
{
    // Another seed gives other contents than valuesA, which BM_HistogramRebuild relies on.
    static const QList<double> v = makeValues(2);
    return v;
}

const LutColourTable& palette()
{
    static const LutColourTable t = loadLut(QStringLiteral(":/app/lut/CET-L08.csv"), false);
    return t;
}

// Two arrays fed in turn, so every call bins its values again.
void BM_HistogramRebuild(benchmark::State& state)
{
    ui::HistogramWidget widget;
    // Naming both lists here generates them before the timed loop starts.
    const QList<double>* lists[2] = {&valuesA(), &valuesB()};
    int turn = 0;
    double low = 0.0;
    double high = 0.0;
    for (auto _ : state) {
        ui::updateHistogramFromSamples(&widget, *lists[turn], palette(), std::nullopt, std::nullopt, QColor(),
                                       QColor(), false);
        benchmark::DoNotOptimize(widget.percentileRange(99.0, low, high));
        // Goes 0, 1, 0, 1, so no call gets the list of the call before it.
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_HistogramRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same unchanged list again: fingerprint, then colours and range only.
void BM_HistogramUnchanged(benchmark::State& state)
{
    ui::HistogramWidget widget;
    double low = 0.0;
    double high = 0.0;
    // This first feed does the binning outside the timing, so the timed calls all meet a list the
    // widget has already seen.
    ui::updateHistogramFromSamples(&widget, valuesA(), palette(), std::nullopt, std::nullopt, QColor(), QColor(),
                                   false);
    for (auto _ : state) {
        ui::updateHistogramFromSamples(&widget, valuesA(), palette(), std::nullopt, std::nullopt, QColor(),
                                       QColor(), false);
        benchmark::DoNotOptimize(widget.percentileRange(99.0, low, high));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_HistogramUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

QImage indexImage()
{
    QImage image(kSide, kSide, QImage::Format_Grayscale8);
    for (int y = 0; y < kSide; ++y) {
        uchar* line = image.scanLine(y);
        // Only the low byte is kept: x = 100, y = 50 gives 700 + 150 + 9 = 859, stored as 91. The
        // largest product, 4095 * 4095, still fits an int.
        for (int x = 0; x < kSide; ++x)
            line[x] = static_cast<uchar>((x * 7 + y * 3 + (x * y >> 9)) & 0xff);
    }
    return image;
}

// 256 entries sampled from the palette, as the views build their lookup.
QList<QRgb> lookupTable()
{
    QList<QRgb> table(256);
    // Dividing by 255 puts entry 0 at the palette's start and entry 255 exactly at its end.
    for (int i = 0; i < 256; ++i)
        table[i] = lutColourAt(palette(), i / 255.0).rgba();
    return table;
}

void BM_RecolourLookup(benchmark::State& state)
{
    const QImage source = indexImage();
    const QList<QRgb> table = lookupTable();
    QImage target(kSide, kSide, QImage::Format_ARGB32);
    // Touch the pages once: the first write to fresh memory would dominate the figure.
    target.fill(0u);
    const QRgb* __restrict lut = table.constData();
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            // Restrict: the byte input may otherwise alias every store and be read again.
            const uchar* __restrict in = source.constScanLine(y);
            // ARGB32 holds one 32-bit QRgb per pixel, so a row can be written as an array of them.
            // The index is a byte, so it cannot run past the 256 entries of lut.
            auto* __restrict out = reinterpret_cast<QRgb*>(target.scanLine(y));
            for (int x = 0; x < kSide; ++x)
                out[x] = lut[in[x]];
        }
        // Lets the pixel pointer escape; together with the clobber below, this keeps the compiler
        // from dropping the stores.
        benchmark::DoNotOptimize(target.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_RecolourLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecolourQImageIndexed8(benchmark::State& state)
{
    QImage source = indexImage().convertToFormat(QImage::Format_Indexed8, QList<QRgb>(lookupTable()));
    // Same bytes as the lookup case, with the palette as the colour table.
    const QImage grey = indexImage();
    // The conversion picks indices by matching colours, so they may differ from the grey values.
    // Copying the rows back makes both recolouring cases read the same input.
    for (int y = 0; y < kSide; ++y)
        std::memcpy(source.scanLine(y), grey.constScanLine(y), kSide);
    source.setColorTable(lookupTable());
    for (auto _ : state) {
        // A new image is made in each iteration, so this figure includes its allocation, whereas
        // BM_RecolourLookup writes into one it has already touched.
        QImage target = source.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_RecolourQImageIndexed8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
