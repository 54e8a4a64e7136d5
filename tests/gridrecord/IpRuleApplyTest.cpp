/*
 * Checks how IP rules, each a path mask with display settings, change grid records, singly through
 * applyIpRulesToRecord or as a list through applyIpRulesToRecords. A pass carries the rules, the
 * choice of records, the view state and two callbacks; the function edits the records in place and
 * reports in its outcome whether anything matched and what the sun shading should become. The
 * records are built in memory with made-up paths, since the masks look at the path, and
 * CountingPass stands in for folder reads and for showing a grid. The value and percentile tests
 * cover the numbers that a clip percentage relies on.
 */
#include "gridrecord/IpRuleApply.h"

#include "GridFixtures.h"
#include "ui/common/ColourRangeMath.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace {

using gridtest::kNaNf;

// A lattice of one row with a column per value, so the cell order is the list order.
grid::GridRecord latticeRecord(const QString& path, const QList<float>& values, int id = 0)
{
    grid::GridRecord r;
    r.recordId = id;
    r.path = path;
    const int columns = int(values.size());
    r.rasterCells = gridtest::northUpLattice(0.0, 10.0, 1.0, 1.0, columns, 1, values);
    r.cells = r.rasterCells.validCells();
    r.loaded = true;
    return r;
}

// Has a path but no cells, and the loaded flag is not set. It starts visible, so that a pass which
// hides it leaves a trace.
grid::GridRecord unloadedRecord(const QString& path, int id)
{
    grid::GridRecord r;
    r.recordId = id;
    r.path = path;
    r.visible = true;
    return r;
}

grid::IpRule rule(const QString& mask, grid::IpStretch stretch = grid::IpStretch::Linear)
{
    grid::IpRule r;
    r.mask = mask;
    r.stretch = stretch;
    return r;
}

// Three bands, each ranging from 0 to 255. The path matters as well: the same record counts as a
// byte composite under .TIF but not under .ers.
grid::GridRecord byteRgbRecord(const QString& path)
{
    grid::GridRecord r = latticeRecord(path, {1, 2, 3});
    r.imageRaster = true;
    r.rgbComposite = true;
    r.rasterBandCount = 3;
    r.bandValues = {{0, 255}, {0, 255}, {0, 255}};
    r.bandRangeMin = {0, 0, 0};
    r.bandRangeMax = {255, 255, 255};
    return r;
}

// A pass that counts the folder reads it makes.
struct CountingPass {
    grid::IpApplyPass pass;
    QStringList reads;
    QList<int> shown;
    CountingPass(QList<grid::IpRule> rules, bool ipd)
    {
        pass.rules = std::move(rules);
        pass.autoShowIpd = ipd;
        // Both callbacks capture this, so the object has to stay where it was built. A copy would
        // go on writing into the lists of the first one.
        pass.readPoints = [this](const QString& path) {
            reads.append(path);
            // One fixed point whatever the path, so a shift in y can be read straight off the
            // result.
            return QList<QPointF>{{100, -30}};
        };
        pass.showRecord = [this](int i) { shown.append(i); };
    }
};

}  // namespace

TEST(IpRuleApply, RecordValuesLeaveOutNullsAndThinToTheLimit)
{
    // 4.0000001f is stored as exactly 4.0f, because floats near 4 are about 5e-7 apart; the null
    // value 4.0 therefore removes it. NaN, -9999 and -1e31 (below the threshold) go too, which
    // leaves 1, 2, 3 and 5.
    grid::GridRecord r = latticeRecord("/g/a.grd", {1, kNaNf, -9999, 2, -1e31f, 3, 4.0000001f, 5});
    EXPECT_EQ(grid::gridRecordValues(grid::GridRecord(), -1), QList<double>());
    r.nullValues = {-9999.0, 4.0};
    r.nullBelowEnabled = true;
    r.nullBelowThreshold = -1e30;
    EXPECT_EQ(grid::gridRecordValues(r, -1), (QList<double>{1, 2, 3, 5}));
    // A limit of 0 means no limit, just like -1.
    EXPECT_EQ(grid::gridRecordValues(r, 0), (QList<double>{1, 2, 3, 5}));
    // A limit thins the cells (nulls among them still left out).
    EXPECT_EQ(grid::gridRecordValues(latticeRecord("/g/b.grd", {1, 2, 3, 4, 5, 6, 7, 8}), 4),
              (QList<double>{1, 3, 5, 7}));
    // Thinning runs before the null test. The stride is 8 / 2 = 4, which picks index 0 (1) and
    // index 4 (-1e31, a null), so one value is left and no other cell is fetched in its place.
    EXPECT_EQ(grid::gridRecordValues(r, 2), (QList<double>{1}));

    // Cells held as a list give the same values.
    grid::GridRecord listed = r;
    listed.cells = heatmap::CellArray(r.cells.toList());
    EXPECT_EQ(grid::gridRecordValues(listed, -1), (QList<double>{1, 2, 3, 5}));
}

