/*
 * Exercises the section helpers: finding DOI/CDI layer series, taking cached or built cells,
 * reading a histogram file, choosing the value range and rebinning counts. Lines are built in
 * memory by layeredLine and layerSet, while writeHistogram puts a HistogramFile on disk in a
 * temporary folder for the reader to parse. The HistogramFile defaults describe a file the reader
 * accepts for display type 1 and stored type 2, so a test changes just the fields it is about.
 * Refused reads start from sentinel() and end in expectUntouched(), which shows that the output
 * record was not written.
 */
#include "core/Line.h"
#include "core/SectionProducts.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include "core/Nan.h"

using namespace heatmap;

namespace {

using core::kNaN;

// A line of stations each with one layer per value (resistivity, stored as shown).
core::Line layeredLine(const QList<QList<double>>& stationValues)
{
    core::Line line;
    double x = 0.0;
    for (const QList<double>& values : stationValues) {
        core::Station s;
        s.station = x;
        s.easting = x;
        s.northing = 0.0;
        s.rl = 100.0;
        double top = 100.0;
        for (double v : values) {
            // The value is narrowed to float here, so 0.1 comes back as double(0.1f); expected
            // ranges must be written the same way. Each layer starts where the one above ends: 100
            // to 90, then 90 to 80.
            s.layers.append(core::CdiLayer{top, float(top - 10.0), float(v)});
            top -= 10.0;
        }
        line.stations.append(s);
        x += 25.0;
    }
    return line;
}

core::StationSeries layerSet(const QString& name, const QVariant& product, QList<double> values)
{
    core::StationSeries series;
    series.kind = core::kDerivedSeriesKind;
    series.name = name;
    // An invalid QVariant leaves the key out altogether, which gives a series with no product
    // rather than one with an empty product.
    if (product.isValid())
        series.metadata.insert(QStringLiteral("sectionProduct"), product);
    for (double v : values)
        series.samples.append(QPointF(95.0, v));
    return series;
}

// Fields up to maximum are written in this order as the header. The member counts is not written
// itself: it sets how many 32-bit counts follow, so a smaller number makes a short file.
struct HistogramFile {
    qint32 magic = 0x51534854;
    qint16 version = 2;
    qint16 flag = 1;
    qint32 display = 1;
    qint32 stored = 2;
    float minimum = -1.5f;
    float maximum = 3.25f;
    int counts = 4096;     // how many counts to write
    qint32 firstCount = 7;
    qint32 otherCount = 1;
};

// A failed ASSERT returns from this helper only, and the calling test goes on. The file is closed
// when the function returns, so the data is on disk before the caller reads it.
void writeHistogram(const QString& path, const HistogramFile& h)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QDataStream out(&file);
    // Both settings are part of the format. QDataStream defaults to big-endian and writes a float
    // as eight bytes, which would shift everything after the minimum.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << h.magic << h.version << h.flag << h.display << h.stored << h.minimum << h.maximum;
    for (int i = 0; i < h.counts; ++i)
        out << (i == 0 ? h.firstCount : h.otherCount);
}

// Gives every field set here a recognisable value, so that a reader which clears or partly fills
// the record before refusing is caught.
SectionHistogram sentinel()
{
    SectionHistogram s;
    s.counts = {42};
    s.minimum = 9.0;
    s.maximum = 10.0;
    s.total = 42;
    s.valid = true;
    s.path = QStringLiteral("untouched");
    return s;
}

void expectUntouched(const SectionHistogram& h)
{
    EXPECT_EQ(h.counts, QList<int>({42}));
    EXPECT_EQ(h.total, 42);
    EXPECT_EQ(h.path, QStringLiteral("untouched"));
}

}  // namespace

TEST(SectionHelpersTest, DoiCdiLayerSetsMatchNameAndProductExactly)
{
    core::Station station;
    // Three near misses: the name in lower case, the wrong product and no product at all.
    station.series = {layerSet(QStringLiteral("cdi"), QStringLiteral("CDI"), {1}),
                      layerSet(QStringLiteral("CDI"), QStringLiteral("DOI_CDI"), {2}),
                      layerSet(QStringLiteral("CDI"), QVariant(), {3})};
    EXPECT_EQ(findDoiCdiLayerSet(station), nullptr);
    EXPECT_FALSE(hasDoiCdiLayerSets({core::Line{}, layeredLine({{1.0}})}));

    station.series.append(layerSet(QStringLiteral("DOI_CDI"), QStringLiteral("CDI"), {4}));
    station.series.append(layerSet(QStringLiteral("CDI"), QStringLiteral("CDI"), {5}));
    // The result points into the station's own list. Compare it before the series is copied below,
    // because a non-const index on a shared QList detaches and may move the elements.
    EXPECT_EQ(findDoiCdiLayerSet(station), &station.series[3]);

    core::Line line = layeredLine({{1.0}, {2.0}});
    line.stations[1].series = station.series;
    // The match sits in the second station of the second line, so a search that stops at the first
    // of either fails.
    EXPECT_TRUE(hasDoiCdiLayerSets({layeredLine({{1.0}}), line}));
}

