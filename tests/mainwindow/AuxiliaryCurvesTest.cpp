/*
 * Tests how auxiliary channel values on a line become curves in a section view, and how the DOI
 * channel is chosen and turned into elevations. The first group builds lines with one channel,
 * passes records with different style modes to buildAuxiliaryCurves and checks points, colours and
 * the values written back into the records. The second group, in its own namespace, checks
 * findDoiChannelSettings and then lineDoiElevations, which takes settings of the kind the former
 * returns. Expected points are exact, so the inputs are chosen to give round numbers.
 */
#include "AuxSeries.h"

#include "core/Line.h"
#include "mainwindow/AuxiliaryCurves.h"
#include "mainwindow/DoiChannel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mainwindow;

namespace {

// Stations 0, 10, ... with one CDI layer under a top at RL 300 and the channel "Ch" taking the
// given values (NaN: the station has no channel).
core::Line lineWithValues(const QList<double>& values, std::optional<double> nullValue = {})
{
    core::Line line;
    for (int i = 0; i < values.size(); ++i) {
        core::Station s;
        s.station = i * 10.0;
        s.rl = 290.0;
        s.layers = {core::CdiLayer{300.0, 200.0, 0.01}};
        // A NaN leaves out only the channel; the station keeps its layer and its place on the
        // line.
        if (!std::isnan(values.at(i)))
            s.series.append(testsupport::auxSeries(QStringLiteral("Ch"), values.at(i), nullValue));
        line.stations.append(s);
    }
    return line;
}

AuxiliaryRecord record(AuxiliaryStyleMode mode, double scale = 1.0, double offset = 0.0)
{
    AuxiliaryRecord r;
    // The channel itself is named "Ch", so a curve appears only if the lookup trims the blanks
    // from the record's field.
    r.field = QStringLiteral(" Ch ");
    r.styleMode = mode;
    r.scale = scale;
    r.offset = offset;
    r.colour = QColor(Qt::red);
    return r;
}

QList<double> ys(const QList<QPointF>& points)
{
    QList<double> out;
    for (const QPointF& p : points)
        out.append(p.y());
    return out;
}

const QRectF kView(0.0, 0.0, 100.0, 100.0);  // RL 0 to 100

}  // namespace

TEST(AuxiliaryCurves, StyleModesPlaceTheValues)
{
    const core::Line line = lineWithValues({2.0, 7.0, 12.0});
    // scale and offset are the values expected in the record after the build, which for the fitted
    // modes differ from those it went in with.
    struct Case {
        const char* name;
        AuxiliaryRecord record;
        QList<double> y;
        double scale;
        double offset;
    };
    // The values are 2, 7 and 12. Scale and offset gives 2 * 2 + 1 = 5 for the first; DEM adds the
    // scaled value to the top, 300 - 2 = 298; RL stays at 300 whatever the scale. Auto spreads a
    // range of 10 over 90 units of RL, so the scale is 9 and the offset 5 - 2 * 9 = -13.
    const QList<Case> cases = {
        {"scale and offset", record(AuxiliaryStyleMode::ScaleOffset, 2.0, 1.0), {5.0, 15.0, 25.0}, 2.0, 1.0},
        {"DEM below the top", record(AuxiliaryStyleMode::Dem, -1.0, 0.0), {298.0, 293.0, 288.0}, -1.0, 0.0},
        {"RL is the top", record(AuxiliaryStyleMode::Rl, 3.0, 4.0), {300.0, 300.0, 300.0}, 3.0, 4.0},
        // The values fill the view between 5 % margins: RL 5 to 95.
        {"auto", record(AuxiliaryStyleMode::Auto, 1.0, 0.0), {5.0, 50.0, 95.0}, 9.0, -13.0},
        // Centred on the view's middle: (7 * 2) + offset = 50.
        {"scale and float", record(AuxiliaryStyleMode::ScaleFloat, 2.0, 0.0), {40.0, 50.0, 60.0}, 2.0, 36.0},
    };
    for (const Case& c : cases) {
        // The build takes the records by a reference it can change and writes the fitted scale and
        // offset into them, so it gets a copy and the case stays as stated.
        QList<AuxiliaryRecord> records = {c.record};
        const AuxiliaryCurves curves = buildAuxiliaryCurves(line, records, kView, Qt::white);
        ASSERT_EQ(curves.polylines.size(), 1) << c.name;
        EXPECT_EQ(ys(curves.polylines.first().points), c.y) << c.name;
        EXPECT_EQ(curves.polylines.first().colour, QColor(Qt::red)) << c.name;
        EXPECT_DOUBLE_EQ(records.first().scale, c.scale) << c.name;
        EXPECT_DOUBLE_EQ(records.first().offset, c.offset) << c.name;
        // Only these two modes compute new values, and fittedRecords gives the index of each
        // record they changed. The other modes must leave scale and offset alone.
        const bool fitted = c.record.styleMode == AuxiliaryStyleMode::Auto || c.record.styleMode == AuxiliaryStyleMode::ScaleFloat;
        EXPECT_EQ(curves.fittedRecords, fitted ? QList<int>{0} : QList<int>{}) << c.name;
        EXPECT_TRUE(curves.doiLine.isEmpty()) << c.name;
    }
}