TEST(IpRuleApply, ClipPercentSetsTheCentralRangeOnlyWithinItsLimits)
{
    // The values 0 to 100 make rank and value the same number, so the expected ends can be worked
    // out by hand.
    QList<float> values(101);
    std::iota(values.begin(), values.end(), 0.0f);
    // Only a percentage strictly between 0 and 100 on a loaded grid sets a fixed range. The limits
    // themselves, a negative value, text and an unloaded grid all end with the automatic range on.
    const struct {
        QVariant clip;
        bool loaded;
        bool autoRange;
    } cases[] = {{100.0, true, true}, {0.0, true, true}, {-5.0, true, true}, {"abc", true, true},
                 {98.0, false, true}, {98.0, true, false}};
    for (const auto& c : cases) {
        grid::GridRecord r = c.loaded ? latticeRecord("/g/a_zrs_1.grd", values) : unloadedRecord("/g/a_zrs_1.grd", 1);
        // Starts as the opposite of the expected result, so the rule has to write the flag in both
        // directions.
        r.autoRange = !c.autoRange;
        grid::IpRule ipRule = rule("*zrs_*.grd");
        ipRule.extras.insert(grid::kIpClipPercentExtra, c.clip);
        grid::applyIpRuleToRecord(&r, ipRule);
        EXPECT_EQ(r.autoRange, c.autoRange) << c.clip.toString().toStdString() << " loaded " << c.loaded;
        if (!c.autoRange) {
            // 98 percent leaves 1 percent at each end, which is rank 1 and rank 99 of the 101
            // values.
            const auto expected = ui::computeCentralPercentileRange(grid::gridRecordValues(r, -1), 98.0);
            ASSERT_TRUE(expected);
            EXPECT_EQ(r.rangeMin, expected->first);
            EXPECT_EQ(r.rangeMax, expected->second);
            EXPECT_EQ(r.rangeMin, 1.0);  // floor(0.01 * 100)
            EXPECT_EQ(r.rangeMax, 99.0);
        }
    }
}

// Selected in place, the ends are those of the copied values for every shape: both signs, ties
// in one order-key bucket, both ranks in one bucket, nulls and null rules, and a grid large
// enough to be counted on several threads.
TEST(IpRuleApply, CentralRangeOfARecordEqualsTheRangeOfItsCopiedValues)
{
    // A fixed seed makes the same values on every run, so a failure can be repeated.
    quint32 seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are
        // dropped.
        return seed >> 8;
    };
    struct Shape {
        const char* name;
        std::function<float(int)> value;
        int count;
    };
    const Shape shapes[] = {
        {"signed spread", [&](int) { return float(int(next() % 200001) - 100000) * 0.37f; }, 5000},
        {"ties near 50000", [&](int) { return 50000.0f + float(next() % 400) * 0.5f; }, 300000},
        {"one value and outliers", [&](int i) { return i % 97 == 0 ? float(next() % 1000) : 12.5f; }, 20000},
        {"zeros of both signs", [&](int i) { return i % 3 == 0 ? -0.0f : (i % 3 == 1 ? 0.0f : float(i)); }, 999},
        {"nulls among", [&](int i) { return i % 5 == 0 ? kNaNf : (i % 7 == 0 ? -9999.0f : float(next() % 5000)); },
         400000},
    };
    for (const Shape& shape : shapes) {
        QList<float> values(shape.count);
        for (int i = 0; i < shape.count; ++i)
            values[i] = shape.value(i);
        grid::GridRecord r = latticeRecord("/g/a.grd", values);
        // The same record is used with and without null rules; its cells are not rebuilt, so the
        // rules must be applied while the range is worked out.
        for (const bool nullRules : {false, true}) {
            r.nullValues = nullRules ? QList<double>{-9999.0} : QList<double>{};
            r.nullBelowEnabled = nullRules;
            // With the rules on, everything under 10 is a null as well, which takes all negative
            // values out of the signed spread.
            r.nullBelowThreshold = 10.0;
            for (const double percent : {98.0, 90.0, 99.9, 50.0, 1.0}) {
                // The slow way, copying the values and then ranking them, is the reference. A
                // shape without a usable range has to give none on both sides.
                const auto expected = ui::computeCentralPercentileRange(grid::gridRecordValues(r, -1), percent);
                EXPECT_EQ(grid::centralPercentileRangeOfRecord(r, percent), expected)
                    << shape.name << " nulls " << nullRules << " at " << percent;
            }
        }
    }
    // With one value throughout, both ends would coincide, so there is no range. A grid of nulls
    // has no values to rank.
    grid::GridRecord flat = latticeRecord("/g/f.grd", QList<float>(70000, 3.0f));
    EXPECT_FALSE(grid::centralPercentileRangeOfRecord(flat, 98.0));
    EXPECT_FALSE(grid::centralPercentileRangeOfRecord(latticeRecord("/g/n.grd", {kNaNf, kNaNf}), 98.0));
}