TEST(SectionHelpersTest, CachedCellsAreUsedWhenPresentAndNeverStored)
{
    core::Line line = layeredLine({{1.0, 2.0}, {3.0, 4.0}});
    const QList<HeatmapCell> built = cachedSectionCells(line);
    ASSERT_EQ(built.size(), 4);
    EXPECT_EQ(built[3].value, buildSectionCells(line).cells[3].value);
    EXPECT_TRUE(line.cells.isEmpty());

    // The layers would give four cells, so a single cell of 77 can come only from the cache.
    HeatmapCell cached;
    cached.value = 77.0;
    line.cells = {cached};
    ASSERT_EQ(cachedSectionCells(line).size(), 1);
    EXPECT_EQ(cachedSectionCells(line)[0].value, 77.0);
}

TEST(SectionHelpersTest, HistogramFileMatchFillsTheRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("line.hst"));
    HistogramFile h;
    h.firstCount = -5;  // read as 0
    writeHistogram(path, h);

    SectionHistogram out = sentinel();
    // The path has spaces around it and a "//./" inside. Both must be removed before opening, and
    // the record keeps the cleaned form.
    ASSERT_TRUE(readSectionHistogramFile(QStringLiteral("  %1  ").arg(dir.path() + QStringLiteral("//./line.hst")),
                                         1, 2, &out));
    ASSERT_EQ(out.counts.size(), 4096);
    EXPECT_EQ(out.counts[0], 0);
    EXPECT_EQ(out.counts[4095], 1);
    // The first count of -5 adds 0 and the other 4095 add 1 each; adding it as it stands would
    // give 4090.
    EXPECT_EQ(out.total, 4095);
    EXPECT_EQ(out.minimum, -1.5);
    EXPECT_EQ(out.maximum, 3.25);
    EXPECT_TRUE(out.valid);
    EXPECT_EQ(out.path, QDir::cleanPath(path));
    EXPECT_EQ(out.displayDataType, 1);
    EXPECT_EQ(out.storedDataType, 2);

    // Read, but not valid: an empty or infinite range, or no counts.
    const struct {
        float minimum;
        float maximum;
        qint32 counts;
    } invalid[] = {{2.0f, 2.0f, 1}, {0.0f, std::numeric_limits<float>::infinity(), 1}, {0.0f, 1.0f, 0}};
    // The return value says that the file was read, while valid says whether its contents can be
    // used, so callers need to look at both.
    for (const auto& c : invalid) {
        HistogramFile bad;
        bad.minimum = c.minimum;
        bad.maximum = c.maximum;
        bad.firstCount = c.counts;
        bad.otherCount = c.counts;
        writeHistogram(path, bad);
        SectionHistogram read;
        EXPECT_TRUE(readSectionHistogramFile(path, 1, 2, &read));
        EXPECT_FALSE(read.valid);
    }
}

