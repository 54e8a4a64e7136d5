#include "GridFixtures.h"

#include "gridrecord/GridRecord.h"
#include "gridrecord/GridTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using grid::GridRecord;

GridRecord latticeRecord(int columns, int rows, const QList<float>& values, double cell = 10.0)
{
    GridRecord r;
    r.rasterCells = gridtest::northUpLattice(1000.0, 5000.0, cell, cell, columns, rows, values);
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = columns;
    r.rasterRows = r.rows = rows;
    r.loaded = true;
    return r;
}

QList<float> valuesOf(const GridRecord& r)
{
    QList<float> v;
    r.rasterCells.forEach([&](const heatmap::HeatmapCell& c) { v << float(c.value); });
    return v;
}

// "x" for an empty cell, "." for a finite one, row by row.
QString emptiness(const GridRecord& r)
{
    QString text;
    const QList<float> v = valuesOf(r);
    for (qsizetype i = 0; i < v.size(); ++i) {
        text += std::isfinite(v[i]) ? QLatin1Char('.') : QLatin1Char('x');
        if ((i + 1) % r.rasterColumns == 0 && i + 1 < v.size())
            text += QLatin1Char('/');
    }
    return text;
}

// The edge magnitude by its definition: each output cell from its 3 x 3 window (borders
// repeated), both sums taken in the weights' order in double, anything not finite empty.
QList<float> referenceConvolution(const QList<float>& v, int columns, int rows, const grid::CustomConvolutionKernel& k)
{
    QList<float> out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            double gx = 0.0, gy = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const int rr = std::clamp(r + i - 1, 0, rows - 1);
                    const int cc = std::clamp(c + j - 1, 0, columns - 1);
                    const double value = v[qsizetype(rr) * columns + cc];
                    gx += value * k.x[i * 3 + j];
                    gy += value * k.y[i * 3 + j];
                }
            const float m = float(std::sqrt(gx * gx + gy * gy));
            out << (std::isfinite(m) ? m : std::numeric_limits<float>::quiet_NaN());
        }
    return out;
}

}  // namespace

TEST(GridTransform, KernelsByMethod)
{
    EXPECT_EQ(grid::customConvolutionKernel(QStringLiteral("Custom-Convolution-SOBEL")).label, QStringLiteral("Sobel"));
    const grid::CustomConvolutionKernel scharr = grid::customConvolutionKernel(QStringLiteral("custom-convolution-scharr"));
    EXPECT_TRUE(scharr.valid);
    EXPECT_EQ(scharr.x, (std::array<double, 9>{-3, 0, 3, -10, 0, 10, -3, 0, 3}));
    EXPECT_EQ(scharr.y, (std::array<double, 9>{3, 10, 3, 0, 0, 0, -3, -10, -3}));
    EXPECT_EQ(grid::customConvolutionKernel(QStringLiteral("custom-convolution-prewitt")).label, QStringLiteral("Prewitt"));
    EXPECT_FALSE(grid::customConvolutionKernel(QStringLiteral("grdmath-curvature")).valid);
}

TEST(GridTransform, ConvolutionValuesEmptiesAndFailures)
{
    // A ramp rising by 1 per column: 8 inside, 4 at the left and right edges (borders repeat).
    QList<float> ramp;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            ramp << float(c);
    GridRecord out;
    QString error, trace;
    ASSERT_TRUE(grid::runCustomConvolution(latticeRecord(4, 3, ramp), QStringLiteral("custom-convolution-sobel"), &out,
                                           &error, &trace));
    EXPECT_EQ(valuesOf(out), (QList<float>{4, 8, 8, 4, 4, 8, 8, 4, 4, 8, 8, 4}));
    EXPECT_EQ(out.dataMin, 4.0);
    EXPECT_EQ(out.dataMax, 8.0);
    EXPECT_TRUE(out.previewValid);
    EXPECT_EQ(out.cells.size(), 12);
    const QStringList lines = trace.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.mid(1, 5), (QStringList{QStringLiteral("method=custom-convolution-sobel"), QStringLiteral("path=custom"),
                                           QStringLiteral("kernel=Sobel"), QStringLiteral("cols=4"),
                                           QStringLiteral("rows=3")}));
    EXPECT_EQ(lines.at(6), QStringLiteral("result=ok finite_cells=12"));

    // One empty cell empties its 3 x 3 block; at a corner the repeated border keeps it 2 x 2.
    const struct {
        int emptyIndex;
        QString expected;
    } holes[] = {{12, QStringLiteral("...../.xxx./.xxx./.xxx./.....")},
                 {0, QStringLiteral("xx.../xx.../...../...../.....")}};
    for (const auto& h : holes) {
        QList<float> v(25, 1.0f);
        v[h.emptyIndex] = NAN;
        ASSERT_TRUE(grid::runCustomConvolution(latticeRecord(5, 5, v), QStringLiteral("custom-convolution-prewitt"), &out,
                                               &error, &trace));
        EXPECT_EQ(emptiness(out), h.expected);
    }

    // A constant grid: all zeros, shown over 0 to 1.
    ASSERT_TRUE(grid::runCustomConvolution(latticeRecord(3, 3, QList<float>(9, 7.0f)),
                                           QStringLiteral("custom-convolution-sobel"), &out, &error, &trace));
    EXPECT_EQ(valuesOf(out), QList<float>(9, 0.0f));
    EXPECT_EQ(out.dataMin, 0.0);
    EXPECT_EQ(out.dataMax, 1.0);

    const struct {
        const char* what;
        GridRecord source;
        QString method;
        GridRecord* output;
        QString error;
    } failures[] = {
        {"all empty", latticeRecord(3, 2, QList<float>(6, NAN)), QStringLiteral("custom-convolution-sobel"), &out,
         QStringLiteral("Convolution did not produce any finite output cells.")},
        {"unknown", latticeRecord(2, 2, QList<float>(4, 1.0f)), QStringLiteral("blur"), &out,
         QStringLiteral("Unsupported convolution method: blur")},
        {"no output", latticeRecord(2, 2, QList<float>(4, 1.0f)), QStringLiteral("custom-convolution-sobel"), nullptr,
         QStringLiteral("Internal error: missing output record.")},
        {"incomplete", GridRecord(), QStringLiteral("custom-convolution-sobel"), &out,
         QStringLiteral("Selected grid does not have a complete sampled raster.")},
    };
    for (const auto& f : failures) {
        EXPECT_FALSE(grid::runCustomConvolution(f.source, f.method, f.output, &error, &trace)) << f.what;
        EXPECT_EQ(error, f.error) << f.what;
    }
    EXPECT_TRUE(trace.isEmpty());
}

