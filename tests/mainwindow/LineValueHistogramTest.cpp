/*
 * Checks the binning, caching and keying of per-line value histograms against a small in-memory
 * dataset. The fixture stores a data type and scalar, gives the dataset to a model and the model
 * to the histogram cache. The tests then ask for histograms by line index and watch size() to see
 * which requests added an entry. Stored settings persist between lookups, so the order of
 * setStored and lookup calls decides what a test sees.
 */
#include "ProjectStore.h"

#include "core/DataModel.h"
#include "mainwindow/LineValueHistograms.h"

#include <cmath>
#include <limits>
#include "core/Nan.h"

using mainwindow::LineValueHistogram;
using mainwindow::LineValueHistograms;

namespace {

using core::kNaN;

// One station per value, one layer each.
core::Line valuesLine(const QList<double>& values)
{
    core::Line line;
    double x = 0.0;
    for (double v : values) {
        core::Station s;
        s.station = x;
        s.easting = x;
        s.northing = 0.0;
        s.rl = 50.0;
        // Values are narrowed to float; 2, 4, 7 and 10 are exact there, so the tests can compare
        // with EXPECT_EQ.
        s.layers.append(core::CdiLayer{50.0, 40.0f, float(v)});
        line.stations.append(s);
        x += 20.0;
    }
    return line;
}

class LineValueHistogramTest : public shelltest::ProjectStoreTest {
protected:
    void SetUp() override
    {
        shelltest::ProjectStoreTest::SetUp();
        setStored(QStringLiteral("Resistivity"), 1.0);
        core::ProjectDataset dataset;
        dataset.lines = {valuesLine({2.0, 10.0, kNaN, 4.0, 10.0}), valuesLine({7.0, 7.0, 7.0}), valuesLine({kNaN})};
        // One path more than there are lines, so index 3 has a path but no data.
        dataset.linePaths() = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4")};
        model.setDataset(dataset);
        histograms.setDataModel(&model);
    }
    void setStored(const QString& type, double scalar)
    {
        store().io().setValue(settings::Scope::Project, QStringLiteral("cdi_data/dataType"), type);
        store().io().setValue(settings::Scope::Project, QStringLiteral("cdi_data/dataScalar"), scalar);
    }

    core::DataModel model;
    LineValueHistograms histograms{store()};
};

TEST_F(LineValueHistogramTest, EndsFallIntoTheFirstAndLastBins)
{
    const LineValueHistogram& h = histograms.lineValueHistogram(0, 0, false);
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.minimum, 2.0);
    EXPECT_EQ(h.maximum, 10.0);
    // Five stations, but the NaN one is not counted.
    EXPECT_EQ(h.total, 4);
    ASSERT_EQ(h.counts.size(), 4096);
    EXPECT_EQ(h.counts[0], 1);
    // Both values of 10 land here: (10 - 2) / 8 * 4095 = 4095.
    EXPECT_EQ(h.counts[4095], 2);
    EXPECT_EQ(h.counts[1023], 1);  // 4: a quarter of the way, 0.25 * 4095 = 1023.75
    // Display as log resistivity: another key, another range.
    const LineValueHistogram& logs = histograms.lineValueHistogram(0, 1, false);
    EXPECT_DOUBLE_EQ(logs.minimum, std::log10(2.0));
    EXPECT_EQ(histograms.size(), 2);
}

TEST_F(LineValueHistogramTest, EmptyAndInvalidRecordsAreCachedToo)
{
    LineValueHistograms none(store());
    EXPECT_FALSE(none.lineValueHistogram(0, 0, false).valid);
    EXPECT_EQ(none.size(), 0);
    // A negative index leaves no entry, unlike index 40 below, which does.
    EXPECT_TRUE(histograms.lineValueHistogram(-1, 0, false).counts.isEmpty());
    EXPECT_EQ(histograms.size(), 0);

    for (const int line : {1, 2, 3, 40}) {  // equal values, no finite value, no line, beyond the paths
        SCOPED_TRACE(line);
        const LineValueHistogram& h = histograms.lineValueHistogram(line, 0, false);
        EXPECT_FALSE(h.valid);
        EXPECT_TRUE(h.counts.isEmpty());
        EXPECT_EQ(h.total, 0);
    }
    EXPECT_EQ(histograms.size(), 4);
    histograms.clear();
    EXPECT_EQ(histograms.size(), 0);
}

TEST_F(LineValueHistogramTest, DataScalarIsNotPartOfTheKeyUntilARebuild)
{
    EXPECT_EQ(histograms.lineValueHistogram(0, 0, false).maximum, 10.0);
    setStored(QStringLiteral("Resistivity"), 3.0);
    EXPECT_EQ(histograms.lineValueHistogram(0, 0, false).maximum, 10.0);
    // The rebuild applies the new scalar, 10 * 3 = 30, and replaces the entry under the same key,
    // so the size stays 1.
    EXPECT_EQ(histograms.lineValueHistogram(0, 0, true).maximum, 30.0);
    EXPECT_EQ(histograms.size(), 1);

    // The stored type is part of the key.
    setStored(QStringLiteral("Conductivity"), 1.0);
    // Conductivity is the reciprocal, so the smallest resistivity, 2, gives the largest value.
    EXPECT_DOUBLE_EQ(histograms.lineValueHistogram(0, 0, false).maximum, 1.0 / 2.0);
    EXPECT_EQ(histograms.size(), 2);

    EXPECT_EQ(LineValueHistograms::cacheKey(1, 2, 3), (((quint64(1) << 8) ^ 2) << 24) ^ 3);
    // Widened to 64 bits, -1 has every bit set, and XOR with zero keeps them.
    EXPECT_EQ(LineValueHistograms::cacheKey(0, 0, -1), ~quint64(0));
    // The shifts keep swapped arguments apart: 2 << 24 against 2 << 32.
    EXPECT_NE(LineValueHistograms::cacheKey(0, 2, 5), LineValueHistograms::cacheKey(2, 0, 5));
}

}  // namespace