TEST(AuxiliaryCurves, NullValuesHiddenRecordsAndShortCurves)
{
    // The channel's own null value and the record's null value both leave the station out.
    const core::Line line = lineWithValues({1.0, -99.0, 3.0, 5.0, std::nan("")}, -99.0);
    // Of the values 1, -99, 3, 5 and NaN, the channel's null removes -99 and this record's null
    // removes 5. The last station has no channel, so the points at 0 and 20 remain.
    AuxiliaryRecord withNull = record(AuxiliaryStyleMode::ScaleOffset);
    withNull.nullEnabled = true;
    withNull.nullValue = 5.0;
    withNull.colour = QColor();
    AuxiliaryRecord hidden = record(AuxiliaryStyleMode::ScaleOffset);
    hidden.visible = false;
    AuxiliaryRecord unknown = record(AuxiliaryStyleMode::ScaleOffset);
    unknown.field = QStringLiteral("Other");
    // The hidden record and the one naming a missing channel add no polyline, not even an empty
    // one, so the curve of the middle record is the first in the result.
    QList<AuxiliaryRecord> records = {hidden, withNull, unknown};
    const AuxiliaryCurves curves = buildAuxiliaryCurves(line, records, kView, Qt::white);
    ASSERT_EQ(curves.polylines.size(), 1);
    EXPECT_EQ(curves.polylines.first().points, (QList<QPointF>{{0.0, 1.0}, {20.0, 3.0}}));
    // Without a colour of its own the curve takes the fallback.
    EXPECT_EQ(curves.polylines.first().colour, QColor(Qt::white));

    // One usable station draws nothing.
    const core::Line single = lineWithValues({1.0, std::nan(""), std::nan("")});
    QList<AuxiliaryRecord> one = {record(AuxiliaryStyleMode::ScaleOffset)};
    EXPECT_TRUE(buildAuxiliaryCurves(single, one, kView, Qt::white).polylines.isEmpty());
}

TEST(AuxiliaryCurves, TheFirstDoiRecordGivesTheDoiLine)
{
    // Under a top at 300 and a scale of -1 these depths give 200, 180 and 210. The second DOI
    // record, with scale -2, would give 100, 60 and 120, so the result shows which one was used.
    const core::Line line = lineWithValues({100.0, 120.0, 90.0});
    AuxiliaryRecord doi = record(AuxiliaryStyleMode::Dem, -1.0, 0.0);
    doi.doi = true;
    AuxiliaryRecord second = doi;
    second.scale = -2.0;
    AuxiliaryRecord plain = doi;
    plain.doi = false;
    AuxiliaryRecord upward = doi;  // a positive scale is no depth
    upward.scale = 1.0;
    // The order matters: plain lacks the DOI flag and upward has a positive scale, so both are
    // passed over and doi is the first that counts. All four are still drawn as ordinary curves.
    QList<AuxiliaryRecord> records = {plain, upward, doi, second};
    const AuxiliaryCurves curves = buildAuxiliaryCurves(line, records, kView, Qt::white);
    EXPECT_EQ(curves.polylines.size(), 4);
    EXPECT_EQ(curves.doiLine, (QList<QPointF>{{0.0, 200.0}, {10.0, 180.0}, {20.0, 210.0}}));

    // Stations without a section are left out of curves on a line that has CDI data.
    core::Line gaps = lineWithValues({100.0, 120.0, 90.0, 80.0});
    // The station at 10 loses its layer while its channel value of 120 stays, so the depths left
    // are 100, 90 and 80.
    gaps.stations[1].layers.clear();
    QList<AuxiliaryRecord> onlyDoi = {doi};
    EXPECT_EQ(ys(buildAuxiliaryCurves(gaps, onlyDoi, kView, Qt::white).doiLine), (QList<double>{200.0, 210.0, 220.0}));
}