TEST(IpRuleApply, StretchAndInversionFollowTheRuleButByteCompositesAreNeverEqualised)
{
    grid::IpRule histogram = rule("*", grid::IpStretch::Histogram);
    histogram.invert = true;
    grid::GridRecord scalar = latticeRecord("/g/a.grd", {1, 2});
    // The result is 0 for a match with the first rule and -1 when nothing matches or the record
    // pointer is null.
    EXPECT_EQ(grid::applyIpRulesToRecord(&scalar, {histogram}), 0);
    EXPECT_TRUE(scalar.equalize);
    EXPECT_TRUE(scalar.invert);

    // The capital suffix shows that case does not matter in the path test.
    grid::GridRecord rgb = byteRgbRecord("/g/photo.TIF");
    ASSERT_TRUE(grid::isByteRgbComposite(rgb));
    grid::applyIpRulesToRecord(&rgb, {histogram});
    EXPECT_FALSE(rgb.equalize);
    // Only equalising is held back for a byte composite; the inversion from the same rule still
    // applies.
    EXPECT_TRUE(rgb.invert);

    grid::GridRecord wide = byteRgbRecord("/g/photo.tif");
    // One band reaching beyond 255 is enough to lose the byte status.
    wide.bandRangeMax[2] = 4000;
    EXPECT_FALSE(grid::isByteRgbComposite(wide));
    EXPECT_FALSE(grid::isByteRgbComposite(byteRgbRecord("/g/photo.ers")));

    grid::GridRecord unmatched = latticeRecord("/g/a.ers", {1, 2});
    // Set beforehand, so the check below would notice a rule that resets a record it does not
    // match.
    unmatched.invert = true;
    EXPECT_EQ(grid::applyIpRulesToRecord(&unmatched, {rule("*.grd")}), -1);
    EXPECT_TRUE(unmatched.invert);
    EXPECT_EQ(grid::applyIpRulesToRecord(nullptr, {rule("*")}), -1);
}

TEST(IpRuleApply, APassOverAllGridsShowsExactlyTheMatchingOnes)
{
    QList<grid::GridRecord> records = {unloadedRecord("/g/L10_zip_n1.grd", 1), unloadedRecord("/g/L10_other.grd", 2),
                                       unloadedRecord("/g/L10_zrs_n1.grd", 3)};
    // Points left over from earlier. The pass clears them although showing points is off and the
    // grid matches no rule.
    records[1].ipStationPoints = {{1, 1}};
    CountingPass p(grid::defaultIpRules(), false);
    const grid::IpApplyOutcome out = grid::applyIpRulesToRecords(&records, p.pass);
    EXPECT_TRUE(out.matched);
    EXPECT_TRUE(records[0].visible);
    EXPECT_FALSE(records[1].visible);
    EXPECT_TRUE(records[2].visible);
    EXPECT_TRUE(records[2].equalize);
    EXPECT_TRUE(records[1].ipStationPoints.isEmpty());
    // With no record ids given, visibility is written straight into the records and showRecord is
    // not called.
    EXPECT_TRUE(p.shown.isEmpty());
    EXPECT_TRUE(p.reads.isEmpty());

    // When nothing matches, the grids made visible by the pass above are hidden as well.
    CountingPass none({rule("*.ers")}, false);
    EXPECT_FALSE(grid::applyIpRulesToRecords(&records, none.pass).matched);
    for (const grid::GridRecord& r : records)
        EXPECT_FALSE(r.visible);
}