// Every value, bit for bit, as the definition gives it: holes, infinities, magnitudes from 1e-30
// to 1e30 (where the order of the sums shows), shapes down to one cell, lattice and list storage.
TEST(GridTransform, ConvolutionMatchesTheDefinitionBitForBit)
{
    const struct {
        int columns;
        int rows;
    } shapes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 3}, {37, 23}, {130, 9}};
    for (const char* method : {"custom-convolution-sobel", "custom-convolution-scharr", "custom-convolution-prewitt"}) {
        const grid::CustomConvolutionKernel kernel = grid::customConvolutionKernel(QLatin1String(method));
        for (const auto& shape : shapes) {
            QList<float> v;
            for (int i = 0; i < shape.columns * shape.rows; ++i)
                v << float(std::sin(i * 0.7) * std::pow(10.0, (i * 13) % 61 - 30));
            if (v.size() > 20) {
                for (qsizetype i = 5; i < v.size(); i += 19)
                    v[i] = NAN;
                v[v.size() / 2] = INFINITY;
                v[v.size() / 3] = -INFINITY;
            }
            const QList<float> expected = referenceConvolution(v, shape.columns, shape.rows, kernel);
            GridRecord lattice = latticeRecord(shape.columns, shape.rows, v);
            GridRecord list = lattice;
            list.rasterCells = heatmap::CellArray(lattice.rasterCells.toList());
            for (const GridRecord* source : {&lattice, &list}) {
                const QString what = QStringLiteral("%1 %2 x %3 %4")
                                         .arg(QLatin1String(method))
                                         .arg(shape.columns)
                                         .arg(shape.rows)
                                         .arg(source == &lattice ? "lattice" : "list");
                GridRecord out;
                QString error, trace;
                ASSERT_TRUE(grid::runCustomConvolution(*source, QLatin1String(method), &out, &error, &trace))
                    << qPrintable(what);
                const QList<float> got = valuesOf(out);
                ASSERT_EQ(got.size(), expected.size()) << qPrintable(what);
                double lo = INFINITY, hi = -INFINITY;
                qsizetype finite = 0;
                for (qsizetype i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(float)), 0)
                        << qPrintable(what) << " cell " << i << ": " << got[i] << " against " << expected[i];
                    if (std::isfinite(expected[i])) {
                        lo = std::min(lo, double(expected[i]));
                        hi = std::max(hi, double(expected[i]));
                        ++finite;
                    }
                }
                grid::widenEqualRange(&lo, &hi);
                EXPECT_EQ(out.dataMin, lo) << qPrintable(what);
                EXPECT_EQ(out.dataMax, hi) << qPrintable(what);
                EXPECT_EQ(out.cells.size(), finite) << qPrintable(what);
            }
        }
    }
}

TEST(GridTransform, SubsamplingKeepsTheSourcesPlace)
{
    const struct {
        qint64 cells;
        int factor;
    } factors[] = {{1, 1}, {4000000, 1}, {4000001, 2}, {16000000, 2}, {16000001, 3}, {36000000, 3}};
    for (const auto& f : factors)
        EXPECT_EQ(grid::transformSubsampleFactor(f.cells), f.factor) << f.cells;

    // 5 x 4 cells of 10 m by 2: each output cell is its 2 x 2 block's (or the remainder's) cell at
    // (r0 + 1, c0 + 1), centred on the block; the corner stays where the source's was.
    QList<float> v;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            v << float(r * 10 + c);
    GridRecord sub;
    QString error;
    ASSERT_TRUE(grid::subsampleGridRecord(latticeRecord(5, 4, v), 2, &sub, &error));
    EXPECT_EQ(sub.rasterColumns, 3);
    EXPECT_EQ(sub.rasterRows, 2);
    EXPECT_EQ(valuesOf(sub), (QList<float>{11, 13, 14, 31, 33, 34}));
    const heatmap::HeatmapCell first = sub.rasterCells.at(0);
    EXPECT_DOUBLE_EQ(first.x, 1010.0);
    EXPECT_DOUBLE_EQ(first.y, 4990.0);
    EXPECT_DOUBLE_EQ(first.width, 20.0);
    EXPECT_DOUBLE_EQ(sub.rasterCells.at(4).x, 1030.0);
    EXPECT_EQ(sub.dataMin, 11.0);
    EXPECT_EQ(sub.dataMax, 34.0);

    QList<float> empty(20, NAN);
    EXPECT_FALSE(grid::subsampleGridRecord(latticeRecord(5, 4, empty), 2, &sub, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to build a subsampled raster for transform."));
}