namespace doichanneltest {

using mainwindow::AuxiliaryRecord;
using mainwindow::AuxiliaryStyleMode;
using mainwindow::DoiChannelSettings;

AuxiliaryRecord record(const QString& field, bool doi, AuxiliaryStyleMode mode)
{
    AuxiliaryRecord r;
    r.field = field;
    r.doi = doi;
    r.styleMode = mode;
    // Each record gets the same unusual scale and offset, so the test can tell that the found
    // settings carry them over unchanged.
    r.scale = -2.0;
    r.offset = 5.0;
    return r;
}

TEST(DoiChannel, FirstDoiRecordWithAUsableStyleIsTaken)
{
    struct Case {
        QList<AuxiliaryRecord> records;
        QString field;  // empty: none found
        // The flag decides, not the name: a channel called "DOI" without it is not found. A blank
        // field and the two fitted modes are passed over, and the search goes on to the next
        // record. The resulting mode is 0 for DEM, 1 for RL and 2 for scale and offset.
        int mode;
    } cases[] = {
        {{}, {}, 0},
        {{record("DOI", false, AuxiliaryStyleMode::Dem)}, {}, 0},
        {{record("  ", true, AuxiliaryStyleMode::Dem)}, {}, 0},
        {{record("A", true, AuxiliaryStyleMode::Auto), record("B", true, AuxiliaryStyleMode::ScaleFloat)}, {}, 0},
        {{record("A", true, AuxiliaryStyleMode::Auto), record(" B ", true, AuxiliaryStyleMode::Dem)}, "B", 0},
        {{record("R", true, AuxiliaryStyleMode::Rl), record("D", true, AuxiliaryStyleMode::Dem)}, "R", 1},
        {{record("S", true, AuxiliaryStyleMode::ScaleOffset)}, "S", 2},
    };
    for (const Case& c : cases) {
        const auto found = mainwindow::findDoiChannelSettings(c.records);
        ASSERT_EQ(found.has_value(), !c.field.isEmpty()) << c.records.size();
        if (!found)
            continue;
        EXPECT_EQ(found->field, c.field);
        EXPECT_EQ(found->mode, c.mode);
        EXPECT_EQ(found->scale, -2.0);
        EXPECT_EQ(found->offset, 5.0);
    }
}

core::Station station(double position, double rl, std::optional<double> layerTop, double doi,
                      std::optional<double> ownNull = {})
{
    core::Station s;
    s.station = position;
    s.rl = rl;
    // Without a layer top the station has no layers, which is the case where the ground level has
    // to serve instead.
    if (layerTop) {
        core::CdiLayer layer;
        layer.top = *layerTop;
        layer.bottom = *layerTop - 10;
        layer.value = 1;
        s.layers << layer;
    }
    // Another channel comes first with the value 1, so reading a channel by position instead of by
    // name would give wrong elevations.
    s.series << testsupport::auxSeries("Other", 1.0) << testsupport::auxSeries("DOI", doi, ownNull);
    return s;
}

// Sorted by station; nulls, non-finite positions and values are left out; DEM mode hangs the
// depth from the top of the first layer, else the ground.
TEST(DoiChannel, LineDoiElevations)
{
    core::Line line;
    line.stations << station(30, 100, 90.0, 40) << station(10, 100, {}, 20) << station(std::nan(""), 100, {}, 10)
                  << station(20, 100, {}, -99999) << station(25, 100, {}, 7, 7.0);
    // Its station number is already NaN; with fid NaN too, neither of the two can place it on the
    // line.
    line.stations[2].fid = std::nan("");
    DoiChannelSettings dem{"DOI", 0, -1.0, 0.0, true, -99999.0};
    const QList<QPointF> points = mainwindow::lineDoiElevations(line, dem);
    // The station at 10 has no layer: 100 - 20 = 80. The one at 30 starts from its layer top: 90 -
    // 40 = 50. The one at 20 holds the null value of the settings and the one at 25 its channel's
    // own null, 7.
    ASSERT_EQ(points, (QList<QPointF>{{10, 80}, {30, 50}}));

    DoiChannelSettings rl = dem;
    rl.mode = 1;
    rl.scale = 2;
    rl.offset = 1;
    // Mode 1 uses neither the ground nor the layer top: 2 * 20 + 1 = 41 and 2 * 40 + 1 = 81.
    EXPECT_EQ(mainwindow::lineDoiElevations(line, rl), (QList<QPointF>{{10, 41}, {30, 81}}));

    // One point is no line.
    core::Line single;
    single.stations << station(1, 100, {}, 10);
    EXPECT_TRUE(mainwindow::lineDoiElevations(single, dem).isEmpty());
    DoiChannelSettings other = dem;
    other.field = "Missing";
    EXPECT_TRUE(mainwindow::lineDoiElevations(line, other).isEmpty());
}

}  // namespace doichanneltest