TEST(IpRuleApply, APassOverGivenGridsTouchesOnlyThemAndHidesNothing)
{
    QList<grid::GridRecord> records = {unloadedRecord("/g/L10_zip_n1.grd", 1), unloadedRecord("/g/L10_other.grd", 2),
                                       unloadedRecord("/g/L10_zrs_n1.grd", 3), unloadedRecord("/g/L11_zrs_n1.grd", 4)};
    records[3].visible = false;
    records[3].ipStationPoints = {{7, 7}};
    CountingPass p(grid::defaultIpRules(), true);
    // These are record ids, not positions: 2 and 3 stand for records[1] and records[2].
    p.pass.recordIds = QSet<int>{2, 3};
    grid::applyIpRulesToRecords(&records, p.pass);
    EXPECT_TRUE(records[1].visible);          // no match: keeps its visibility
    // Its name matches a rule, but id 1 is not in the set.
    EXPECT_FALSE(records[0].equalize);
    EXPECT_TRUE(records[2].equalize);
    EXPECT_FALSE(records[3].equalize);        // not in the set
    EXPECT_EQ(records[3].ipStationPoints, (QList<QPointF>{{7, 7}}));
    // showRecord gets the position in the list, 2, and not the record id, 3.
    EXPECT_EQ(p.shown, QList<int>{2});

    CountingPass empty(grid::defaultIpRules(), true);
    // An empty set differs from none at all: it selects no grid, whereas a pass without a set goes
    // over every grid.
    empty.pass.recordIds = QSet<int>();
    EXPECT_FALSE(grid::applyIpRulesToRecords(&records, empty.pass).matched);
}

TEST(IpRuleApply, SunShadingFollowsTheCurrentGridsRule)
{
    grid::IpRule shaded = rule("*zrs_*");
    shaded.sunShade = true;
    // The pass takes the present shading state in and hands the new one back in the outcome.
    // Without a check box the current grid is not reported as matched, even though its path fits
    // the mask.
    const struct {
        bool rgbCurrent;
        int current;
        bool checkExists;
        bool before;
        bool currentMatched;
        bool after;
    } cases[] = {
        {false, 0, true, false, true, true},   // the rule asks for shading
        {true, 0, true, true, true, false},    // a byte composite is never shaded
        {false, 1, true, true, false, true},   // current grid not matched: unchanged
        {false, 0, false, false, false, false},  // no check box: nothing to set
    };
    for (const auto& c : cases) {
        // Both variants of the first record fit the mask, so only the byte composite makes the
        // difference between them.
        QList<grid::GridRecord> records = {c.rgbCurrent ? byteRgbRecord("/g/a_zrs_1.tif") : latticeRecord("/g/a_zrs_1.grd", {1, 2}),
                                           latticeRecord("/g/other.grd", {1, 2})};
        CountingPass p({shaded}, false);
        p.pass.currentIndex = c.current;
        p.pass.sunShadingCheckExists = c.checkExists;
        p.pass.sunShading = c.before;
        const grid::IpApplyOutcome out = grid::applyIpRulesToRecords(&records, p.pass);
        EXPECT_EQ(out.currentMatched, c.currentMatched);
        EXPECT_EQ(out.sunShading, c.after);
    }
}

TEST(IpRuleApply, IpdPointsAreReadOncePerFolderAndShiftedByTheRule)
{
    grid::IpRule zip = rule("*zip_*");
    zip.extras.insert(grid::kIpdYOffsetExtra, 2.5);
    grid::IpRule zrs = rule("*zrs_*");
    // An offset this small leaves the point equal to the unshifted one, since QPointF compares
    // with a tolerance.
    zrs.extras.insert(grid::kIpdYOffsetExtra, 1e-13);
    QList<grid::GridRecord> records = {unloadedRecord("/a/L1_zip_1.grd", 1), unloadedRecord("/a/L1_zrs_1.grd", 2),
                                       unloadedRecord("/b/L2_zip_1.grd", 3), unloadedRecord("/b/L2_other.grd", 4)};
    records[3].ipStationPoints = {{1, 1}};
    CountingPass p({zip, zrs}, true);
    grid::applyIpRulesToRecords(&records, p.pass);
    // Each folder is read once, through the path of its first matching grid. The second grid in /a
    // uses the points already read.
    EXPECT_EQ(p.reads, (QStringList{"/a/L1_zip_1.grd", "/b/L2_zip_1.grd"}));
    // The rule's offset is added to y: -30 + 2.5 = -27.5. The next grid shares the read but not
    // the shift, so the stored points must stay unshifted.
    EXPECT_EQ(records[0].ipStationPoints, (QList<QPointF>{{100, -27.5}}));
    EXPECT_EQ(records[1].ipStationPoints, (QList<QPointF>{{100, -30}}));
    EXPECT_EQ(records[2].ipStationPoints, (QList<QPointF>{{100, -27.5}}));
    // The old point goes because no rule matches this grid, even though its folder was read for
    // another one.
    EXPECT_TRUE(records[3].ipStationPoints.isEmpty());

    // The records still carry points from the pass above; switching the option off removes them
    // without reading a folder.
    CountingPass off({zip, zrs}, false);
    grid::applyIpRulesToRecords(&records, off.pass);
    EXPECT_TRUE(off.reads.isEmpty());
    for (const grid::GridRecord& r : records)
        EXPECT_TRUE(r.ipStationPoints.isEmpty());
}