TEST(SectionHelpersTest, HistogramFileRefusalsLeaveTheRecordUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.hst"));
    struct Case {
        const char* what;
        HistogramFile file;
        int display;
        int stored;
    };
    HistogramFile magic, version, flag, truncated, header;
    // This is the accepted number with its bytes reversed, so a reader that takes either byte
    // order fails here.
    magic.magic = 0x54485351;
    version.version = 3;
    flag.flag = 0;
    truncated.counts = 4095;
    header.counts = 0;
    const Case cases[] = {
        {"another display type", HistogramFile{}, 0, 2},
        {"another stored type", HistogramFile{}, 1, 3},
        {"wrong magic", magic, 1, 2},
        {"wrong version", version, 1, 2},
        {"wrong flag", flag, 1, 2},
        {"one count short", truncated, 1, 2},
        {"header only", header, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeHistogram(path, c.file);
        SectionHistogram out = sentinel();
        EXPECT_FALSE(readSectionHistogramFile(path, c.display, c.stored, &out));
        expectUntouched(out);
    }

    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Two bytes are less than the four-byte magic, so even the first read comes up short.
    cut.write("TH", 2);
    cut.close();
    for (const QString& p : {path, QStringLiteral("   "), dir.filePath(QStringLiteral("missing.hst")), dir.path()}) {
        SCOPED_TRACE(p.toStdString());
        SectionHistogram out = sentinel();
        EXPECT_FALSE(readSectionHistogramFile(p, 1, 2, &out));
        expectUntouched(out);
    }
    // The file is intact and its types match, so the null output is the sole reason for the
    // refusal.
    writeHistogram(path, HistogramFile{});
    EXPECT_FALSE(readSectionHistogramFile(path, 1, 2, nullptr));
}

TEST(SectionHelpersTest, ValueRangeTakesTheFileOnlyWithoutLayerSets)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("section.hst"));
    HistogramFile h;
    h.display = 0;
    h.stored = 0;
    h.minimum = 0.5f;
    h.maximum = 900.0f;
    writeHistogram(path, h);

    const QList<core::Line> lines = {layeredLine({{0.1, 20.0}, {kNaN}}), layeredLine({{3.0}})};
    using Range = std::pair<double, double>;
    const Range fromCells{double(0.1f), 20.0};
    EXPECT_EQ(sectionValueRange(lines, path, 0, 0, 1.0), Range(0.5, 900.0));
    EXPECT_EQ(sectionValueRange(lines, QString(), 0, 0, 1.0), fromCells);
    // The file holds types 0 and 0, so asking for 0 and 1 falls back to the cells, whose largest
    // value 20 becomes log10(20), about 1.301, rounded to float.
    EXPECT_EQ(sectionValueRange(lines, path, 0, 1, 1.0).second, double(float(std::log10(20.0))));  // file for another type
    EXPECT_NE(sectionValueRange(lines, path, 0, 1, 1.0).first, 0.5);

    // Any DOI/CDI layer series: the file is not consulted. Product values pass through.
    QList<core::Line> withProduct = lines;
    withProduct[1].stations[0].series = {layerSet(QStringLiteral("DOI_CDI"), QStringLiteral("CDI"), {40.0})};
    // The product value 40 raises the maximum from 20, while the minimum still comes from the
    // cells. The file would have given 0.5 to 900.
    EXPECT_EQ(sectionValueRange(withProduct, path, 0, 0, 1.0), Range(double(0.1f), 40.0));

    // No finite values, or a single value: (0, 0).
    EXPECT_EQ(sectionValueRange({layeredLine({{kNaN}})}, QString(), 0, 0, 1.0), Range(0.0, 0.0));
    EXPECT_EQ(sectionValueRange({layeredLine({{5.0}, {5.0}})}, QString(), 0, 0, 1.0), Range(0.0, 0.0));
    EXPECT_EQ(sectionValueRange({}, QString(), 0, 0, 1.0), Range(0.0, 0.0));
}

TEST(SectionHelpersTest, Rebinning)
{
    QList<int> counts(4096, 1);
    // Input bin i lands in output bin i * 100 / 4096, rounded down: 40 gives 0.98 and stays in bin
    // 0, 41 gives 1.001 and opens bin 1. Bin 1 ends at input 81, hence 1000 plus 40 ones below.
    const QList<int> hundred = rebinHistogram(counts, 100);
    ASSERT_EQ(hundred.size(), 100);
    EXPECT_EQ(hundred[0], 41);  // input bins 0..40
    counts[41] = 1000;
    EXPECT_EQ(rebinHistogram(counts, 100)[1], 1000 + 40);  // 41 starts bin 1
    qint64 sum = 0;
    for (int c : hundred)
        sum += c;
    EXPECT_EQ(sum, 4096);

    // Asking for more bins than there are inputs returns the input unstretched. Six inputs into
    // four bins go to 0, 0, 1, 2, 2, 3, which keeps the 5 and the 1 at the two ends.
    const struct {
        QList<int> in;
        int bins;
        QList<int> out;
    } cases[] = {
        {{}, 10, {}},
        {{1, 2, 3}, 3, {1, 2, 3}},
        {{1, 2, 3}, 8, {1, 2, 3}},
        {{1, -4, 3}, 0, {4}},  // at least one bin; negative counts add nothing
        {{1, 2, 3, 4}, 2, {3, 7}},
        {{5, 0, 0, 0, 0, 1}, 4, {5, 0, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rebinHistogram(c.in, c.bins), c.out);
}
